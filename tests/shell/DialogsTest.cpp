// The dialog built-ins on the scripted dialog host: modal answers, the
// asynchronous dialogs' queue and events, the login record, the '#' rule
// and the runtime error box.

#include "data/file/FileTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/misc/MiscBuiltins.h"
#include "data/misc/MiscServices.h"
#include "data/misc/TextSupport.h"
#include "platform/Environment.h"
#include "data/services/AsyncLoad.h"
#include "data/services/AsyncRequests.h"
#include "platform/DialogScripted.h"
#include "shell/WindowGeometry.h"
#include "shell/dialog/Dialogs.h"

#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::DialogKind;
using platform::DialogOutcome;
using platform::DialogScriptedAnswer;
using platform::ErrorDialogButton;

using DialogMap = std::map<std::string, std::string>;

// What one asynchronous event looked like when it ran. The map is kept as text copied at that
// moment, so checks made later do not depend on the map still existing.
struct DialogEvent {
    int subtype = 0;
    DialogMap map;
    size_t shown = 0; // dialogs the host had shown when the event ran
};

// 17 significant digits tell any two different doubles apart, while whole numbers stay short: 1
// becomes "1", which is what the expected maps contain.
std::string DialogsTest_Number(double real) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", real);
    return text;
}

// Strings quoted, so that "1" and 1 differ.
std::string DialogsTest_Text(const RValue* v) {
    if (v->Kind() == RValueKind::String) return std::string("\"") + RValue_GetCString(v) + "\"";
    return DialogsTest_Number(RValue_ToReal(v));
}

// Flattens the ds_map into sorted text pairs, so that two maps can be compared with ==. An id
// without a map gives an empty result, which then fails the comparison instead of crashing. Keys
// are read as strings.
DialogMap DialogsTest_MapOf(int id) {
    DialogMap out;
    // Held until the function returns, so it covers both the lookup and the walk over the nodes.
    DsLockScope lock;
    CDS_Map* map = DS_FindMap(id);
    if (!map) return out;
    for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n)) {
        out[RValue_GetCString(&n->key)] = DialogsTest_Text(&n->value);
    }
    return out;
}

// Looks the routine up by name in the real built-in table, so the tests also cover the
// registration. The groups are registered on the first call and the flag is not cleared again, so
// this happens once per process. Returns null for a name without a row, which Call reports.
BuiltinRoutine DialogsTest_Builtin(const char* name) {
    static bool registered = false;
    if (!registered) {
        Dialogs_RegisterFunctions();
        InitMiscFunctions(); // debug_event
        registered = true;
    }
    int number = -1;
    if (!Code_Function_Find(name, &number)) return nullptr;
    const BuiltinFunction* entry = Builtin_Get(number);
    return entry ? entry->function : nullptr;
}

// Puts a scripted host in place of the platform's dialogs. A test queues answers on host and runs
// a built-in through Call; a modal one returns its answer directly, while an asynchronous one
// returns a request id and its answer arrives in Async_DispatchPending. The handler then appends
// to events and calls onEvent.
class DialogsTest : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        platform::DialogHost_Set(&host);
        Dialog_ClearQueue();
        // String mode and window caption are global, so their old values are saved here and put
        // back in TearDown. Tests start in the old games' mode, where '#' is converted.
        m_stringMode = Support_StringMode;
        Support_StringMode = false;
        m_caption = Window_GetCaption();
        Window_SetCaption("Dialog Game");
        // The handler is a lambda without captures, so the fixture reaches it through the user
        // pointer. It has to be removed before the fixture is destroyed.
        Async_SetEventHandler(
            [](int subtype, void* user) {
                auto* test = static_cast<DialogsTest*>(user);
                // The current event's map id comes from AsyncLoad_Get, so the map must be copied
                // here, during the event. The record goes in before onEvent runs, and a callback
                // already finds it in events.
                test->events.push_back({subtype, DialogsTest_MapOf(AsyncLoad_Get()), test->host.Shown().size()});
                if (test->onEvent) test->onEvent();
            },
            this);
    }
    void TearDown() override {
        // Delivers what a test left waiting while the handler and the host are still in place. An
        // onEvent still set would run here, after the test body's locals are gone, so a test that
        // captures locals by reference must clear it first.
        Async_DispatchPending();
        AsyncRequests_FreeAll();
        Async_SetEventHandler(nullptr, nullptr);
        Dialog_ClearQueue();
        DS_FreeAll();
        Window_SetCaption(m_caption.c_str());
        Support_StringMode = m_stringMode;
        // The host is a member of the fixture and must not stay registered beyond it.
        platform::DialogHost_Set(nullptr);
        FileWorld::TearDown();
    }

    // The result comes back through a parameter because ASSERT_NE needs a function returning void.
    // A missing built-in ends only this call; the test itself goes on with the result as it was.
    void Call(filetest::Result& result, const char* name, filetest::Args& args) {
        BuiltinRoutine routine = DialogsTest_Builtin(name);
        ASSERT_NE(routine, nullptr) << name;
        routine(&result.value, nullptr, nullptr, args.Count(), args.Data());
    }

    platform::DialogScripted host;
    std::vector<DialogEvent> events;
    // Runs after each recorded event, and may ask for further dialogs. Empty means nothing is
    // called.
    std::function<void()> onEvent;

