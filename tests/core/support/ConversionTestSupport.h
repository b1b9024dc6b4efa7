#pragma once
// Helpers of the conversion and argument-reader tests: values described in
// table rows, a fixture holding the objects the rows point at, and the
// capture of a report (its message, or the fallback under suppression).

#include "core/support/ObjectTestSupport.h"

#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <type_traits>

namespace convtest {

enum class Obj { None, Array, Struct, Method, Instance };

// One value of a table row.
struct V {
    RValueKind kind = RValueKind::Undefined;
    double real = 0;
    int64_t integer = 0;     // Int32, Int64, Pointer (the address)
    const char* text = "";   // String
    bool nullText = false;   // String whose record has a null text
    bool nullRecord = false; // String without a record
    Obj object = Obj::None;  // Array, Object

    friend std::ostream& operator<<(std::ostream& out, const V& v) {
        out << "kind " << static_cast<uint32_t>(v.kind);
        if (v.kind == RValueKind::String)
            return out << " \"" << (v.nullRecord || v.nullText ? "<null>" : v.text) << '"';
        if (v.kind == RValueKind::Real || v.kind == RValueKind::Bool) return out << ' ' << v.real;
        return out << ' ' << v.integer << " obj " << static_cast<int>(v.object);
    }
};

inline V Real(double x) {
    return {RValueKind::Real, x};
}
inline V Bool(double x) {
    return {RValueKind::Bool, x};
}
inline V I32(int32_t n) {
    return {RValueKind::Int32, 0, n};
}
inline V I64(int64_t n) {
    return {RValueKind::Int64, 0, n};
}
inline V Ptr(int64_t address) {
    return {RValueKind::Pointer, 0, address};
}
inline V Str(const char* text) {
    return {RValueKind::String, 0, 0, text};
}
inline V StrNullText() {
    V v{RValueKind::String};
    v.nullText = true;
    return v;
}
inline V StrNoRecord() {
    V v{RValueKind::String};
    v.nullRecord = true;
    return v;
}
inline V Of(RValueKind kind) {
    return {kind};
}
inline V Object(Obj object) {
    V v{RValueKind::Object};
    v.object = object;
    return v;
}
inline V ArrayValue() {
    V v{RValueKind::Array};
    v.object = Obj::Array;
    return v;
}

// One row: the value, the result, or the message it must report (the result
// is then the fallback, checked under suppression).
template <typename T> struct Case {
    const char* name;
    V value;
    T expected;
    const char* message = nullptr;
};

// Equality that also holds between two NaNs.
template <typename T> bool Same(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    }
    return a == b;
}

// The message of what body raised, "" when it raised nothing.
template <typename Body> std::string ReportOf(Body body) {
    try {
        body();
    } catch (const KXQVLException& e) {
        return e.Message();
    }
    return "";
}

// Holds one object of each sort the rows name; the instance has id 123456.
class ConversionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_suppressed = Error_Suppressed;
        m_pending = Error_Pending;
        Error_Suppressed = false;
        Error_Pending = false;
        m_array = RefArray_Create();
        m_struct = objtest::NewStruct();
        m_method = JS_NewBuiltinFunction(nullptr, 0, false);
        m_instance = new CInstance(40, 123456);
    }

    void TearDown() override {
        for (RValue& value : m_made) {
            if (value.Kind() == RValueKind::String) value.Free();
        }
        m_made.clear();
        objtest::DisposeNow(m_instance);
        objtest::DisposeNow(m_method);
        objtest::DisposeNow(m_struct);
        objtest::DisposeNow(m_array);
        Error_Suppressed = m_suppressed;
        Error_Pending = m_pending;
    }

    KXObjectBase* ObjectOf(Obj object) {
        switch (object) {
        case Obj::Array:
            return m_array;
        case Obj::Struct:
            return m_struct;
        case Obj::Method:
            return m_method;
        case Obj::Instance:
            return m_instance;
        default:
            return nullptr;
        }
    }

    // The value of a row; strings are released at tear-down.
    RValue* Make(const V& v) {
        RValue value;
        value.i64 = 0;
        value.flags = 0;
        value.kind = static_cast<uint32_t>(v.kind);
        switch (v.kind) {
        case RValueKind::Real:
        case RValueKind::Bool:
            value.real = v.real;
            break;
        case RValueKind::Int32:
            value.i32 = static_cast<int32_t>(v.integer);
            break;
        case RValueKind::Int64:
            value.i64 = v.integer;
            break;
        case RValueKind::Pointer:
            value.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(v.integer));
            break;
        case RValueKind::String:
            if (!v.nullRecord) RValue_MakeString(&value, v.nullText ? nullptr : v.text);
            break;
        case RValueKind::Array:
            value.array = static_cast<RefDynamicArrayOfRValue*>(ObjectOf(v.object));
            break;
        case RValueKind::Object:
            value.obj = ObjectOf(v.object);
            break;
        default:
            break;
        }
        m_made.push_back(value);
        return &m_made.back();
    }

    RefDynamicArrayOfRValue* m_array = nullptr;
    KXObjectBase* m_struct = nullptr;
    CScriptRef* m_method = nullptr;
    CInstance* m_instance = nullptr;

private:
    std::deque<RValue> m_made; // addresses stay put as rows are added
    bool m_suppressed = false;
    bool m_pending = false;
};

} // namespace convtest
