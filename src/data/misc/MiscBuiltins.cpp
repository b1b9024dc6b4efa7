/*
 * Registers the tables of miscellaneous built-ins and implements those for events, external
 * libraries, the window, the clipboard, debug output, alarms, game speed and extension options.
 * InitMiscFunctions picks the tables from Misc_GameSettings, so the settings must be filled in
 * before it runs. Most functions here put a default into the result, read their arguments through
 * the Arg_ readers and pass the work to a service, so an early return leaves that default as the
 * answer. State that outlives a call sits in the settings, the source of extension options and the
 * services' own flags and timer.
 */
#include "data/misc/MiscBuiltins.h"
#include "core/value/RValue.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CallStack.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GCBuiltins.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueText.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/file/IniFile.h"
#include "data/misc/DateBuiltins.h"
#include "data/misc/ExternalCalls.h"
#include "data/misc/GifRecording.h"
#include "data/misc/MiscServices.h"
#include "data/misc/VariableBuiltins.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Clears the flags after the string is in place, so the result carries none whatever its slot held
// before.
void SetString(RValue* result, const char* text) {
    RValue_MakeUndefined(result);
    RValue_MakeString(result, text);
    result->flags = 0;
}

// Two conditions have to hold before text is queued: a major version above 1 and messages that are
// not suppressed. The console output does not depend on this.
bool QueuesForDebugger() {
    return Misc_GameSettings().majorVersion > 1 && !Debug_SuppressMessages();
}

// Prefix match over the first length characters of the command.
bool Matches(const char* text, const char* command, size_t length) {
    return std::strncmp(text, command, length) == 0;
}

// Gathers the whole report into one string first, so the log and the debugger queue receive the
// same text as a single message.
void PrintResourceCounts() {
    std::string text = "Resource Counts\n";
    auto line = [&text](const char* format, int count) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, format, count);
        text += buffer;
    };
    line("DS Lists: %d\n", DS_LiveCount(kDsKindList));
    line("DS Maps: %d\n", DS_LiveCount(kDsKindMap));
    line("DS Queues: %d\n", DS_LiveCount(kDsKindQueue));
    line("DS Grids: %d\n", DS_LiveCount(kDsKindGrid));
    line("DS Priority: %d\n", DS_LiveCount(kDsKindPriority));
    line("DS Stacks: %d\n", DS_LiveCount(kDsKindStack));
    line("MP Grids: %d\n", Resource_Count(ResourceKind::MPGrids));
    // Without a current room there is nothing to count, and the line is left out instead of
    // showing 0.
    if (CRoom* room = Run_CurrentRoom()) line("Instances: %d\n", room->activeCount);
    line("Sprites: %d\n", Resource_Count(ResourceKind::Sprites));
    line("Surfaces: %d\n", Resource_Count(ResourceKind::Surfaces));
    line("Paths: %d\n", Resource_Count(ResourceKind::Paths));
    line("Buffers: %d\n", Buffer_CountLive());
    line("Fonts: %d\n", Resource_Count(ResourceKind::Fonts));
    line("Rooms: %d\n", Resource_Count(ResourceKind::Rooms));
    line("Timelines: %d\n", Resource_Count(ResourceKind::Timelines));
    line("Audio Emitters: %d\n", Resource_Count(ResourceKind::AudioEmitters));
    line("Particle Systems: %d\n", Resource_Count(ResourceKind::ParticleSystems));
    line("Particle Types: %d\n", Resource_Count(ResourceKind::ParticleTypes));
    line("Particle Emitters: %d\n", Resource_Count(ResourceKind::ParticleEmitters));
    // Passed through "%s" so that the text is not itself read as a format.
    g_LogConsole->Output("%s", text.c_str());
    if (QueuesForDebugger()) Debug_AddMessage(1, "%s", text.c_str());
}