private:
    bool m_stringMode = false;
    std::string m_caption;
};

// The second text matters for the login dialog, where it is the password.
DialogScriptedAnswer DialogsTest_Answer(DialogOutcome outcome, const char* text = "", const char* second = "") {
    DialogScriptedAnswer answer;
    answer.outcome = outcome;
    answer.text = text;
    answer.second = second;
    return answer;
}

// The number is read from the front of the text as a real: " -2.5e1x" skips the blank, takes the
// exponent and stops at x, giving -25. Text without a number gives 0. Cancelling returns
// undefined, whereas a dialog that could not be shown returns the default, 5.
TEST_F(DialogsTest, GetIntegerReadsTheLeadingNumberOfTheAnswer) {
    const struct {
        const char* name;
        bool scripted;
        DialogScriptedAnswer answer;
        bool undefined;
        double value;
    } cases[] = {
        {"OK without change keeps the default", false, {}, false, 5},
        {"digits then letters", true, DialogsTest_Answer(DialogOutcome::Confirmed, "12abc"), false, 12},
        {"letters only", true, DialogsTest_Answer(DialogOutcome::Confirmed, "abc"), false, 0},
        {"a fraction", true, DialogsTest_Answer(DialogOutcome::Confirmed, " -2.5e1x"), false, -25},
        {"cancel", true, DialogsTest_Answer(DialogOutcome::Cancelled), true, 0},
        {"a dialog that cannot be shown keeps the default", true, DialogsTest_Answer(DialogOutcome::Failed), false,
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a queued answer the scripted host confirms with the default text, which is the
        // case of pressing OK at once.
        if (c.scripted) host.Queue(c.answer);
        // The counter is compared with its earlier value because it adds up over the rows.
        const int clearsBefore = errtest::Rec().inputClears;
        filetest::Args args;
        args.Str("How many?").Num(5);
        filetest::Result result;
        Call(result, "get_integer", args);
        if (c.undefined) {
            EXPECT_TRUE(result.IsUndefined());
        } else {
            EXPECT_EQ(result.Real(), c.value);
        }
        EXPECT_EQ(errtest::Rec().inputClears, clearsBefore + 1) << "keys pressed in the dialog stay there";
        ASSERT_FALSE(host.Shown().empty());
        EXPECT_EQ(host.Shown().back().kind, DialogKind::InputQuery);
        EXPECT_EQ(host.Shown().back().caption, "Dialog Game");
        EXPECT_EQ(host.Shown().back().text, "How many?");
        // The numeric default reaches the dialog as the text "5", without decimals.
        EXPECT_EQ(host.Shown().back().defaultText, "5");
    }
}

TEST_F(DialogsTest, GetStringCancelledIsTheEmptyString) {
    // Cancelling does not fall back to the default "Bob", and unlike get_integer it does not give
    // undefined either.
    host.Queue(DialogsTest_Answer(DialogOutcome::Cancelled));
    filetest::Args args;
    args.Str("Name?").Str("Bob");
    filetest::Result cancelled;
    Call(cancelled, "get_string", args);
    EXPECT_EQ(cancelled.Text(), "");

    host.Queue(DialogsTest_Answer(DialogOutcome::Confirmed, "Zoë"));
    filetest::Result answered;
    Call(answered, "get_string", args);
    EXPECT_EQ(answered.Text(), "Zoë");
}

// In an old game '#' turns into a line break and an escaped "\#" into a plain '#', so
// "one#two\#three" shows as two lines with one '#' left. In string mode the text passes unchanged.
// For get_string the rule applies to the default text but not to the prompt.
TEST_F(DialogsTest, HashBecomesALineBreakOnlyForOldGamesAndNeverInAPrompt) {
    for (const bool stringMode : {false, true}) {
        SCOPED_TRACE(stringMode ? "string mode" : "old game");
        Support_StringMode = stringMode;
        filetest::Args message;
        message.Str("one#two\\#three");
        filetest::Result none;
        Call(none, "show_message", message);
        ASSERT_FALSE(host.Shown().empty());
        EXPECT_EQ(host.Shown().back().kind, DialogKind::Message);
        EXPECT_EQ(host.Shown().back().text, stringMode ? "one#two\\#three" : "one\ntwo#three");

        filetest::Args input;
        input.Str("a#prompt").Str("d#x");
        filetest::Result answer;
        Call(answer, "get_string", input);
        EXPECT_EQ(host.Shown().back().text, "a#prompt");
        EXPECT_EQ(host.Shown().back().defaultText, stringMode ? "d#x" : "d\nx");
    }
}

TEST_F(DialogsTest, ShowQuestionAnswersOneForYesAndZeroForNo) {
    // Queued answers are used in order, so the first question gets yes and the second no.
    host.Queue(DialogsTest_Answer(DialogOutcome::Confirmed));
    host.Queue(DialogsTest_Answer(DialogOutcome::Cancelled));
    filetest::Args args;
    args.Str("Again?");
    filetest::Result yes, no;
    Call(yes, "show_question", args);
    Call(no, "show_question", args);
    EXPECT_EQ(yes.Real(), 1);
    EXPECT_EQ(no.Real(), 0);
    EXPECT_NE(filetest::CapturedLog().find("Finished dialog - IDOK\n"), std::string::npos);
    EXPECT_NE(filetest::CapturedLog().find("Finished dialog - IDCANCEL\n"), std::string::npos);
}

// Requests wait in a queue with one dialog open at a time. All three calls return at once with
// rising ids, and the queue length counts the open dialog too.
TEST_F(DialogsTest, AsynchronousMessagesShowOneAfterAnotherOldestFirst) {
    std::vector<double> ids;
    for (const char* text : {"first", "second", "third"}) {
        filetest::Args args;
        args.Str(text);
        filetest::Result id;
        Call(id, "show_message_async", args);
        ASSERT_TRUE(id.IsReal());
        ids.push_back(id.Real());
    }
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);
    // Only the oldest is on screen until its answer has been delivered.
    ASSERT_EQ(host.Shown().size(), 1u);
    EXPECT_EQ(host.Shown()[0].text, "first");
    EXPECT_EQ(Dialog_QueueLength(), 3);

    // One pass is enough for all three: delivering an answer opens the next waiting dialog, the
    // host answers it at once, and that answer is still handled in the same pass. This holds for
    // requests made before the pass began.
    Async_DispatchPending();
    ASSERT_EQ(events.size(), 3u);
    ASSERT_EQ(host.Shown().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The game has each answer before the next dialog opens.
        EXPECT_EQ(events[i].shown, i + 1);
        EXPECT_EQ(events[i].subtype, 63);
        EXPECT_EQ(events[i].map["id"], DialogsTest_Number(ids[i]));
        // No quotes, so the status is a number and not a string; the size check below rules out a
        // result entry for plain messages.
        EXPECT_EQ(events[i].map["status"], "1");
        EXPECT_EQ(events[i].map.size(), 2u);
    }
    EXPECT_EQ(host.Shown()[1].text, "second");
    EXPECT_EQ(host.Shown()[2].text, "third");
    EXPECT_EQ(Dialog_QueueLength(), 0);
}

