// The machinery under script objects and variables as a game reaches it:
// constructing through a script's function object, element writes of an
// arguments object, String methods over a plain text, the chain of locals
// objects, the global-or-self scope, copy-on-write of shared arrays, a
// constructor's statics and methods made from a code index. Each game is
// built by the databuild tool and run by the shipped runner; its printed
// lines are checked.

#include "support/AsmText.h"
#include "support/AssemblyGame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The header flag of the arguments mode, which also builds the standard
// objects.
constexpr uint32_t kInternalsObjects = 0x8000;

std::string Internals_Show(const std::string& value) {
    return asmtext::Discard(asmtext::Call("show_debug_message", {asmtext::Call("string", {value})}));
}
std::string Internals_Global(const std::string& name) {
    return asmtext::Member(asmtext::Call("@@Global@@"), name);
}
// A method that objects of a standard kind inherit: taken from a new
// Array object, or from a String object of the empty text.
std::string Internals_ArrayMethod(const std::string& name) {
    return asmtext::Member(asmtext::Call("@@NewArray@@"), name);
}
std::string Internals_StringMethod(const std::string& name) {
    return asmtext::Member(asmtext::Call("@@new@@", {Internals_Global("String"), asmtext::Text("")}), name);
}
// Element or property key of what the locals object's slot 0 (the
// arguments object) holds.
std::string Internals_ArgumentsAt(const std::string& key) {
    return key + "    push.v slot.0\n    push.i.e -10\n    push.v stack.x\n";
}

class ScriptInternalsGame : public ::testing::Test {
protected:
    assemblygame::Run Play(const assemblygame::Program& program) {
        assemblygame::RunOptions options;
        options.infoFlags = kInternalsObjects;
        return assemblygame::BuildAndRun(dir.Path(), program, options);
    }

    assemblygame::GameDirectory dir{"script-internals"};
};

// A script's function object constructs a new struct: the script runs with
// it as self, the struct's prototype is the function's slot 0 (so it is an
// instance of the function), and what the script returns is dropped. An
// arguments object takes element writes: reversed in place by the Array
// method, and pushed onto past its end, which makes a new element and a
// new length. A String method reads a plain text as its this, whether call
// hands it over or it is the self value of a call through a value.
TEST_F(ScriptInternalsGame, FunctionObjectsArgumentsAndTextThisValues) {
    using namespace asmtext;
    assemblygame::Program program;
    const std::string ctor = Call("@@script_ref@@", {"    push.i 100000\n    conv.i.v\n"});
    program.main =
        // new over the script's function object
        ctor + "    pop.v.v self.f\n" + Call("@@new@@", {"    push.v self.f\n", Real("5")}) +
        "    pop.v.v self.o\n" + Internals_Show(Member("    push.v self.o\n", "v")) +
        Internals_Show(Call("@@instanceof@@", {"    push.v self.f\n", "    push.v self.o\n"})) +
        Internals_Show(Call("typeof", {"    push.v self.o\n"})) +
        Internals_Show(Call("variable_struct_exists", {"    push.v self.o\n", Text("returned")})) +
        // an arguments object of 7 and 8, changed by Array methods
        Call("@@script_ref@@", {"    push.i 100001\n    conv.i.v\n"}) + "    pop.v.v self.g\n" +
        Discard(CallValue("    push.i.e -1\n    conv.i.v\n", "    push.v self.g\n", {Real("7"), Real("8")})) +
        // String methods with a text as this
        Internals_Show(CallValue(Internals_StringMethod("charAt"),
                                 Member(Internals_StringMethod("charAt"), "call"),
                                 {Text("abc"), Real("1")})) +
        Internals_Show(CallValue(Text("abc"), Internals_StringMethod("toUpperCase"))) +
        Internals_Show(Text("end")) + "    exit.i\n";
    program.scripts = {
        {"scr_made", "    push.v args.argument0\n    pop.v.v self.v\n" + Text("returned") +
                         "    pop.v.v self.returned\n    push.d 99\n    conv.d.v\n    ret.v\n"},
        {"scr_args",
         ".arguments 0x2002\n.locals 1\n" +
             Discard(CallValue("    push.v slot.0\n", Internals_ArrayMethod("reverse"))) +
             Internals_Show(Internals_ArgumentsAt(Real("0"))) +
             Internals_Show(Internals_ArgumentsAt(Real("1"))) +
             Internals_Show(CallValue("    push.v slot.0\n", Internals_ArrayMethod("push"), {Real("9")})) +
             Internals_Show(Internals_ArgumentsAt(Real("2"))) +
             Internals_Show(Internals_ArgumentsAt(Text("length"))) + "    exit.i\n"},
    };
    const assemblygame::Run run = Play(program);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"5", "1", "struct", "1", "8", "7", "3", "9", "3", "b", "ABC", "end"});
}

