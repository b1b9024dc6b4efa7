// Sequence built-ins before the sequence model exists (it comes with the
// layers subsystem): the argument-count checks and the creators' type
// checks are the final ones; no sequence, track or sequence instance
// resolves yet, and nothing can be made.
#include "assets/builtins/ResourceBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"

#include <cstdio>

namespace {

// The text goes through "%s", so a percent sign in a message is printed and not taken as a format.
bool CountIs(int argc, int expected, const char* message) {
    if (argc == expected) return true;
    Error_Report("%s", message);
    return false;
}

// A query whose result starts as the real -1 and stays so without a model.
void Unresolved(RValue* result, int argc, int expected, const char* name) {
    // The answer is written before the count is checked, so a wrong count leaves -1 in the result
    // as well.
    RValue_AssignReal(result, -1.0);
    char message[128];
    // Callers pass the bare built-in name, as the parentheses are added here. The longest one
    // used, sequence_instance_override_object, makes 63 characters, well inside the buffer; a
    // longer text would be cut, not overrun it.
    std::snprintf(message, sizeof message, "%s() - wrong number of arguments", name);
    CountIs(argc, expected, message);
}

// Track types each creator takes.
bool TrackTypeSupported(int type) {
    // 12 is the gap: 11 and 13 pass, while 12, 0 and 15 are refused.
    return (type >= 1 && type <= 11) || type == 13 || type == 14;
}

// Not the same set as for tracks: 8 to 11 pass there but not here, and 15 and 16 pass here but not
// there.
bool KeyframeTypeSupported(int type) {
    return (type >= 1 && type <= 7) || (type >= 13 && type <= 16);
}

// Shared body of the three creators, which differ only in their messages and in the type test
// passed as a function. The result is -1 on every path: a wrong count reports countMessage, a
// refused type reports unsupported, and an accepted type reports nothing.
void Create(RValue* result, int argc, RValue* args, const char* countMessage, bool supported(int),
            const char* unsupported) {
    RValue_AssignReal(result, -1.0);
    // Leaving here keeps the type from being read unless exactly one argument was passed.
    if (!CountIs(argc, 1, countMessage)) return;
    if (!supported(Arg_GetInt32(args, argc, 0))) Error_Report("%s", unsupported);
}

} // namespace

// Takes no notice of its arguments, so every call gives the same report whatever the count.
void F_SequenceCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, -1.0);
    Error_Report("sequence_create() - could not create new sequence");
}

void F_SequenceDestroy(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_AssignReal(result, -1.0);
    // The return keeps a wrong count from being reported a second time as an invalid sequence.
    if (!CountIs(argc, 1, "sequence_destroy() - requires a sequence ID or object")) return;
    Error_Report("sequence_destroy() - specified sequence not valid");
}

// Answers 0 and not -1, since -1 would count as true in a plain nonzero test. A right count gives
// no report, as a missing sequence is a normal answer here.
void F_SequenceExists(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_AssignReal(result, 0.0);
    CountIs(argc, 1, "sequence_exists() - requires a sequence ID or struct");
}

void F_SequenceGet(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_AssignReal(result, -1.0);
    if (!CountIs(argc, 1, "sequence_get() - requires a sequence ID")) return;
    Error_Report("sequence_get() - specified sequence not valid");
}

void F_SequenceGetName(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_get_name");
}

// Expects two arguments where sequence_get_name expects one; neither value is read, only the count
// matters.
void F_SequenceName(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 2, "sequence_name");
}

void F_SequenceGetLength(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_get_length");
}

void F_SequenceLength(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 2, "sequence_length");
}

void F_SequenceGetFps(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_get_fps");
}

void F_SequenceFps(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 2, "sequence_fps");
}

void F_SequenceGetLoopmode(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_get_loopmode");
}

void F_SequenceLoopmode(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 2, "sequence_loopmode");
}

void F_SequenceGetTracks(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_get_tracks");
}

void F_SequenceGetObjects(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_get_objects");
}

void F_SequenceInstanceOverrideObject(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 3, "sequence_instance_override_object");
    // Unresolved does not say whether the count matched, so it is tested again: three arguments
    // give only this report, any other number only the one about the count.
    if (argc == 3)
        Error_Report("sequence_instance_override_object() - specified sequence instance is not valid");
}

void F_SequenceTrackGetName(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_track_get_name");
}

void F_SequenceTrackGetType(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_track_get_type");
}

void F_SequenceTrackGetNumkeyframes(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_track_get_numkeyframes");
    // Must follow Unresolved, which has just set the result to -1; this query answers 0 instead.
    RValue_AssignReal(result, 0.0);
}

void F_SequenceTrackGetTracks(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_track_get_tracks");
    // Replaces the -1 from Unresolved, as in sequence_track_get_numkeyframes, so the order matters
    // here too.
    RValue_AssignReal(result, 0.0);
}

void F_SequenceTrackGetAnimcurves(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 1, "sequence_track_get_animcurves");
}

void F_SequenceTrackGetKeyframe(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    Unresolved(result, argc, 2, "sequence_track_get_keyframe");
}

// Type 12 is reported as unsupported, while type 13 passes the test and still leaves -1.
void F_SequenceTrackNew(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Create(result, argc, args, "sequencetrack_new() - requires a type parameter", TrackTypeSupported,
           "Unsupported track type");
}

void F_SequenceKeyframeNew(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Create(result, argc, args, "sequencekeyframe_new() - requires a type parameter", KeyframeTypeSupported,
           "Unsupported keyframe type");
}

// Uses the same type test as sequencekeyframe_new, so a change to KeyframeTypeSupported alters
// both creators.
void F_SequenceKeyframedataNew(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Create(result, argc, args, "sequencekeyframedata_new() - requires a type parameter",
           KeyframeTypeSupported, "Unsupported keyframe type");
}
