// The sequence rows' default bodies: each answers what a runner without the
// sequence area answers. The sequence area puts its own bodies in the rows
// (Code_Function_Replace) once the resource group has registered them.
#include "assets/builtins/ResourceBuiltins.h"
#include "core/value/RValue.h"

#define SEQUENCE_DEFAULT_ROW(name, answer)                                                                   \
    void name(RValue* result, CInstance*, CInstance*, int, RValue*) {                                        \
        RValue_AssignReal(result, answer);                                                                   \
    }

SEQUENCE_DEFAULT_ROW(F_SequenceCreate, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceDestroy, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceExists, 0.0)
SEQUENCE_DEFAULT_ROW(F_SequenceGet, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceGetName, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceName, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceGetLength, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceLength, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceGetFps, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceFps, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceGetLoopmode, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceLoopmode, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceGetTracks, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceGetObjects, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceInstanceOverrideObject, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceTrackGetName, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceTrackGetType, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceTrackGetNumkeyframes, 0.0)
SEQUENCE_DEFAULT_ROW(F_SequenceTrackGetTracks, 0.0)
SEQUENCE_DEFAULT_ROW(F_SequenceTrackGetAnimcurves, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceTrackGetKeyframe, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceTrackNew, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceKeyframeNew, -1.0)
SEQUENCE_DEFAULT_ROW(F_SequenceKeyframedataNew, -1.0)

#undef SEQUENCE_DEFAULT_ROW