// Code -6 reads and writes self's variable, no global being flagged. Code
// -11 walks the chain of locals objects out to the global object: a global
// is read, written and deleted through it; a name no locals object holds is
// written into the innermost one, which the global object does not see; an
// unset name of a built-in function reads as a method. A shared array
// written by a script running as another instance is copied first, so the
// other holder keeps the old elements, while a write by the array's own
// instance changes both holders. A derived constructor copies its
// parent's statics into the new struct's prototype.
TEST_F(ScriptInternalsGame, ScopesOfVariablesSharedArraysAndStatics) {
    using namespace asmtext;
    auto push = [](int code, const std::string& name) {
        return "    push.i.e " + std::to_string(code) + "\n    push.v stack." + name + "\n";
    };
    auto store = [](const std::string& value, int code, const std::string& name) {
        return value + "    push.i.e " + std::to_string(code) + "\n    pop.v.v stack." + name + "\n";
    };
    auto element = [](const std::string& variable, int index) {
        return "    push.i.e " + std::to_string(index) + "\n    push.v " + variable + "[]\n";
    };
    assemblygame::Program program;
    program.main =
        std::string(".locals 1\n") +
        // global-or-self
        Real("1") + "    pop.v.v global.k\n" + Real("2") + "    pop.v.v self.k\n" +
        Internals_Show(push(-6, "k")) + store(Real("3"), -6, "k") + Internals_Show("    push.v self.k\n") +
        Internals_Show("    push.v global.k\n") +
        // the locals chain of a call of a function made here
        Real("5") + "    pop.v.v local.k\n" +
        Discard(CallValue(Real("-1"), Call("@@script_ref@@", {"    push.i 100001\n    conv.i.v\n"}))) +
        Internals_Show("    push.v local.k\n") +
        // shared arrays
        Call("@@NewQVLArray@@", {Real("1"), Real("2"), Real("3")}) + "    pop.v.v global.a\n" +
        "    push.v global.a\n    pop.v.v self.b\n    push.v global.a\n    pop.v.v self.c\n" + Real("4") +
        "    push.i.e 1\n    pop.v.v self.c[]\n" + Internals_Show(element("global.a", 1)) +
        Discard(CallValue(Real("100001"), Call("@@script_ref@@", {"    push.i 100000\n    conv.i.v\n"}))) +
        Internals_Show(element("global.a", 0)) + Internals_Show(element("global.a", 1)) +
        Internals_Show(element("self.b", 0)) +
        // statics
        Discard(CallValue(Real("-1"), Call("@@script_ref@@", {"    push.i 100002\n    conv.i.v\n"}))) +
        Call("@@NewQVLObject@@", {"    push.i 100003\n    conv.i.v\n"}) + "    pop.v.v self.s\n" +
        Internals_Show(Member("    push.v self.s\n", "pv")) +
        Internals_Show(Member("    push.v self.s\n", "cv")) + Internals_Show(Text("end")) + "    exit.i\n";
    program.scripts = {
        {"scr_poke", Real("9") + "    push.i.e 0\n    pop.v.v global.a[]\n    exit.i\n"},
        // The main code's local k and self's k share an id: each is the
        // first of its kind there.
        {"scr_chain", ".locals 1\n" + Internals_Show(push(-11, "k")) + store(Real("6"), -11, "k") +
                          Internals_Show(push(-11, "k")) + store(Real("7"), -11, "h") +
                          Internals_Show(push(-11, "h")) +
                          Internals_Show("    push.i.e -11\n    pop.v.~ stack.h\n") +
                          Internals_Show(Call("typeof", {push(-11, "h")})) +
                          Internals_Show(Call("typeof", {push(-11, "string_length")})) + "    exit.i\n"},
        {"qvl_Script_scr_parent!", "    isstaticok\n    bt ready\n" + Text("parent static") +
                                       "    pop.v.v static.pv\n    setstatic\nready:\n    exit.i\n"},
        {"qvl_Script_scr_child!", Discard(Call("@@CopyStatic@@", {"    push.i 100002\n    conv.i.v\n"})) +
                                      "    isstaticok\n    bt ready\n" + Text("child static") +
                                      "    pop.v.v static.cv\n    setstatic\nready:\n    exit.i\n"},
    };
    const assemblygame::Run run = Play(program);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"2", "3", "1", "5", "6", "7", "1", "unknown", "method", "6", "4", "9",
                                    "4", "1", "parent static", "child static", "end"});
}

