#pragma once
// Pieces of assembly text for games written by the tests: each pushes its
// value and leaves it on the stack.

#include <string>
#include <vector>

namespace asmtext {

inline std::string Real(const std::string& value) {
    return "    push.d " + value + "\n    conv.d.v\n";
}
inline std::string Text(const std::string& text) {
    return "    push.s \"" + text + "\"\n    conv.s.v\n";
}
// A call whose result stays on the stack; arguments go on last first.
inline std::string Call(const std::string& name, const std::vector<std::string>& args = {}) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        code += *it;
    return code + "    call.i " + name + " " + std::to_string(args.size()) + "\n";
}
inline std::string Discard(const std::string& value) {
    return value + "    popz.v\n";
}
// The two texts joined.
inline std::string Join(const std::string& first, const std::string& second) {
    return first + second + "    add.v.v\n";
}
// A member of a value.
inline std::string Member(const std::string& value, const std::string& name) {
    return Call("variable_struct_get", {value, Text(name)});
}
// Calls the function value with self and the arguments.
inline std::string CallValue(const std::string& self, const std::string& function,
                             const std::vector<std::string>& args = {}) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        code += *it;
    return code + self + function + "    call.v " + std::to_string(args.size()) + "\n";
}

// Values and variables of the game-wide object, each left on the stack.
inline std::string Int32(const std::string& value) {
    return "    push.i " + value + "\n    conv.i.v\n";
}
inline std::string Global(const std::string& name) {
    return "    push.v global." + name + "\n";
}
// global.name = value
inline std::string Store(const std::string& name, const std::string& value) {
    return value + "    pop.v.v global." + name + "\n";
}
// A member of the game-wide object (the standard objects' constructors, "qv").
inline std::string GlobalObject(const std::string& name) {
    return Member(Call("@@Global@@"), name);
}
// The value's text printed.
inline std::string Show(const std::string& value) {
    return Discard(Call("show_debug_message", {Call("string", {value})}));
}
// global.name += 1
inline std::string Count(const std::string& name) {
    return Store(name, Global(name) + Int32("1") + "    add.v.v\n");
}
// undefined, as a missing member reads.
inline std::string Undefined() {
    return Member(Call("@@NewObject@@"), "missing");
}

// while (global.counter < array_length(global.list)) { global.at = counter++; body }: the body
// reads list[at] itself, as an unset element cannot be stored in a variable.
inline std::string ForEach(const std::string& list, const std::string& counter, const std::string& at,
                           const std::string& label, const std::string& body) {
    return Store(counter, Int32("0")) + label + ":\n" + Global(counter) + Call("array_length", {Global(list)}) +
           "    set.v.v lt\n    bf " + label + "_end\n" + Store(at, Global(counter)) + Count(counter) + body +
           "    b " + label + "\n" + label + "_end:\n";
}
inline std::string Element(const std::string& list, const std::string& at) {
    return Call("array_get", {Global(list), Global(at)});
}

} // namespace asmtext
