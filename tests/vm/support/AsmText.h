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

} // namespace asmtext