// Each kind asked again from its own answer's event: the host answers at
// once, yet every pass delivers one answer and the next waits for the next
// pass, so the game's step goes on.
TEST_F(DialogsTest, ADialogAskedFromItsOwnAnswerIsAnsweredInTheNextPass) {
    for (const char* builtin :
         {"show_message_async", "show_question_async", "get_integer_async", "get_string_async", "get_login_async"}) {
        SCOPED_TRACE(builtin);
        events.clear();
        int asked = 0;
        // Captures the counter and the built-in's name by reference, so it may be used only within
        // this round of the loop.
        auto ask = [&] {
            // Bounded, so that a pump that loops still ends.
            if (++asked > 50) return;
            filetest::Args args;
            args.Str("prompt").Str("default");
            filetest::Result id;
            Call(id, builtin, args);
        };
        onEvent = ask;
        ask();
        for (int pass = 1; pass <= 3; ++pass) {
            // The return value is the number of answers delivered. A dialog asked for inside the
            // event is left for the next call, hence exactly 1 each time.
            EXPECT_EQ(Async_DispatchPending(), 1);
            EXPECT_EQ(events.size(), size_t(pass));
        }
        // One request before the loop and one from each of the three events; the last of them is
        // still in the queue.
        EXPECT_EQ(asked, 4);
        EXPECT_EQ(Dialog_QueueLength(), 1);
        // Stops the chain, so the next pass empties the queue. It also drops the references to
        // this round's locals before TearDown dispatches again.
        onEvent = nullptr;
        EXPECT_EQ(Async_DispatchPending(), 1);
        EXPECT_EQ(Dialog_QueueLength(), 0);
    }
}

