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
#include "support/CallScript.h"
#include "support/GameBuild.h"
#include "support/RenderedWav.h"

#include "AudioChunks.h"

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

// --- Stored values used later ----------------------------------------------
//
// A value a built-in keeps (a position, a size, a gain, a speed) is used
// only later: on the draw path, on the audio mix or on a thread. Each step
// of this game is a round: every built-in is called with one hostile value
// in every argument, and with a live resource of each of a set of kinds
// first and that value after it; the frame then steps, draws (the capture
// device, rasterised) and mixes (the offline device) what the calls left.
// Each round makes its resources anew, so a destroy in one round leaves
// the next its own.

// Values that are no good number where a number is kept: not a number,
// infinities, past every int, and no number at all.
std::string StoredProbes() {
    std::string code = Store("probes", Call("@@NewQVLArray@@"));
    auto add = [&](const std::string& value) {
        code += Discard(Call("array_push", {Global("probes"), value}));
    };
    for (const char* x : {"nan", "inf", "-inf", "3e9", "-3e9", "4294967296", "1e300", "-1e300", "9007199254740993"})
        add(Real(x));
    add(Int64("-9223372036854775808"));
    add(Call("json_parse", {Text("{\\\"x\\\":1}")})); // a struct
    add(Call("method", {Undefined(), Int32("0")}));    // a method
    add(Undefined());
    add(Text("12.5"));
    add(Call("array_create", {Int32("2"), Real("nan")}));
    return code;
}

// The live resources of one round, each made in a try block of its own
// (-1 where its maker refused), in global.handles.
std::string StoredHandles() {
    struct Maker {
        const char* name;
        std::string value;
    };
    const std::vector<Maker> makers = {
        {"zero", Int32("0")},
        {"one", Int32("1")},
        {"self", "    push.v builtin.id\n"},
        {"layer", Call("layer_create", {Int32("-10")})},
        {"sprite_element", Call("layer_sprite_create", {Global("layer"), Int32("8"), Int32("8"), Int32("0")})},
        {"tilemap", Call("layer_tilemap_create", {Global("layer"), Int32("0"), Int32("0"), Int32("0"), Int32("4"),
                                                 Int32("4")})},
        {"background", Call("layer_background_create", {Global("layer"), Int32("0")})},
        {"sequence_element", Call("layer_sequence_create", {Global("layer"), Int32("4"), Int32("4"), Int32("0")})},
        {"sequence_instance", Call("layer_sequence_get_instance", {Global("sequence_element")})},
        {"particles", Call("part_system_create")},
        {"particle_type", Call("part_type_create")},
        {"emitter", Call("part_emitter_create", {Global("particles")})},
        {"camera", Call("camera_create")},
        {"voice", Call("audio_play_sound", {Int32("0"), Int32("0"), Int32("1")})},
        {"stream", Call("audio_create_stream", {Text("tone.ogg")})},
        {"stream_voice", Call("audio_play_sound", {Global("stream"), Int32("0"), Int32("1")})},
        {"audio_emitter", Call("audio_emitter_create")},
        {"emitter_voice", Call("audio_play_sound_on", {Global("audio_emitter"), Int32("0"), Int32("1"), Int32("0")})},
        {"sync_group", Call("audio_create_sync_group", {Int32("1")})},
        {"buffer", Call("buffer_create", {Int32("64"), Int32("1"), Int32("1")})},
        {"surface", Call("surface_create", {Int32("8"), Int32("8")})},
        {"vertex_buffer", Call("vertex_create_buffer")},
        {"path", Call("path_add")},
        {"list", Call("ds_list_create")},
        {"grid", Call("ds_grid_create", {Int32("2"), Int32("2")})},
        {"instance", Call("instance_create_depth", {Int32("16"), Int32("16"), Int32("0"), Int32("1")})},
    };
    std::string code = Store("handles", Call("@@NewQVLArray@@"));
    int n = 0;
    for (const Maker& m : makers) {
        const std::string label = "made" + std::to_string(n++);
        code += Store(m.name, Int32("-1")) + "    push.i.e -1\n    conv.i.v\n    push.i.e @" + label +
                "_caught\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" + Store(m.name, m.value) +
                "    call.i @@try_unhook@@ 0\n    popz.v\n    b " + label + "\n" + label +
                "_caught:\n    popz.v\n    call.i @@try_unhook@@ 0\n    popz.v\n    call.i @@finish_catch@@ 0\n"
                "    popz.v\n" + label + ":\n" + Discard(Call("array_push", {Global("handles"), Global(m.name)}));
    }
    return code;
}

