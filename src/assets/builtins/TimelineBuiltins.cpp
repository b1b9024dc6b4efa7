// The timeline built-ins: queries, moments added by script, creation and
// deletion of timelines by index.
#include "assets/builtins/ResourceBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "assets/timeline/TimeLine.h"
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/services/EventContext.h"
#include "core/services/ObjectLibrary.h"
#include "script/builtins/TypeBuiltins.h"

namespace {

// Gives null when TimeLine_Get has no timeline for the index, so each caller tests the pointer
// before using it.
CTimeLine* TimelineArg(RValue* args, int argc) {
    return TimeLine_Get(Arg_GetInt32(args, argc, 0));
}

} // namespace

void F_TimelineExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, TimeLine_Exists(Arg_GetInt32(args, argc, 0)) ? 1.0 : 0.0);
}

void F_TimelineGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    // The name is asked for only once the index is known to exist; otherwise Resource_ReturnName
    // receives null and settles what the script sees.
    Resource_ReturnName(result, TimeLine_Exists(index) ? TimeLine_GetName(index) : nullptr);
}

void F_TimelineAdd(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, TimeLine_Add());
}

void F_TimelineDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Stored ahead of the existence test so that the error path also leaves a defined result of 0.
    RValue_AssignReal(result, 0.0);
    const int index = Arg_GetInt32(args, argc, 0);
    if (!TimeLine_Exists(index)) {
        Error_Report("Trying to delete non-existing timeline.");
        return;
    }
    RValue_AssignReal(result, TimeLine_Delete(index) ? 1.0 : 0.0);
}

void F_TimelineClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // A missing timeline is ignored without an error, unlike in F_TimelineDelete, and the result
    // is not written.
    if (CTimeLine* line = TimelineArg(args, argc)) line->ClearMoments();
}

void F_TimelineMomentClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CTimeLine* line = TimelineArg(args, argc);
    if (!line) return;
    line->DeleteMoment(Arg_GetInt32(args, argc, 1));
}

// Adds no moment: it only logs a notice, and its arguments are not read.
void F_TimelineMomentAdd(RValue*, CInstance*, CInstance*, int, RValue*) {
    g_LogConsole->Output("timeline_moment_add :: deprecated function\n");
}

void F_TimelineMomentAddScript(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CTimeLine* line = TimelineArg(args, argc);
    if (!line) return;
    const int32_t time = Arg_GetInt32(args, argc, 1);
    // The script may be given as a callable value, whose script index is taken, or as a plain
    // number. The argc test has to precede the look at args[2], which need not exist.
    const int script =
        argc > 2 && JS_IsCallable(&args[2]) ? Method_GetIndex(&args[2]) : Arg_GetInt32(args, argc, 2);
    // A negative find result means that the time has no moment yet. Calling this twice for time 30
    // therefore adds a moment first and then replaces its script, rather than adding a second one.
    if (line->FindMoment(time) < 0)
        line->AddMomentScript(time, script);
    else
        line->SetMomentScript(time, script);
}

void F_TimelineSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CTimeLine* line = TimelineArg(args, argc);
    // -1 marks a missing timeline, which keeps it apart from an existing one with 0 moments.
    RValue_AssignReal(result, line ? double(line->GetMomentCount()) : -1.0);
}

void F_TimelineMaxMoment(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CTimeLine* line = TimelineArg(args, argc);
    // The last moment's time serves as the largest, which holds only while the timeline keeps its
    // moments in ascending order of time.
    RValue_AssignReal(result, line ? double(line->GetMomentTime(line->GetMomentCount() - 1)) : -1.0);
}
