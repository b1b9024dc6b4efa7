// Values nested and chained far deeper than any bound, of every kind the
// runtime has (arrays, structs, constructed structs, methods holding them,
// lists and maps marked as nested in each other, containers holding deep
// arrays, JSON and container texts, Array objects, bound functions and
// prototype chains of the object library, saved games), handed to every
// built-in that follows a value into what it holds. Each game is built by
// the databuild tool and run by the shipped runner: every call must end
// with its result or an error the game catches with its text, within a time
// the game measures around it, and the run within its memory.
//
// The built-ins that follow values inward are those ValueWalkClasses.h
// classifies so; the first test holds that classification against the
// registry of a running game. `make test` builds values 10^5 deep (maps and
// lists of maps 10^4, as each map keeps its bucket table); RUNNER_HUNT_FULL=1
// (`make hunt-full`) builds them 10^6 deep (maps 10^5, the object library's
// Array objects and bound functions 3 x 10^5).

#include "ValueWalkClasses.h"
#include "support/AsmText.h"
#include "support/GameBuild.h"

#include "core/value/ValueNesting.h"
#include "data/containers/DsCore.h"
#include "script/json/JsonValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace deepvalues {

using asmtext::Call;
using asmtext::CallValue;
using asmtext::Discard;
using asmtext::Join;
using asmtext::Member;
using asmtext::Text;

// The header flag that builds the standard objects of the object library.
constexpr uint32_t kStandardObjects = 0x8000;
// Microseconds a call may take in the unoptimised sanitizer build, for
// values 10^5 deep (more in proportion for deeper ones): a walk that is not
// in proportion to the value (or to the bound) takes minutes.
constexpr long kCallMicroseconds = 3000000;
// The runner's peak resident set for values 10^5 deep, the sanitizers'
// shadow and quarantine included: the values themselves take most of it.
constexpr long kPeakKilobytes = 3L * 1024 * 1024;
// Processor seconds of a whole run for values 10^5 deep: building the
// values (some 10 s for the largest game), every row, and the collections
// and the shutdown that free them; a collection that is not in proportion
// to what it frees takes minutes.
constexpr double kRunSeconds = 30;

struct Sizes {
    int deep;    // arrays, structs, methods, lists, texts
    int maps;    // maps, and maps alternating with lists
    int library; // Array objects and bound functions of the object library
    // How many times the sample's size these are.
    long Scale() const { return deep / 100000 > 1 ? deep / 100000 : 1; }
};

Sizes ChosenSizes() {
    // A bound function holds a property map of its own (some 7 KB under the
    // sanitizers): 10^6 of them would not fit the machines that run this.
    if (const char* full = std::getenv("RUNNER_HUNT_FULL"); full && *full && *full != '0')
        return {1000000, 100000, 300000};
    return {100000, 10000, 100000};
}

std::string Int32(long value) {
    return "    push.i " + std::to_string(value) + "\n    conv.i.v\n";
}
std::string Global(const std::string& name) {
    return "    push.v global." + name + "\n";
}
std::string Store(const std::string& name, const std::string& value) {
    return value + "    pop.v.v global." + name + "\n";
}
std::string Show(const std::string& value) {
    return Discard(Call("show_debug_message", {value}));
}
std::string Str(const std::string& value) {
    return Call("string", {value});
}
std::string GlobalObject(const std::string& name) {
    return Member(Call("@@Global@@"), name);
}
// object.method(args), with the object as self.
std::string Method(const std::string& object, const std::string& name, const std::vector<std::string>& args = {}) {
    return CallValue(object, Member(object, name), args);
}

// Code with labels of its own.
class Code {
public:
    std::string Label(const std::string& stem) { return stem + std::to_string(++m_labels); }

    // for (global.counter = 0; counter < count; ++counter) body
    std::string Repeat(long count, const std::string& body) {
        const std::string counter = Label("n");
        const std::string top = Label("repeat");
        return Store(counter, Int32(0)) + top + ":\n" + Global(counter) + Int32(count) + "    set.v.v lt\n    bf " +
               top + "_end\n" + body + Store(counter, Global(counter) + Int32(1) + "    add.v.v\n") + "    b " +
               top + "\n" + top + "_end:\n";
    }

    // global.name = first, then count times global.name = wrap(global.name);
    // wrap's code may run statements before it leaves the new value.
    std::string Chain(const std::string& name, const std::string& first, long count,
                      const std::function<std::string(const std::string&)>& wrap) {
        return Store(name, first) + Repeat(count, Store(name, wrap(Global(name))));
    }

    // The number of arrays nested through element 0, as a text.
    std::string Depth(const std::string& value) {
        const std::string top = Label("depth");
        return Store("depth_at", value) + Store("depth", Int32(0)) + top + ":\n" +
               Call("is_array", {Global("depth_at")}) + "    conv.v.b\n    bf " + top + "_end\n" +
               Store("depth", Global("depth") + Int32(1) + "    add.v.v\n") +
               Call("array_length", {Global("depth_at")}) + Int32(0) + "    set.v.v eq\n    bt " + top + "_end\n" +
               Store("depth_at", Call("array_get", {Global("depth_at"), Int32(0)})) + "    b " + top + "\n" + top +
               "_end:\n" + Str(Global("depth"));
    }