// The order is part of the runtime's interface: compiled code reaches
// built-ins by table index.
const BuiltinRow kEvents[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
};
// The rows with -1 belong to functions that look at argc themselves, because the number of values
// depends on the function being defined or called.
const BuiltinRow kExternals[] = {
    {"external_define", F_ExternalDefine, -1},
    {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},
};
const BuiltinRow kDebug[] = {
    {"window_handle", F_WindowHandle, 0},
    {"window_device", F_WindowDevice, 0},
    {"show_debug_message", F_ShowDebugMessage, 1},
    {"show_debug_overlay", F_ShowDebugOverlay, 1},
    {"debug_event", F_DebugEvent, 1},
    {"debug_get_callstack", debug_get_callstack, 0, 0, 1},
};
// gif_add_surface needs three arguments and accepts more; its function tests argc before reading
// the offsets and the quality. gif_open checks its own count and reports when the dimensions are
// missing.
const BuiltinRow kGif[] = {
    {"gif_add_surface", F_GifAddSurface, 3, 3, kAnyArgumentCount},
    {"gif_save", F_GifSave, 2},
    {"gif_save_buffer", F_GifSaveBuffer, 1},
    {"gif_open", F_GifOpen, -1},
};
// Several variable_struct_ names share their function with the variable_instance_ name, so a
// change to F_VariableInstanceGet, for example, affects both. Setting with _pre or _post and
// removing have functions of their own.
const BuiltinRow kAlarmsAndVariables[] = {
    {"alarm_set", F_AlarmSet, 2},
    {"alarm_get", F_AlarmGet, 1},
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_instance_exists", F_VariableInstanceExists, 2},
    {"variable_instance_get", F_VariableInstanceGet, 2},
    {"variable_instance_set", F_VariableInstanceSet, 3},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1},
    {"variable_instance_names_count", F_VariableInstanceNamesCount, 1},
    {"variable_struct_exists", F_VariableInstanceExists, 2},
    {"variable_struct_get", F_VariableInstanceGet, 2},
    {"variable_struct_set", F_VariableInstanceSet, 3},
    {"variable_struct_set_pre", F_VariableStructSetPre, 3},
    {"variable_struct_set_post", F_VariableStructSetPost, 3},
    {"variable_struct_get_names", F_VariableInstanceGetNames, 1},
    {"variable_struct_names_count", F_VariableInstanceNamesCount, 1},
    {"variable_struct_remove", F_VariableStructRemove, 2},
};
// extension_get_string accepts different counts here because its function reports a wrong count
// with its own message.
const BuiltinRow kClipboardDatesSpeed[] = {
    {"clipboard_has_text", F_ClipboardHasText, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1},
    {"clipboard_get_text", F_ClipboardGetText, 0},
    {"date_current_datetime", F_DateCurrentDatetime, 0},
    {"date_create_datetime", F_DateCreateDatetime, 6},
    {"date_valid_datetime", F_DateValidDatetime, 6},
    {"date_inc_year", F_DateIncYear, 2},
    {"date_inc_month", F_DateIncMonth, 2},
    {"date_inc_week", F_DateIncWeek, 2},
    {"date_inc_day", F_DateIncDay, 2},
    {"date_inc_hour", F_DateIncHour, 2},
    {"date_inc_minute", F_DateIncMinute, 2},
    {"date_inc_second", F_DateIncSecond, 2},
    {"date_get_year", F_DateGetYear, 1},
    {"date_get_month", F_DateGetMonth, 1},
    {"date_get_week", F_DateGetWeek, 1},
    {"date_get_day", F_DateGetDay, 1},
    {"date_get_hour", F_DateGetHour, 1},
    {"date_get_minute", F_DateGetMinute, 1},
    {"date_get_second", F_DateGetSecond, 1},
    {"date_get_weekday", F_DateGetWeekday, 1},
    {"date_get_day_of_year", F_DateGetDayOfYear, 1},
    {"date_get_hour_of_year", F_DateGetHourOfYear, 1},
    {"date_get_minute_of_year", F_DateGetMinuteOfYear, 1},
    {"date_get_second_of_year", F_DateGetSecondOfYear, 1},
    {"date_year_span", F_DateYearSpan, 2},
    {"date_month_span", F_DateMonthSpan, 2},
    {"date_week_span", F_DateWeekSpan, 2},
    {"date_day_span", F_DateDaySpan, 2},
    {"date_hour_span", F_DateHourSpan, 2},
    {"date_minute_span", F_DateMinuteSpan, 2},
    {"date_second_span", F_DateSecondSpan, 2},
    {"date_compare_datetime", F_DateCompareDatetime, 2},
    {"date_compare_date", F_DateCompareDate, 2},
    {"date_compare_time", F_DateCompareTime, 2},
    {"date_date_of", F_DateDateOf, 1},
    {"date_time_of", F_DateTimeOf, 1},
    {"date_datetime_string", F_DateDatetimeString, 1},
    {"date_date_string", F_DateDateString, 1},
    {"date_time_string", F_DateTimeString, 1},
    {"date_days_in_month", F_DateDaysInMonth, 1},
    {"date_days_in_year", F_DateDaysInYear, 1},
    {"date_leap_year", F_DateLeapYear, 1},
    {"date_is_today", F_DateIsToday, 1},
    {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
    {"game_set_speed", F_GameSetSpeed, 2},
    // Registered with two, called with the type alone.
    {"game_get_speed", F_GameGetSpeed, 2, 1, 2},
    {"extension_get_string", F_ExtensionGetString, 2, 0, kAnyArgumentCount},
};

} // namespace

