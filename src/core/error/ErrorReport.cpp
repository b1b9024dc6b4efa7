// What happens to an error once it is shown or once nothing caught it: the
// game's unhandled-exception handler or the report with its dialog, the
// error_last / error_occurred values, and the end of the game.
#include "core/error/RuntimeError.h"

#include "core/base/Console.h"
#include "core/base/ErrStreamConsole.h"
#include "core/code/ScriptCalls.h"
#include "core/code/VariableRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/services/GameOptions.h"
#include "core/services/ObjectConversions.h"
#include "core/services/ObjectLibrary.h"
#include "core/services/ShellServices.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"

#include <cstdlib>
#include <cstring>

namespace {

// Owns one reference to its record; null until an error is shown or a script sets a text.
RefCountedString* g_lastError = nullptr;

void ExitProcess(int code) {
    std::exit(code);
}
// Never null, because Error_SetExitHook puts ExitProcess back for a null hook; Error_Exit
// therefore calls it unchecked.
ProcessExitHook g_exitHook = ExitProcess;

constexpr char kReportRule[] =
    "############################################################################################";
static_assert(sizeof kReportRule - 1 == 92, "the report's rule is 92 characters");

RValue RealValue(double real) {
    RValue value;
    value.real = real;
    value.flags = 0;
    value.kind = static_cast<uint32_t>(RValueKind::Real);
    return value;
}

// An own member of object without making a slot for it; null when absent.
const RValue* OwnMember(KXObjectBase* object, const char* name) {
    const int id = Code_Variable_Lookup(object, name);
    return id < 0 ? nullptr : object->GetSlot(id);
}

// Answers "" for a missing member, another kind or a null record, so the result can go straight to
// a "%s".
const char* StringText(const RValue* value) {
    return value && value->Kind() == RValueKind::String && value->str ? value->str->Text() : "";
}

bool IsErrorStruct(const RValue* value) {
    return value->Kind() == RValueKind::Object && value->obj && value->obj->className &&
           std::strcmp(value->obj->className, "KXQVLException") == 0;
}

// Calls the game's handler with the exception's value; false when there is
// none or it threw (the default report then runs).
bool CallHandler(const RValue* value, int* exitCode) {
    bool callable = false;
    try {
        callable = JS_IsCallable(&JS_UnhandledExceptionHandler);
    } catch (const KXQVLException&) {
        callable = false;
    }
    if (!callable) return false;

    KXObjectBase* global = GC_GlobalObject();
    // A handler that leaves the result untouched gives exit code 1.
    RValue result = RealValue(1.0);
    RValue argument;
    RValue_InitUnset(&argument);
    argument.CopyFrom(value);
    RValue* arguments[1] = {&argument};
    bool called = true;
    try {
        Method_Call(global, global, &result, 1, &JS_UnhandledExceptionHandler, arguments);
    } catch (...) {
        called = false;
    }
    if (called) {
        // From here on Error_Report only sets Error_Pending and returns, so converting the result
        // cannot throw through it. The flag is not restored, as the process is about to end.
        Error_Suppressed = true;
        try {
            *exitCode = RValue_ToInt32(&result);
        } catch (...) {
            called = false;
        }
    }
    result.Free();
    argument.Free();
    return called;
}

// The report of an exception nothing handled, collected in console.
void WriteReport(TErrStreamConsole& console, const RValue* value) {
    if (IsErrorStruct(value)) {
        KXObjectBase* error = value->obj;
        console.Output("%s\n", kReportRule);
        // No line break is added, since Common_RaiseCodeError ends the long message with one.
        console.Output("%s", StringText(OwnMember(error, "longMessage")));
        console.Output("%s\n", kReportRule);
        const RValue* stacktrace = OwnMember(error, "stacktrace");
        // An error without frames carries the real 0 here, which the kind check passes over.
        if (stacktrace && stacktrace->Kind() == RValueKind::Array && stacktrace->array) {
            RefDynamicArrayOfRValue* frames = stacktrace->array;
            for (int i = 0; i < frames->length; ++i)
                console.Output("%s\n", StringText(&frames->items[i]));
        }
        return;
    }
    RValue text;
    RValue_InitUnset(&text);
    try {
        F_JS_ToString(&text, value);
    } catch (const KXQVLException&) {
        // A toString that throws leaves the line empty rather than a second report.
    }
    console.Output("%s\n", StringText(&text));
    text.Free();
}

} // namespace

RefCountedString* Error_LastString() {
    return g_lastError;
}

void Error_SetLastString(RefCountedString* record) {
    // The new holder is counted before the old record is released. When a script sets the record
    // already held, its count goes from 1 to 2 and back to 1; in the other order it would reach 0
    // and the record would be gone.
    if (record) record->AddRef();
    RefCountedString* previous = g_lastError;
    g_lastError = record;
    RefCountedString_Free(previous);
}

void Error_SetExitHook(ProcessExitHook hook) {
    g_exitHook = hook ? hook : ExitProcess;
}

void Error_Exit(int code) {
    g_exitHook(code);
}

void VM_ReportUnhandledException(const RValue* value) {
    RValue undefined;
    // CallHandler and WriteReport read the value without a null check, so a missing one becomes
    // undefined first.
    if (!value) value = RValue_MakeUndefined(&undefined);

    int exitCode = 1;
    // The handler's result, turned into an integer, is the exit code. If there is no handler, or
    // it or the conversion throws, the report is shown and the code is 1.
    if (!CallHandler(value, &exitCode)) {
        exitCode = 1;
        TErrStreamConsole console;
        WriteReport(console, value);
        Common_ShowError(console.Text(), true);
    }
    // Stored before the exit, since the default hook does not return.
    g_GameExitCode = exitCode;
    Error_Exit(exitCode);
}

void Common_ShowError(const char* text, bool abort) {
    // Once an error has ended the game, later ones leave the dialog, the input and error_last
    // alone.
    if (Error_Aborting) return;
    if (!text) text = "";
    // Comes before the dialog, so that with this option set the user is not offered to continue.
    if (GameOptions_Flags & kGameOptionErrorsEndGame) abort = true;

    const RunnerOptions& options = Runner_Options();
    if (!options.headless) {
        Display_BeforeDialog();
        // Without a dialog nobody can choose, so abort keeps the value it has here. The steps
        // below run all the same.
        if (!options.noErrors) {
            if (abort)
                Common_ShowErrorDialog(text, false);
            else
                abort = Common_ShowErrorDialog(text, true);
        }
    }
    IO_Clear();

    RefCountedString* previous = g_lastError;
    // The new record is in place before the old one is released, so g_lastError does not point to
    // a released record in between.
    g_lastError = RefCountedString_Create(text);
    RefCountedString_Free(previous);

    // Suppression silences only this line; the dialog, error_last and error_occurred do not depend
    // on it.
    if (!Error_Suppressed) g_DebugConsole->Output("ERROR!!! :: %s\n", text);
    Error_Occurred = true;

    if (abort) {
        // The process does not end here: the end-game room and the quit message are only
        // requested, and the function returns to its caller.
        Error_Aborting = true;
        Run_SetPendingRoom(kRoomEndGame);
        Platform_PostQuit();
    }
}
