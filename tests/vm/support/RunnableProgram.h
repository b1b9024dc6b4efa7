#pragma once
// Assembled programs linked for running without a data file: scripts by
// their place in a list (ids from 100000), other functions by their
// built-in index, locals by slot, "argumentN" by N, other variables from
// 100000 in order of first use, and strings into one list that push.s
// reads through the string source. Entries are the code entries a reader
// hands to code objects (in their order).

#include "Assembler.h"

#include "vm/VMCode.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/services/VMServices.h"
#include "core/value/ValueConversion.h"
#include "script/object/Exceptions.h"

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace runprog {

inline std::vector<std::string>& Strings() {
    static std::vector<std::string> strings;
    return strings;
}

inline const VMStringSource& StringSource() {
    static const VMStringSource source{
        [] { return uint32_t(Strings().size()); },
        [](uint32_t i) { return i < Strings().size() ? Strings()[i].c_str() : nullptr; }};
    return source;
}

inline std::vector<uint8_t> Link(vmasm::Assembled& a, const std::vector<std::string>& scripts) {
    std::vector<uint32_t>& w = a.words;
    for (const vmasm::FunctionRef& f : a.functions) {
        int id = -1;
        for (size_t i = 0; i < scripts.size(); ++i)
            if (scripts[i] == f.name) id = 100000 + int(i);
        if (id < 0 && !Code_Function_Find(f.name.c_str(), &id)) throw std::runtime_error("no function " + f.name);
        w[f.offset / 4 + 1] = uint32_t(id);
    }
    std::map<std::string, uint32_t> locals, others;
    for (const vmasm::VariableRef& v : a.variables) {
        uint32_t id;
        if (v.name.rfind("argument", 0) == 0)
            id = uint32_t(std::stoi(v.name.substr(8)));
        else if (v.scope == -7)
            id = locals.count(v.name) ? locals[v.name] : (locals[v.name] = uint32_t(locals.size()));
        else
            id = 100000 + (others.count(v.name) ? others[v.name] : (others[v.name] = uint32_t(others.size())));
        w[v.offset / 4 + 1] = (w[v.offset / 4 + 1] & 0xF8000000u) | id;
    }
    std::vector<std::string>& strings = Strings();
    for (const auto& [at, text] : a.strings) {
        auto found = std::find(strings.begin(), strings.end(), text);
        if (found == strings.end()) found = strings.insert(strings.end(), text);
        w[at / 4] = uint32_t(found - strings.begin());
    }
    std::vector<uint8_t> bytes(w.size() * 4);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

struct Entry {
    vmasm::Assembled assembled;
    std::vector<uint8_t> bytes;
    std::string name;
};

inline std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

// Assembles and links the entries, in order, for the reader.
inline void SetEntries(const std::vector<std::pair<std::string, std::string>>& named,
                       const std::vector<std::string>& scripts) {
    Entries().clear();
    for (const auto& [name, text] : named) {
        Entries().push_back({vmasm::Assemble(text, name), {}, name});
        Entries().back().bytes = Link(Entries().back().assembled, scripts);
    }
}

// The code-entry reader over Entries(); every entry gets at least 8 locals.
inline bool Reader(int index, CodeEntryBytes* out) {
    if (index < 0 || size_t(index) >= Entries().size()) return false;
    const Entry& e = Entries()[size_t(index)];
    out->bytes = e.bytes.data();
    out->size = uint32_t(e.bytes.size());
    out->localsWord = std::max<uint16_t>(e.assembled.locals, 8);
    out->argumentWord = e.assembled.arguments;
    out->entryOffset = e.assembled.entryOffset;
    out->name = e.name.c_str();
    return true;
}

// A value as the tests compare it: reals with 17 digits, strings quoted,
// int32 and int64 marked "i" and "l".
inline std::string ValueText(const RValue* v) {
    char text[64];
    switch (v->Kind()) {
    case RValueKind::String: return std::string("\"") + RValue_GetCString(v) + "\"";
    case RValueKind::Undefined: return "undefined";
    case RValueKind::Unset: return "unset";
    case RValueKind::Int32: return "i" + std::to_string(v->i32);
    case RValueKind::Int64: return "l" + std::to_string(v->i64);
    case RValueKind::Bool: return v->real != 0 ? "true" : "false";
    case RValueKind::Real: std::snprintf(text, sizeof text, "%.17g", v->real); return text;
    default: return "<kind " + std::to_string(int(v->Kind())) + ">";
    }
}

// The lines the test built-in print wrote: its arguments' texts.
inline std::vector<std::string>& Printed() {
    static std::vector<std::string> lines;
    return lines;
}
inline void F_Print(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i ? " " : "") + ValueText(&args[i]);
    Printed().push_back(line);
}
// The test built-in that throws its argument as a script exception.
inline void F_Raise(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    RValue undefined;
    RValue_MakeUndefined(&undefined);
    JS_ThrowValue(argc > 0 ? &args[0] : &undefined);
}

// Assembles text into a code object (8 local slots, the arguments it
// declares) and runs it on self with the given locals and arguments; what
// it returns goes into result.
inline void RunAssembly(const std::string& text, KXObjectBase* self, KXObjectBase* locals,
                        std::vector<RValue>* arguments, RValue* result) {
    vmasm::Assembled a = vmasm::Assemble(text, "program");
    const std::vector<uint8_t> bytes = Link(a, {});
    CCode code(-1, false);
    code.SetBytecode(bytes.data(), int(bytes.size()));
    code.name = "program";
    code.localsCount = 8;
    code.argumentCount = a.arguments;
    code.entryOffset = int(a.entryOffset);
    const bool none = !arguments || arguments->empty();
    VM_ExecuteCode(&code, self, self, result, locals, none ? 0 : int(arguments->size()),
                   none ? nullptr : arguments->data(), 0, nullptr);
}

} // namespace runprog
