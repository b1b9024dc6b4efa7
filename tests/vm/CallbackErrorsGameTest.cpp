// A value thrown, or a runtime error raised, inside game code that a
// built-in or a standard method calls must reach the game's catch as it
// was thrown: the built-in stops there, neither reading the call's empty
// answer (which raised an error of its own in place of the game's) nor
// calling again. The table finds the callers itself: one game run by the
// shipped runner calls every built-in of "qv" (but those the call fuzzer
// leaves out) and every method of the standard objects with a throwing
// callback in each argument place, the other places holding an array or a
// number, each call in a try block of its own. Wherever the callback ran,
// the caught value must be its own, and it must have run once.

#include "fuzz/BuiltinCallsLeftOut.h"
#include "support/AsmText.h"
#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace callback_errors {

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
using asmtext::Show;
using asmtext::Store;
using asmtext::Text;

// The header flag that builds the standard objects and "qv".
constexpr uint32_t kStandardObjects = 0x8000;
const char* const kRunnerSelf = "    push.i.e -1\n    conv.i.v\n";

// What the callback does, by global.mode.
constexpr const char* kThrow = "0";     // throws the text "cmpboom"
constexpr const char* kRunError = "1";  // raises a runtime error of ds_list_add
constexpr const char* kQuiet = "2";     // answers 0 (after the table)

// The callbacks, each reaching scr_boom: a method value, the script's
// function number, and a struct whose toString it is.
struct Callback {
    const char* kind;
    const char* global;
};
const Callback kCallbacks[] = {{"method", "cb_method"}, {"number", "cb_number"}, {"toString", "cb_struct"}};

// What the other argument places hold.
struct Filler {
    const char* label;
    std::string value;
};
std::vector<Filler> Fillers() {
    return {{"[3,1,2]", Call("@@NewQVLArray@@", {Int32("3"), Int32("1"), Int32("2")})}, {"0", Int32("0")}};
}

// The call in a try block of its own; what it threw is in global.caught.
std::string Caught(const std::string& call, const std::string& n) {
    return Store("caught", Text("nothing thrown")) + "    push.i.e -1\n    conv.i.v\n    push.i @caught" + n +
           "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" + call + "    popz.v\n" +
           "    call.i @@try_unhook@@ 0\n    popz.v\n    b tried" + n + "\ncaught" + n + ":\n" +
           "    pop.v.v global.caught\n    call.i @@try_unhook@@ 0\n    popz.v\n" +
           "    call.i @@finish_catch@@ 0\n    popz.v\ntried" + n + ":\n";
}

// One call with the callback throwing; where the callback ran, scr_thrown
// checks what was caught, and the call is made again with the callback
// raising a runtime error, which scr_raised checks.
std::string Attempt(const std::string& call, const std::string& label, int* n) {
    const std::string id = std::to_string((*n)++);
    return Store("mode", Int32(kThrow)) + Store("called", Int32("0")) + Caught(call, id) + Global("called") +
           Int32("0") + "    set.v.v gt\n    bf skip" + id + "\n" + Store("label", Text(label)) +
           Discard(Call("scr_thrown")) + Store("mode", Int32(kRunError)) + Store("called", Int32("0")) +
           Caught(call, id + "e") + Discard(Call("scr_raised")) + "skip" + id + ":\n";
}

// Every list of one to three arguments with the callback in one place and
// the fillers in the others, for each callback; call(args) makes the call.
template <class MakeCall> std::string EveryPlacement(MakeCall call, int maxArguments, int* n) {
    std::string code;
    const std::vector<Filler> fillers = Fillers();
    for (int count = 1; count <= maxArguments; ++count) {
        for (int place = 0; place < count; ++place) {
            // Each other place takes each filler: count - 1 digits in base 2.
            for (int pick = 0; pick < (1 << (count - 1)); ++pick) {
                for (const Callback& cb : kCallbacks) {
                    std::vector<std::string> args;
                    std::string label = std::string(cb.kind) + "(";
                    for (int i = 0, other = 0; i < count; ++i) {
                        const std::string separator = i ? ", " : "";
                        if (i == place) {
                            args.push_back(Global(cb.global));
                            label += separator + "cb";
                        } else {
                            const Filler& f = fillers[size_t((pick >> other++) & 1)];
                            args.push_back(f.value);
                            label += separator + f.label;
                        }
                    }
                    code += Attempt(call(args), label + ")", n);
                }
            }
        }
    }
    return code;
}

