// Every registered built-in and every method of the standard objects, called
// by one game run by the shipped runner: once with no argument and once with
// each value of a pool holding a value of every kind, each call in a try
// block of its own so that a script error moves on to the next. The game
// must end by itself, with no sanitizer report and no call over its budget
// of time (measured by the game around each call) or memory (one allocation
// over 256 MB is the address sanitizer's own report; the run's peak is
// checked after it). The built-ins left out are the call fuzzer's list.

#include "fuzz/BuiltinCallsLeftOut.h"
#include "support/AsmText.h"
#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace builtin_table {

using asmtext::Call;
using asmtext::CallValue;
using asmtext::Count;
using asmtext::Discard;
using asmtext::Element;
using asmtext::ForEach;
using asmtext::Global;
using asmtext::GlobalObject;
using asmtext::Int32;
using asmtext::Join;
using asmtext::Member;
using asmtext::Real;
using asmtext::Show;
using asmtext::Store;
using asmtext::Text;
using asmtext::Undefined;

// The header flag that builds the standard objects and the built-ins
// object "qv".
constexpr uint32_t kStandardObjects = 0x8000;
// Microseconds one call may take: the sanitizer build runs unoptimised,
// some ten times slower than the 100 ms a call is given in a release build.
constexpr int kCallMicroseconds = 1000000;
constexpr const char* kAllocationLimitMb = "256";
// The runner's peak resident set, its start-up and the sanitizers' own
// shadow and quarantine included.
constexpr long kPeakKilobytes = 1536L * 1024;

std::string Int64(const std::string& value) {
    return "    push.l " + value + "\n    conv.l.v\n";
}
const char* const kRunnerSelf = "    push.i.e -1\n    conv.i.v\n";

// Appends the value to global.pool.
std::string Pooled(const std::string& value) {
    return Discard(Call("array_push", {Global("pool"), value}));
}

// global.name = first, then count times global.name = wrap(global.name).
std::string Chain(const std::string& name, const std::string& first, int count,
                  std::string (*wrap)(const std::string& previous)) {
    const std::string top = "chain_" + name;
    return Store(name, first) + Store("links", Int32("0")) + top + ":\n" + Global("links") +
           Int32(std::to_string(count)) + "    set.v.v lt\n    bf " + top + "_end\n" +
           Store(name, wrap(Global(name))) + Count("links") + "    b " + top + "\n" + top + "_end:\n";
}

// Deeper than the walks' bound and than the native stack holds a
// recursion of: these once ended the runner on a signal. An array's level
// took the least stack. Each built-in meets them as the calls before it
// left them (popped, destroyed); DeepValuesGame calls the walks on fresh
// ones.
constexpr int kDeep = 12000;
constexpr int kDeepArrays = 30000;

std::string DeepValues() {
    std::string code;
    code += Chain("deep_array", Call("@@NewQVLArray@@"), kDeepArrays,
                  [](const std::string& p) { return Call("@@NewQVLArray@@", {p}); });
    code += Chain("deep_object", Call("@@NewArray@@"), kDeep,
                  [](const std::string& p) { return Call("@@NewArray@@", {p}); });
    code += Chain("deep_struct", Call("@@NewObject@@"), kDeep,
                  [](const std::string& p) { return Call("@@NewObject@@", {Text("n"), p}); });
    code += Chain("deep_list", Call("ds_list_create"), kDeep, [](const std::string& p) {
        return Store("tl", Call("ds_list_create")) + Discard(Call("ds_list_add", {Global("tl"), p})) +
               Discard(Call("ds_list_mark_as_list", {Global("tl"), Int32("0")})) + Global("tl");
    });
    code += Chain("deep_map", Call("ds_map_create"), kDeep / 10, [](const std::string& p) {
        return Store("tm", Call("ds_map_create")) + Discard(Call("ds_map_add_map", {Global("tm"), Text("k"), p})) +
               Global("tm");
    });
    code += Chain("deep_bound", Member(GlobalObject("Math"), "max"), kDeep, [](const std::string& p) {
        return CallValue(p, Call("variable_struct_get", {p, Text("bind")}), {Call("@@Null@@"), Int32("1")});
    });
    code += Chain("deep_prototype", Call("@@NewObject@@"), kDeep, [](const std::string& p) {
        const std::string object = GlobalObject("Object");
        return CallValue(object, Member(object, "create"), {p});
    });
    for (const char* name :
         {"deep_array", "deep_object", "deep_struct", "deep_list", "deep_map", "deep_bound", "deep_prototype"})
        code += Pooled(Global(name));
    return code;
}

