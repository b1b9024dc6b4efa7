// The names of every registered built-in, as the running game's built-ins
// object lists them: the tables kept beside a test are checked against
// these, so that a new built-in must be classified.
#pragma once

#include "AsmText.h"
#include "support/AssemblyGame.h"

#include <filesystem>
#include <string>
#include <vector>

namespace registeredbuiltins {

// The header flag that builds the standard objects and the built-ins
// object "qv".
constexpr uint32_t kStandardObjects = 0x8000;

// Assembly printing "NAME <name>" for every function of "qv".
inline std::string ListingCode() {
    using asmtext::Call;
    using asmtext::CallValue;
    using asmtext::Discard;
    using asmtext::Join;
    using asmtext::Member;
    using asmtext::Text;
    const auto global = [](const std::string& name) { return "    push.v global." + name + "\n"; };
    const auto store = [](const std::string& name, const std::string& value) {
        return value + "    pop.v.v global." + name + "\n";
    };
    const std::string object = Member(Call("@@Global@@"), "Object");
    const std::string descriptor =
        CallValue(object, Member(object, "getOwnPropertyDescriptor"),
                  {global("qv"), Call("array_get", {global("names"), global("i")})});
    return store("qv", Member(Call("@@Global@@"), "qv")) +
           store("names", Call("variable_struct_get_names", {global("qv")})) +
           store("i", "    push.i 0\n    conv.i.v\n") + "registered_top:\n" + global("i") +
           Call("array_length", {global("names")}) + "    set.v.v lt\n    bf registered_end\n" +
           store("fn", Call("variable_struct_get", {descriptor, Text("value")})) +
           Call("is_method", {global("fn")}) + "    conv.v.b\n    bf registered_next\n" +
           Discard(Call("show_debug_message",
                        {Join(Text("NAME "), Call("array_get", {global("names"), global("i")}))})) +
           "registered_next:\n" + store("i", global("i") + "    push.i 1\n    conv.i.v\n    add.v.v\n") +
           "    b registered_top\nregistered_end:\n";
}

// Every registered built-in, listed by a game run by the shipped runner in
// dir (empty when the run failed: the caller's size check says so).
inline std::vector<std::string> Names(const std::filesystem::path& dir, std::string* output = nullptr) {
    assemblygame::Program program;
    program.main = ListingCode() + "    exit.i\n";
    assemblygame::RunOptions options;
    options.infoFlags = kStandardObjects;
    const assemblygame::Run run = assemblygame::BuildAndRun(dir, program, options);
    if (output) *output = run.output;
    std::vector<std::string> names;
    for (const std::string& line : run.lines)
        if (line.rfind("NAME ", 0) == 0) names.push_back(line.substr(5));
    return names;
}

} // namespace registeredbuiltins