    // One row: "row <walker> <kind>: ok <report>" or "...: error <message>",
    // and "...: over budget" for a call that took longer than its budget.
    // The call's result is global.res while report's code runs.
    std::string Row(const std::string& walker, const std::string& kind, const std::string& call,
                    const std::string& report, long budget) {
        const std::string n = Label("row");
        const std::string name = "row " + walker + " " + kind + ": ";
        return Store("started", Call("get_timer")) + "    push.i.e -1\n    conv.i.v\n    push.i.e @caught_" + n +
               "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" + Store("res", call) +
               Store("report", report) + "    call.i @@try_unhook@@ 0\n    popz.v\n" +
               Show(Join(Text(name + "ok "), Global("report"))) + "    b timed_" + n + "\ncaught_" + n + ":\n" +
               "    pop.v.v global.error\n    call.i @@try_unhook@@ 0\n    popz.v\n    call.i @@finish_catch@@ 0\n" +
               "    popz.v\n" +
               Show(Join(Text(name + "error "),
                         Str(Global("error") + "    push.i.e -9\n    push.v stack.message\n"))) +
               "timed_" + n + ":\n" + Call("get_timer") + Global("started") + "    sub.v.v\n" +
               Int32(budget) + "    set.v.v gt\n    bf within_" + n + "\n" +
               Show(Text(name + "over budget")) + "within_" + n + ":\n";
    }

private:
    int m_labels = 0;
};

std::string ShowValue() {
    return Str(Global("res"));
}
// The print's length and how many of each marker it holds.
std::string PrintReport() {
    return Join(Join(Join(Join(Str(Call("string_length", {Global("res")})), Text(" ")),
                          Str(Call("string_count", {Text("Warning: array nested too deeply"), Global("res")}))),
                     Text(" ")),
                Str(Call("string_count", {Text("Warning: struct nested too deeply"), Global("res")})));
}

// A row's expected line after "row <walker> <kind>: ".
struct Row {
    std::string walker;
    std::string kind;
    std::string call;
    std::string report;
    std::string expected;
};

const int L = kValueNestingLimit;
const int J = kJsonDepthLimit;
const std::string kArrayMarker = "\"Warning: array nested too deeply\"";
const std::string kStructMarker = "\"Warning: struct nested too deeply\"";

std::string Repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Text forms of containers whose one value is a chain of `levels` arrays,
// each holding the next (a version word, the container's counts, then the
// records): built in the game, as they run to megabytes.
std::string ContainerText(const std::string& head, int levels, const std::string& tail = "05000000") {
    return Join(Join(Text(head), Call("string_repeat", {Text("0200000001000000"), Int32(levels)})), Text(tail));
}

const char* const kZeroReal = "000000000000000000000000"; // kind 0, then the double 0

// Checks each row's line, the run's end and its peak.
void ExpectRows(const assemblygame::Run& run, const std::vector<Row>& rows, const Sizes& sizes) {
    vmgame::ExpectOrderlyEnd(run, false);
    for (const Row& row : rows) {
        const std::string head = "row " + row.walker + " " + row.kind + ": ";
        const auto line = std::find_if(run.lines.begin(), run.lines.end(),
                                       [&](const std::string& l) { return l.rfind(head, 0) == 0; });
        if (line == run.lines.end()) {
            ADD_FAILURE() << "no line for " << head << "\n" << run.output.substr(0, 20000);
            continue;
        }
        EXPECT_EQ(line->substr(head.size()), row.expected) << head;
    }
    EXPECT_EQ(run.output.find(": over budget"), std::string::npos) << run.output.substr(0, 20000);
    EXPECT_LT(run.peakKilobytes, kPeakKilobytes * sizes.Scale());
    EXPECT_LT(run.cpuSeconds, kRunSeconds * double(sizes.Scale()));
    std::printf("%zu rows, %.1f s of processor time, peak %ld kB\n", rows.size(), run.cpuSeconds,
                run.peakKilobytes);
}

std::string Program(Code& code, const std::string& build, const std::vector<Row>& rows, const Sizes& sizes) {
    std::string program = build + Show(Text("built"));
    for (const Row& row : rows)
        program += code.Row(row.walker, row.kind, row.call, row.report, kCallMicroseconds * sizes.Scale());
    return program + Show(Text("rows done"));
}

// Script 0 is a method's function; script 1 a constructor storing its
// argument as n.
assemblygame::Program WithScripts(const std::string& main) {
    assemblygame::Program p;
    p.main = main + "    exit.i\n";
    p.scripts = {{"scr_method", "    push.i.e 1\n    conv.i.v\n    ret.v\n"},
                 {"Deep!", ".arguments 1\n    push.v args.argument0\n    pop.v.v self.n\n    exit.i\n"}};
    return p;
}