// The pool: every kind of value a game can hold.
std::string FillPool() {
    std::string code = Store("pool", Call("@@NewQVLArray@@"));
    for (const char* x : {"0", "-0.0", "nan", "inf", "-inf", "1e308", "5e-324", "-1", "0.5", "2.5", "-1e9",
                          "4294967296", "9007199254740993", "3", "100000", "1e20"})
        code += Pooled(Real(x));
    for (const char* x : {"0", "1", "-1", "2147483647", "-2147483648"})
        code += Pooled(Int32(x));
    for (const char* x : {"9223372036854775807", "-9223372036854775808", "9007199254740992"})
        code += Pooled(Int64(x));
    code += Pooled(Call("bool", {Int32("1")})) + Pooled(Call("bool", {Int32("0")}));
    for (const char* s : {"", "a", "12.5", "hello world", "%s%n", "{\\\"a\\\":[1,{\\\"b\\\":\\\"x\\\"}]}",
                          "^(a+)+$", "-1", "1e400", "0x1F", "rm_only"})
        code += Pooled(Text(s));
    code += Pooled(Call("string_repeat", {Text("a"), Int32("3000")}));
    // Bytes that are no UTF-8.
    code += Pooled(Join(Call("ansi_char", {Int32("255")}), Call("ansi_char", {Int32("254")})));
    // Texts holding a zero byte, as a game can make them.
    code += Pooled(Call("base64_decode", {Text("AGEAYgA=")}));
    code += Pooled(Call("json_parse", {Text("\\\"a\\\\u0000b\\\"")}));
    code += Pooled(Call("string_set_byte_at", {Text("abc"), Int32("2"), Int32("0")}));
    const std::string fromCharCode = Member(GlobalObject("String"), "fromCharCode");
    code += Pooled(CallValue(GlobalObject("String"), fromCharCode, {Int32("97"), Int32("0"), Int32("98")}));
    code += Pooled(CallValue(GlobalObject("String"), fromCharCode, {Int32("0")}));
    // undefined, unset and null.
    code += Pooled(Undefined());
    code += Pooled("    push.i.e -14\n    push.v stack.nothing\n");
    code += Pooled(Call("@@Null@@"));
    // Pointers.
    code += Pooled(Call("ptr", {Int32("0")})) + Pooled("    push.v builtin.pointer_null\n") +
            Pooled("    push.v builtin.pointer_invalid\n");
    // Arrays: empty, of texts, nested, holding themselves.
    code += Pooled(Call("@@NewQVLArray@@"));
    code += Pooled(Call("array_create", {Int32("3"), Text("x")}));
    code += Pooled(Call("@@NewQVLArray@@", {Call("@@NewQVLArray@@", {Real("1")}),
                                            Call("@@NewQVLArray@@", {Call("@@NewQVLArray@@")})}));
    code += Store("selfish", Call("array_create", {Int32("1")})) +
            Discard(Call("array_push", {Global("selfish"), Global("selfish")})) + Pooled(Global("selfish"));
    // Structs whose members hold every kind, an empty one, and an Array object.
    code += Pooled(Call("json_parse", {Text("{\\\"n\\\":1,\\\"s\\\":\\\"t\\\",\\\"a\\\":[1,\\\"b\\\",[]],"
                                            "\\\"o\\\":{\\\"z\\\":null},\\\"f\\\":true,\\\"x\\\":1e300}")}));
    code += Pooled(Call("json_parse", {Text("[0,\\\"\\\",{},[[]]]")}));
    code += Pooled(Call("@@NewObject@@"));
    code += Pooled(Call("@@new@@", {GlobalObject("Array"), Int32("3")}));
    code += Pooled(Call("@@new@@", {GlobalObject("RegExp"), Text("(a|b)*c")}));
    code += Pooled(Call("@@new@@", {GlobalObject("Date"), Int32("0")}));
    // Method values: of a built-in, and the built-ins' own function object.
    code += Pooled(Call("method", {Undefined(), Int32("0")}));
    code += Pooled(GlobalObject("Math"));
    code += Pooled(Call("weak_ref_create", {Call("@@NewObject@@")}));
    // Resources of each kind: live, and destroyed.
    struct Kind {
        const char* create;
        std::vector<std::string> args;
        const char* destroy;
    };
    const std::vector<Kind> kinds = {
        {"ds_list_create", {}, "ds_list_destroy"},
        {"ds_map_create", {}, "ds_map_destroy"},
        {"ds_grid_create", {Int32("3"), Int32("3")}, "ds_grid_destroy"},
        {"ds_stack_create", {}, "ds_stack_destroy"},
        {"ds_queue_create", {}, "ds_queue_destroy"},
        {"ds_priority_create", {}, "ds_priority_destroy"},
        {"buffer_create", {Int32("16"), Int32("1"), Int32("1")}, "buffer_delete"},
        {"surface_create", {Int32("8"), Int32("8")}, "surface_free"},
        {"layer_create", {Int32("0")}, "layer_destroy"},
        {"sequence_create", {}, "sequence_destroy"},
        {"sprite_duplicate", {Int32("0")}, "sprite_delete"},
        {"path_add", {}, "path_delete"},
        {"part_system_create", {}, "part_system_destroy"},
        {"audio_emitter_create", {}, "audio_emitter_free"},
        {"vertex_create_buffer", {}, "vertex_delete_buffer"},
        {"instance_create_depth", {Int32("8"), Int32("8"), Int32("0"), Int32("1")}, "instance_destroy"},
    };
    for (const Kind& k : kinds) {
        code += Pooled(Call(k.create, k.args));
        code += Store("gone", Call(k.create, k.args)) + Discard(Call(k.destroy, {Global("gone")})) +
                Pooled(Global("gone"));
    }
    // Values nested and chained deeper than any walk's bound: arrays, plain
    // and Array objects, lists marked as nested, maps and lists in turn,
    // bound functions and a prototype chain.
    code += DeepValues();
    // Ids never made, a live instance of the room and the game's own.
    for (const char* never : {"99999", "100000", "1000000"})
        code += Pooled(Real(never));
    code += Pooled(Int32("100001")) + Pooled("    push.v builtin.id\n");
    return code;
}

