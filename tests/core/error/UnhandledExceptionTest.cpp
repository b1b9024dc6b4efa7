/*
 * Checks what VM_ReportUnhandledException does with a value that nobody caught. A callable handler
 * gets the value first, and its result becomes the exit code with no dialog. If there is no
 * handler, if it is not callable or if it throws, the value is printed to the console and, unless
 * the game is already aborting, shown in a dialog that offers no way to continue, and the exit
 * code is 1. The fixture records exit codes so that the tests go on; the last test does without it
 * and lets a child process really end.
 */
#include "core/support/ErrorTestSupport.h"

#include "core/gc/GarbageCollector.h"
#include "core/object/ScriptRef.h"

#include <string>

using namespace errtest;

namespace {

const std::string kRule(92, '#');

// The handler's view of its call.
struct HandlerLog {
    int calls = 0;
    // Minus one tells a handler that was never called from one called without arguments.
    int argc = -1;
    RValue argument;
};
// The handlers are plain functions without access to the fixture, so they log here; SetUp resets
// it before each test.
HandlerLog g_log;

RValue* HandlerReturningFive(KXObjectBase*, KXObjectBase*, RValue* result, int argc, RValue** args) {
    ++g_log.calls;
    g_log.argc = argc;
    if (argc > 0) g_log.argument = *args[0];
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->real = 5.0;
    return result;
}

RValue* HandlerThatThrows(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    ++g_log.calls;
    // This throws, so the return below is reached only while errors are suppressed.
    Error_Report("handler failed");
    return result;
}

class UnhandledExceptionTest : public ErrorFixture {
protected:
    void SetUp() override {
        ErrorFixture::SetUp();
        g_log = HandlerLog{};
    }
    // The fixture owns the function. Its index in the collector's table is given back first, if it
    // has one, so that the table keeps no pointer to deleted memory.
    void TearDown() override {
        if (m_function) {
            if (m_function->tableIndex >= 0) GC_ReleaseIndex(m_function);
            m_function->Free(false);
            delete m_function;
        }
        ErrorFixture::TearDown();
    }

    // Makes a function object around a native body and installs it as the handler. Call it at most
    // once in a test: a second call would overwrite m_function, and TearDown would free only the
    // newer one.
    void SetHandler(CompiledFunction body) {
        m_function = new CScriptRef(0, RValueKind::Unset);
        m_function->compiledEntry = body;
        JS_UnhandledExceptionHandler.obj = m_function;
        JS_UnhandledExceptionHandler.flags = 0;
        JS_UnhandledExceptionHandler.kind = static_cast<uint32_t>(RValueKind::Object);
    }

    // The exception a runtime error with these texts raises.
    static KXQVLException MakeError(const char* longMessage, const char* const* frames, int count) {
        // Message, script and line are fixed because these tests look at the long message and the
        // frames; null with a count of 0 means no frames.
        return KXQVLException(nullptr, nullptr, "msg", longMessage, "unknown", 0, frames, count);
    }