// Every built-in of the registry, as "NAME <name>" lines.
std::string ListBuiltins(Code& code) {
    const std::string object = GlobalObject("Object");
    const std::string descriptor = CallValue(object, Member(object, "getOwnPropertyDescriptor"),
                                             {Global("qv"), Call("array_get", {Global("names"), Global("i")})});
    const std::string top = code.Label("names");
    return Store("qv", GlobalObject("qv")) + Store("names", Call("variable_struct_get_names", {Global("qv")})) +
           Store("i", Int32(0)) + top + ":\n" + Global("i") + Call("array_length", {Global("names")}) +
           "    set.v.v lt\n    bf " + top + "_end\n" +
           Store("fn", Call("variable_struct_get", {descriptor, Text("value")})) +
           Call("is_method", {Global("fn")}) + "    conv.v.b\n    bf " + top + "_next\n" +
           Show(Join(Text("NAME "), Call("array_get", {Global("names"), Global("i")}))) + top + "_next:\n" +
           Store("i", Global("i") + Int32(1) + "    add.v.v\n") + "    b " + top + "\n" + top + "_end:\n";
}

// Every walker the tables below call, by the rows of each.
std::set<std::string> g_walkersWithRows;

void NoteWalkers(const std::vector<Row>& rows) {
    for (const Row& row : rows)
        g_walkersWithRows.insert(row.walker);
}

// --- Plain values -----------------------------------------------------------------

