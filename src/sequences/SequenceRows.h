#pragma once
// The sequence area's bodies for its rows of the built-in table. The
// resource group registers the rows with default bodies; the table is made
// anew at each game's header pass, so the area puts its bodies in at its
// prepare step, which comes after that pass and before any game code runs.

#include "core/code/BuiltinFunction.h"

#include <cstddef>

// The row's default body answers before the area's body runs, so a body
// that refuses its arguments and leaves the result answers as the default.
template <BuiltinRoutine Default, BuiltinRoutine Body>
void SequenceRow_Answer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Default(result, self, other, argc, args);
    Body(result, self, other, argc, args);
}

struct SequenceRowBody {
    const char* name;
    BuiltinRoutine body;
};

// Puts each body in the row of its name; a row the table lacks (a game of
// format 1 registers none of them) is passed over.
void SequenceRows_Replace(const SequenceRowBody* rows, size_t count);

// The area's prepare step: the bodies in their rows, then the sequences'
// event functions resolved.
bool SequenceRows_Prepare();
