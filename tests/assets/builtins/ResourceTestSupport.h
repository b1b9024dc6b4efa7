#pragma once
// Calls of resource built-ins straight through their routines, values for
// arguments, and readers of array results.

#include "core/base/Console.h"
#include "core/object/Array.h"
#include "data/misc/MiscTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace restest {

using misctest::Invoke;
using misctest::R;
using misctest::Raised;
using misctest::Text;

// Strings made for arguments live until the test program ends: calls copy
// argument values bit for bit, so no single call may release them.
class StringPool : public ::testing::Environment {
public:
    static std::vector<RValue>& Values() {
        static std::vector<RValue> values;
        return values;
    }
    void TearDown() override {
        for (RValue& v : Values())
            v.Free();
        Values().clear();
    }
};
inline ::testing::Environment* const g_stringPool = ::testing::AddGlobalTestEnvironment(new StringPool);

inline RValue S(const char* text) {
    RValue v;
    RValue_MakeUndefined(&v);
    RValue_SetString(&v, text);
    StringPool::Values().push_back(v);
    return v;
}

// The result's number, released.
inline double Num(BuiltinRoutine routine, std::vector<RValue> args) {
    RValue r = Invoke(routine, "test", std::move(args));
    const double x = r.Kind() == RValueKind::Real ? r.real : -12345.0;
    r.Free();
    return x;
}

inline std::string Str(BuiltinRoutine routine, std::vector<RValue> args) {
    RValue r = Invoke(routine, "test", std::move(args));
    std::string text = Text(r);
    r.Free();
    return text;
}

// The elements of an array result as reals ("not an array": empty and
// *isArray false).
inline std::vector<double> Reals(const RValue& v, bool* isArray = nullptr) {
    std::vector<double> out;
    if (isArray) *isArray = v.Kind() == RValueKind::Array && v.array;
    if (v.Kind() != RValueKind::Array || !v.array) return out;
    for (int i = 0; i < v.array->length; ++i)
        out.push_back(v.array->items[i].real);
    return out;
}

inline std::vector<std::string> Strings(const RValue& v) {
    std::vector<std::string> out;
    if (v.Kind() != RValueKind::Array || !v.array) return out;
    for (int i = 0; i < v.array->length; ++i)
        out.push_back(Text(v.array->items[i]));
    return out;
}

// Console text of the log console while the capture lives.
class LogCapture {
public:
    LogCapture() {
        Text().clear();
        Console_SetSink(Sink, nullptr);
    }
    ~LogCapture() { Console_SetSink(nullptr, nullptr); }
    static std::string& Text() {
        static std::string text;
        return text;
    }

private:
    static void Sink(const tagIConsole* console, const char* text, void*) {
        if (console == g_LogConsole) Text() += text;
    }
};

} // namespace restest