// One call, in a try block of its own: an error it raises is caught (the
// block left and the catch finished, as compiled code does) and the next
// call follows. The result or the error is dropped. A call over its budget
// is made once more, and shown when that one is over too: a busy machine
// or a collection may stall one call, while a call that blocks does so
// each time.
std::string TimedCall(const std::string& call, const std::string& n) {
    return Store("started", Call("get_timer")) + "    push.i.e -1\n    conv.i.v\n    push.i.e @caught" + n +
           "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" + call + "    popz.v\n" +
           "    call.i @@try_unhook@@ 0\n    popz.v\n    b timed" + n + "\ncaught" + n + ":\n    popz.v\n" +
           "    call.i @@try_unhook@@ 0\n    popz.v\n    call.i @@finish_catch@@ 0\n    popz.v\n" + "timed" +
           n + ":\n" + Call("get_timer") + Global("started") + "    sub.v.v\n" +
           Int32(std::to_string(kCallMicroseconds)) + "    set.v.v gt\n";
}
std::string TryCall(const std::string& call, const std::string& n) {
    return TimedCall(call, n) + Count("calls") + "    bf within" + n + "\n" + TimedCall(call, n + "again") +
           "    bf within" + n + "\n" + Show(Join(Text("over budget: "), Global("name"))) + "within" + n + ":\n";
}

// The built-ins: each function of "qv" whose name is not left out.
std::string CallBuiltins() {
    std::string skip;
    const auto leaveOut = [&](const builtincalls::LeftOut& out) {
        std::string name = out.name;
        if (name.back() == '*') {
            name.pop_back();
            skip += Call("string_pos", {Text(name), Global("name")}) + Int32("1") +
                    "    set.v.v eq\n    bt builtins\n";
        } else {
            skip += Global("name") + Text(name) + "    set.v.v eq\n    bt builtins\n";
        }
    };
    for (const builtincalls::LeftOut& out : builtincalls::kLeftOut)
        leaveOut(out);
    for (const builtincalls::LeftOut& out : builtincalls::kLeftOutOfTheGame)
        leaveOut(out);
    const std::string each =
        ForEach("pool", "j", "at", "builtin_values",
                TryCall(CallValue(kRunnerSelf, Global("fn"), {Element("pool", "at")}), "1"));
    // The functions are read from their descriptors: the game-wide variables
    // beside them are accessors, whose reads would run their getters
    // ("argument" read whole stops the game).
    const std::string object = GlobalObject("Object");
    const std::string descriptor =
        CallValue(object, Member(object, "getOwnPropertyDescriptor"), {Global("qv"), Global("name")});
    const std::string body = skip + Store("fn", Call("variable_struct_get", {descriptor, Text("value")})) +
                             Call("is_method", {Global("fn")}) + "    conv.v.b\n    bf builtins\n" +
                             Count("builtins") + TryCall(CallValue(kRunnerSelf, Global("fn")), "0") + each;
    return Store("qv", GlobalObject("qv")) +
           Store("names", Call("variable_struct_get_names", {Global("qv")})) +
           ForEach("names", "i", "at", "builtins", Store("name", Element("names", "at")) + body);
}

