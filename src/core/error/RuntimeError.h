#pragma once
// Runtime errors: every error the engine detects goes through Error_Report,
// which raises a KXQVLException that script code or the event, frame and
// start-up boundaries catch. Under error suppression it only records that an
// error happened and returns, so every path after it must stay safe.

#include "core/value/RValue.h"

#include <cstdint>
#include <exception>

class KXObjectBase;
class RefCountedString;

class KXQVLException : public std::exception {
public:
    // Carries a value unchanged (the interpreter's rethrow of a thrown value).
    explicit KXQVLException(const RValue* value);
    // A runtime error: value becomes a struct of class "KXQVLException" with
    // "message", "longMessage", "script", "line" and "stacktrace" (the frame
    // texts from the innermost outwards; the real 0 when count is 0).
    KXQVLException(KXObjectBase* self, KXObjectBase* other, const char* message, const char* longMessage,
                   const char* script, int line, const char* const* frameTexts, int count);
    KXQVLException(const KXQVLException& other);
    KXQVLException& operator=(const KXQVLException&) = delete;
    ~KXQVLException() override;
    // The error text: the struct's "message", or the value's own text when
    // it is a string; "" otherwise.
    const char* Message() const noexcept;
    const char* what() const noexcept override;
    // Registers the names of the error struct's members at load, so that an
    // error made once the name table is full still carries its text.
    static void RegisterMemberNames();

    RValue value;
};

// Thrown out of native code whose call of bytecode ended while a throw was
// on its way to a try block further out: the built-in that made the call
// stops there, so nothing it does afterwards (reading the call's empty
// answer, calling again) can replace the game's value. Only the
// interpreter's loop that holds the try block catches it, and code that
// must finish whatever the called code does.
struct ScriptUnwinding {};

// Error-suppression mode: while set, Error_Report sets Error_Pending and
// returns. Setters save and restore the previous value.
extern bool Error_Suppressed;
extern bool Error_Pending;
// Set when an error ends the game; from then on no error is shown.
extern bool Error_Aborting;
// Set whenever an error is shown (the value of error_occurred).
extern bool Error_Occurred;
// The text of the last error shown (the value of error_last); none before
// the first.
RefCountedString* Error_LastString();
// error_last written by a script: the record is shared (one holder more),
// the previous one released; null forgets the text.
void Error_SetLastString(RefCountedString* record);

// printf-style report (cut to 1023 characters); returns only under suppression.
void Error_Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A text that is not a format.
void Error_ReportText(const char* text);

// Builds the place header and the long message of text and throws the
// exception (noThrow clear, as every caller passes it).
void Common_RaiseCodeError(const char* text, bool abort, bool noThrow);

// Hands an exception that nothing caught to the game's handler, or shows the
// report; then the process ends with the exit code (stored in
// g_GameExitCode). Returns only when the exit hook returns.
void VM_ReportUnhandledException(const RValue* value);

// Shows an error once: dialog, input cleared, error_last and error_occurred,
// "ERROR!!! :: %s\n" on the debug console; with abort the game ends.
void Common_ShowError(const char* text, bool abort);
// Lays text out and shows the error dialog; true when the user chose abort.
bool Common_ShowErrorDialog(const char* text, bool mayContinue);
// The dialog's layout of text: a rule line, line breaks as "\r\n" (a break
// pair or two breaks in a row count as one), tabs as 7 spaces, cut at
// 2 x length + 256 bytes. A memory-manager block the caller frees.
char* ErrorDialog_LayoutText(const char* text);

// How the process ends after an uncaught exception; std::exit by default.
// Tests install a hook that records the code and returns.
using ProcessExitHook = void (*)(int code);
void Error_SetExitHook(ProcessExitHook hook);
// Ends the process with code through the exit hook.
void Error_Exit(int code);

// What the reporter reads of the running bytecode (none in a compiled game):
// the interpreter installs the hook, which fills place and answers true
// while bytecode runs.
struct VMErrorPlace {
    const char* codeName = nullptr;
    bool hasDebugInfo = false; // line and sourceLine are valid
    int line = 0;
    const char* sourceLine = nullptr;
    KXObjectBase* self = nullptr;
    KXObjectBase* other = nullptr;
};
using VMErrorPlaceHook = bool (*)(VMErrorPlace* place);
void VM_SetErrorPlaceHook(VMErrorPlaceHook hook);

// The remote debugger's wait loop, handed the dialog text instead of the
// dialog while a debugger is connected; the debugger installs it.
using DebuggerErrorWaitHook = void (*)(const char* text);
void Error_SetDebuggerWaitHook(DebuggerErrorWaitHook hook);
