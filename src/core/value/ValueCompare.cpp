// The three-way comparison every relational and equality operator is built
// on, and the forms compiled code calls with the current math epsilon. The
// pair rules are tried in a fixed order; a rule that holds for either order
// still answers with the sign of left against right.
#include "core/error/RuntimeError.h"
#include "core/value/MathEpsilon.h"
#include "core/value/NumberConversion.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueOperators.h"

#include <cmath>
#include <cstring>

namespace {

inline bool IsRealOrBool(RValueKind kind) {
    return kind == RValueKind::Real || kind == RValueKind::Bool;
}

inline bool IsInteger(RValueKind kind) {
    return kind == RValueKind::Int32 || kind == RValueKind::Int64;
}

// Kinds against which an Unset operand is an error rather than an ordering.
inline bool UnsetIsError(RValueKind kind) {
    return RValueKind_IsNumber(kind) || kind == RValueKind::Array || kind == RValueKind::Object ||
           kind == RValueKind::Unset;
}

// Kinds against which an Array or Undefined operand is compared by rules of
// their own.
inline bool IsNumberOrObject(RValueKind kind) {
    return RValueKind_IsNumber(kind) || kind == RValueKind::Object;
}

inline int SignWithin(double d, double epsilon) {
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1; // a NaN difference answers 1
}

// l - r, where two infinities of the same sign count as equal.
inline double Difference(double l, double r) {
    double d = l - r;
    if (std::isnan(d) && std::isinf(l) && std::isinf(r)) d = 0;
    return d;
}

inline int CompareIntegers(int64_t l, int64_t r) {
    return l < r ? -1 : (l > r ? 1 : 0);
}

// The integer of a value that rule 5 compares: Int32 widened, Int64 as it is,
// a Bool's double truncated toward zero.
inline int64_t IntegerOf(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Int32:
        return value->i32;
    case RValueKind::Int64:
        return value->i64;
    default:
        return Double_ToInt64Truncated(value->real);
    }
}

inline int CompareSingle(double l, double r, double epsilon) {
    float d = Double_ToFloatRounded(l) - Double_ToFloatRounded(r);
    return SignWithin(static_cast<double>(d), epsilon);
}

// Unsigned byte order up to the first difference or terminator; a null text
// equals a null or empty one and is above any other, on either side.
int CompareStrings(const RValue* l, const RValue* r) {
    const char* a = l->str ? l->str->RawText() : nullptr;
    const char* b = r->str ? r->str->RawText() : nullptr;
    if (!a) return (!b || !*b) ? 0 : 1;
    if (!b) return *a ? -1 : 0;
    int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A number against the text of a String, parsed by the number's kind; a text
// that does not parse answers 1 (reported only for an ordered comparison).
int CompareNumberWithString(const RValue* number, const RValue* string, bool numberIsLeft, bool ordered) {
    const char* text = string->str ? string->str->Text() : "";
    bool failed = false;
    switch (number->Kind()) {
    case RValueKind::Real: {
        double parsed = VM_StringToReal(text, ordered, &failed);
        if (failed) return 1;
        double d = numberIsLeft ? Difference(number->real, parsed) : Difference(parsed, number->real);
        if (d == 0) return 0;
        return d < 0 ? -1 : 1;
    }
    case RValueKind::Int32: {
        int64_t parsed = VM_StringToInt64(text, ordered, &failed);
        if (failed) return 1;
        int64_t low = static_cast<int32_t>(static_cast<uint32_t>(parsed));
        return numberIsLeft ? CompareIntegers(number->i32, low) : CompareIntegers(low, number->i32);
    }
    case RValueKind::Int64: {
        int64_t parsed = VM_StringToInt64(text, ordered, &failed);
        if (failed) return 1;
        return numberIsLeft ? CompareIntegers(number->i64, parsed) : CompareIntegers(parsed, number->i64);
    }
    default: { // Bool
        bool parsed = VM_StringToBool(text, ordered, &failed);
        if (failed) return 1;
        int64_t truth = parsed ? 1 : 0;
        int64_t own = Double_ToInt64Truncated(number->real);
        return numberIsLeft ? CompareIntegers(own, truth) : CompareIntegers(truth, own);
    }
    }
}

int CompareArrays(const RValue* l, const RValue* r, bool ordered) {
    RValueKind lk = l->Kind();
    RValueKind rk = r->Kind();
    if (lk == RValueKind::Array && rk == RValueKind::Array) return (l->array && l->array == r->array) ? 0 : 1;
    const RValue* array = lk == RValueKind::Array ? l : r;
    RValueKind other = lk == RValueKind::Array ? rk : lk;
    if (other == RValueKind::Undefined) return array->array ? 1 : 0;
    if (IsNumberOrObject(other) && ordered) Error_ReportText("Illegal array use");
    return 1;
}

// Identity order of two pointers: the lower address answers 1.
inline int CompareAddresses(const void* l, const void* r) {
    auto a = reinterpret_cast<uintptr_t>(l);
    auto b = reinterpret_cast<uintptr_t>(r);
    if (a == b) return 0;
    return a < b ? 1 : -1;
}

} // namespace