// Rows over values of the script language itself, and the containers.
std::vector<Row> PlainRows(Code& code, const Sizes& sizes) {
    const std::string arrayPrint = std::to_string(4 * L + int(kArrayMarker.size())) + " 1 0";
    const std::string structPrint = std::to_string(8 * L + int(kStructMarker.size())) + " 0 1";
    // Arrays and structs alternate from an array: the container past the
    // bound is an array when the bound is even.
    const std::string mixedPrint =
        std::to_string(4 * ((L + 1) / 2) + 8 * (L / 2) + int((L % 2 ? kStructMarker : kArrayMarker).size())) +
        (L % 2 ? " 0 1" : " 1 0");
    const std::string jsonDeep = "the value nests containers more than " + std::to_string(J) + " levels deep";
    const std::string jsonText = "error JSON parse error: the text nests containers more than " + std::to_string(J) +
                                 " levels deep";
    auto gone = [](const std::string& inner, int kind) {
        return Str(Call("ds_exists", {Global(inner), Int32(kind)}));
    };
    std::vector<Row> rows = {
        // The print.
        {"string", "array", Str(Global("array")), PrintReport(), "ok " + arrayPrint},
        {"string", "struct", Str(Global("struct")), PrintReport(), "ok " + structPrint},
        {"string", "struct_array", Str(Global("struct_array")), PrintReport(), "ok " + mixedPrint},
        // A constructed struct also prints its prototype's members (the
        // constructor's toString, a method): at the level past the bound
        // both that method and the member n are cut.
        {"string", "constructed", Str(Global("constructed")),
         Str(Call("string_count", {Text("Warning: struct nested too deeply"), Global("res")})), "ok 2"},
        // A method prints its function's name, not the struct it is bound to.
        {"string", "method", Str(Global("method")), ShowValue(), "ok { n : function scr_method }"},
        {"show_debug_message", "array", Call("show_debug_message", {Global("array")}), Text("shown"), "ok shown"},
        {"show_debug_message", "struct", Call("show_debug_message", {Global("struct")}), Text("shown"),
         "ok shown"},
        // Comparison.
        {"array_equals", "array", Call("array_equals", {Global("array"), Global("array_twin")}), ShowValue(),
         "error array_equals :: arrays nested deeper than " + std::to_string(L)},
        // JSON.
        {"json_stringify", "array", Call("json_stringify", {Global("array")}), ShowValue(),
         "error json_stringify: " + jsonDeep},
        {"json_stringify", "struct", Call("json_stringify", {Global("struct")}), ShowValue(),
         "error json_stringify: " + jsonDeep},
        {"json_stringify", "constructed", Call("json_stringify", {Global("constructed")}), ShowValue(),
         "error json_stringify: " + jsonDeep},
        {"json_stringify", "struct_array", Call("json_stringify", {Global("struct_array")}), ShowValue(),
         "error json_stringify: " + jsonDeep},
        {"json_encode", "map", Call("json_encode", {Global("map")}), ShowValue(), "error json_encode: " + jsonDeep},
        {"json_encode", "map_list", Call("json_encode", {Global("map_list")}), ShowValue(),
         "error json_encode: " + jsonDeep},
        {"json_parse", "array_text", Call("json_parse", {Global("array_text")}), ShowValue(), jsonText},
        {"json_parse", "object_text", Call("json_parse", {Global("object_text")}), ShowValue(), jsonText},
        {"json_decode", "array_text", Call("json_decode", {Global("array_text")}), ShowValue(), "ok -1"},
        {"json_decode", "object_text", Call("json_decode", {Global("object_text")}), ShowValue(), "ok -1"},
        // Machine-bound maps: a map too deep for JSON is refused, and the
        // file and the buffer keep the small map saved before.
        {"ds_map_secure_save", "map", Call("ds_map_secure_save", {Global("map"), Text("kept.dat")}), ShowValue(),
         "error ds_map_secure_save: " + jsonDeep},
        {"ds_map_secure_load", "map",
         Call("ds_map_find_value", {Call("ds_map_secure_load", {Text("kept.dat")}), Text("kept")}), ShowValue(),
         "ok yes"},
        {"ds_map_secure_save_buffer", "map",
         Call("ds_map_secure_save_buffer", {Global("map"), Global("kept_buffer")}), ShowValue(),
         "error ds_map_secure_save_buffer: " + jsonDeep},
        {"ds_map_secure_load_buffer", "map",
         Discard(Call("buffer_seek", {Global("kept_buffer"), Int32(0), Int32(0)})) +
             Call("ds_map_find_value", {Call("ds_map_secure_load_buffer", {Global("kept_buffer")}), Text("kept")}),
         ShowValue(), "ok yes"},
        // Container texts: arrays past the bound are written as undefined,
        // so what is read back is the bound's depth.
        {"ds_list_write", "list_of_array", Call("ds_list_write", {Global("list_of_array")}),
         Discard(Call("ds_list_read", {Store("back", Call("ds_list_create")) + Global("back"), Global("res")})) +
             code.Depth(Call("ds_list_find_value", {Global("back"), Int32(0)})),
         "ok " + std::to_string(L)},
        {"ds_map_write", "map_of_array", Call("ds_map_write", {Global("map_of_array")}),
         Discard(Call("ds_map_read", {Store("back", Call("ds_map_create")) + Global("back"), Global("res")})) +
             code.Depth(Call("ds_map_find_value", {Global("back"), Text("k")})),
         "ok " + std::to_string(L)},
        {"ds_grid_write", "grid_of_array", Call("ds_grid_write", {Global("grid_of_array")}),
         Discard(Call("ds_grid_read",
                      {Store("back", Call("ds_grid_create", {Int32(1), Int32(1)})) + Global("back"), Global("res")})) +
             code.Depth(Call("ds_grid_get", {Global("back"), Int32(0), Int32(0)})),
         "ok " + std::to_string(L)},
        {"ds_stack_write", "stack_of_array", Call("ds_stack_write", {Global("stack_of_array")}),
         Discard(Call("ds_stack_read", {Store("back", Call("ds_stack_create")) + Global("back"), Global("res")})) +
             code.Depth(Call("ds_stack_pop", {Global("back")})),
         "ok " + std::to_string(L)},
        {"ds_queue_write", "queue_of_array", Call("ds_queue_write", {Global("queue_of_array")}),
         Discard(Call("ds_queue_read", {Store("back", Call("ds_queue_create")) + Global("back"), Global("res")})) +
             code.Depth(Call("ds_queue_dequeue", {Global("back")})),
         "ok " + std::to_string(L)},
        {"ds_priority_write", "priority_of_array", Call("ds_priority_write", {Global("priority_of_array")}),
         Discard(
             Call("ds_priority_read", {Store("back", Call("ds_priority_create")) + Global("back"), Global("res")})) +
             code.Depth(Call("ds_priority_find_max", {Global("back")})),
         "ok " + std::to_string(L)},
        // Texts nesting n arrays are refused; the container keeps what it
        // held (nothing; the grid its size).
        {"ds_list_read", "list_text",
         Call("ds_list_read", {Store("into", Call("ds_list_create")) + Global("into"),
                                       ContainerText("2F01000001000000", sizes.deep)}),
         Str(Call("ds_list_size", {Global("into")})), "ok 0"},
        {"ds_map_read", "map_text",
         Call("ds_map_read", {Store("into", Call("ds_map_create")) + Global("into"),
                                      ContainerText(std::string("9301000001000000") + kZeroReal, sizes.deep)}),
         Str(Call("ds_map_size", {Global("into")})), "ok 0"},
        {"ds_grid_read", "grid_text",
         Call("ds_grid_read", {Store("into", Call("ds_grid_create", {Int32(2), Int32(3)})) + Global("into"),
                                       ContainerText("5B0200000100000001000000", sizes.deep)}),
         Join(Join(Str(Call("ds_grid_width", {Global("into")})), Text("x")),
              Str(Call("ds_grid_height", {Global("into")}))),
         "ok 2x3"},
        {"ds_stack_read", "stack_text",
         Call("ds_stack_read", {Store("into", Call("ds_stack_create")) + Global("into"),
                                        ContainerText("6700000001000000", sizes.deep)}),
         Str(Call("ds_stack_size", {Global("into")})), "ok 0"},
        {"ds_queue_read", "queue_text",
         Call("ds_queue_read", {Store("into", Call("ds_queue_create")) + Global("into"),
                                        ContainerText("CB000000010000000000000001000000", sizes.deep)}),
         Str(Call("ds_queue_size", {Global("into")})), "ok 0"},
        {"ds_priority_read", "priority_text",
         Call("ds_priority_read", {Store("into", Call("ds_priority_create")) + Global("into"),
                                           ContainerText(std::string("F701000001000000") + kZeroReal, sizes.deep)}),
         Str(Call("ds_priority_size", {Global("into")})), "ok 0"},
        // The destroy cascade reaches the innermost container.
        {"ds_list_destroy", "list", Call("ds_list_destroy", {Global("list")}), gone("list_inner", kDsKindList),
         "ok 0"},
        {"ds_list_clear", "list_clear", Call("ds_list_clear", {Global("list_clear")}),
         gone("list_clear_inner", kDsKindList), "ok 0"},
        {"ds_list_copy", "list_copy", Call("ds_list_copy", {Global("list_copy"), Call("ds_list_create")}),
         gone("list_copy_inner", kDsKindList), "ok 0"},
        {"ds_map_destroy", "map", Call("ds_map_destroy", {Global("map")}), gone("map_inner", kDsKindMap), "ok 0"},
        {"ds_map_clear", "map_list", Call("ds_map_clear", {Global("map_list")}), gone("map_list_inner", kDsKindMap),
         "ok 0"},
        {"ds_map_copy", "map_copy", Call("ds_map_copy", {Global("map_copy"), Call("ds_map_create")}),
         gone("map_copy_inner", kDsKindMap), "ok 0"},
        // Marking everything, then freeing everything.
        {"gc_collect", "everything", Call("gc_collect"), ShowValue(), "ok undefined"},
    };
    return rows;
}

