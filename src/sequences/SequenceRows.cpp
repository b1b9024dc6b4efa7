/*
 * Puts the area's script function bodies into the built-in table, curves first, then sequences,
 * and answers whether the sequences' event functions could be resolved afterwards.
 */
#include "sequences/SequenceRows.h"

#include "core/code/BuiltinRegistry.h"
#include "sequences/AnimCurveBuiltins.h"
#include "sequences/SequenceBuiltins.h"
#include "sequences/SequenceChunk.h"

void SequenceRows_Replace(const SequenceRowBody* rows, size_t count) {
    for (size_t i = 0; i < count; ++i)
        Code_Function_Replace(rows[i].name, rows[i].body);
}

bool SequenceRows_Prepare() {
    AnimCurveBuiltins_ReplaceRows();
    SequenceBuiltins_ReplaceRows();
    return Sequence_ResolveEventFunctions();
}