// One object for the whole process, built at the first call, so start-up code can fill it in
// whatever the order of static construction. Callers get a reference, and a change through it is
// seen by later readers.
MiscGameSettings& Misc_GameSettings() {
    static MiscGameSettings settings;
    return settings;
}

// The settings are consulted here once: changing steam or majorVersion afterwards neither adds nor
// removes a table. A Steam game gets no external_ functions from this place, and a major version
// of 1 or less gets neither the GIF nor the garbage collector built-ins.
void InitMiscFunctions() {
    const MiscGameSettings& settings = Misc_GameSettings();
    Builtin_Register(kEvents);
    if (!settings.steam) Builtin_Register(kExternals);
    Builtin_Register(kDebug);
    if (settings.majorVersion > 1) Builtin_Register(kGif);
    Builtin_Register(kAlarmsAndVariables);
    if (settings.majorVersion > 1) Builtin_Register(kGCBuiltins);
    Builtin_Register(kClipboardDatesSpeed);
}

// --- Events ------------------------------------------------------------------

namespace {

// Events belong to instances: a struct or other object as self runs none.
bool SelfIsNotAnInstance(CInstance* self) {
    // A null self is not objected to: the answer is false and the event goes on to the performer
    // with that null.
    return self && !Instance_FromObject(self);
}

} // namespace

void F_EventInherited(RValue* result, CInstance* self, CInstance* other, int, RValue*) {
    RValue_MakeUndefined(result);
    if (SelfIsNotAnInstance(self)) return;
    // The search starts from the object whose event is running, not from self. Within a parent's
    // event self is still the child, so starting from self would find the same parent again.
    const EventContext& context = Event_Context();
    if (!Object_Exists(context.eventObject)) return;
    CObject* object = Object_FindByIndex(context.eventObject);
    // An object without a valid parent ends the call quietly: event_inherited at the top of a
    // hierarchy is no error.
    if (!object || !Object_Exists(object->parentIndex)) return;
    Misc_PerformEventChecked(self, other, object->parentIndex, context.eventType, context.eventNumber);
}

void F_EventPerform(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    const int type = Arg_GetInt32(args, argc, 0);
    const int number = Arg_GetInt32(args, argc, 1);
    // No object is named in this call; F_EventPerformObject is the variant that takes one.
    if (!SelfIsNotAnInstance(self)) Misc_PerformEventCatch(self, other, type, number);
}

void F_EventUser(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // event_user(3) performs "other" event 13. The sum is made in 64 bits because 2147483640 + 10
    // does not fit an int: it gives 2147483650 here, and the call ends without an event.
    RValue_MakeUndefined(result);
    // User event n is "other" event n + 10; a number past int has no event.
    const int64_t number = int64_t(Arg_GetInt32(args, argc, 0)) + 10;
    if (number > std::numeric_limits<int32_t>::max() || SelfIsNotAnInstance(self)) return;
    Misc_PerformEventCatch(self, other, kEventOther, int(number));
}

