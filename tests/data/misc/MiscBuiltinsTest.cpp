/*
 * Calls the miscellaneous built-ins straight through their routines and checks the returned value,
 * the error text raised or what the default services recorded. Console output goes through a
 * capture sink into static strings, which a test reads back after the call. The base fixture
 * empties those records before a test and, after it, releases the values handed out, removes the
 * sink, resets the game settings and frees external libraries. A derived fixture adds a helper
 * that defines functions of a fixture library, so that real calls into it can be tested. Global
 * state the fixture does not cover is put back by the tests that change it.
 */
#include "data/misc/MiscBuiltins.h"

#include "data/misc/ExternalCalls.h"
#include "data/misc/MiscServices.h"
#include "data/misc/MiscServices_Default.h"
#include "data/misc/MiscTestSupport.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "data/file/IniFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace misctest;

namespace {

// The sink is a plain function installed with a null user pointer, so the text it collects lives
// in statics instead of in the fixture.
std::string& Debug() {
    static std::string text;
    return text;
}
std::string& Log() {
    static std::string text;
    return text;
}
// Each write to the debug console, as it went out.
std::vector<std::string>& DebugWrites() {
    static std::vector<std::string> writes;
    return writes;
}
// Sorts output by the console it was written to; text for other consoles is dropped. Debug output
// is kept twice: joined, for checks of the text, and write by write, for checks of how it was
// split.
void Capture(const tagIConsole* console, const char* text, void*) {
    if (console == g_DebugConsole) {
        Debug() += text;
        DebugWrites().push_back(text);
    }
    if (console == g_LogConsole) Log() += text;
}

// The caller owns the string. Tests normally go through S, which hands it to m_keep for release.
RValue Str(const char* text) {
    RValue v;
    RValue_MakeUndefined(&v);
    RValue_MakeString(&v, text);
    v.flags = 0;
    return v;
}

class MiscBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        Debug().clear();
        DebugWrites().clear();
        Log().clear();
        Console_SetSink(Capture, nullptr);
        // Tests index the recorded events from 0, so entries left by an earlier test have to go
        // first.
        MiscDefault_Events().clear();
        // Drains the debugger's queue; the tests below count its entries from empty.
        Debug_TakeMessages();
        m_savedError = Error_Suppressed;
        Error_Suppressed = false;
    }
    void TearDown() override {
        // Values returned by S and Call are released here, so a test must not free them itself.
        for (RValue& v : m_keep)
            v.Free();
        Console_SetSink(nullptr, nullptr);
        // Undoes the version settings that some tests overwrite.
        Misc_GameSettings() = MiscGameSettings{};
        Error_Suppressed = m_savedError;
        DLL_FreeAll();
    }
    RValue S(const char* text) {
        m_keep.push_back(Str(text));
        return m_keep.back();
    }
    // Runs the routine under the fixed name "misc_test" and keeps the result for TearDown. A
    // raised error passes through to the test, which is why checks of error texts use Raised with
    // the real name instead.
    RValue Call(BuiltinRoutine routine, std::vector<RValue> args, CInstance* self = nullptr) {
        m_keep.push_back(Invoke(routine, "misc_test", std::move(args), self));
        return m_keep.back();
    }
    std::vector<RValue> m_keep;
    bool m_savedError = false;
};