std::string PlainValues(Code& code, const Sizes& sizes) {
    const long d = sizes.deep;
    const long m = sizes.maps;
    auto array = [](const std::string& p) { return Call("@@NewQVLArray@@", {p}); };
    auto object = [](const std::string& p) { return Call("@@NewObject@@", {Text("n"), p}); };
    // A list whose item 0 is the previous list, marked; or a map whose "k" is.
    auto list = [](const std::string& p) {
        return Store("tl", Call("ds_list_create")) + Discard(Call("ds_list_add", {Global("tl"), p})) +
               Discard(Call("ds_list_mark_as_list", {Global("tl"), Int32(0)})) + Global("tl");
    };
    auto map = [](const std::string& p) {
        return Store("tm", Call("ds_map_create")) + Discard(Call("ds_map_add_map", {Global("tm"), Text("k"), p})) +
               Global("tm");
    };
    std::string build;
    build += code.Chain("array", Call("@@NewQVLArray@@"), d, array);
    build += code.Chain("array_twin", Call("@@NewQVLArray@@"), d, array);
    build += code.Chain("struct", Call("@@NewObject@@"), d, object);
    build += code.Chain("constructed", Call("@@NewObject@@"), d, [](const std::string& p) {
        return Call("@@NewQVLObject@@", {Call("method", {Int32(-1), Int32(100001)}), p});
    });
    build += code.Chain("method", Call("@@NewObject@@"), d, [](const std::string& p) {
        return Call("@@NewObject@@", {Text("n"), Call("method", {p, Int32(100000)})});
    });
    build += code.Chain("struct_array", Call("@@NewQVLArray@@"), d / 2,
                        [&](const std::string& p) { return array(object(p)); });
    for (const char* name : {"list", "list_clear", "list_copy"}) {
        build += Store(std::string(name) + "_inner", Call("ds_list_create"));
        build += code.Chain(name, Global(std::string(name) + "_inner"), d, list);
    }
    for (const char* name : {"map", "map_copy"}) {
        build += Store(std::string(name) + "_inner", Call("ds_map_create"));
        build += code.Chain(name, Global(std::string(name) + "_inner"), m, map);
    }
    // Maps and lists in turn, a map outermost and innermost: a map whose
    // "k" is a list (marked) whose item 0 is a map (marked).
    auto mapOfList = [](const std::string& p) {
        return Store("tm", Call("ds_map_create")) + Discard(Call("ds_map_add_list", {Global("tm"), Text("k"), p})) +
               Global("tm");
    };
    auto listOfMap = [](const std::string& p) {
        return Store("tl", Call("ds_list_create")) + Discard(Call("ds_list_add", {Global("tl"), p})) +
               Discard(Call("ds_list_mark_as_map", {Global("tl"), Int32(0)})) + Global("tl");
    };
    build += Store("map_list_inner", Call("ds_map_create"));
    build += code.Chain("map_list", Global("map_list_inner"), m / 2,
                        [&](const std::string& p) { return mapOfList(listOfMap(p)); });
    // Containers holding the deep array.
    build += Store("list_of_array", Call("ds_list_create")) +
             Discard(Call("ds_list_add", {Global("list_of_array"), Global("array")}));
    build += Store("map_of_array", Call("ds_map_create")) +
             Discard(Call("ds_map_add", {Global("map_of_array"), Text("k"), Global("array")}));
    build += Store("grid_of_array", Call("ds_grid_create", {Int32(1), Int32(1)})) +
             Discard(Call("ds_grid_set", {Global("grid_of_array"), Int32(0), Int32(0), Global("array")}));
    build += Store("stack_of_array", Call("ds_stack_create")) +
             Discard(Call("ds_stack_push", {Global("stack_of_array"), Global("array")}));
    build += Store("queue_of_array", Call("ds_queue_create")) +
             Discard(Call("ds_queue_enqueue", {Global("queue_of_array"), Global("array")}));
    build += Store("priority_of_array", Call("ds_priority_create")) +
             Discard(Call("ds_priority_add", {Global("priority_of_array"), Global("array"), Int32(1)}));
    // JSON texts.
    build += Store("array_text", Join(Call("string_repeat", {Text("["), Int32(d)}),
                                      Call("string_repeat", {Text("]"), Int32(d)})));
    build += Store("object_text",
                   Join(Join(Call("string_repeat", {Text("{\\\"a\\\":"), Int32(d)}), Text("1")),
                        Call("string_repeat", {Text("}"), Int32(d)})));
    // A small map saved before the deep one is refused, to the same file
    // and into the same buffer.
    build += Store("kept", Call("ds_map_create")) +
             Discard(Call("ds_map_add", {Global("kept"), Text("kept"), Text("yes")})) +
             Discard(Call("ds_map_secure_save", {Global("kept"), Text("kept.dat")})) +
             Store("kept_buffer", Call("buffer_create", {Int32(64), Int32(1), Int32(1)})) +
             Discard(Call("ds_map_secure_save_buffer", {Global("kept"), Global("kept_buffer")})) +
             Discard(Call("buffer_seek", {Global("kept_buffer"), Int32(0), Int32(0)}));
    return build;
}