// A call in a try block of its own, counted; its result or error dropped.
std::string QuietCall(const std::string& call, const std::string& n) {
    return Count("calls") + "    push.i.e -1\n    conv.i.v\n    push.i.e @quiet" + n +
           "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" + call + "    popz.v\n" +
           "    call.i @@try_unhook@@ 0\n    popz.v\n    b quiet_done" + n + "\nquiet" + n + ":\n    popz.v\n" +
           "    call.i @@try_unhook@@ 0\n    popz.v\n    call.i @@finish_catch@@ 0\n    popz.v\n" + "quiet_done" +
           n + ":\n";
}

// The built-ins as function values (global.fns), read once from "qv", less
// those left out: the call fuzzer's and the table's, and those that change
// the room or the running code, which would end the rounds.
std::string StoredBuiltins() {
    std::string skip;
    const auto leaveOut = [&](const builtincalls::LeftOut& out) {
        std::string name = out.name;
        if (name.back() == '*') {
            name.pop_back();
            skip += Call("string_pos", {Text(name), Global("name")}) + Int32("1") +
                    "    set.v.v eq\n    bt fns\n";
        } else {
            skip += Global("name") + Text(name) + "    set.v.v eq\n    bt fns\n";
        }
    };
    for (const builtincalls::LeftOut& out : builtincalls::kLeftOut)
        leaveOut(out);
    for (const builtincalls::LeftOut& out : builtincalls::kLeftOutOfTheGame)
        leaveOut(out);
    for (const builtincalls::LeftOut& out : builtincalls::kLeftOutOfTheRounds)
        leaveOut(out);
    const std::string object = GlobalObject("Object");
    const std::string descriptor =
        CallValue(object, Member(object, "getOwnPropertyDescriptor"), {Global("qv"), Global("name")});
    const std::string body = skip + Store("fn", Call("variable_struct_get", {descriptor, Text("value")})) +
                             Call("is_method", {Global("fn")}) + "    conv.v.b\n    bf fns\n" +
                             Discard(Call("array_push", {Global("fns"), Global("fn")}));
    return Store("fns", Call("@@NewQVLArray@@")) + Store("qv", GlobalObject("qv")) +
           Store("names", Call("variable_struct_get_names", {Global("qv")})) +
           ForEach("names", "i", "at", "fns", Store("name", Element("names", "at")) + body);
}

// One round: the value of this round alone, then in eight arguments, or
// after a resource in the first. The whole table calls every built-in with
// all of them each round; the sample with one, a different one for each
// built-in in turn: (built-in * 7 + round * 3 + seed) modulo the resources
// and one (the value in all eight). Then the game is made whole again for
// the next round (its instance active and present).
std::string StoredRound(bool whole, int seed) {
    const std::string v = Global("v");
    const std::string fn = Element("fns", "f");
    std::string calls = QuietCall(CallValue(kRunnerSelf, fn, {v}), "1");
    if (whole) {
        calls += QuietCall(CallValue(kRunnerSelf, fn, {v, v, v, v, v, v, v, v}), "8") +
                 ForEach("handles", "k", "c", "per_handle",
                         QuietCall(CallValue(kRunnerSelf, fn, {Element("handles", "c"), v, v, v, v, v, v, v}), "h"));
    } else {
        // global.first: the resource of this built-in, or the value itself.
        const std::string choice = Global("f") + Int32("7") + "    mul.v.v\n" + Global("round") + Int32("3") +
                                   "    mul.v.v\n    add.v.v\n" + Int32(std::to_string(seed)) + "    add.v.v\n" +
                                   Call("array_length", {Global("handles")}) + Int32("1") + "    add.v.v\n" +
                                   "    mod.v.v\n";
        calls += Store("pick", choice) + Store("first", v) + Global("pick") +
                 Call("array_length", {Global("handles")}) + "    set.v.v lt\n    bf picked\n" +
                 Store("first", Element("handles", "pick")) + "picked:\n" +
                 QuietCall(CallValue(kRunnerSelf, fn, {Global("first"), v, v, v, v, v, v, v}), "h");
    }
    return StoredHandles() + Store("v", Call("array_get", {Global("probes"), Global("round")})) +
           ForEach("fns", "g", "f", "round_calls", calls) + Discard(Call("instance_activate_all")) +
           Call("instance_exists", {Int32("0")}) + "    conv.v.b\n    bt present\n" +
           Discard(Call("instance_create_depth", {Int32("0"), Int32("0"), Int32("0"), Int32("0")})) +
           "present:\n";
}