// The names are a sample of the group, in order. Only rising indices are asked of them, so
// unlisted built-ins may lie between; the span check further down pins how many there are.
TEST_F(MiscBuiltins, RegistersTheGroupInItsFixedOrder) {
    Misc_GameSettings() = MiscGameSettings{2, false};
    InitMiscFunctions();
    const char* order[] = {"event_inherited",
                           "event_perform",
                           "event_user",
                           "event_perform_object",
                           "external_define",
                           "external_call",
                           "external_free",
                           "window_handle",
                           "window_device",
                           "show_debug_message",
                           "show_debug_overlay",
                           "debug_event",
                           "debug_get_callstack",
                           "gif_add_surface",
                           "gif_save",
                           "gif_save_buffer",
                           "gif_open",
                           "alarm_set",
                           "alarm_get",
                           "variable_global_exists",
                           "variable_struct_remove",
                           "gc_collect",
                           "gc_get_target_frame_time",
                           "clipboard_has_text",
                           "clipboard_get_text",
                           "date_current_datetime",
                           "date_get_timezone",
                           "game_set_speed",
                           "game_get_speed",
                           "extension_get_string"};
    // Starts below zero so that the first name may have index 0.
    int previous = -1;
    for (const char* name : order) {
        int index = -1;
        ASSERT_TRUE(Code_Function_Find(name, &index)) << name;
        EXPECT_GT(index, previous) << name;
        previous = index;
    }
    int first = -1, last = -1;
    Code_Function_Find("event_inherited", &first);
    Code_Function_Find("extension_get_string", &last);
    // Both ends count, hence the + 1. An entry added or dropped between the two names fails here
    // even when the sampled order still holds.
    EXPECT_EQ(last - first + 1, 90);
    int user = -1, perform = -1;
    Code_Function_Find("event_user", &user);
    Code_Function_Find("event_perform", &perform);
    EXPECT_EQ(user, perform + 1);
    EXPECT_EQ(Builtin_Get(user)->argumentCount, 1);
    // Registered counts (the "length" of their function objects), and the
    // optional arguments the two getters take.
    const struct {
        const char* name;
        // The registered count is not a limit on the arguments: debug_get_callstack registers 0
        // but accepts 0 to 1, and gc_get_target_frame_time registers 1 but may be called with
        // none.
        int registered, fewest, most;
    } counts[] = {
        {"debug_get_callstack", 0, 0, 1},     {"gc_collect", 0, 0, 0},   {"gc_enable", 1, 1, 1},
        {"gc_is_enabled", 0, 0, 0},           {"gc_get_stats", 0, 0, 0}, {"gc_target_frame_time", 1, 1, 1},
        {"gc_get_target_frame_time", 1, 0, 1}};
    for (const auto& c : counts) {
        int index = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &index)) << c.name;
        const BuiltinFunction* entry = Builtin_Get(index);
        EXPECT_EQ(entry->argumentCount, c.registered) << c.name;
        EXPECT_EQ(entry->accepted.minimum, c.fewest) << c.name;
        EXPECT_EQ(entry->accepted.maximum, c.most) << c.name;
    }
}

// User events are stored as "other" events from number 10 on, so event_user(3) must record number
// 13. It is recorded as caught, while event_perform_object is not.
TEST_F(MiscBuiltins, EventUserRunsOtherEventNumberPlusTen) {
    Call(F_EventUser, {R(3)});
    ASSERT_EQ(MiscDefault_Events().size(), 1u);
    EXPECT_EQ(MiscDefault_Events()[0].eventType, kEventOther);
    EXPECT_EQ(MiscDefault_Events()[0].eventNumber, 13);
    EXPECT_TRUE(MiscDefault_Events()[0].caught);
    Call(F_EventPerformObject, {R(4), R(3), R(0)});
    // Index 1, because the event list keeps growing within a test.
    EXPECT_EQ(MiscDefault_Events()[1].objectIndex, 4);
    EXPECT_FALSE(MiscDefault_Events()[1].caught);
}

// The first call runs as object 1, whose parent is 0, and must record the parent's event with the
// same type and number. The second runs as object 0, which has no parent (-1), and must record
// nothing, so a single event remains.
TEST_F(MiscBuiltins, EventInheritedRunsTheParentsEventOnlyWhenBothExist) {
    Object_ClearAll();
    Object_Add(new CObject(0, "obj_base", -1));
    Object_Add(new CObject(1, "obj_child", 0));
    EventContext saved = Event_Context();
    Event_Context().eventObject = 1;
    Event_Context().eventType = kEventStep;
    Event_Context().eventNumber = 2;
    Call(F_EventInherited, {});
    Event_Context().eventObject = 0;
    Call(F_EventInherited, {});
    // The context and the object table are global. They are restored before the assertions, since
    // a failing ASSERT leaves the test at once and would skip the cleanup.
    Event_Context() = saved;
    Object_ClearAll();
    ASSERT_EQ(MiscDefault_Events().size(), 1u);
    EXPECT_EQ(MiscDefault_Events()[0].objectIndex, 0);
    EXPECT_EQ(MiscDefault_Events()[0].eventType, kEventStep);
    EXPECT_EQ(MiscDefault_Events()[0].eventNumber, 2);
}