// The methods: each callable own member of the standard objects (the
// constructors, their prototypes, Math and JSON), called on its holder and,
// through Function.prototype.call, on each value of the pool.
// Object.getPrototypeOf(value).
std::string PrototypeOf(const std::string& value) {
    return CallValue(GlobalObject("Object"), Member(GlobalObject("Object"), "getPrototypeOf"), {value});
}

// Taken before any built-in runs, as one may change what the global
// object answers. A prototype is that of a new object of its constructor
// (the constructors' own "prototype" is no member a game reads).
std::string Holders() {
    std::string code = Store("holders", Call("@@NewQVLArray@@"));
    // Each constructor the game has, its prototype, and Math and JSON.
    int n = 0;
    for (const char* name : {"Object", "Function", "Array", "String", "Number", "Boolean", "Date", "RegExp",
                             "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError",
                             "URIError", "Math", "JSON"}) {
        const std::string skip = "no_holder" + std::to_string(n++);
        code += Call("variable_struct_exists", {Call("@@Global@@"), Text(name)}) + "    conv.v.b\n    bf " +
                skip + "\n";
        code += Discard(Call("array_push", {Global("holders"), GlobalObject(name)}));
        if (std::string(name) != "Math" && std::string(name) != "JSON")
            code += Store("prototype", PrototypeOf(std::string(name) == "Function"
                                                       ? GlobalObject("Object")
                                                       : Call("@@new@@", {GlobalObject(name)}))) +
                    Call("is_undefined", {Global("prototype")}) + "    conv.v.b\n    bt " + skip + "\n" +
                    Discard(Call("array_push", {Global("holders"), Global("prototype")}));
        code += skip + ":\n";
    }
    code += Store("object", GlobalObject("Object"));
    // Function.prototype.call, found through a function.
    code += Store("callOn", Member(GlobalObject("Object"), "call"));
    return code;
}

std::string CallMethods() {
    const std::string each =
        ForEach("pool", "j", "at", "method_values",
                TryCall(CallValue(Global("holder"), Global("fn"), {Element("pool", "at")}), "3") +
                    TryCall(CallValue(Global("fn"), Global("callOn"), {Element("pool", "at")}), "4"));
    const std::string member = Global("name") + Text("constructor") + "    set.v.v eq\n    bt members\n" +
                               Store("fn", Call("variable_struct_get", {Global("holder"), Global("name")})) +
                               Call("is_method", {Global("fn")}) + "    conv.v.b\n    bf members\n" +
                               Count("methods") + TryCall(CallValue(Global("holder"), Global("fn")), "2") +
                               each;
    // The names come in an Array object, taken from its end until none is left.
    const std::string holder =
        Store("members", CallValue(Global("object"), Member(Global("object"), "getOwnPropertyNames"),
                                   {Global("holder")})) +
        "members:\n" + Store("name", CallValue(Global("members"), Member(Global("members"), "pop"))) +
        Call("is_string", {Global("name")}) + "    conv.v.b\n    bf members_end\n" + member +
        "    b members\nmembers_end:\n";
    return ForEach("holders", "h", "at", "holders", Store("holder", Element("holders", "at")) + holder);
}