    CScriptRef* m_function = nullptr;
};

TEST_F(UnhandledExceptionTest, HandlerResultBecomesTheExitCodeWithoutDialog) {
    SetHandler(HandlerReturningFive);
    KXQVLException e = MakeError("long", nullptr, 0);
    VM_ReportUnhandledException(&e.value);
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_EQ(g_log.argc, 1);
    EXPECT_EQ(g_log.argument.Kind(), RValueKind::Object);
    // The handler receives the thrown struct itself, not a copy.
    EXPECT_EQ(g_log.argument.obj, e.value.obj);
    ASSERT_EQ(Rec().exitCodes.size(), 1u);
    EXPECT_EQ(Rec().exitCodes[0], 5);
    EXPECT_EQ(g_GameExitCode, 5);
    EXPECT_TRUE(Rec().dialogTexts.empty());
    EXPECT_TRUE(Rec().debugOutput.empty());
    EXPECT_TRUE(Error_Suppressed); // set once the handler ran
}

TEST_F(UnhandledExceptionTest, HandlerThatThrowsFallsBackToTheReport) {
    SetHandler(HandlerThatThrows);
    KXQVLException e = MakeError("the long message", nullptr, 0);
    VM_ReportUnhandledException(&e.value);
    EXPECT_EQ(g_log.calls, 1);
    ASSERT_EQ(Rec().exitCodes.size(), 1u);
    EXPECT_EQ(Rec().exitCodes[0], 1);
    EXPECT_EQ(Rec().dialogTexts.size(), 1u);
    // The report is about the original exception, not about the error raised inside the handler.
    EXPECT_NE(Rec().debugOutput.find("the long message"), std::string::npos);
}

TEST_F(UnhandledExceptionTest, ErrorStructIsReportedBetweenRulesWithItsFrames) {
    const char* frames[] = {"qvl_Script_b (line 3)", "qvl_Script_a"};
    KXQVLException e = MakeError("LONG", frames, 2);
    VM_ReportUnhandledException(&e.value);
    // No newline stands between LONG and the second rule: the report adds none, since a long
    // message built by a runtime error already ends with one.
    const std::string report =
        kRule + "\n" + "LONG" + kRule + "\n" + "qvl_Script_b (line 3)\n" + "qvl_Script_a\n";
    EXPECT_EQ(Rec().debugOutput, "ERROR!!! :: " + report + "\n");
    ASSERT_EQ(Rec().dialogMayContinue.size(), 1u);
    EXPECT_FALSE(Rec().dialogMayContinue[0]);
    ASSERT_EQ(Rec().exitCodes.size(), 1u);
    EXPECT_EQ(Rec().exitCodes[0], 1);
    EXPECT_EQ(g_GameExitCode, 1);
    EXPECT_TRUE(Error_Aborting);
    EXPECT_EQ(Run_PendingRoom(), kRoomEndGame);
    EXPECT_EQ(Rec().quitPosts, 1);
}

TEST_F(UnhandledExceptionTest, ErrorStructWithoutFramesEndsAtTheSecondRule) {
    KXQVLException e = MakeError("LONG", nullptr, 0);
    VM_ReportUnhandledException(&e.value);
    // The last two newlines have different sources: one ends the rule, the other ends the console
    // line.
    EXPECT_EQ(Rec().debugOutput, "ERROR!!! :: " + kRule + "\nLONG" + kRule + "\n\n");
}

TEST_F(UnhandledExceptionTest, OtherValuesPrintTheirTextAndANewline) {
    RValue number;
    number.real = 42.0;
    number.flags = 0;
    number.kind = static_cast<uint32_t>(RValueKind::Real);
    VM_ReportUnhandledException(&number);
    // The number prints as 42 without decimals, followed by the value's own newline and that of
    // the console line.
    EXPECT_EQ(Rec().debugOutput, "ERROR!!! :: 42\n\n");
    EXPECT_EQ(Rec().dialogTexts.size(), 1u);
    ASSERT_EQ(Rec().exitCodes.size(), 1u);
    EXPECT_EQ(Rec().exitCodes[0], 1);
}

TEST_F(UnhandledExceptionTest, HandlerThatIsNoFunctionIsNotCalled) {
    JS_UnhandledExceptionHandler.real = 3.0; // a number is not callable
    JS_UnhandledExceptionHandler.kind = static_cast<uint32_t>(RValueKind::Real);
    KXQVLException e = MakeError("LONG", nullptr, 0);
    VM_ReportUnhandledException(&e.value);
    EXPECT_EQ(Rec().dialogTexts.size(), 1u);
    ASSERT_EQ(Rec().exitCodes.size(), 1u);
    EXPECT_EQ(Rec().exitCodes[0], 1);
}

TEST_F(UnhandledExceptionTest, SecondUncaughtErrorWhileAbortingShowsNothing) {
    KXQVLException e = MakeError("first", nullptr, 0);
    VM_ReportUnhandledException(&e.value);
    // The record is wiped but Error_Aborting stays set, which is what silences the second report.
    Rec() = Recorder{};
    KXQVLException again = MakeError("second", nullptr, 0);
    VM_ReportUnhandledException(&again.value);
    EXPECT_TRUE(Rec().dialogTexts.empty());
    EXPECT_TRUE(Rec().debugOutput.empty());
    ASSERT_EQ(Rec().exitCodes.size(), 1u); // the process still ends
    EXPECT_EQ(Rec().exitCodes[0], 1);
}

TEST(UnhandledExceptionExit, ProcessEndsWithTheExitCode) {
    RValue number;
    number.real = 1.0;
    number.flags = 0;
    number.kind = static_cast<uint32_t>(RValueKind::Real);
    // No fixture stands in for the dialog here, so headless mode keeps one from opening. It is set
    // before the child process starts, and reset below because the options are global.
    Runner_Options().headless = true;
    EXPECT_EXIT(VM_ReportUnhandledException(&number), ::testing::ExitedWithCode(1), "");
    Runner_Options().headless = false;
}

} // namespace