// The values of StoredProbes, in its order.
constexpr int kStoredProbeCount = 15;

// Runs the rounds [first, end) in one process: each step a round, then a
// few frames more draw and mix what the last one left.
void RunStoredRounds(bool whole, int seed, int first, int end) {
    SCOPED_TRACE("rounds " + std::to_string(first) + " to " + std::to_string(end - 1));
    vmgame::GameDirectory dir;
    const std::vector<uint8_t> wav =
        databuilder::MakeWav16(1, 48000, std::vector<int16_t>(size_t(48000), int16_t(6000)));
    std::ofstream(dir.Path() / "a.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    const std::vector<uint8_t> ogg =
        databuilder::MakeOgg(1, 48000, databuilder::SineSamples(1, 48000, 12000, 1000, 0.5));
    std::ofstream(dir.Path() / "tone.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
    // The create event of the first obj_main sets the table up; a later one
    // (made again after a round destroyed or changed it) only steps.
    const std::string once = Call("variable_global_exists", {Text("table_started")}) +
                             "    conv.v.b\n    bf first\n    exit.i\nfirst:\n" +
                             Store("table_started", Int32("1"));
    vmgame::Program program;
    program.main = once + Store("calls", Int32("0")) + Store("round", Int32(std::to_string(first))) +
                   Store("round_end", Int32(std::to_string(end))) + StoredProbes() + StoredBuiltins() +
                   Show(Join(Text("built-ins "), Call("string", {Call("array_length", {Global("fns")})}))) +
                   Show(Join(Text("probes "), Call("string", {Call("array_length", {Global("probes")})}))) +
                   "    exit.i\n";
    program.step = Global("round") + Global("round_end") + "    set.v.v lt\n    bf rounds_done\n" +
                   StoredRound(whole, seed) + Count("round") + Global("round") + Global("round_end") +
                   "    set.v.v eq\n    bf rounds_done\n" +
                   Show(Join(Text("calls "), Call("string", {Global("calls")}))) + Show(Text("rounds done")) +
                   "rounds_done:\n    exit.i\n";
    vmgame::RunOptions options;
    options.infoFlags = kStandardObjects;
    options.chunks = std::string(assemblygame::kSpriteAndTileset) + R"(
  {"id": "OPTN", "flags": 4},
  {"id": "SOND", "sounds": [{"name": "snd_flat", "fileName": "a.wav", "audioIndex": 0}]},
  {"id": "AGRP", "groups": ["audiogroup_default"]},
  {"id": "AUDO", "entries": [{"file": "a.wav"}]},
  {"id": "SEQN", "sequences": [{"name": "seq", "length": 30, "loopMode": 1, "speed": 1, "speedType": 1}]},)";
    options.mainSprite = 0;
    // The rounds and nine frames after them; every frame rasterised (the
    // capture gate opens 30 frames ahead of a capture).
    const int frames = end - first + 9;
    const std::filesystem::path captured = dir.Path() / "frames";
    std::filesystem::create_directories(captured);
    std::string asan = "ASAN_OPTIONS=";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(given) + ":";
    options.environment = assemblygame::GlEnvironment(
        {"RUNNER_FRAMES=" + std::to_string(frames), "RUNNER_FAKE_CLOCK=1", "RUNNER_GPU=capture",
         "RUNNER_CAPTURE=" + captured.string() + ":" + std::to_string(frames - 1),
         "RUNNER_AUDIO_WAV=" + (dir.Path() / "mix.wav").string(), asan + "max_allocation_size_mb=" + kAllocationLimitMb});
    const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), program, options);
    if (assemblygame::NoGlContext(run, "\nrounds done\n")) GTEST_SKIP() << "no OpenGL context: " << run.output;
    vmgame::ExpectOrderlyEnd(run, false);
    EXPECT_NE(run.output.find("\nrounds done\n"), std::string::npos) << run.output;
    // The rounds' calls are free to make what their arguments ask for: a
    // surface of the device's largest size is 1 GiB, and the graphics
    // driver holds its own copies.
    EXPECT_LT(run.peakKilobytes, 2 * kPeakKilobytes);
    for (const std::string& line : run.lines) {
        if (line.rfind("built-ins ", 0) == 0) {
            EXPECT_GT(std::stoi(line.substr(10)), 2000) << line;
        }
        if (line.rfind("probes ", 0) == 0) {
            EXPECT_EQ(std::stoi(line.substr(7)), kStoredProbeCount) << line;
        }
    }
    // The frames were drawn and the sound mixed after the rounds. (Reading
    // the last frame back may fail: a round may have sized the screen past
    // what the device holds.)
    int channels = 0;
    EXPECT_FALSE(renderedwav::Samples(dir.Path() / "mix.wav", &channels).empty()) << run.output;
    EXPECT_EQ(run.output.find("was not drawn"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("was never drawn"), std::string::npos) << run.output;
    const auto calls = std::find_if(run.lines.begin(), run.lines.end(),
                                    [](const std::string& line) { return line.rfind("calls ", 0) == 0; });
    std::printf("stored-value rounds %d-%d (%s, seed %d): %s, %.1f s of processor time, peak %ld kB\n", first,
                end - 1, whole ? "whole" : "sample", seed, calls == run.lines.end() ? "" : calls->c_str(),
                run.cpuSeconds, run.peakKilobytes);
}

