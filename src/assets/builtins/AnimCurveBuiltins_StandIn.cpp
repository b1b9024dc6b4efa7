// Animation-curve built-ins before the curve registry exists (it comes
// with the layers subsystem): the argument-count checks are the final ones;
// no curve or channel resolves yet, and nothing can be made.
#include "assets/builtins/ResourceBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"

namespace {

// Tests for an exact count, so one argument too many fails like one too few. The message goes
// through "%s" so that a percent sign in it stays plain text.
bool CountIs(int argc, int expected, const char* message) {
    if (argc == expected) return true;
    Error_Report("%s", message);
    return false;
}

// The argc test must come first: with no arguments there is no args[0] to look at.
bool IsObject(const RValue* args, int argc) {
    return argc > 0 && args[0].Kind() == RValueKind::Object;
}

} // namespace

// Reports on each call whatever it is given, with -1 already in result when the error is raised.
void F_AnimcurveCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, -1.0);
    Error_Report("animcurve_create() - could not create new curve");
}

// A wrong count ends with the count message alone; a count of 1 goes on to the curve message.
void F_AnimcurveDestroy(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_AssignReal(result, -1.0);
    if (!CountIs(argc, 1, "animcurve_destroy() - requires a curve ID or object")) return;
    Error_Report("animcurve_destroy() - specified curve not valid");
}

// The answer stays 0 whether the count is right or wrong, so the return value of CountIs is
// dropped.
void F_AnimcurveExists(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_AssignReal(result, 0.0);
    CountIs(argc, 1, "animcurve_exists() - requires an animcurve ID or struct");
}

void F_AnimcurveGet(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_AssignReal(result, -1.0);
    if (!CountIs(argc, 1, "animcurve_get() - requires a curve ID")) return;
    Error_Report("animcurve_get() - specified curve not valid");
}

// When argument 0 is a number, the -1 in result is the sole sign of failure.
void F_AnimcurveGetChannel(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1.0);
    if (!CountIs(argc, 2, "animcurve_get_channel() - wrong number of arguments")) return;
    // No object is a curve yet; an index without a curve ends quietly.
    if (IsObject(args, argc))
        Error_Report(
            "animcurve_get_channel() - invalid object specified as curve object (either null or wrong "
            "type)");
}

void F_AnimcurveGetChannelIndex(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_AssignReal(result, -1.0);
    if (!CountIs(argc, 2, "animcurve_get_channel_index() - wrong number of arguments")) return;
    Error_Report("animcurve_get_channel_index() - specified curve not valid");
}

// Falls back to 0, where the curve and channel look-ups above fall back to -1.
void F_AnimcurveChannelEvaluate(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_AssignReal(result, 0.0);
    if (!CountIs(argc, 2, "animcurvechannel_evaluate() - wrong number of arguments")) return;
    Error_Report("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
}

// Makes neither a count check nor a report, unlike F_AnimcurveCreate: -1 is the whole answer.
void F_AnimcurveChannelNew(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, -1.0);
}

void F_AnimcurvePointNew(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, -1.0);
}
