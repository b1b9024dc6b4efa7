// The sequence rows of the built-in table, forwarding to the sequence
// area's routines.
#include "assets/builtins/BuiltinForward.h"
#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/SequenceHooks.h"
#include "core/value/RValue.h"

namespace {

SequenceBuiltinHooks g_SequenceHooks{};

} // namespace

void Sequence_SetBuiltinHooks(const SequenceBuiltinHooks* hooks) {
    g_SequenceHooks = hooks ? *hooks : SequenceBuiltinHooks{};
}

void F_SequenceCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.create, -1.0, result, self, other, argc, args);
}
void F_SequenceDestroy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.destroy, -1.0, result, self, other, argc, args);
}
void F_SequenceExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.exists, 0.0, result, self, other, argc, args);
}
void F_SequenceGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.get, -1.0, result, self, other, argc, args);
}
void F_SequenceGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.getName, -1.0, result, self, other, argc, args);
}
void F_SequenceName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.name, -1.0, result, self, other, argc, args);
}
void F_SequenceGetLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.getLength, -1.0, result, self, other, argc, args);
}
void F_SequenceLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.length, -1.0, result, self, other, argc, args);
}
void F_SequenceGetFps(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.getFps, -1.0, result, self, other, argc, args);
}
void F_SequenceFps(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.fps, -1.0, result, self, other, argc, args);
}
void F_SequenceGetLoopmode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.getLoopmode, -1.0, result, self, other, argc, args);
}
void F_SequenceLoopmode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.loopmode, -1.0, result, self, other, argc, args);
}
void F_SequenceGetTracks(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.getTracks, -1.0, result, self, other, argc, args);
}
void F_SequenceGetObjects(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.getObjects, -1.0, result, self, other, argc, args);
}
void F_SequenceInstanceOverrideObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.instanceOverrideObject, -1.0, result, self, other, argc, args);
}
void F_SequenceTrackGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.trackGetName, -1.0, result, self, other, argc, args);
}
void F_SequenceTrackGetType(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.trackGetType, -1.0, result, self, other, argc, args);
}
void F_SequenceTrackGetNumkeyframes(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.trackGetNumkeyframes, 0.0, result, self, other, argc, args);
}
void F_SequenceTrackGetTracks(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.trackGetTracks, 0.0, result, self, other, argc, args);
}
void F_SequenceTrackGetAnimcurves(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.trackGetAnimcurves, -1.0, result, self, other, argc, args);
}
void F_SequenceTrackGetKeyframe(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.trackGetKeyframe, -1.0, result, self, other, argc, args);
}
void F_SequenceTrackNew(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.trackNew, -1.0, result, self, other, argc, args);
}
void F_SequenceKeyframeNew(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.keyframeNew, -1.0, result, self, other, argc, args);
}
void F_SequenceKeyframedataNew(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_SequenceHooks.keyframedataNew, -1.0, result, self, other, argc, args);
}
