#pragma once
// Statements of assembly text for the hunt's games, built on the pieces of
// vm/support/AsmText.h: each expression pushes one value, each statement
// leaves the stack as it found it. Labels are numbered across the whole
// program, so pieces may be pasted into any code entry.

#include "vm/support/AsmText.h"

#include <string>
#include <vector>

namespace hunt {

using asmtext::Call;
using asmtext::Discard;
using asmtext::Join;
using asmtext::Real;
using asmtext::Text;

inline std::string NewLabel(const char* what) {
    static int next = 0;
    return std::string("h") + what + std::to_string(next++);
}

inline std::string Int(long value) {
    return "    push.i " + std::to_string(value) + "\n    conv.i.v\n";
}
inline std::string Global(const std::string& name) {
    return "    push.v global." + name + "\n";
}
inline std::string SetGlobal(const std::string& name, const std::string& value) {
    return value + "    pop.v.v global." + name + "\n";
}
inline std::string Self(const std::string& name) {
    return "    push.v self." + name + "\n";
}
inline std::string SetSelf(const std::string& name, const std::string& value) {
    return value + "    pop.v.v self." + name + "\n";
}
// A built-in variable of the running instance.
inline std::string Builtin(const std::string& name) {
    return "    push.v builtin." + name + "\n";
}
inline std::string SetBuiltin(const std::string& name, const std::string& value) {
    return value + "    pop.v.v builtin." + name + "\n";
}
// An argument of the running script.
inline std::string Argument(int n) {
    return "    push.v args.argument" + std::to_string(n) + "\n";
}
// A member of an instance or struct value.
inline std::string MemberOf(const std::string& holder, const std::string& name) {
    return holder + "    push.i.e -9\n    push.v stack." + name + "\n";
}
inline std::string SetMemberOf(const std::string& holder, const std::string& name, const std::string& value) {
    return value + holder + "    push.i.e -9\n    pop.v.v stack." + name + "\n";
}
inline std::string Compare(const std::string& a, const char* how, const std::string& b) {
    return a + b + "    set.v.v " + how + "\n    conv.b.v\n";
}
inline std::string Add(const std::string& a, const std::string& b) {
    return a + b + "    add.v.v\n";
}
inline std::string If(const std::string& condition, const std::string& then,
                      const std::string& otherwise = "") {
    const std::string no = NewLabel("else"), end = NewLabel("fi");
    return condition + "    conv.v.b\n    bf " + no + "\n" + then + "    b " + end + "\n" + no + ":\n" +
           otherwise + end + ":\n";
}
inline std::string While(const std::string& condition, const std::string& body) {
    const std::string top = NewLabel("loop"), end = NewLabel("pool");
    return top + ":\n" + condition + "    conv.v.b\n    bf " + end + "\n" + body + "    b " + top + "\n" +
           end + ":\n";
}
// The body for each instance or struct the value names, as a with-block.
inline std::string With(const std::string& target, const std::string& body) {
    const std::string top = NewLabel("with"), end = NewLabel("htiw");
    return target + "    push.i.e -9\n    pushenv " + end + "\n" + top + ":\n" + body + "    popenv " + top +
           "\n" + end + ":\n";
}
// The body in a try block; an error it throws is stored in global.caught
// and the handler runs instead of the rest of the body.
inline std::string Try(const std::string& body, const std::string& handler) {
    const std::string caught = NewLabel("catch"), end = NewLabel("yrt");
    return "    push.i.e -1\n    conv.i.v\n    push.i.e @" + caught +
           "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" + body +
           "    call.i @@try_unhook@@ 0\n    popz.v\n    b " + end + "\n" + caught + ":\n" +
           "    pop.v.v global.caught\n    call.i @@try_unhook@@ 0\n    popz.v\n" +
           "    call.i @@finish_catch@@ 0\n    popz.v\n" + handler + end + ":\n";
}
inline std::string Print(const std::string& value) {
    return Discard(Call("show_debug_message", {value}));
}
inline std::string Str(const std::string& value) {
    return Call("string", {value});
}
} // namespace hunt