TEST(EveryBuiltinGame, StoredValuesOfEveryBuiltinAreDrawnAndMixedInTheFramesAfter) {
    // RUNNER_BUILTIN_TABLE=whole: every resource in every round, a process
    // a round (a local run, `make builtin-table`; RUNNER_BUILTIN_TABLE_ROUND
    // picks one); by default the sample in one process, whose turn starts at
    // RUNNER_BUILTIN_TABLE_SEED (1).
    const char* table = std::getenv("RUNNER_BUILTIN_TABLE");
    const bool whole = table && std::string(table) == "whole";
    const char* seedText = std::getenv("RUNNER_BUILTIN_TABLE_SEED");
    const int seed = seedText ? std::atoi(seedText) : 1;
    if (!whole) return RunStoredRounds(false, seed, 0, kStoredProbeCount);
    const char* roundText = std::getenv("RUNNER_BUILTIN_TABLE_ROUND");
    for (int round = 0; round < kStoredProbeCount; ++round)
        if (!roundText || std::atoi(roundText) == round) RunStoredRounds(true, seed, round, round + 1);
}

// What the rounds found, each a row of its own: a value a built-in kept and
// the step, draw or mix that used it later. The statements run in the
// create event with nan, inf, big (3e9), huge (1e300), a struct, a method
// and undefined at hand; the frames after them are stepped, rasterised and
// mixed, and the game ends in order.
struct StoredFinding {
    const char* name;
    std::vector<std::string> statements;
    std::vector<std::string> lines = {}; // what the statements show, in order
    std::string code = {};               // assembly run before the statements
};

const StoredFinding kStoredFindings[] = {
    {"a particle system's depth", {"p = part_system_create()", "part_system_depth(p, nan)",
                                   "q = part_system_create()", "part_system_depth(q, big)"}},
    {"a struct member set that it does not have yet", {"show variable_struct_set_post(a_struct, \"fresh\", 2)",
                                                       "show variable_struct_get(a_struct, \"fresh\")"},
     {"undefined", "2"}},
    {"a virtual key past the int range", {"k = virtual_key_add(2147483647i, nan, 2147483647i, -1i, 65)",
                                          "virtual_key_show(k)"}},
    {"a screen part at the int range's low end",
     {"screen_save_part(\"part.png\", -2147483648i, -2147483648i, -1i, -1i)",
      "screen_save_part(\"part.png\", 2147483647i, 0i, 2147483647i, 8i)"}},
    {"particles drawn at a position that is no number",
     {"p = part_system_create()", "t = part_type_create()", "part_type_life(t, 100, 100)",
      "part_particles_create(p, nan, huge, t, 3)", "q = part_system_create()", "part_system_position(q, nan, inf)",
      "part_particles_create(q, 8, 8, t, 3)"}},
    {"a path through points that are no number or far off",
     {"a = path_add()", "path_add_point(a, 0, 0, 100)", "path_add_point(a, nan, 4, 100)", "draw_path(a, 0, 0, 1i)",
      "b = path_add()", "path_add_point(b, 0, 0, 100)", "path_add_point(b, huge, 0, 100)", "draw_path(b, 0, 0, 0i)",
      "c = path_add()", "path_add_point(c, 0, 0, 100)", "path_add_point(c, big, 0, 100)", "draw_path(c, 0, 0, 1i)"}},
    // The view mapped back through the world matrix for the bounds of the
    // draws after it: a scale shrunk near zero puts the corners past every
    // int; a matrix that cannot be inverted is used as it is.
    {"a world matrix far off or no number",
     {"matrix_set(2i, matrix_build(0, 0, 0, 0, 0, 0, 0.0000000000000001, 0.0000000000000001, 1))",
      "draw_sprite(0, 0, 8, 8)", "matrix_set(2i, matrix_build(big, big, 0, 0, 0, 0, 0, 0, 1))", "draw_sprite(0, 0, 8, 8)",
      "matrix_set(2i, matrix_build(nan, 0, 0, 0, 0, 0, 1, 1, 1))", "draw_sprite(0, 0, 8, 8)"}},
    // The mouse placed in the window's own coordinates: a position at the
    // int range's end less the window's place wrapped.
    {"the mouse set at the int range's ends",
     {"window_set_position(100, 100)", "display_mouse_set(-2147483648i, -2147483648i)",
      "window_set_position(-100, -100)", "display_mouse_set(2147483647i, 2147483647i)"}},
    // A room's physics world stepped at the game speed, here past the int
    // range.
    {"a physics world stepped at a game speed past the int range",
     {"physics_world_create(0.1)", "game_set_speed(huge, 0i)", "physics_world_create(0.2)"}},
    // The sequence instance thrown and caught, then another value thrown:
    // letting the first exception value go let go of the playing instance.
    {"a sequence instance thrown and caught",
     {"gc_collect()", "show layer_sequence_is_paused(e)"},
     {"0"},
     Store("e", Call("layer_sequence_create", {Call("layer_create", {Int32("0")}), Int32("0"), Int32("0"), Int32("0")})) +
         QuietCall(Call("@@throw@@", {Call("layer_sequence_get_instance", {Global("e")})}), "thrown_instance") +
         QuietCall(Call("@@throw@@", {Int32("1")}), "thrown_number") + "    push.v global.e\n    pop.v.v self.e\n"},
    // The saved text's value was not released when the buffer refused it.
    {"a secure map saved into a buffer that is not there",
     {},
     {},
     QuietCall(Call("ds_map_secure_save_buffer", {Call("ds_map_create"), Int32("99999")}), "secure_save")},
};