void F_EventPerformObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    // The object index is passed on as it came; no check that the object exists is made at this
    // point.
    const int object = Arg_GetInt32(args, argc, 0);
    const int type = Arg_GetInt32(args, argc, 1);
    const int number = Arg_GetInt32(args, argc, 2);
    if (!SelfIsNotAnInstance(self)) Misc_PerformEventChecked(self, other, object, type, number);
}

// --- External calls ----------------------------------------------------------

void F_ExternalDefine(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Arguments 0 to 4 are the library, the function, the call type, the result type and the
    // argument count; one type per argument follows from index 5. The -1 set here stays the answer
    // on each error path.
    RValue_MakeReal(result, -1.0);
    if (argc < 5) {
        Error_Report("Wrong number of arguments to external_define()");
        return;
    }
    const int count = Arg_GetInt32(args, argc, 4);
    // The declared count has to agree with what was passed: a function of two arguments needs
    // exactly 7 values.
    if (count < 0 || argc != count + 5) {
        Error_Report("Wrong number of arguments to external_define()");
        return;
    }
    // Must stay ahead of the loop below, which fills an array of 16 entries.
    if (count > kExternalMaxArguments) {
        Error_Report("DLL functions can have at most 16 arguments");
        return;
    }
    bool isString[kExternalMaxArguments] = {};
    for (int i = 0; i < count; ++i) {
        const int type = Arg_GetInt32(args, argc, 5 + i);
        // Beyond four arguments a type other than 0 is refused outright. With up to four, 1 means
        // a string and other values are taken as reals.
        if (count > 4 && type != 0) {
            Error_Report("DLL functions with more than 4 arguments cannot have string arguments");
            return;
        }
        isString[i] = type == 1;
    }
    const std::string library = Arg_GetString(args, argc, 0);
    const std::string function = Arg_GetString(args, argc, 1);
    // Every call uses this platform's convention; the name is only checked.
    const int callType = Arg_GetInt32(args, argc, 2);
    if (callType != kExternalCallCdecl && callType != kExternalCallStdcall) {
        Error_Report("external_define: call type %d is neither dll_cdecl (0) nor dll_stdcall (1)", callType);
        return;
    }
    // As with the arguments, 1 alone means a string; other values give a real result.
    const bool resultIsString = Arg_GetInt32(args, argc, 3) == 1;
    const int id = DLL_Define(library.c_str(), function.c_str(), callType, count, isString, resultIsString);
    if (id == -1) {
        Error_Report("Error defining an external function.");
        return;
    }
    // This index is what external_call later expects as its first argument.
    result->real = id;
}

void F_ExternalCall(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, -1.0);
    const int id = Arg_GetInt32(args, argc, 0);
    // A negative id, such as the -1 of a failed external_define, answers -1 without trying a call.
    if (id < 0) return;
    // The id itself is not passed on, hence one less than argc here and args + 1 below.
    const int count = argc - 1;
    if (count > kExternalMaxCallValues) {
        Error_Report("external_call: at most %d arguments can be passed, %d given", kExternalMaxCallValues,
                     count);
        return;
    }
    // A call that calls nothing answers 0.
    RValue out;
    RValue_MakeUndefined(&out);
    // The returned bool is not needed: DLL_Call sets the value to 0 first, so an unknown index or
    // a library since unloaded yields 0 and not the -1 above.
    DLL_Call(id, count, args + 1, &out);
    result->CopyFrom(&out);
    result->flags = 0;
    // The local value may hold a string from the library, so it is released once the result has
    // been taken over.
    out.Free();
}

void F_ExternalFree(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    // Works by file name, not by the index from external_define, so it affects the functions
    // defined from that library together.
    DLL_Free(Arg_GetString(args, argc, 0));
}

// --- Window and clipboard ----------------------------------------------------