TEST_F(MiscBuiltins, AlarmsOfSelf) {
    CInstance* self = new CInstance(-1);
    Call(F_AlarmSet, {R(3), R(40.7)}, self);
    Call(F_AlarmSet, {R(12), R(5)}, self);
    // The fraction is cut off, not rounded: 40.7 reads back as 40.
    EXPECT_EQ(Call(F_AlarmGet, {R(3)}, self).real, 40);
    // Setting alarm 12 to 5 is ignored without an error, and reading it gives -1.
    EXPECT_EQ(Call(F_AlarmGet, {R(12)}, self).real, -1);
    // The test does not delete self but leaves it to the collector, so self must not be used after
    // this.
    GC_CollectAll();
}

TEST_F(MiscBuiltins, LongDebugMessagesPrintInPieces) {
    std::string text(2500, 'a');
    // A repeating alphabet makes lost or swapped pieces visible. 1023 is not a multiple of 26, so
    // the first piece starts with 'a' and the second with 'j'.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    Call(F_ShowDebugMessage, {S(text.c_str())});
    EXPECT_EQ(Debug(), text + "\n");
    ASSERT_EQ(Debug_MessageTexts().size(), 1u);
    // The 511 characters do not include the "1:" prefix, so the whole entry is 513 long.
    EXPECT_EQ(Debug_MessageTexts()[0], "1:" + text.substr(0, 511)) << "cut to 511 characters";
}

// Each piece is a write of its own: (n - 1) / 1023 pieces of 1023 bytes
// without newline, then the rest (1 to 1023 bytes) with it. Up to 1024
// bytes go out in one write.
TEST_F(MiscBuiltins, LongDebugMessagesGoOutAsSeparateWritesOf1023Bytes) {
    // For 5000 bytes, 4999 / 1023 gives 4 full pieces (4092 bytes), then 908 bytes and the newline
    // make 909. Dividing n - 1 keeps the newline from going out alone: 2046 bytes give 1023, then
    // 1023 plus the newline. 1024 is the exception, as the formula alone would split it into 1023
    // and 2.
    const struct {
        size_t length;
        std::vector<size_t> writes; // the length of each write, newline included
    } cases[] = {
        {1023, {1024}},         {1024, {1025}},         {1025, {1023, 3}},
        {2046, {1023, 1024}},   {2047, {1023, 1023, 2}}, {5000, {1023, 1023, 1023, 1023, 909}},
    };
    for (const auto& c : cases) {
        std::string text(c.length, ' ');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>('a' + i % 26);
        // The cases share one test, so SetUp does not clear the writes between them.
        DebugWrites().clear();
        Call(F_ShowDebugMessage, {S(text.c_str())});
        std::vector<size_t> lengths;
        std::string joined;
        for (const std::string& w : DebugWrites()) {
            lengths.push_back(w.size());
            joined += w;
        }
        EXPECT_EQ(lengths, c.writes) << c.length << " bytes";
        // Also proves that the newline appears once, at the very end, and not after each piece.
        EXPECT_EQ(joined, text + "\n") << c.length << " bytes";
    }
}

TEST_F(MiscBuiltins, DebugMessagesOfOtherValuesUseTheirText) {
    RValue undefined;
    RValue_MakeUndefined(&undefined);
    RValue yes = R(1);
    // Only the kind changes and the stored real stays 1. A bool must print as "1", not as "true".
    yes.kind = static_cast<uint32_t>(RValueKind::Bool);
    const struct {
        RValue value;
        const char* line;
    } cases[] = {
        {R(1.5), "1.50\n"}, {R(12), "12\n"}, {R(-0.0), "0\n"}, {undefined, "undefined\n"}, {yes, "1\n"}};
    for (const auto& c : cases) {
        // Only the console text is cleared. The message queue builds up over the loop, one entry
        // for each case, and the last check relies on that.
        Debug().clear();
        Call(F_ShowDebugMessage, {c.value});
        EXPECT_EQ(Debug(), c.line);
    }
    Misc_GameSettings().majorVersion = 1;
    Call(F_ShowDebugMessage, {S("old")});
    EXPECT_EQ(Debug_MessageTexts().size(), std::size(cases)) << "version 1 data queues nothing";
}