// --- Values of the object library ---------------------------------------------

// Prototype lookups follow a chain for at most 100,000 links, the guard
// against a chain without end: the chain built stops short of it, so that
// Object.prototype is still found past its root.
constexpr int kChainLinks = 99997;

std::vector<Row> LibraryRows(const Sizes& sizes) {
    const std::string nested = "error Array.join : arrays nested too deeply";
    return {
        {"string", "array_object", Str(Global("array_object")), ShowValue(), nested},
        {"json_stringify", "array_object", Call("json_stringify", {Global("array_object")}), ShowValue(),
         "error json_stringify: the value nests containers more than " + std::to_string(J) + " levels deep"},
        {"JSON.stringify", "array_object",
         Method(GlobalObject("JSON"), "stringify", {Global("array_object")}), ShowValue(),
         "error JSON.stringify - value nested too deeply"},
        {"Array.join", "array_object", Method(Global("array_object"), "join"), ShowValue(), nested},
        // Math.max bound with 0, then 1, ... then n - 1: the innermost
        // target gets every one.
        {"bound call", "bound", CallValue(Call("@@Null@@"), Global("bound"), {Int32(-3)}), ShowValue(),
         "ok " + std::to_string(sizes.library - 1)},
        {"string", "prototype", Str(Global("prototype")), ShowValue(), "ok [object Object]"},
        {"Object.prototype.isPrototypeOf", "prototype",
         Method(Method(GlobalObject("Object"), "getPrototypeOf", {Call("@@NewObject@@")}), "isPrototypeOf",
                {Global("prototype")}),
         Str(Call("real", {Global("res")})), "ok 1"},
        {"@@instanceof@@", "prototype", Call("@@instanceof@@", {GlobalObject("Object"), Global("prototype")}),
         Str(Call("real", {Global("res")})), "ok 1"},
        // The properties a for-in loop meets along the chain: the root's.
        {"@@ForInIterator@@", "prototype", Call("@@ForInIterator@@", {Global("prototype")}),
         Store("key", Call("@@ForInIteratorGetNext@@", {Global("res")})) +
             Discard(Call("@@ForInIteratorDelete@@", {Global("res")})) + Str(Global("key")),
         "ok root"},
        {"gc_collect", "everything", Call("gc_collect"), ShowValue(), "ok undefined"},
        // The collection that frees the chain asks each of its objects for a
        // dispose method along what is left of the chain.
        {"gc_collect", "freed", Store("prototype", Int32(0)) + Store("array_object", Int32(0)) +
                                    Store("bound", Int32(0)) + Call("gc_collect"),
         ShowValue(), "ok undefined"},
    };
}