// Input dialogs deliver the raw text as result and its leading number as value, so "42x" gives
// "42x" and 42. For a login, status is 3 when confirmed with a name and 0 otherwise; an empty name
// still delivers the password, but cancelling blanks both texts. A '#' in the password and a
// non-ASCII name must come through whole.
TEST_F(DialogsTest, AsynchronousAnswersCarryTheirResultsAndStatus) {
    const struct {
        const char* name;
        const char* builtin;
        DialogScriptedAnswer answer;
        DialogMap expected; // besides "id"
    } cases[] = {
        {"question yes", "show_question_async", DialogsTest_Answer(DialogOutcome::Confirmed),
         {{"result", "\"1\""}, {"value", "1"}, {"status", "1"}}},
        {"question no", "show_question_async", DialogsTest_Answer(DialogOutcome::Cancelled),
         {{"result", "\"\""}, {"value", "0"}, {"status", "0"}}},
        {"question not shown answers as cancelled", "show_question_async", DialogsTest_Answer(DialogOutcome::Failed),
         {{"result", "\"\""}, {"value", "0"}, {"status", "0"}}},
        {"integer ok", "get_integer_async", DialogsTest_Answer(DialogOutcome::Confirmed, "42x"),
         {{"result", "\"42x\""}, {"value", "42"}, {"status", "1"}}},
        {"string cancelled", "get_string_async", DialogsTest_Answer(DialogOutcome::Cancelled),
         {{"result", "\"\""}, {"value", "0"}, {"status", "0"}}},
        {"login", "get_login_async", DialogsTest_Answer(DialogOutcome::Confirmed, "ab", "pw"),
         {{"username", "\"ab\""}, {"password", "\"pw\""}, {"status", "3"}}},
        {"login with an empty name", "get_login_async", DialogsTest_Answer(DialogOutcome::Confirmed, "", "pw"),
         {{"username", "\"\""}, {"password", "\"pw\""}, {"status", "0"}}},
        {"login with a separator in the password", "get_login_async",
         DialogsTest_Answer(DialogOutcome::Confirmed, "é", "a#b"),
         {{"username", "\"é\""}, {"password", "\"a#b\""}, {"status", "3"}}},
        {"login cancelled", "get_login_async", DialogsTest_Answer(DialogOutcome::Cancelled, "ab", "pw"),
         {{"username", "\"\""}, {"password", "\"\""}, {"status", "0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        host.Queue(c.answer);
        filetest::Args args;
        args.Str("prompt").Str("default");
        filetest::Result id;
        Call(id, c.builtin, args);
        Async_DispatchPending();
        ASSERT_EQ(events.size(), 1u);
        DialogMap expected = c.expected;
        // The id is known only after the call, so it is added to a copy of the row's map.
        // Comparing whole maps then also catches an unexpected extra key.
        expected["id"] = DialogsTest_Number(id.Real());
        EXPECT_EQ(events[0].map, expected);
    }
}

// Login and text input leave the pressed keys alone. A message clears them already when it is
// asked for: at the last check it is still waiting behind the two dialogs requested earlier.
TEST_F(DialogsTest, LoginShowsTheDefaultsAndInputAsyncDoesNotClearInput) {
    const int clears = errtest::Rec().inputClears;
    filetest::Args args;
    args.Str("me").Str("secret");
    filetest::Result id;
    Call(id, "get_login_async", args);
    ASSERT_EQ(host.Shown().size(), 1u);
    EXPECT_EQ(host.Shown()[0].kind, DialogKind::Login);
    EXPECT_EQ(host.Shown()[0].defaultText, "me");
    EXPECT_EQ(host.Shown()[0].defaultSecond, "secret");
    filetest::Args input;
    input.Str("p").Str("d");
    filetest::Result second;
    Call(second, "get_string_async", input);
    EXPECT_EQ(errtest::Rec().inputClears, clears);
    filetest::Args message;
    message.Str("m");
    filetest::Result third;
    Call(third, "show_message_async", message);
    EXPECT_EQ(errtest::Rec().inputClears, clears + 1);
}

TEST_F(DialogsTest, AnAnswerForARequestNoLongerListedIsIgnored) {
    // Neither id was handed out by a request in this test. The texts are heap copies passed on
    // with the call, and the test does not free them itself.
    Dialog_PostResult(987654, 1, strdup("late"));
    Dialog_PostLoginResult(987655, 2, strdup("ab#cd"));
    EXPECT_EQ(Async_DispatchPending(), 0);
    EXPECT_TRUE(events.empty());
}

// The result is 1 for abort and 0 for ignore. Copy, Clear and an Ignore that is not offered do not
// end the box; it is shown again and waits for the next button. If it cannot be shown at all, the
// result is 0 when the error may be ignored and 1 when not.
TEST_F(DialogsTest, ErrorBoxCopyClearAndIgnore) {
    const struct {
        const char* name;
        bool canIgnore;
        std::vector<ErrorDialogButton> presses;
        int result;
        std::string clipboard;
        int clipboardWrites;
    } cases[] = {
        {"abort", false, {ErrorDialogButton::Abort}, 1, "", 0},
        {"ignore when allowed", true, {ErrorDialogButton::Ignore}, 0, "", 0},
        {"ignore not offered shows the box again", false, {ErrorDialogButton::Ignore, ErrorDialogButton::Abort}, 1,
         "", 0},
        {"copy then abort", false, {ErrorDialogButton::Copy, ErrorDialogButton::Abort}, 1, "boom", 1},
        {"clear then copy copies nothing", true,
         {ErrorDialogButton::Clear, ErrorDialogButton::Copy, ErrorDialogButton::Ignore}, 0, "", 0},
        {"a box that cannot be shown, ignorable", true, {ErrorDialogButton::Failed}, 0, "", 0},
        {"a box that cannot be shown, fatal", false, {ErrorDialogButton::Failed}, 1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Handed straight to RunErrorDialog, so each row starts with its own empty clipboard and
        // history.
        platform::DialogScripted box;
        for (ErrorDialogButton press : c.presses) {
            DialogScriptedAnswer answer;
            answer.button = press;
            box.Queue(answer);
        }
        EXPECT_EQ(platform::RunErrorDialog(box, "boom", c.canIgnore), c.result);
        // Together with the count of shown boxes below, this proves that each press was used and
        // belonged to exactly one showing.
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_EQ(box.Clipboard(), c.clipboard);
        // Tells "nothing was written" from "an empty text was written", which the clipboard's
        // content alone cannot.
        EXPECT_EQ(box.ClipboardWrites(), c.clipboardWrites);
        ASSERT_EQ(box.Shown().size(), c.presses.size());
        EXPECT_EQ(box.Shown()[0].text, "boom");
        EXPECT_EQ(box.Shown()[0].canIgnore, c.canIgnore);
        if (c.presses.size() > 1 && c.presses[0] == ErrorDialogButton::Clear) {
            // After Clear the box comes back with a single space as its text, and a Copy from then
            // on writes nothing.
            EXPECT_EQ(box.Shown()[1].text, " ");
        }
    }
}

// No answer is queued, so the host's default button decides: Abort (1) without Ignore and Ignore
// (0) with it. The text and the flag are taken from the shared error form at each call.
TEST_F(DialogsTest, TheRuntimeErrorDialogShowsTheErrorFormOnTheHost) {
    ErrorForm_Init();
    ErrorForm_Get().text = "Error in step";
    ErrorForm_Get().canIgnore = false;
    EXPECT_EQ(ErrorDialog_Show(), 1) << "without Ignore the default is Abort";
    ASSERT_EQ(host.Shown().size(), 1u);
    EXPECT_EQ(host.Shown()[0].kind, DialogKind::ErrorBox);
    EXPECT_FALSE(host.Shown()[0].canIgnore);
    ErrorForm_Get().canIgnore = true;
    EXPECT_EQ(ErrorDialog_Show(), 0);
}

// Global because the break signal is a lambda without captures and has no user pointer to carry a
// counter.
int g_breakSignals = 0;

// debug_event("BreakOnError") makes every error box signal a break first;
// the box still shows and answers as before.
TEST_F(DialogsTest, BreakOnErrorSignalsTheDebuggerBeforeEachErrorBox) {
    // The flag is process-wide, so it is saved, cleared for a known start and restored at the end.
    const bool saved = Shell_BreakOnErrorFlag();
    Shell_BreakOnErrorFlag() = false;
    g_breakSignals = 0;
    ErrorDialog_SetBreakSignal([] {
        ++g_breakSignals;
        return true;
    });
    ErrorForm_Init();
    ErrorForm_Get().text = "Error in step";
    EXPECT_EQ(ErrorDialog_Show(), 1);
    EXPECT_EQ(g_breakSignals, 0) << "not asked for";
    filetest::Args args;
    args.Str("BreakOnError");
    filetest::Result result;
    Call(result, "debug_event", args);
    EXPECT_EQ(ErrorDialog_Show(), 1);
    EXPECT_EQ(ErrorDialog_Show(), 1);
    // Two boxes since the flag was set and two signals: the flag is not used up by the first
    // error.
    EXPECT_EQ(g_breakSignals, 2);
    EXPECT_EQ(host.Shown().size(), 3u);
    // The checks above are EXPECTs, which do not leave the test on failure, so both restores are
    // reached.
    ErrorDialog_SetBreakSignal(nullptr);
    Shell_BreakOnErrorFlag() = saved;
}

// Without a tracer the break does nothing (a trap nobody catches would end
// the process); under one the process stops with the trap for its tracer.
TEST(DebuggerBreak, StopsOnlyUnderATracer) {
    // Skipped when the tests themselves run under a debugger, since the signal would then stop
    // this process.
    if (!platform::DebuggerAttached()) {
        EXPECT_FALSE(platform::SignalDebuggerBreak());
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child makes its parent the tracer and reports through its exit code: 3 if tracing is
    // refused, 4 if the break says it did not signal, 0 if it did. _exit keeps it from running the
    // test program's own exit handlers.
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
        _exit(platform::SignalDebuggerBreak() ? 0 : 4);
    }
    int status = 0;
    // A traced child's stop is reported by waitpid even without WUNTRACED, so this returns at the
    // trap, or at the child's exit if it did not get that far.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "tracing is not allowed here";
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    EXPECT_EQ(WSTOPSIG(status), SIGTRAP);
    // Let it go on without the signal: it reports that it signalled.
    ptrace(PTRACE_CONT, child, nullptr, nullptr);
    // The second wait collects the exit code and leaves no zombie behind.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// '%' and '#' are in the text on purpose: it must not be used as a format string, nor go through
// the '#' rule, although the fixture has the old games' mode on.
TEST_F(DialogsTest, ShowErrorRaisesACatchableErrorWithTheMessageUnchanged) {
    const KXQVLException e = Raise([&] {
        filetest::Args args;
        args.Str("100% broken #1").Num(1);
        filetest::Result result;
        Call(result, "show_error", args);
    });
    const RValue* message = errtest::Member(e, "message");
    ASSERT_NE(message, nullptr);
    // Searches instead of comparing, so other text around the message is allowed.
    EXPECT_NE(errtest::TextOf(message).find("100% broken #1"), std::string::npos);
}

} // namespace