// The text has to begin with the whole command, and whatever follows is ignored:
// "MultithreadGCOffX" still switches the thread off.
TEST_F(MiscBuiltins, DebugEventCommandsMatchByPrefix) {
    // The commands change a setting that outlives the test, so it is saved here and put back at
    // the end.
    bool thread = GC_ThreadEnabled();
    Call(F_DebugEvent, {S("VMTraceOn")});
    EXPECT_TRUE(VM_TraceFlag());
    Call(F_DebugEvent, {S("VMTraceOff")});
    EXPECT_FALSE(VM_TraceFlag());
    Call(F_DebugEvent, {S("MultithreadGCOffX")});
    EXPECT_FALSE(GC_ThreadEnabled());
    Call(F_DebugEvent, {S("MultithreadGCOn")});
    EXPECT_TRUE(GC_ThreadEnabled());
    Call(F_DebugEvent, {S("DumpMe")});
    EXPECT_NE(Debug().find("Total memory used"), std::string::npos);
    Call(F_DebugEvent, {S("ResourceCounts")});
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The report goes to the log console, whereas the memory dump above goes to the debug console.
    EXPECT_EQ(Log().rfind("Resource Counts\nDS Lists: 0\nDS Maps: 0\n", 0), 0u);
    EXPECT_NE(Log().find("Buffers: "), std::string::npos);
    EXPECT_NE(Log().find("Particle Emitters: 0\n"), std::string::npos);
    Call(F_DebugEvent, {S("BreakOnError")});
    EXPECT_TRUE(Shell_BreakOnErrorFlag());
    Shell_BreakOnErrorFlag() = false;
    GC_SetThreadEnabled(thread);
}

// A debug_event text is a command, not a message: only the resource count
// report it asks for goes to the debugger's queue.
TEST_F(MiscBuiltins, DebugEventQueuesOnlyTheResourceCountReport) {
    // An unknown text, a command that works but reports nothing, and a text too short to match
    // "ResourceCounts".
    for (const char* text : {"hello event", "VMTraceOff", "Resource"}) {
        Call(F_DebugEvent, {S(text)});
        EXPECT_TRUE(Debug_MessageTexts().empty()) << text;
    }
    Call(F_DebugEvent, {S("ResourceCounts")});
    ASSERT_EQ(Debug_MessageTexts().size(), 1u);
    EXPECT_EQ(Debug_MessageTexts()[0].rfind("1:Resource Counts\nDS Lists: 0\n", 0), 0u) << Debug_MessageTexts()[0];
}

TEST_F(MiscBuiltins, DebugOverlayIsBitOne) {
    Call(F_ShowDebugOverlay, {R(1)});
    // Masked with 2 because the other overlay flags are not this built-in's concern.
    EXPECT_EQ(Shell_DebugOverlayFlags() & 2, 2);
    Call(F_ShowDebugOverlay, {R(0)});
    EXPECT_EQ(Shell_DebugOverlayFlags() & 2, 0);
}

// Type 0 is frames per second and type 1 is microseconds per frame. Setting 30 with type 1
// therefore gives 1000000 / 30, about 33333 frames per second, and reads back as 30 in the same
// unit.
TEST_F(MiscBuiltins, GameSpeedInBothUnits) {
    Call(F_GameSetSpeed, {R(30), R(1)});
    EXPECT_DOUBLE_EQ(GameSpeedTimer::GetFPS(), 1000000.0 / 30);
    EXPECT_DOUBLE_EQ(Call(F_GameGetSpeed, {R(1)}).real, 30);
    Call(F_GameSetSpeed, {R(60), R(0)});
    EXPECT_EQ(Call(F_GameGetSpeed, {R(0)}).real, 60);
    Call(F_GameSetSpeed, {R(60), R(7)});
    EXPECT_EQ(Call(F_GameGetSpeed, {R(0)}).real, 60) << "an unknown type changes nothing";
    EXPECT_EQ(Raised(F_GameSetSpeed, "game_set_speed", {R(-1), R(0)}),
              "game_set_speed() - game time can't run backwards");
    // The rejected negative speed must leave the earlier 60 in place.
    EXPECT_EQ(Call(F_GameGetSpeed, {R(0)}).real, 60);
    // The speed is not reset by the fixture, so the test does not leave its 60 behind.
    Call(F_GameSetSpeed, {R(30), R(0)});
}

