/*
 * Call looks a built-in up by name, points Builtin_Current at it, runs it with the given arguments
 * and keeps the result for release; Num and Raised are built on Call. Strings from S and results
 * from Call go into m_values, which TearDown frees after the containers. Console output goes
 * through one sink into the shared Capture, which SetUp empties. SetUp also saves the precision,
 * the current built-in and the error switch, and TearDown restores them, so a test may change
 * them.
 */
#pragma once
// Fixture of the container tests: the container built-ins registered once
// and called by name, values made for arguments, the debug and log consoles
// captured, and every container freed after each test.

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsSecureMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace dstest {

inline RValue R(double x) {
    RValue v;
    v.real = x;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Real);
    return v;
}
inline RValue I32(int32_t n) {
    RValue v;
    // Clears all eight bytes first, because i32 covers only four of them.
    v.i64 = 0;
    v.i32 = n;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Int32);
    return v;
}
inline RValue I64(int64_t n) {
    RValue v;
    v.i64 = n;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Int64);
    return v;
}
inline RValue Undef() {
    RValue v;
    RValue_MakeUndefined(&v);
    return v;
}
inline RValue OfKind(RValueKind kind) {
    RValue v;
    v.i64 = 0;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(kind);
    return v;
}

// A value that is no string gives a visible marker, so a failed comparison shows the reason, and a
// null text is not followed.
inline std::string Text(const RValue& v) {
    return v.Kind() == RValueKind::String && v.str ? v.str->Text() : "<not a string>";
}

struct Capture {
    std::string debug;
    std::string log;
};
inline Capture& Captured() {
    // A static inside an inline function is one object for the whole program, so the test sources
    // that include this header share the same texts.
    static Capture c;
    return c;
}
inline void CaptureConsole(const tagIConsole* console, const char* text, void*) {
    if (console == g_DebugConsole) Captured().debug += text;
    if (console == g_LogConsole) Captured().log += text;
}

class DsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            DS_InstallSecureMapBuiltins();
            InitDSFunctions();
            registered = true;
        }
        Captured() = Capture{};
        Console_SetSink(CaptureConsole, nullptr);
        m_precision = g_DsPrecision;
        g_DsPrecision = kDsPrecisionDefault;
        m_current = Builtin_Current;
        m_suppressed = Error_Suppressed;
        Error_Suppressed = false;
    }
    void TearDown() override {
        DS_FreeAll();
        for (RValue& v : m_values)
            v.Free();
        m_values.clear();
        Console_SetSink(nullptr, nullptr);
        g_DsPrecision = m_precision;
        Builtin_Current = m_current;
        Error_Suppressed = m_suppressed;
        DS_SelectGridAccessors(true);
    }

    // A string argument released after the test.
    RValue S(const char* text) {
        RValue v;
        RValue_MakeUndefined(&v);
        RValue_MakeString(&v, text);
        // Callers must not free the returned value: this entry is the one TearDown releases.
        m_values.push_back(v);
        return v;
    }

    // Calls the built-in registered under name; the result is released
    // after the test.
    RValue Call(const char* name, std::initializer_list<RValue> args) {
        int number = -1;
        if (!Code_Function_Find(name, &number)) {
            ADD_FAILURE() << name << " is not registered";
            return Undef();
        }
        BuiltinFunction* entry = Builtin_Get(number);
        // The elements of an initializer list are const, while the built-in takes a mutable array.
        std::vector<RValue> a(args);
        RValue result = Undef();
        BuiltinFunction* saved = Builtin_Current;
        Builtin_Current = entry;
        // Builtin_Current is put back on the error path too, since Raised catches the exception
        // and the test goes on to further calls.
        try {
            entry->function(&result, nullptr, nullptr, static_cast<int>(a.size()), a.data());
        } catch (...) {
            Builtin_Current = saved;
            throw;
        }
        Builtin_Current = saved;
        m_values.push_back(result);
        return result;
    }
    double Num(const char* name, std::initializer_list<RValue> args) {
        RValue r = Call(name, args);
        // A wrong kind is recorded as a failure but does not stop the test; the number returned is
        // then meaningless.
        EXPECT_TRUE(r.Kind() == RValueKind::Real || r.Kind() == RValueKind::Bool) << name;
        return r.real;
    }
    // The message of what the call raised, "" when nothing.
    std::string Raised(const char* name, std::initializer_list<RValue> args) {
        try {
            Call(name, args);
        } catch (const KXQVLException& e) {
            return e.Message();
        }
        return "";
    }

    std::vector<RValue> m_values;

private:
    double m_precision = 0;
    BuiltinFunction* m_current = nullptr;
    bool m_suppressed = false;
};

} // namespace dstest
