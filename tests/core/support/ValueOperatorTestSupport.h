#pragma once
// Helpers of the operator and comparison tests: values described in a table
// row, an outcome that is either a value or the reported message, and the
// objects the rows point at.

#include "core/support/ObjectTestSupport.h"

#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace optest {

// Row-level description of a value. Array and Object rows name one of the
// fixture's objects (or none for a null pointer).
struct V {
    RValueKind kind = RValueKind::Undefined;
    double real = 0;
    int64_t integer = 0;
    const char* text = nullptr; // String: null means a record with a null text
    bool nullRecord = false;    // String without a record
    int object = 0;             // Array / Object: 0 null, 1 first, 2 second

    friend std::ostream& operator<<(std::ostream& out, const V& v) {
        out << "kind " << static_cast<uint32_t>(v.kind);
        switch (v.kind) {
        case RValueKind::Real:
        case RValueKind::Bool:
            return out << " " << v.real;
        case RValueKind::Int32:
        case RValueKind::Int64:
        case RValueKind::Pointer:
            return out << " " << v.integer;
        case RValueKind::String:
            return out << " \"" << (v.nullRecord ? "<no record>" : v.text ? v.text : "<null text>") << "\"";
        default:
            return out << " #" << v.object;
        }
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
inline V Str(const char* text) {
    return {RValueKind::String, 0, 0, text};
}
inline V StrNoRecord() {
    V v{RValueKind::String};
    v.nullRecord = true;
    return v;
}
inline V Ptr(int64_t address) {
    return {RValueKind::Pointer, 0, address};
}
inline V Undef() {
    return {RValueKind::Undefined};
}
inline V Unset() {
    return {RValueKind::Unset};
}
inline V Of(RValueKind kind) {
    return {kind};
}
inline V Arr(int which) {
    V v{RValueKind::Array};
    v.object = which;
    return v;
}
inline V Obj(int which) {
    V v{RValueKind::Object};
    v.object = which;
    return v;
}

// Two arrays and two structs the rows can point at; released at the end.
class Objects {
public:
    Objects() {
        for (auto& a : m_arrays)
            a = RefArray_Create();
        for (auto& s : m_structs)
            s = objtest::NewStruct();
    }
    ~Objects() {
        for (auto* a : m_arrays)
            objtest::DisposeNow(a);
        for (auto* s : m_structs)
            objtest::DisposeNow(s);
    }
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;
    RefDynamicArrayOfRValue* Array(int which) const { return which ? m_arrays[which - 1] : nullptr; }
    KXObjectBase* Struct(int which) const { return which ? m_structs[which - 1] : nullptr; }

private:
    RefDynamicArrayOfRValue* m_arrays[2];
    KXObjectBase* m_structs[2];
};

// A live value made from a row; released when it goes out of scope.
class Value {
public:
    Value(const V& v, const Objects& objects) {
        RValue_InitUnset(&m_value);
        m_value.kind = static_cast<uint32_t>(v.kind);
        switch (v.kind) {
        case RValueKind::Real:
        case RValueKind::Bool:
            m_value.real = v.real;
            break;
        case RValueKind::Int32:
            m_value.i32 = static_cast<int32_t>(v.integer);
            break;
        case RValueKind::Int64:
            m_value.i64 = v.integer;
            break;
        case RValueKind::Pointer:
            m_value.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(v.integer));
            break;
        case RValueKind::String:
            if (v.nullRecord) {
                m_value.str = nullptr;
            } else {
                RValue_MakeString(&m_value, v.text);
            }
            break;
        case RValueKind::Array:
            m_value.array = objects.Array(v.object);
            if (m_value.array) m_value.array->IncRef();
            break;
        case RValueKind::Object:
            m_value.obj = objects.Struct(v.object);
            break;
        default:
            break;
        }
    }
    ~Value() { m_value.Free(); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    RValue* operator->() { return &m_value; }
    RValue* get() { return &m_value; }

private:
    RValue m_value;
};

// What an operation gave: its message when it reported, else the value.
struct Outcome {
    bool reported = false;
    std::string message;
};

template <class Operation> Outcome Capture(Operation operation) {
    Outcome outcome;
    try {
        operation();
    } catch (const KXQVLException& e) {
        outcome.reported = true;
        outcome.message = e.Message();
    }
    return outcome;
}

// Checks a value against its row: kind, then payload by kind (NaN matches NaN).
inline void ExpectValue(const RValue* actual, const V& expected) {
    ASSERT_EQ(static_cast<uint32_t>(actual->Kind()), static_cast<uint32_t>(expected.kind));
    switch (expected.kind) {
    case RValueKind::Real:
    case RValueKind::Bool:
        if (std::isnan(expected.real)) {
            EXPECT_TRUE(std::isnan(actual->real)) << actual->real;
        } else {
            EXPECT_EQ(actual->real, expected.real);
        }
        break;
    case RValueKind::Int32:
        EXPECT_EQ(actual->i32, static_cast<int32_t>(expected.integer));
        break;
    case RValueKind::Int64:
        EXPECT_EQ(actual->i64, expected.integer);
        break;
    case RValueKind::String:
        ASSERT_NE(actual->str, nullptr);
        if (expected.text) {
            ASSERT_NE(actual->str->RawText(), nullptr);
            EXPECT_STREQ(actual->str->RawText(), expected.text);
            EXPECT_EQ(actual->str->Length(), static_cast<int32_t>(std::string(expected.text).size()));
        } else {
            EXPECT_EQ(actual->str->RawText(), nullptr);
        }
        break;
    default:
        break;
    }
}

// Saves and restores the error-suppression flags around a test.
class SuppressionScope {
public:
    explicit SuppressionScope(bool on) : m_suppressed(Error_Suppressed), m_pending(Error_Pending) {
        Error_Suppressed = on;
        Error_Pending = false;
    }
    ~SuppressionScope() {
        Error_Suppressed = m_suppressed;
        Error_Pending = m_pending;
    }
    SuppressionScope(const SuppressionScope&) = delete;
    SuppressionScope& operator=(const SuppressionScope&) = delete;

private:
    bool m_suppressed;
    bool m_pending;
};

} // namespace optest