std::string LibraryValues(Code& code, const Sizes& sizes) {
    const long d = sizes.library;
    std::string build = code.Chain("array_object", Call("@@NewArray@@"), d,
                                   [](const std::string& p) { return Call("@@NewArray@@", {p}); });
    // f = Math.max; then f = f.bind(null, i) for i = 0 ... n - 1.
    build += Store("bound", Member(GlobalObject("Math"), "max")) + Store("i", Int32(0));
    build += code.Repeat(d, Store("bound", Method(Global("bound"), "bind", {Call("@@Null@@"), Global("i")})) +
                                Store("i", Global("i") + Int32(1) + "    add.v.v\n"));
    build += code.Chain("prototype", Call("@@NewObject@@", {Text("root"), Int32(7)}), kChainLinks,
                        [](const std::string& p) { return Method(GlobalObject("Object"), "create", {p}); });
    return build;
}

// --- Saved games ------------------------------------------------------------------

// The create event saves, the first steps load. A save refused for its
// depth leaves the file it would have replaced as it was; a value at the
// bound's depth comes back whole.
struct SavedGame {
    std::string create, step;
    std::vector<Row> rows;
    std::vector<std::string> stepLines;
    std::vector<std::string> stepWalkers; // called by the step
};

SavedGame SavedGameRows(Code& code, const Sizes& sizes) {
    auto array = [](const std::string& p) { return Call("@@NewQVLArray@@", {p}); };
    const std::string refused =
        "error Unable to write a value to a buffer: arrays nested deeper than " + std::to_string(L);
    // Every global variable is saved: the values wait in locals until a row
    // puts one in a global.
    auto local = [](const char* name) { return std::string("    push.v local.") + name + "\n"; };
    SavedGame g;
    g.rows = {
        {"game_save", "flat", Call("game_save", {Text("slot")}), ShowValue(), "ok undefined"},
        {"game_save", "array", Store("deep", local("deep_array")) + Call("game_save", {Text("slot")}), ShowValue(),
         refused},
        {"game_save_buffer", "array",
         Call("game_save_buffer", {Store("buffer", Call("buffer_create", {Int32(16), Int32(1), Int32(1)})) +
                                   Global("buffer")}),
         ShowValue(), refused},
        // Structs are saved as structs without their members.
        {"game_save", "struct",
         Store("deep", Int32(0)) + Store("deep_struct", local("deep_struct")) + Call("game_save", {Text("structs")}),
         ShowValue(), "ok undefined"},
        {"game_save", "bound",
         Store("deep_struct", Int32(0)) + Store("deep", local("bound_array")) + Store("keep", Text("bound")) +
             Call("game_save", {Text("bound")}),
         ShowValue(), "ok undefined"},
        {"game_save_buffer", "bound",
         Store("keep", Text("buffer")) + Call("game_save_buffer", {Global("buffer")}), ShowValue(), "ok undefined"},
        {"game_load", "slot",
         Store("deep", Int32(0)) + Store("keep", Text("second")) + Call("game_load", {Text("slot")}), ShowValue(),
         "ok undefined"},
    };
    auto toLocal = [](const char* name) {
        return Global(name) + "    pop.v.v local." + name + "\n" + Store(name, Int32(0));
    };
    g.create = ".locals 3\n" + Store("keep", Text("first")) + Store("deep", Int32(0)) +
               Store("deep_struct", Int32(0)) + Store("buffer", Int32(-1)) +
               code.Chain("deep_array", Call("@@NewQVLArray@@"), sizes.deep, array) + toLocal("deep_array") +
               code.Chain("deep_struct", Call("@@NewObject@@"), sizes.deep,
                          [](const std::string& p) { return Call("@@NewObject@@", {Text("n"), p}); }) +
               toLocal("deep_struct") + code.Chain("bound_array", Call("@@NewQVLArray@@"), L - 1, array) +
               toLocal("bound_array");
    // Each load is told by the keep it brings back: "first" from the slot
    // the refused save left as it was, then the value at the bound from the
    // file and from the buffer.
    auto when = [&](const char* keep, const std::string& body) {
        const std::string skip = code.Label("keep");
        return Global("keep") + Text(keep) + "    set.v.v eq\n    bf " + skip + "\n" + body + "    exit.i\n" + skip +
               ":\n";
    };
    g.step = when("first", Show(Text("loaded keep first")) + Store("keep", Text("waiting")) +
                               Discard(Call("game_load", {Text("bound")}))) +
             when("bound", Show(Join(Text("loaded depth "), code.Depth(Global("deep")))) +
                               Store("keep", Text("waiting")) +
                               Discard(Call("buffer_seek", {Global("buffer"), Int32(0), Int32(0)})) +
                               Discard(Call("game_load_buffer", {Global("buffer")}))) +
             when("buffer", Show(Join(Text("loaded from the buffer depth "), code.Depth(Global("deep")))) +
                                Store("keep", Text("done"))) +
             "    exit.i\n";
    g.stepLines = {"loaded keep first", "loaded depth " + std::to_string(L),
                   "loaded from the buffer depth " + std::to_string(L)};
    g.stepWalkers = {"game_load", "game_load_buffer"};
    return g;
}

// --- Tests ------------------------------------------------------------------------