TEST_F(MiscBuiltins, ExtensionOptions) {
    EXPECT_EQ(Raised(F_ExtensionGetString, "extension_get_string", {S("ext")}),
              "extension_get_string() - should be passed two parameters");
    EXPECT_EQ(Raised(F_ExtensionGetString, "extension_get_string", {S("ext"), S("key")}),
              "extension_get_string() - Extension not found, extension name not listed with options");
    const char ini[] = "[ext]\nkey=value\n";
    // The - 1 leaves out the terminating zero, which is not part of the ini text.
    IniFile* options = IniFile::OpenFromString(ini, sizeof ini - 1);
    // The callback is a lambda without captures, so it can reach the options only through a
    // static.
    static IniFile* s_options;
    s_options = options;
    Extension_SetOptionsSource([] { return s_options; });
    EXPECT_EQ(Text(Call(F_ExtensionGetString, {S("ext"), S("key")})), "value");
    // A missing key in a known extension gives a placeholder text; only a missing extension raises
    // an error.
    EXPECT_EQ(Text(Call(F_ExtensionGetString, {S("ext"), S("other")})), "<none>");
    // The source is removed before the file is deleted, or it would go on handing out a dangling
    // pointer.
    Extension_SetOptionsSource(nullptr);
    delete options;
}

TEST_F(MiscBuiltins, ClipboardKeepsText) {
    Call(F_ClipboardSetText, {S("copied")});
    EXPECT_EQ(Call(F_ClipboardHasText, {}).real, 1);
    EXPECT_EQ(Text(Call(F_ClipboardGetText, {})), "copied");
}

// Pointer values, not numbers: null without a window or a renderer.
TEST_F(MiscBuiltins, WindowQueriesArePointers) {
    RValue handle = Call(F_WindowHandle, {});
    EXPECT_EQ(handle.Kind(), RValueKind::Pointer);
    EXPECT_EQ(handle.ptr, nullptr);
    int device = 0;
    Window_SetDevicePointer(&device);
    RValue pointer = Call(F_WindowDevice, {});
    EXPECT_EQ(pointer.Kind(), RValueKind::Pointer);
    EXPECT_EQ(pointer.ptr, &device);
    // device is a local variable, so its address is withdrawn before the test returns.
    Window_SetDevicePointer(nullptr);
}