// scr_boom: counts its calls, then does what global.mode says.
std::string Boom() {
    return Count("called") + Global("mode") + Int32(kThrow) + "    set.v.v eq\n    bf nothrow\n" +
           Text("cmpboom") + "    call.i @@throw@@ 1\n    popz.v\nnothrow:\n" + Global("mode") +
           Int32(kRunError) + "    set.v.v eq\n    bf quiet\n" +
           Discard(Call("ds_list_add", {Int32("4242"), Int32("1")})) + "quiet:\n    push.i.e 0\n    conv.i.v\n" +
           "    ret.v\n";
}

// A line naming the call, what was caught and how often the callback ran.
std::string Wrong(const char* what) {
    return Show(Join(Join(Join(Join(Join(Join(Text(what), Global("name")), Text(" ")), Global("label")),
                               Text(" caught ")),
                          Call("string", {Global("caught")})),
                     Join(Text(" after calls: "), Call("string", {Global("called")}))));
}

// scr_thrown: the text itself, the callback run once; the caller is listed.
std::string Thrown() {
    return Show(Join(Text("calls "), Global("name"))) + Call("typeof", {Global("caught")}) + Text("string") +
           "    set.v.v ne\n    bt wrong\n" + Global("caught") + Text("cmpboom") +
           "    set.v.v ne\n    bt wrong\n" + Global("called") + Int32("1") +
           "    set.v.v ne\n    bt wrong\n    exit.i\nwrong:\n" + Wrong("replaced: ") + "    exit.i\n";
}

// scr_raised: the error of ds_list_add, the callback run once.
std::string Raised() {
    return Call("is_struct", {Global("caught")}) + "    conv.v.b\n    bf wrong\n" +
           Member(Global("caught"), "script") + Text("ds_list_add") + "    set.v.v ne\n    bt wrong\n" +
           Global("called") + Int32("1") + "    set.v.v ne\n    bt wrong\n    exit.i\nwrong:\n" +
           Wrong("error replaced: ") + "    exit.i\n";
}

// The built-ins of "qv" but those left out, each through its function value.
std::string CallBuiltins(int* n) {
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
    // The functions are read from their descriptors: the game-wide variables
    // beside them are accessors.
    const std::string object = GlobalObject("Object");
    const std::string descriptor =
        CallValue(object, Member(object, "getOwnPropertyDescriptor"), {Global("qv"), Global("name")});
    const auto call = [](const std::vector<std::string>& args) {
        return CallValue(kRunnerSelf, Global("fn"), args);
    };
    const std::string body = skip + Store("fn", Call("variable_struct_get", {descriptor, Text("value")})) +
                             Call("is_method", {Global("fn")}) + "    conv.v.b\n    bf builtins\n" +
                             Count("builtins") + EveryPlacement(call, 3, n);
    return Store("qv", GlobalObject("qv")) + Store("names", Call("variable_struct_get_names", {Global("qv")})) +
           ForEach("names", "i", "at", "builtins", Store("name", Element("names", "at")) + body);
}

