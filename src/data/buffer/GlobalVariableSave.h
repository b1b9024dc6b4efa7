#pragma once
// The form in which game saves store every global variable, written to and
// read from a buffer at its seek position:
//   s32 global count N, N value records (globals 100000 .. 100000 + N - 1),
//   s32 flag count F, F flag bytes each as an s32.

#include <cstdint>
#include <vector>

#include "core/value/RValue.h"

class IBuffer;
class KXObjectBase;

// Moves value into the global's slot (value is left undefined); the slot
// keeps its flags word.
void Variable_Global_Store(KXObjectBase* global, int id, RValue* value);

void Variable_Global_Save(IBuffer* buffer);

// What a save holds for the globals, read but not yet in place. Frees the
// values it still holds.
struct SavedGlobals {
    std::vector<RValue> values; // for the game's first globals, in id order
    std::vector<uint8_t> flags;

    SavedGlobals() = default;
    SavedGlobals(const SavedGlobals&) = delete;
    SavedGlobals& operator=(const SavedGlobals&) = delete;
    ~SavedGlobals();
};

// Reads the form at the buffer's seek position into saved. A count other
// than the game's raises "Save game format has changed"; when the report
// returns, reading goes on: the save's own records are all read, so what
// follows them is read where it lies, and only those the game has a global
// for are kept (globals the save lacks keep their values). False for a
// damaged form (a count the bytes left cannot hold, a damaged record, a
// field past the end), with why naming the part.
bool Variable_Global_Read(IBuffer* buffer, SavedGlobals* saved, const char** why);
// Puts what was read in place: each value into its global's slot, and the
// flag table sized to the flags read (freed when there are none).
void Variable_Global_Apply(SavedGlobals* saved);