TEST_F(MiscBuiltins, ExternalDefineArgumentChecks) {
    // Pins a departure: the message "is neither dll_cdecl (0) nor dll_stdcall (1)" is the runner's own.
    struct {
        // In order: call type, result type, argument count, then one type for each argument, 0 for
        // a real and 1 for a string. {0, 0, 2, 0} fails because it promises two argument types and
        // gives one. {0, 0, 0} is well formed and fails only on the absent library, while {2, 0,
        // 0} names the same library and gets the call type message, so that check takes
        // precedence.
        std::vector<double> numbers; // after library and function names
        const char* message;
    } cases[] = {
        {{0, 0}, "Wrong number of arguments to external_define()"},
        {{0, 0, 2, 0}, "Wrong number of arguments to external_define()"},
        {{0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "DLL functions can have at most 16 arguments"},
        {{0, 0, 5, 0, 0, 0, 0, 1}, "DLL functions with more than 4 arguments cannot have string arguments"},
        {{0, 0, 0}, "Error defining an external function."},
        {{2, 0, 0}, "external_define: call type 2 is neither dll_cdecl (0) nor dll_stdcall (1)"},
    };
    for (auto& c : cases) {
        std::vector<RValue> args{S("no_such_library.so"), S("f")};
        for (double n : c.numbers)
            args.push_back(R(n));
        EXPECT_EQ(Raised(F_ExternalDefine, "external_define", args), c.message);
    }
}

// Inherits the cleanup that frees the libraries after each test, so function ids do not carry over
// and each test defines what it calls.
class ExternalCalls : public MiscBuiltins {
protected:
    // Returns the id that external_call takes first. The call type is fixed at 0.
    // Define("fixture_greeting", 1, {1, 0}) passes the library, the name, 0, 1, 2, 1, 0: a string
    // result and two arguments, a string and a real.
    double Define(const char* function, int resultType, std::vector<double> types) {
        std::vector<RValue> args{S(EXTERNAL_CALL_FIXTURE), S(function), R(0), R(resultType),
                                 R(static_cast<double>(types.size()))};
        for (double t : types)
            args.push_back(R(t));
        return Call(F_ExternalDefine, args).real;
    }
};

TEST_F(ExternalCalls, RealsAndStringsGoInAndComeOut) {
    double add = Define("fixture_add", 0, {0, 0});
    ASSERT_GE(add, 0);
    EXPECT_EQ(Call(F_ExternalCall, {R(add), R(2.5), R(4)}).real, 6.5);
    double length = Define("fixture_length", 0, {1});
    EXPECT_EQ(Call(F_ExternalCall, {R(length), S("hello")}).real, 5);
    double greeting = Define("fixture_greeting", 1, {1, 0});
    EXPECT_EQ(Text(Call(F_ExternalCall, {R(greeting), S("hi"), R(3)})), "hi!hi!hi!");
}

TEST_F(ExternalCalls, SixteenRealArgumentsArriveInOrder) {
    double weighted = Define("fixture_weighted", 0, std::vector<double>(16, 0));
    ASSERT_GE(weighted, 0);
    std::vector<RValue> args{R(weighted)};
    double expected = 0;
    for (int i = 1; i <= 16; ++i) {
        args.push_back(R(i));
        // The total, 1496, weights each argument by its position, so a swap shows: exchanging the
        // first two would contribute 1*2 + 2*1 = 4 instead of 1 + 4 = 5.
        expected += i * i;
    }
    EXPECT_EQ(Call(F_ExternalCall, args).real, expected);
}

TEST_F(ExternalCalls, MismatchedOrExcessArgumentsCallNothing) {
    // Pins a departure: the message "arguments can be passed," is the runner's own.
    double add = Define("fixture_add", 0, {0, 0});
    double calls = Define("fixture_calls", 0, {});
    ASSERT_GE(calls, 0);
    // The library's own call count, read before and after, shows that the mismatched calls never
    // reached it; a result of 0 alone would not prove that.
    const double before = Call(F_ExternalCall, {R(calls)}).real;
    // One argument for a function of two: the call is skipped without an error.
    EXPECT_EQ(Raised(F_ExternalCall, "external_call", {R(add), R(1)}), "");
    RValue skipped = Call(F_ExternalCall, {R(add), R(1), R(2), R(3)});
    EXPECT_EQ(skipped.Kind(), RValueKind::Real);
    EXPECT_EQ(skipped.real, 0);
    EXPECT_EQ(Call(F_ExternalCall, {R(calls)}).real, before);
    // The id does not count towards the limit, so these 19 values are 18 arguments. Unlike a plain
    // mismatch, going over the limit raises an error.
    std::vector<RValue> many{R(add)};
    for (int i = 0; i < 18; ++i)
        many.push_back(R(i));
    EXPECT_EQ(Raised(F_ExternalCall, "external_call", many),
              "external_call: at most 17 arguments can be passed, 18 given");
    // An invalid id gives -1, which tells it apart from the 0 of a skipped call.
    EXPECT_EQ(Call(F_ExternalCall, {R(-1)}).real, -1);
}

TEST_F(ExternalCalls, FreedLibraryCallsNothingUntilDefinedAgain) {
    double add = Define("fixture_add", 0, {0, 0});
    Call(F_ExternalFree, {S(EXTERNAL_CALL_FIXTURE)});
    // The old id stays harmless after the library is freed: the result is 0, not 3.
    EXPECT_EQ(Call(F_ExternalCall, {R(add), R(1), R(2)}).real, 0);
    double again = Define("fixture_add", 0, {0, 0});
    ASSERT_GE(again, 0);
    EXPECT_EQ(Call(F_ExternalCall, {R(again), R(1), R(2)}).real, 3);
}

} // namespace
