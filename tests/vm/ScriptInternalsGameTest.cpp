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
    assemblygame::Run Play(const assemblygame::Program& program, uint32_t infoFlags,
                           const std::vector<std::string>& environment = {}) {
        assemblygame::RunOptions options;
        options.infoFlags = infoFlags;
        options.environment = environment;
        return assemblygame::BuildAndRun(dir.Path(), program, options);
    }

    assemblygame::GameDirectory dir{"script-internals"};
};

// A script's function object constructs a new struct: the script runs with
// it as self, the struct's prototype is the function's slot 0 (so it is an
// instance of the function), and what the script returns is dropped. An
// arguments object takes element writes: reversed in place by the Array
// method, and pushed onto past its end, which makes a new element and a
// new length. String methods called on a plain text convert it to text.
TEST_F(ScriptInternalsGame, FunctionObjectsArgumentsAndTextThisValues) {
    using namespace asmtext;
    assemblygame::Program program;
    const std::string ctor = Call("@@script_ref@@", {"    push.i 100000\n    conv.i.v\n"});
    program.main =
        // new over the script's function object
        ctor + "    pop.v.v self.f\n" +
        Call("@@new@@", {"    push.v self.f\n", Real("5")}) + "    pop.v.v self.o\n" +
        Internals_Show(Member("    push.v self.o\n", "v")) +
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
        {"scr_args", ".arguments 0x2002\n.locals 1\n" +
                         Discard(CallValue("    push.v slot.0\n", Internals_ArrayMethod("reverse"))) +
                         Internals_Show(Internals_ArgumentsAt(Real("0"))) +
                         Internals_Show(Internals_ArgumentsAt(Real("1"))) +
                         Internals_Show(CallValue("    push.v slot.0\n", Internals_ArrayMethod("push"),
                                                  {Real("9")})) +
                         Internals_Show(Internals_ArgumentsAt(Real("2"))) +
                         Internals_Show(Internals_ArgumentsAt(Text("length"))) + "    exit.i\n"},
    };
    const assemblygame::Run run = Play(program, kInternalsObjects);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"5", "1", "struct", "1", "8", "7", "3", "9", "3", "b", "ABC", "end"});
}

} // namespace