TEST(EveryBuiltinGame, EveryBuiltinAndMethodTakesEveryKindOfValue) {
    vmgame::GameDirectory dir;
    // Built-ins that make an instance of obj_main (instance_copy, ...) run
    // its create event again: only the first one runs the table.
    const std::string once = Call("variable_global_exists", {Text("table_started")}) +
                             "    conv.v.b\n    bf first\n    exit.i\nfirst:\n" +
                             Store("table_started", Int32("1"));
    const std::string program =
        once + Store("calls", Int32("0")) + Store("builtins", Int32("0")) + Store("methods", Int32("0")) +
        Store("name", Text("")) + FillPool() +
        Show(Join(Text("pool "), Call("string", {Call("array_length", {Global("pool")})}))) + Holders() +
        CallBuiltins() + CallMethods() +
        Show(Join(Text("built-ins "), Call("string", {Global("builtins")}))) +
        Show(Join(Text("methods "), Call("string", {Global("methods")}))) +
        Show(Join(Text("calls "), Call("string", {Global("calls")}))) + Show(Text("table done")) +
        "    exit.i\n";
    const std::filesystem::path file = dir.Path() / "table.asm";
    std::ofstream(file) << program;
    vmgame::RunOptions options;
    options.infoFlags = kStandardObjects;
    options.chunks = assemblygame::kSpriteAndTileset;
    std::string asan = "ASAN_OPTIONS=";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(given) + ":";
    options.environment = {asan + "max_allocation_size_mb=" + kAllocationLimitMb};
    const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), file, options);
    vmgame::ExpectOrderlyEnd(run, false);
    EXPECT_NE(run.output.find("\ntable done\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("over budget: "), std::string::npos) << run.output;
    EXPECT_LT(run.peakKilobytes, kPeakKilobytes);
    // Some 2,270 built-ins and 150 methods: a table that lost them would pass.
    for (const std::string& line : run.lines) {
        if (line.rfind("built-ins ", 0) == 0) {
            EXPECT_GT(std::stoi(line.substr(10)), 2000) << line;
        }
        if (line.rfind("methods ", 0) == 0) {
            EXPECT_GT(std::stoi(line.substr(8)), 120) << line;
        }
    }
    const auto calls = std::find_if(run.lines.begin(), run.lines.end(),
                                    [](const std::string& line) { return line.rfind("calls ", 0) == 0; });
    std::printf("table: %s, %.1f s of processor time, peak %ld kB\n",
                calls == run.lines.end() ? "" : calls->c_str(), run.cpuSeconds, run.peakKilobytes);
}

TEST(EveryBuiltinGame, PositionsNoIntHoldsReadNoPixelAndNoRectangle) {
    vmgame::GameDirectory dir;
    std::string program;
    for (const auto& [x, y] : std::vector<std::pair<const char*, const char*>>{
             {"nan", "nan"}, {"inf", "-inf"}, {"1e300", "0"}, {"0", "-1e300"}}) {
        program += Show(Call("draw_getpixel_ext", {Real(x), Real(y)}));
        program += Show(Call("draw_getpixel", {Real(x), Real(y)}));
    }
    // The visible part of a rectangle no int can hold is still an array.
    program += Show(Call("is_array", {Call("window_get_visible_rects",
                                           {Real("4294967296"), Real("nan"), Real("-inf"), Real("1e300")})}));
    const std::filesystem::path file = dir.Path() / "pixels.asm";
    std::ofstream(file) << program + Show(Text("read")) + "    exit.i\n";
    const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), file);
    vmgame::ExpectOrderlyEnd(run, false);
    vmgame::ExpectLines(run, {"0", "0", "0", "0", "0", "0", "0", "0", "1", "read"});
}

TEST(EveryBuiltinGame, HandlesAndFunctionNumbersAtTheIntRangeEndAreRefusedAsAnyOther) {
    vmgame::GameDirectory dir;
    const std::string low = Int32("-2147483648");
    std::string program;
    // A virtual key handle counts from 1: the lowest int is an illegal one.
    for (const char* name : {"virtual_key_delete", "virtual_key_show", "virtual_key_hide"})
        program += "    push.i.e -1\n    conv.i.v\n    push.i.e @caught_" + std::string(name) +
                   "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" + Discard(Call(name, {low})) +
                   "    call.i @@try_unhook@@ 0\n    popz.v\n    b next_" + name + "\ncaught_" + name +
                   ":\n" +
                   "    pop.v.v global.error\n    call.i @@try_unhook@@ 0\n    popz.v\n    call.i "
                   "@@finish_catch@@ 0\n" +
                   "    popz.v\n" + Show(Global("error") + "    push.i.e -9\n    push.v stack.message\n") +
                   "next_" + name + ":\n";
    // A script's function number is 100000 + its index: none lies that low.
    program += Show(Call("typeof", {Call("@@script_ref@@", {low})}));
    const std::filesystem::path file = dir.Path() / "handles.asm";
    std::ofstream(file) << program + Show(Text("done")) + "    exit.i\n";
    const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), file);
    vmgame::ExpectOrderlyEnd(run, false);
    const std::string illegal = "Illegal virtual key handle";
    ASSERT_GE(run.lines.size(), 4u) << run.output;
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [&](const std::string& line) { return line.find(illegal) != std::string::npos; }),
              3)
        << run.output;
    vmgame::ExpectLines(run, {"undefined", "done"});
}

} // namespace builtin_table
