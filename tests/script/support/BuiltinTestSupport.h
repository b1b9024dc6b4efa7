#pragma once
// Calling script built-ins the way compiled code does: by name through the
// built-in table, with Builtin_Current naming the entry, into a fresh
// result. Argument values are made from short descriptions and released at
// tear-down; the error flags are saved and restored.

#include "core/code/BuiltinRegistry.h"
#include "core/code/CallScopes.h"
#include "core/error/RuntimeError.h"
#include "core/memory/TempString.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace bt {

// One argument: a real, a string (bytes as given) or another kind.
struct Arg {
    RValueKind kind;
    double real = 0;
    std::string text;
    int64_t integer = 0;
};
inline Arg R(double x) {
    return {RValueKind::Real, x, {}, 0};
}
inline Arg S(std::string text) {
    return {RValueKind::String, 0, std::move(text), 0};
}
inline Arg I64(int64_t n) {
    return {RValueKind::Int64, 0, {}, n};
}
inline Arg B(bool b) {
    return {RValueKind::Bool, b ? 1.0 : 0.0, {}, 0};
}
inline Arg Undef() {
    return {RValueKind::Undefined, 0, {}, 0};
}

// What a call gave: its result (released with the fixture) or the message
// it raised.
struct Outcome {
    RValue value;
    std::string error; // "" when nothing was raised

    bool IsReal() const { return error.empty() && value.Kind() == RValueKind::Real; }
    double Real() const { return value.real; }
    bool IsString() const { return error.empty() && value.Kind() == RValueKind::String && value.str; }
    std::string Text() const {
        return IsString() ? std::string(value.str->Text()) : std::string("<not a string>");
    }
};

class BuiltinFixture : public ::testing::Test {
protected:
    // Registers the routines under test once per process.
    virtual void RegisterOnce() = 0;

    void SetUp() override {
        m_suppressed = Error_Suppressed;
        m_pending = Error_Pending;
        Error_Suppressed = false;
        Error_Pending = false;
        RegisterOnce();
    }
    void TearDown() override {
        for (RValue& v : m_values)
            v.Free();
        m_values.clear();
        TempString_Reset();
        Error_Suppressed = m_suppressed;
        Error_Pending = m_pending;
    }

    RValue* Make(const Arg& a) {
        RValue v;
        v.i64 = 0;
        v.flags = 0;
        v.kind = static_cast<uint32_t>(a.kind);
        if (a.kind == RValueKind::Real || a.kind == RValueKind::Bool) v.real = a.real;
        if (a.kind == RValueKind::Int64) v.i64 = a.integer;
        if (a.kind == RValueKind::String) RValue_MakeString(&v, a.text.c_str());
        m_values.push_back(v);
        return &m_values.back();
    }

    // Calls the built-in registered under name with exactly these arguments
    // (a heap array of that size, so a read past them is caught).
    const Outcome& Call(const char* name, std::initializer_list<Arg> arguments) {
        int number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinFunction* entry = Builtin_Get(number);
        m_outcomes.emplace_back();
        Outcome& out = m_outcomes.back();
        RValue_MakeUndefined(&out.value);
        if (!entry) {
            out.error = "<no such built-in>";
            return out;
        }
        const int argc = static_cast<int>(arguments.size());
        RValue* args = new RValue[argc > 0 ? argc : 1];
        int i = 0;
        for (const Arg& a : arguments)
            args[i++] = *Make(a);
        try {
            CurrentBuiltinScope scope(entry);
            entry->function(&out.value, nullptr, nullptr, argc, argc > 0 ? args : nullptr);
        } catch (const KXQVLException& e) {
            out.error = e.Message();
        }
        delete[] args;
        m_results.push_back(&out.value);
        return out;
    }

    // The message name raises with these arguments ("" when none).
    std::string ErrorOf(const char* name, std::initializer_list<Arg> arguments) {
        return Call(name, arguments).error;
    }

    ~BuiltinFixture() override {
        for (RValue* r : m_results)
            r->Free();
    }

private:
    bool m_suppressed = false;
    bool m_pending = false;
    std::deque<RValue> m_values;
    std::deque<Outcome> m_outcomes;
    std::vector<RValue*> m_results;
};

// The names of the table entries from first, count of them.
inline std::vector<std::string> TableNames(int first, int count) {
    std::vector<std::string> names;
    for (int i = first; i < first + count; ++i) {
        const BuiltinFunction* e = Builtin_Get(i);
        names.push_back(e ? e->name : "<none>");
    }
    return names;
}

} // namespace bt
