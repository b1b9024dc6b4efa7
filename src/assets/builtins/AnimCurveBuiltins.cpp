// The animation-curve rows of the built-in table, forwarding to the
// sequence area's routines.
#include "assets/builtins/BuiltinForward.h"
#include "assets/builtins/AnimCurveHooks.h"
#include "assets/builtins/ResourceBuiltins.h"
#include "core/value/RValue.h"

namespace {

AnimCurveBuiltinHooks g_AnimCurveHooks{};

} // namespace

void AnimCurve_SetBuiltinHooks(const AnimCurveBuiltinHooks* hooks) {
    g_AnimCurveHooks = hooks ? *hooks : AnimCurveBuiltinHooks{};
}

void F_AnimcurveCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_AnimCurveHooks.create, -1.0, result, self, other, argc, args);
}
void F_AnimcurveDestroy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_AnimCurveHooks.destroy, -1.0, result, self, other, argc, args);
}
void F_AnimcurveExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_AnimCurveHooks.exists, 0.0, result, self, other, argc, args);
}
void F_AnimcurveGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_AnimCurveHooks.get, -1.0, result, self, other, argc, args);
}
void F_AnimcurveGetChannel(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_AnimCurveHooks.getChannel, -1.0, result, self, other, argc, args);
}
void F_AnimcurveGetChannelIndex(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_AnimCurveHooks.getChannelIndex, -1.0, result, self, other, argc, args);
}
void F_AnimcurveChannelEvaluate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_AnimCurveHooks.channelEvaluate, 0.0, result, self, other, argc, args);
}
void F_AnimcurveChannelNew(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_AnimCurveHooks.channelNew, -1.0, result, self, other, argc, args);
}
void F_AnimcurvePointNew(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_Forward(g_AnimCurveHooks.pointNew, -1.0, result, self, other, argc, args);
}