void F_WindowHandle(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // The fields are written directly below, so whatever the slot still holds has to be released
    // first.
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Pointer);
    result->flags = 0;
    result->ptr = Window_HandlePointer();
}
void F_WindowDevice(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Released first for the same reason as in F_WindowHandle.
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Pointer);
    result->flags = 0;
    result->ptr = Window_DevicePointer();
}
void F_ClipboardHasText(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_MakeReal(result, Clipboard_HasText() ? 1.0 : 0.0);
}
void F_ClipboardSetText(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    Clipboard_SetText(Arg_GetString(args, argc, 0));
}
void F_ClipboardGetText(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetString(result, Clipboard_GetText());
}

// --- Debug output --------------------------------------------------------------

void Misc_ShowDebugMessage(const RValue* value) {
    // Declared at the top because text may point into it until the last output below.
    TextBuffer converted;
    const char* text = "";
    if (value && value->kind == static_cast<uint32_t>(RValueKind::String)) {
        // A string value without a string object prints as an empty line.
        text = value->str ? value->str->Text() : "";
    } else if (value && value->Kind() == RValueKind::Undefined) {
        // The value's own text form, not the string-concatenation error.
        text = "undefined";
    } else if (value) {
        // Other kinds are converted by AppendValue; the reserved 256 is a starting size for that
        // text.
        converted.Reserve(256);
        converted.AppendValue(value);
        text = converted.Text();
    }
    const size_t length = std::strlen(text);
    // Long text goes out in pieces of 1023 characters plus a terminator, and the newline follows
    // the last piece alone, so the console shows one line. Subtracting 1 keeps that last piece
    // from being empty: 2046 characters give one full piece and a rest of 1023, while 2047 give
    // two and a rest of 1.
    if (length > 1024) {
        const size_t pieces = (length - 1) / 1023;
        char piece[1024];
        for (size_t i = 0; i < pieces; ++i) {
            std::memcpy(piece, text + i * 1023, 1023);
            piece[1023] = 0;
            g_DebugConsole->Output("%s", piece);
        }
        g_DebugConsole->Output("%s\n", text + pieces * 1023);
    } else {
        g_DebugConsole->Output("%s\n", text);
    }
    // The debugger queue gets the text in one message, not in the pieces used for the console.
    if (QueuesForDebugger()) Debug_AddMessage(1, "%s", text);
}

void F_ShowDebugMessage(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    // Stands in for the message when there is no argument, so that args[0] is not read.
    RValue unset;
    RValue_InitUnset(&unset);
    Misc_ShowDebugMessage(argc > 0 ? &args[0] : &unset);
}

void F_ShowDebugOverlay(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    // Changes a single bit of the shared flags and leaves the others as they are.
    if (Arg_GetBool(args, argc, 0))
        Shell_DebugOverlayFlags() |= 2;
    else
        Shell_DebugOverlayFlags() &= ~2;
}

void F_DebugEvent(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    // The copy keeps text valid for the whole chain of comparisons.
    const std::string command = Arg_GetString(args, argc, 0);
    const char* text = command.c_str();
    // Traced before the comparison, so an unknown command still leaves a trace although it does
    // nothing else.
    MemoryManager::TraceEvent("%s", text);
    // The number is how many characters have to match, and it can be less than the full name:
    // "DumpMe" is enough here, and "MultithreadGCOf" for the Off form. The names differ within the
    // compared length, so the order of the tests does not matter. Keep the number in step when
    // changing a name.
    if (Matches(text, "DumpMemory", 6))
        MemoryManager::DumpMemory();
    else if (Matches(text, "VMTraceOn", 9))
        VM_TraceFlag() = true;
    else if (Matches(text, "VMTraceOff", 10))
        VM_TraceFlag() = false;
    else if (Matches(text, "VMBadRefsIgnore", 15))
        VM_BadRefsIgnoreFlag() = true;
    else if (Matches(text, "VMBadRefsCrash", 14))
        VM_BadRefsIgnoreFlag() = false;
    else if (Matches(text, "MultithreadGCOn", 15))
        GC_SetThreadEnabled(true);
    else if (Matches(text, "MultithreadGCOff", 15))
        GC_SetThreadEnabled(false);
    else if (Matches(text, "OutputDebugOn", 13))
        Shell_DebugOutputFlag() = true;
    else if (Matches(text, "OutputDebugOff", 14))
        Shell_DebugOutputFlag() = false;
    else if (Matches(text, "BreakOnError", 12))
        Shell_BreakOnErrorFlag() = true;
    else if (Matches(text, "ResourceCounts", 14))
        PrintResourceCounts();
}