// A constructor named by its script index is looked up as a global
// variable of its name: only where the global object has no such variable
// is a method made for it (and kept there). A variable that holds anything
// else, undefined too, is what is constructed, and what is no function is
// refused.
TEST_F(ScriptInternalsGame, AConstructorByIndexMakesItsMethodOnlyWhereNoVariableIsSet) {
    using namespace asmtext;
    const struct {
        const char* held; // the global's value before, or nullptr when unset
        std::vector<std::string> lines;
    } cases[] = {
        {nullptr, {"8", "method"}},
        {"undefined", {"caught Trying to construct something that isn't a function", "undefined"}},
        {"5", {"caught Trying to construct something that isn't a function", "number"}},
    };
    std::string main = ".locals 2\n";
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        if (cases[i].held)
            main += Discard(
                Call("variable_struct_set",
                     {Call("@@Global@@"), Text("scr_point"),
                      std::string(cases[i].held) == "undefined"
                          ? Call("variable_struct_get", {Call("@@Global@@"), Text("no_such_variable")})
                          : Real(cases[i].held)}));
        main += "    push.i.e -1\n    conv.i.v\n    push.i.e @catch" + n +
                "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" +
                Call("@@NewQVLObject@@", {"    push.i 100000\n    conv.i.v\n", Real("8")}) +
                "    pop.v.v local.p\n" + Internals_Show(Member("    push.v local.p\n", "x")) +
                "    call.i @@try_unhook@@ 0\n    popz.v\n    b next" + n + "\ncatch" + n +
                ":\n    pop.v.v local.e\n    call.i @@try_unhook@@ 0\n    popz.v\n"
                "    call.i @@finish_catch@@ 0\n    popz.v\n" +
                Internals_Show(Join(Text("caught "), Member("    push.v local.e\n", "message"))) + "next" +
                n + ":\n" + Internals_Show(Call("typeof", {Internals_Global("scr_point")}));
        expected.insert(expected.end(), cases[i].lines.begin(), cases[i].lines.end());
    }
    expected.push_back("end");
    assemblygame::Program program;
    program.main = main + Internals_Show(Text("end")) + "    exit.i\n";
    program.scripts = {{"qvl_Script_scr_point!",
                        ".arguments 1\n    push.v args.argument0\n    pop.v.v self.x\n    exit.i\n"}};
    const assemblygame::Run run = Play(program);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, expected);
}

// A number below the script base names a script by the code entry its code
// comes from, once past the built-in functions' numbers: a game of 4001
// code entries (more than there are built-ins) whose last is a script's.
// An entry that is no script's gives nothing.
TEST_F(ScriptInternalsGame, MethodsMadeFromACodeIndex) {
    using namespace asmtext;
    constexpr int kFar = 4000;
    const std::string self = "    push.i.e -1\n    conv.i.v\n";
    auto index = [](int i) { return "    push.i " + std::to_string(i) + "\n    conv.i.v\n"; };
    std::ofstream(dir.Path() / "main.asm")
        << Internals_Show(Call("typeof", {Call("method", {self, index(kFar - 1)})})) +
               Internals_Show(Call("typeof", {Call("method", {self, index(kFar)})})) +
               Discard(CallValue(self, Call("method", {self, index(kFar)}))) + Internals_Show(Text("end")) +
               "    exit.i\n";
    std::ofstream(dir.Path() / "far.asm") << Internals_Show(Text("far")) + "    exit.i\n";
    std::string entries = R"({"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"})";
    for (int i = 1; i < kFar; ++i)
        entries += R"(, {"name": "unused_)" + std::to_string(i) + R"(", "bytecode": []})";
    entries += R"(, {"name": "qvl_Script_scr_far", "assembly": "far.asm"})";
    assemblygame::Build(dir.Path(), assemblygame::ManifestHead(kInternalsObjects) +
                                        R"(  {"id": "SCPT", "scripts": [{"name": "scr_far", "code": )" +
                                        std::to_string(kFar) + R"(}]},
  {"id": "CODE", "layout": "new", "entries": [)" +
                                        entries +
                                        R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + assemblygame::OneRoomOfMain());
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=2"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"undefined", "method", "far", "end"});
}

} // namespace
