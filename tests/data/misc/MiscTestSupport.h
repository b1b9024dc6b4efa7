#pragma once
// Calls of the miscellaneous built-ins straight through their routines, with
// the routine named as the running built-in, and values for arguments.

#include "core/code/BuiltinFunction.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace misctest {

inline RValue R(double x) {
    RValue v;
    v.real = x;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Real);
    return v;
}

inline std::string Text(const RValue& v) {
    return v.Kind() == RValueKind::String && v.str && v.str->Text() ? v.str->Text() : "<not a string>";
}

// Runs routine under the given name; the caller releases the result.
inline RValue Invoke(BuiltinRoutine routine, const char* name, std::vector<RValue> args,
                     CInstance* self = nullptr) {
    static BuiltinFunction entry;
    std::strncpy(entry.name, name, sizeof entry.name - 1);
    entry.function = routine;
    BuiltinFunction* saved = Builtin_Current;
    Builtin_Current = &entry;
    RValue result;
    RValue_MakeUndefined(&result);
    try {
        routine(&result, self, nullptr, static_cast<int>(args.size()), args.data());
    } catch (...) {
        Builtin_Current = saved;
        throw;
    }
    Builtin_Current = saved;
    return result;
}

inline double Num(BuiltinRoutine routine, std::vector<RValue> args) {
    RValue r = Invoke(routine, "test", std::move(args));
    double x = r.real;
    r.Free();
    return x;
}

// The message raised, "" when the call raised nothing.
inline std::string Raised(BuiltinRoutine routine, const char* name, std::vector<RValue> args) {
    try {
        RValue r = Invoke(routine, name, std::move(args));
        r.Free();
    } catch (const KXQVLException& e) {
        return e.Message();
    }
    return "";
}

// Pins an environment variable for the scope and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv(name, value, 1);
        tzset();
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
        tzset();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

} // namespace misctest