int RValue_Compare(const RValue* left, const RValue* right, double epsilon, bool ordered) {
    RValueKind lk = left->Kind();
    RValueKind rk = right->Kind();

    if (lk == RValueKind::Unset || rk == RValueKind::Unset) {
        RValueKind other = lk == RValueKind::Unset ? rk : lk;
        if (UnsetIsError(other)) {
            Error_ReportText("Cannot compare unset variables");
            return 0;
        }
        return lk == RValueKind::Real ? -1 : 1;
    }

    if (IsRealOrBool(lk) && IsRealOrBool(rk)) return SignWithin(Difference(left->real, right->real), epsilon);

    if (lk == RValueKind::Int32 && rk == RValueKind::Real)
        return CompareSingle(left->i32, right->real, epsilon);
    if (lk == RValueKind::Real && rk == RValueKind::Int32)
        return CompareSingle(left->real, right->i32, epsilon);

    if (lk == RValueKind::Int64 && rk == RValueKind::Real)
        return SignWithin(static_cast<double>(left->i64) - right->real, epsilon);
    if (lk == RValueKind::Real && rk == RValueKind::Int64)
        return SignWithin(left->real - static_cast<double>(right->i64), epsilon);

    if ((IsInteger(lk) && IsInteger(rk)) || (lk == RValueKind::Bool && IsInteger(rk)) ||
        (IsInteger(lk) && rk == RValueKind::Bool))
        return CompareIntegers(IntegerOf(left), IntegerOf(right));

    if (lk == RValueKind::String && rk == RValueKind::String) return CompareStrings(left, right);
    if (RValueKind_IsNumber(lk) && rk == RValueKind::String)
        return CompareNumberWithString(left, right, true, ordered);
    if (lk == RValueKind::String && RValueKind_IsNumber(rk))
        return CompareNumberWithString(right, left, false, ordered);

    if (lk == RValueKind::Array || rk == RValueKind::Array) return CompareArrays(left, right, ordered);

    if (lk == RValueKind::Undefined && rk == RValueKind::Undefined) return 0;
    if ((lk == RValueKind::Undefined && IsNumberOrObject(rk)) ||
        (IsNumberOrObject(lk) && rk == RValueKind::Undefined))
        return kCompareUnordered;

    if ((lk == RValueKind::Pointer && rk == RValueKind::Pointer) ||
        (lk == RValueKind::Object && rk == RValueKind::Object))
        return CompareAddresses(left->ptr, right->ptr);

    return lk == RValueKind::Real ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Compiled-code forms

namespace {

inline int CompareWithReal(const RValue* left, int32_t right, bool ordered) {
    RValue r;
    r.real = right;
    r.flags = 0;
    r.kind = static_cast<uint32_t>(RValueKind::Real);
    return RValue_Compare(left, &r, g_MathEpsilon, ordered);
}

} // namespace

bool RValue_EqualsInt(const RValue* left, int32_t right) {
    return CompareWithReal(left, right, false) == 0;
}

bool RValue_LessThanInt(const RValue* left, int32_t right) {
    int c = CompareWithReal(left, right, true);
    return c < 0 && c != kCompareUnordered;
}

bool RValue_GreaterThanInt(const RValue* left, int32_t right) {
    return CompareWithReal(left, right, true) == 1;
}