// Every callable own member of the standard objects and their prototypes,
// called through Function.prototype.call on an Array object [3,1,2], on a
// text and on its holder, with one or two arguments.
std::string CallMethods(int* n) {
    std::string code = Store("holders", Call("@@NewQVLArray@@"));
    int h = 0;
    for (const char* name : {"Object", "Function", "Array", "String", "Number", "Boolean", "Date", "RegExp", "Error",
                             "Math", "JSON"}) {
        const std::string skip = "no_holder" + std::to_string(h++);
        code += Call("variable_struct_exists", {Call("@@Global@@"), Text(name)}) + "    conv.v.b\n    bf " + skip +
                "\n" + Discard(Call("array_push", {Global("holders"), GlobalObject(name)}));
        const std::string prototype = CallValue(GlobalObject("Object"), Member(GlobalObject("Object"), "getPrototypeOf"),
                                                {std::string(name) == "Function" ? GlobalObject("Object")
                                                                                  : Call("@@new@@", {GlobalObject(name)})});
        if (std::string(name) != "Math" && std::string(name) != "JSON")
            code += Store("prototype", prototype) + Call("is_undefined", {Global("prototype")}) +
                    "    conv.v.b\n    bt " + skip + "\n" +
                    Discard(Call("array_push", {Global("holders"), Global("prototype")}));
        code += skip + ":\n";
    }
    code += Store("callOn", Member(GlobalObject("Object"), "call"));
    const std::vector<std::pair<const char*, std::string>> receivers = {
        {"on [3,1,2] ", Call("@@new@@", {GlobalObject("Array"), Int32("3"), Int32("1"), Int32("2")})},
        {"on a text ", Text("0,3,1,2")},
        {"on its holder ", Global("holder")}};
    std::string each;
    for (const auto& [label, receiver] : receivers) {
        const auto call = [&](const std::vector<std::string>& args) {
            std::vector<std::string> all = {receiver};
            all.insert(all.end(), args.begin(), args.end());
            return CallValue(Global("fn"), Global("callOn"), all);
        };
        each += Store("name", Join(Text(label), Global("member"))) + EveryPlacement(call, 2, n);
    }
    const std::string member = Global("member") + Text("constructor") + "    set.v.v eq\n    bt members\n" +
                               Store("fn", Call("variable_struct_get", {Global("holder"), Global("member")})) +
                               Call("is_method", {Global("fn")}) + "    conv.v.b\n    bf members\n" +
                               Count("methods") + each;
    const std::string holder =
        Store("members", CallValue(GlobalObject("Object"), Member(GlobalObject("Object"), "getOwnPropertyNames"),
                                   {Global("holder")})) +
        "members:\n" +
        Store("member", CallValue(Global("members"), Member(Global("members"), "pop"))) +
        Call("is_string", {Global("member")}) + "    conv.v.b\n    bf members_end\n" + member +
        "    b members\nmembers_end:\n";
    return code + ForEach("holders", "h", "at", "holders", Store("holder", Element("holders", "at")) + holder);
}

TEST(CallbackErrorsGame, AThrowInCodeABuiltinCallsReachesTheCatchAsThrown) {
    vmgame::GameDirectory dir;
    int n = 0;
    // Built-ins that make an instance of obj_main run its create event
    // again: only the first one runs the table.
    const std::string once = Call("variable_global_exists", {Text("table_started")}) +
                             "    conv.v.b\n    bf first\n    exit.i\nfirst:\n" +
                             Store("table_started", Int32("1"));
    const std::string callbacks =
        Store("mode", Int32(kQuiet)) + Store("called", Int32("0")) + Store("name", Text("")) +
        Store("label", Text("")) + Store("builtins", Int32("0")) + Store("methods", Int32("0")) +
        Store("cb_method", Call("method", {Int32("-1"), Int32("100000")})) +
        Store("cb_number", Int32("100000")) + Store("cb_struct", Call("@@NewObject@@")) +
        Discard(Call("variable_struct_set", {Global("cb_struct"), Text("toString"), Global("cb_method")}));
    // Callbacks a built-in keeps and calls later answer quietly.
    const std::string program = once + callbacks + CallBuiltins(&n) + CallMethods(&n) +
                                Store("mode", Int32(kQuiet)) +
                                Show(Join(Text("built-ins "), Call("string", {Global("builtins")}))) +
                                Show(Join(Text("methods "), Call("string", {Global("methods")}))) +
                                Show(Text("table done")) + "    exit.i\n";
    vmgame::Program game;
    game.main = program;
    game.scripts = {{"scr_boom", Boom()}, {"scr_thrown", Thrown()}, {"scr_raised", Raised()}};
    vmgame::RunOptions options;
    options.infoFlags = kStandardObjects;
    options.chunks = assemblygame::kSpriteAndTileset;
    const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), game, options);
    vmgame::ExpectOrderlyEnd(run, false);
    EXPECT_NE(run.output.find("\ntable done\n"), std::string::npos) << run.output;
    std::set<std::string> callers;
    for (const std::string& line : run.lines) {
        EXPECT_EQ(line.find("replaced: "), std::string::npos) << line;
        if (line.rfind("calls ", 0) == 0) callers.insert(line.substr(6));
    }
    // The table finds the callers itself; these must be among them, or it
    // would pass on a game whose callbacks never ran.
    for (const char* known : {"array_sort", "script_execute", "script_execute_ext", "string",
                              "on [3,1,2] sort", "on [3,1,2] forEach", "on [3,1,2] map", "on a text replace"})
        EXPECT_EQ(callers.count(known), 1u) << known << " not among the callers found:\n" << run.output;
    std::string found;
    for (const std::string& caller : callers)
        found += caller + "; ";
    std::printf("callers: %zu: %s\n%.1f s of processor time\n", callers.size(), found.c_str(), run.cpuSeconds);
}

} // namespace callback_errors