TEST(DeepValuesGame, EveryBuiltinIsClassifiedByHowItWalksAValue) {
    vmgame::GameDirectory dir;
    Code code;
    vmgame::RunOptions options;
    options.infoFlags = kStandardObjects;
    const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), WithScripts(ListBuiltins(code)), options);
    vmgame::ExpectOrderlyEnd(run, false);
    std::vector<std::string> names;
    for (const std::string& line : run.lines)
        if (line.rfind("NAME ", 0) == 0) names.push_back(line.substr(5));
    // Some 2,400 built-ins: a listing that lost them would pass.
    ASSERT_GT(names.size(), 2000u) << run.output;
    std::map<std::string, int> tokenUses;
    std::vector<std::string> into;
    for (const std::string& name : names) {
        std::string ambiguous;
        const valuewalks::Rule* rule = valuewalks::RuleFor(name, &ambiguous);
        if (!rule) {
            ADD_FAILURE() << name << " has no rule in ValueWalkClasses.h";
            continue;
        }
        EXPECT_EQ(ambiguous, "") << name << " matches two rules";
        if (rule->walk == valuewalks::Walk::Into) into.push_back(name);
        for (const valuewalks::Rule& r : valuewalks::Rules())
            for (const std::string& token : valuewalks::Tokens(r.names)) {
                const bool prefix = token.back() == '*';
                if (prefix ? name.compare(0, token.size() - 1, token, 0, token.size() - 1) == 0 : name == token)
                    ++tokenUses[token];
            }
    }
    for (const valuewalks::Rule& r : valuewalks::Rules())
        for (const std::string& token : valuewalks::Tokens(r.names))
            EXPECT_GT(tokenUses[token], 0) << token << " names no registered built-in";
    // Each built-in that follows a value inward has rows of its own below.
    Code scratch;
    const Sizes sizes = ChosenSizes();
    NoteWalkers(PlainRows(scratch, sizes));
    NoteWalkers(LibraryRows(sizes));
    const SavedGame saved = SavedGameRows(scratch, sizes);
    NoteWalkers(saved.rows);
    g_walkersWithRows.insert(saved.stepWalkers.begin(), saved.stepWalkers.end());
    for (const std::string& name : into)
        EXPECT_TRUE(g_walkersWithRows.count(name)) << name << " follows values inward but has no row";
    std::printf("%zu built-ins, %zu follow values inward\n", names.size(), into.size());
}

TEST(DeepValuesGame, PlainValuesReachEveryWalkAndEndWithAResultOrAnError) {
    vmgame::GameDirectory dir;
    const Sizes sizes = ChosenSizes();
    Code code;
    const std::vector<Row> rows = PlainRows(code, sizes);
    const std::string program = Program(code, PlainValues(code, sizes), rows, sizes) +
                                // Nothing holds them any more: freeing them all.
                                Store("array", Int32(0)) + Store("array_twin", Int32(0)) + Store("struct", Int32(0)) +
                                Store("constructed", Int32(0)) + Store("method", Int32(0)) +
                                Store("struct_array", Int32(0)) + Discard(Call("gc_collect")) + Show(Text("freed"));
    vmgame::RunOptions options;
    options.environment = {"RUNNER_FRAMES=1"};
    const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), WithScripts(program), options);
    ExpectRows(run, rows, sizes);
    // The printed lines themselves.
    const std::string arrays = Repeated("[ ", L) + kArrayMarker + Repeated(" ]", L);
    const std::string structs = Repeated("{ n : ", L) + kStructMarker + Repeated(" }", L);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), arrays), run.lines.end());
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), structs), run.lines.end());
    EXPECT_NE(run.output.find("\nfreed\n"), std::string::npos);
}

TEST(DeepValuesGame, ObjectLibraryValuesReachEveryWalkAndEndWithAResultOrAnError) {
    vmgame::GameDirectory dir;
    const Sizes sizes = ChosenSizes();
    Code code;
    const std::vector<Row> rows = LibraryRows(sizes);
    const std::string program = Program(code, LibraryValues(code, sizes), rows, sizes);
    vmgame::RunOptions options;
    options.infoFlags = kStandardObjects;
    options.environment = {"RUNNER_FRAMES=1"};
    ExpectRows(vmgame::BuildAndRun(dir.Path(), WithScripts(program), options), rows, sizes);
}

TEST(DeepValuesGame, ASaveRefusedForItsDepthKeepsTheFileAndTheBoundsDepthComesBack) {
    vmgame::GameDirectory dir;
    const Sizes sizes = ChosenSizes();
    Code code;
    const SavedGame saved = SavedGameRows(code, sizes);
    assemblygame::Program program = WithScripts(Program(code, saved.create, saved.rows, sizes));
    program.step = saved.step;
    vmgame::RunOptions options;
    options.environment = {"RUNNER_FRAMES=5"};
    const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), program, options);
    ExpectRows(run, saved.rows, sizes);
    vmgame::ExpectLines(run, saved.stepLines);
}

} // namespace deepvalues
