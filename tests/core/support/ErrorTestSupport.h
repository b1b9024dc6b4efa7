/*
 * Hooks that are plain functions write what the reporter does into one shared record reached
 * through Rec(), and a test compares that record with the exception it caught. ErrorFixture first
 * copies the globals into members, then gives them neutral values and installs the hooks; TearDown
 * removes the hooks before it puts the globals back. Raise turns a throwing call into an exception
 * object, and Member and TextOf chain to read one text from it, both accepting null or absent
 * input.
 */
#pragma once
// Fixture of the runtime-error tests: every global the reporter reads or
// writes is saved and restored, the shell's hooks record what they were
// asked, and the process exit is replaced by a recorder.

#include "core/base/Console.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/object/KXObjectBase.h"
#include "core/services/EventContext.h"
#include "core/services/GameOptions.h"
#include "core/services/ObjectLibrary.h"
#include "core/services/ShellServices.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace errtest {

// The two dialog vectors grow together, so index i in both describes the same dialog. dialogAnswer
// runs the other way: the test sets it and each dialog returns it.
struct Recorder {
    std::vector<std::string> dialogTexts;
    std::vector<bool> dialogMayContinue;
    int dialogAnswer = 0;
    int inputClears = 0;
    int quitPosts = 0;
    std::vector<int> exitCodes;
    std::string debugOutput;
};

inline Recorder& Rec() {
    static Recorder recorder;
    return recorder;
}

inline int RecordDialog(const char* text, bool mayContinue) {
    // Building a std::string from a null pointer is undefined, so a null text is stored as a
    // visible marker.
    Rec().dialogTexts.push_back(text ? text : "<null>");
    Rec().dialogMayContinue.push_back(mayContinue);
    return Rec().dialogAnswer;
}
inline void RecordInputClear() {
    ++Rec().inputClears;
}
inline void RecordQuit() {
    ++Rec().quitPosts;
}
inline void RecordExit(int code) {
    // Control returns to the caller here, unlike a real exit, so one test can collect several
    // codes.
    Rec().exitCodes.push_back(code);
}
inline void RecordConsole(const tagIConsole* console, const char* text, void*) {
    // Pieces are joined without a separator: "ab" then "c" gives "abc". Text for other consoles is
    // dropped.
    if (console == g_DebugConsole) Rec().debugOutput += text;
}

// The text of a string value, "<not a string>" otherwise.
inline std::string TextOf(const RValue* value) {
    if (!value || value->Kind() != RValueKind::String || !value->str) return "<not a string>";
    return value->str->Text();
}

// An own member of the exception's struct (null when absent).
inline const RValue* Member(const KXQVLException& e, const char* name) {
    if (e.value.Kind() != RValueKind::Object || !e.value.obj) return nullptr;
    // A negative id means the name is unknown and must not reach FindSlot. The result points into
    // the exception's object, so it is not a copy.
    const int id = Code_Variable_Lookup(e.value.obj, name);
    return id < 0 ? nullptr : e.value.obj->FindSlot(id);
}

class ErrorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // This also sets dialogAnswer back to 0, so a test must choose its answer after SetUp has
        // run.
        Rec() = Recorder{};
        m_suppressed = Error_Suppressed;
        m_pending = Error_Pending;
        m_aborting = Error_Aborting;
        m_occurred = Error_Occurred;
        m_context = Event_Context();
        m_optionFlags = GameOptions_Flags;
        m_options = Runner_Options();
        m_exitCode = g_GameExitCode;
        m_pendingRoom = Run_PendingRoom();
        m_module = CoreBootstrap_Module();
        m_handler = JS_UnhandledExceptionHandler;

        Error_Suppressed = false;
        Error_Pending = false;
        Error_Aborting = false;
        Error_Occurred = false;
        Event_Context() = EventContext{};
        GameOptions_Flags = 0;
        Runner_Options().headless = false;
        Runner_Options().noErrors = false;
        g_GameExitCode = 0;
        Run_SetPendingRoom(kRoomNone);
        // The descriptor keeps the address of the member, so a frame that a test assigns to
        // m_callStackHead later is seen through the module too.
        m_descriptor.callStackHead = &m_callStackHead;
        CoreBootstrap_SetModule(&m_descriptor);
        JS_UnhandledExceptionHandler.i64 = 0;
        JS_UnhandledExceptionHandler.flags = 0;
        JS_UnhandledExceptionHandler.kind = static_cast<uint32_t>(RValueKind::Undefined);

        Platform_SetErrorDialog(RecordDialog);
        IO_SetClearHook(RecordInputClear);
        Platform_SetPostQuitHook(RecordQuit);
        Error_SetExitHook(RecordExit);
        Console_SetSink(RecordConsole, nullptr);
    }

    void TearDown() override {
        Console_SetSink(nullptr, nullptr);
        Error_SetExitHook(nullptr);
        Platform_SetPostQuitHook(nullptr);
        IO_SetClearHook(nullptr);
        Platform_SetErrorDialog(nullptr);
        // SetUp installs no such hook; clearing it keeps one set by a test from outliving that
        // test.
        VM_SetErrorPlaceHook(nullptr);

        JS_UnhandledExceptionHandler = m_handler;
        // m_descriptor dies with the fixture, so the module pointer must stop referring to it by
        // now.
        CoreBootstrap_SetModule(m_module);
        Run_SetPendingRoom(m_pendingRoom);
        g_GameExitCode = m_exitCode;
        Runner_Options() = m_options;
        GameOptions_Flags = m_optionFlags;
        Event_Context() = m_context;
        Error_Occurred = m_occurred;
        Error_Aborting = m_aborting;
        Error_Pending = m_pending;
        Error_Suppressed = m_suppressed;
    }

    // Runs body, which must raise; returns the exception (a copy).
    template <typename Body> KXQVLException Raise(Body body) {
        try {
            body();
        } catch (const KXQVLException& e) {
            // Returned by value, because the caught reference ends with the handler.
            return e;
        }
        // This failure is not fatal, so the function goes on and still has to return an exception,
        // here one built from an unset value.
        ADD_FAILURE() << "nothing was raised";
        RValue none;
        RValue_InitUnset(&none);
        return KXQVLException(&none);
    }

    CallStackFrame* m_callStackHead = nullptr;

private:
    CompiledModuleDescriptor m_descriptor;
    bool m_suppressed = false;
    bool m_pending = false;
    bool m_aborting = false;
    bool m_occurred = false;
    EventContext m_context;
    uint32_t m_optionFlags = 0;
    RunnerOptions m_options;
    int m_exitCode = 0;
    int m_pendingRoom = kRoomNone;
    const CompiledModuleDescriptor* m_module = nullptr;
    RValue m_handler;
};

} // namespace errtest
