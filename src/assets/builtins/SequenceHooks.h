#pragma once
// The sequence built-ins are registered here (their rows keep their place in
// the built-in table) but worked by the sequence area, which installs its
// routines. Until it does, each answers its default result.

#include "core/code/BuiltinFunction.h"

struct SequenceBuiltinHooks {
    BuiltinRoutine create, destroy, exists, get, getName, name, getLength, length, getFps, fps, getLoopmode,
        loopmode, getTracks, getObjects, instanceOverrideObject, trackGetName, trackGetType,
        trackGetNumkeyframes, trackGetTracks, trackGetAnimcurves, trackGetKeyframe, trackNew, keyframeNew,
        keyframedataNew;
};

// Installs a complete table (copied); null takes it away again.
void Sequence_SetBuiltinHooks(const SequenceBuiltinHooks* hooks);