// --- Alarms ------------------------------------------------------------------

void F_AlarmSet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // The result is undefined whether or not an alarm was set, so a script cannot tell from it
    // that self had none.
    RValue_MakeUndefined(result);
    const int n = Arg_GetInt32(args, argc, 0);
    const int value = Arg_GetInt32(args, argc, 1);
    // Only instances have alarms; a struct's memory ends before them.
    if (CInstance* instance = Instance_FromObject(self)) instance->SetAlarm(n, value);
}

void F_AlarmGet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const int n = Arg_GetInt32(args, argc, 0);
    const CInstance* instance = Instance_FromObject(self);
    // Answers -1 when self is not an instance; otherwise the number comes from GetAlarm, which
    // receives n unchecked.
    RValue_MakeReal(result, instance ? instance->GetAlarm(n) : -1);
}

// --- Game speed and extension options ------------------------------------------

void F_GameSetSpeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    // Type 0 gives the speed in frames per second, type 1 the length of a frame in microseconds:
    // 20000 with type 1 sets 1000000 / 20000 = 50 frames per second. Another type leaves the speed
    // as it was, unless the value is 0.
    const double value = Arg_GetReal(args, argc, 0);
    const int type = Arg_GetInt32(args, argc, 1);
    if (value < 0) {
        Error_Report("game_set_speed() - game time can't run backwards");
        return;
    }
    // Handled ahead of the type, because 0 microseconds per frame would divide by zero below.
    if (value == 0)
        GameSpeedTimer::SetFPS(0);
    else if (type == 0)
        GameSpeedTimer::SetFPS(value);
    else if (type == 1)
        GameSpeedTimer::SetFPS(1000000.0 / value);
}

void F_GameGetSpeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int type = Arg_GetInt32(args, argc, 0);
    // The field itself: GetFPS stands in 30 for a speed of 0.
    const double fps = GameSpeedTimer::FramesPerSecond();
    // Written as a negated test so that a NaN also ends here with 0 and does not reach the
    // division.
    if (!(fps > 0))
        RValue_MakeReal(result, 0);
    else
        RValue_MakeReal(result, type == 0 ? fps : 1000000.0 / fps);
}

namespace {
// Null until Extension_SetOptionsSource is called; the options file itself is not held here.
IniFile* (*g_extensionOptionsSource)() = nullptr;
}

// Asks the source anew at each call, so it can start or stop giving a file while the game runs.
// Null means there are no options, and callers must test for it.
IniFile* Extension_Options() {
    return g_extensionOptionsSource ? g_extensionOptionsSource() : nullptr;
}

void Extension_SetOptionsSource(IniFile* (*source)()) {
    // Replaces the previous source; a null pointer turns the options off again.
    g_extensionOptionsSource = source;
}

void F_ExtensionGetString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    if (argc != 2) {
        Error_Report("extension_get_string() - should be passed two parameters");
        return;
    }
    const std::string extension = Arg_GetString(args, argc, 0);
    const std::string option = Arg_GetString(args, argc, 1);
    IniFile* options = Extension_Options();
    // Missing options and a missing section share one error, so the message does not tell whether
    // a source was set at all.
    if (!options || !options->FindSection(extension)) {
        Error_Report("extension_get_string() - Extension not found, extension name not listed with options");
        return;
    }
    const char* text = options->ReadString(extension.c_str(), option.c_str(), "<none>");
    if (!text) {
        Error_Report("extension_get_string() - Option name not found, option name not listed with options");
        return;
    }
    // Reached when ReadString gave a text; the error paths above leave the result undefined.
    SetString(result, text);
}