std::string StoredFindingValues() {
    return Real("nan") + "    pop.v.v self.nan\n" + Real("inf") + "    pop.v.v self.inf\n" + Real("3e9") +
           "    pop.v.v self.big\n" + Real("1e300") + "    pop.v.v self.huge\n" +
           Call("json_parse", {Text("{\\\"x\\\":1}")}) + "    pop.v.v self.a_struct\n" +
           Call("method", {Undefined(), Int32("0")}) + "    pop.v.v self.a_method\n" + Undefined() +
           "    pop.v.v self.nothing\n";
}

TEST(EveryBuiltinGame, StoredValuesTheRoundsFoundAreUsedSafelyLater) {
    vmgame::GameDirectory dir;
    const std::vector<uint8_t> wav =
        databuilder::MakeWav16(1, 48000, std::vector<int16_t>(size_t(48000), int16_t(6000)));
    std::ofstream(dir.Path() / "a.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    for (const StoredFinding& row : kStoredFindings) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> statements = row.statements;
        statements.push_back("show \"set\"");
        vmgame::Program program;
        program.main = StoredFindingValues() + Store("calls", Int32("0")) + row.code + callscript::Assemble(statements);
        program.step = callscript::Assemble({"show \"stepped\""});
        vmgame::RunOptions options;
        options.infoFlags = kStandardObjects;
        options.chunks = std::string(assemblygame::kSpriteAndTileset) + R"(
  {"id": "OPTN", "flags": 4},
  {"id": "SOND", "sounds": [{"name": "snd_flat", "fileName": "a.wav", "audioIndex": 0}]},
  {"id": "AGRP", "groups": ["audiogroup_default"]},
  {"id": "AUDO", "entries": [{"file": "a.wav"}]},
  {"id": "SEQN", "sequences": [{"name": "seq", "length": 30, "loopMode": 1, "speed": 1, "speedType": 1}]},)";
        options.mainSprite = 0;
        const std::filesystem::path captured = dir.Path() / "frames";
        std::filesystem::create_directories(captured);
        options.environment = assemblygame::GlEnvironment(
            {"RUNNER_FRAMES=4", "RUNNER_FAKE_CLOCK=1", "RUNNER_GPU=capture", "RUNNER_CAPTURE=" + captured.string() + ":3",
             "RUNNER_AUDIO_WAV=" + (dir.Path() / "mix.wav").string()});
        const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), program, options);
        if (assemblygame::NoGlContext(run, "\nset\n")) GTEST_SKIP() << "no OpenGL context: " << run.output;
        vmgame::ExpectOrderlyEnd(run, false);
        std::vector<std::string> lines = row.lines;
        lines.push_back("set");
        vmgame::ExpectLines(run, lines);
        vmgame::ExpectLines(run, {"stepped", "stepped", "stepped"});
    }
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
