// Compound operators, their two-operand forms, string repeat and the invalid
// operand report. Each operator dispatches once on the left kind; the right
// side goes through the value conversions, with the common numeric kinds read
// inline so that numbers never leave this file.
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/NumberConversion.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueOperators.h"
#include "core/value/ValueText.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

// Shared by the three add forms, so a String left side meeting a number reports the same text
// whichever entry point was used.
constexpr const char* kAddNumberToString = "unable to add a number to string";

// The right side as a double: the value itself for Real and Bool, else the
// value conversion (whose failures report).
inline double RightReal(const RValue* right) {
    switch (right->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        return right->real;
    case RValueKind::Int32:
        return right->i32;
    case RValueKind::Int64:
        // Whole numbers beyond 2^53 round here: 9007199254740993 reads as 9007199254740992.
        return static_cast<double>(right->i64);
    default:
        return RValue_ToReal(right);
    }
}

// The right side as an int32. Reals are cut toward zero (-2.9 gives -2), and NaN or a value out of
// range gives the int32 minimum.
inline int32_t RightInt32(const RValue* right) {
    switch (right->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        return Double_ToInt32Truncated(right->real);
    case RValueKind::Int32:
        return right->i32;
    case RValueKind::Int64:
        // Keeps the low 32 bits, so 4294967297 reads as 1; going through uint32_t makes the cut
        // explicit.
        return static_cast<int32_t>(static_cast<uint32_t>(right->i64));
    default:
        return RValue_ToInt32(right);
    }
}

// The right side as an int64, cut like RightInt32 but with the int64 minimum for NaN and values
// that do not fit. An Int32 is sign-extended.
inline int64_t RightInt64(const RValue* right) {
    switch (right->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        return Double_ToInt64Truncated(right->real);
    case RValueKind::Int32:
        return right->i32;
    case RValueKind::Int64:
        return right->i64;
    default:
        return RValue_ToInt64(right);
    }
}

// Two's complement wrapping through the unsigned types.
inline int32_t Add32(int32_t a, int32_t b) {
    // Signed overflow would be undefined behaviour; unsigned addition wraps, so 2147483647 + 1
    // gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b) {
    // The low 32 bits of the product remain: 65536 * 65536 gives 0.
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int64_t Add64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t Sub64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t Mul64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// A changed kind drops the containers' marks in the high byte: they described
// the old value. The flags (property attributes) stay.
inline void BecomeReal(RValue* value, double x) {
    value->real = x;
    value->kind = static_cast<uint32_t>(RValueKind::Real);
}
inline void BecomeInt64(RValue* value, int64_t x) {
    // Writes all 8 payload bytes, which also replaces the meaningless high word an Int32 may have
    // carried.
    value->i64 = x;
    value->kind = static_cast<uint32_t>(RValueKind::Int64);
}

// A string value's text and length; a null record or text is (null, 0).
inline const char* TextOf(const RValue* value, size_t* length) {
    RefCountedString* record = value->str;
    if (!record || !record->RawText()) {
        *length = 0;
        return nullptr;
    }
    *length = static_cast<size_t>(record->Length());
    return record->RawText();
}

// Releases the value's payload and makes it a String sharing nothing with
// anyone: record may be null (allocation failed), read as the empty string.
inline void StoreRecord(RValue* value, RefCountedString* record) {
    value->Free();
    // Takes over the caller's reference without AddRef; a record fresh from
    // RefCountedString_Create already counts this holder.
    value->str = record;
    value->kind = static_cast<uint32_t>(RValueKind::String);
}

// A record that takes over block (length bytes plus a NUL, or null). Null
// when the process heap is exhausted; block is freed then.
RefCountedString* AdoptBlock(char* block, size_t length) {
    // Created from null so that no text is copied; the block is then put in place directly and is
    // freed by the record's last release.
    RefCountedString* record = RefCountedString_Create(nullptr);
    if (!record) {
        MemoryManager::Free(block);
        return nullptr;
    }
    record->m_text = block;
    // A null block must go with length 0 whatever length was asked for, since TextOf and other
    // readers expect the two to agree.
    record->m_length = block ? static_cast<int32_t>(length) : 0;
    return record;
}

// value becomes a String of a followed by b; a null side gives a copy of the
// other, both null a null text. The text is made before value is released,
// so b may be value's own text.
void StoreConcat(RValue* value, const char* a, size_t lengthA, const char* b, size_t lengthB) {
    if (!a && !b) {
        StoreRecord(value, AdoptBlock(nullptr, 0));
        return;
    }
    int64_t total = static_cast<int64_t>(lengthA) + static_cast<int64_t>(lengthB);
    // Tested before allocating, so a result that is too long is reported and value keeps its old
    // text.
    if (total > kStringResultMaxLength) {
        Error_Report("unable to add strings: result of %lld bytes is too long",
                     static_cast<long long>(total));
        return;
    }
    char* block =
        static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(total) + 1, __FILE__, __LINE__, false));
    if (block) {
        // The length tests keep a null side away from memcpy, which may not be given a null
        // pointer even for zero bytes. For "ab" and "cde", total is 5, the block has 6 bytes, b
        // lands at offset 2 and the NUL at offset 5.
        if (lengthA) std::memcpy(block, a, lengthA);
        if (lengthB) std::memcpy(block + lengthA, b, lengthB);
        block[total] = '\0';
    }
    // Reached with a null block too when the allocation failed; value then reads as the empty
    // string.
    StoreRecord(value, AdoptBlock(block, static_cast<size_t>(total)));
}

// Releases a temporary however the operation ends.
struct TempValue {
    RValue value;
    explicit TempValue(const RValue* source) {
        // CopyFrom writes just the low word for an Int32, so the payload is zeroed first rather
        // than left partly uninitialised. CopyFrom also drops the owned-pointer flag, which keeps
        // the destructor from deleting an object the source owns.
        RValue_InitUnset(&value);
        value.CopyFrom(source);
    }
    explicit TempValue(double x) {
        value.real = x;
        value.flags = 0;
        value.kind = static_cast<uint32_t>(RValueKind::Real);
    }
    ~TempValue() { value.Free(); }
    // A member-wise copy would duplicate the payload pointer without adding a reference, and both
    // destructors would then release it.
    TempValue(const TempValue&) = delete;
    TempValue& operator=(const TempValue&) = delete;
};

// Wraps the plain number in a Real so the common report can format it. An int32 operand arrives
// here widened to double, so the report gives its type as 0, Real.
void ReportInvalidWithReal(const char* operatorText, const RValue* left, double right) {
    TempValue temporary(right);
    RValue_ReportInvalidOperands(operatorText, left, &temporary.value);
}

} // namespace

void RValue_ReportInvalidOperands(const char* operatorText, const RValue* left, const RValue* right) {
    // Two buffers, because both texts must stay alive until the single report call has formatted
    // them.
    TextBuffer leftText;
    TextBuffer rightText;
    leftText.AppendValue(left);
    rightText.AppendValue(right);
    Error_Report("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", operatorText, leftText.Text(),
                 static_cast<int>(left->Kind()), rightText.Text(), static_cast<int>(right->Kind()));
}

// ---------------------------------------------------------------------------
// Integer division

namespace {

// Reports a divisor the machine division would trap on: zero, or -1 under
// the minimum. False when reported.
template <class T> bool DivisionAllowed(T left, T right) {
    if (right == 0) {
        Error_ReportText("integer division by zero");
        return false;
    }
    // The quotient would be one past the maximum: for int32, -2147483648 / -1 is 2147483648, which
    // does not fit.
    if (right == -1 && left == std::numeric_limits<T>::min()) {
        Error_Report("integer division overflow: %lld / -1", static_cast<long long>(left));
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Compound operators

RValue* RValue::AddAssign(const RValue* right) {
    switch (Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        real += RightReal(right);
        break;
    case RValueKind::String: {
        if (right->Kind() != RValueKind::String) {
            Error_ReportText(kAddNumberToString);
            break;
        }
        size_t lengthA = 0;
        size_t lengthB = 0;
        const char* a = TextOf(this, &lengthA);
        const char* b = TextOf(right, &lengthB);
        // Both texts are borrowed, and right may be this very value: "ab" += itself gives "abab",
        // because StoreConcat builds the new block before releasing the old record.
        StoreConcat(this, a, lengthA, b, lengthB);
        break;
    }
    case RValueKind::Int32:
        if (right->Kind() == RValueKind::Real) {
            BecomeReal(this, i32 + right->real);
        } else {
            i32 = Add32(i32, RightInt32(right));
        }
        break;
    case RValueKind::Int64:
        if (right->Kind() == RValueKind::Real) {
            BecomeReal(this, static_cast<double>(i64) + right->real);
        } else {
            i64 = Add64(i64, RightInt64(right));
        }
        break;
    default:
        RValue_ReportInvalidOperands("+=", this, right);
        break;
    }
    return this;
}

// Keeps integer kinds: Int32 5 plus 3 stays Int32 8, where AddAssignReal would turn it into Real
// 8.
RValue* RValue::AddAssignInt(int32_t right) {
    switch (Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        real += right;
        break;
    case RValueKind::String:
        Error_ReportText(kAddNumberToString);
        break;
    case RValueKind::Int32:
        i32 = Add32(i32, right);
        break;
    case RValueKind::Int64:
        i64 = Add64(i64, right);
        break;
    default:
        ReportInvalidWithReal("+=", this, right);
        break;
    }
    return this;
}

RValue* RValue::AddAssignReal(double right) {
    switch (Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        real += right;
        break;
    case RValueKind::String:
        Error_ReportText(kAddNumberToString);
        break;
    case RValueKind::Int32:
        BecomeReal(this, i32 + right);
        break;
    case RValueKind::Int64:
        // The sum is done in double, so an Int64 beyond 2^53 may lose its low digits.
        BecomeReal(this, static_cast<double>(i64) + right);
        break;
    default:
        ReportInvalidWithReal("+=", this, right);
        break;
    }
    return this;
}

RValue* RValue::SubAssign(const RValue* right) {
    switch (Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        real -= RightReal(right);
        break;
    case RValueKind::String: {
        // Both sides are read as numbers before Free, since right may be this value or share its
        // record. BecomeReal then overwrites the payload: "10" minus 4 gives Real 6.
        double a = RValue_ToReal(this);
        double b = RightReal(right);
        Free();
        BecomeReal(this, a - b);
        break;
    }
    case RValueKind::Int32:
        if (right->Kind() == RValueKind::Real) {
            BecomeReal(this, i32 - right->real);
        } else {
            i32 = Sub32(i32, RightInt32(right));
        }
        break;
    case RValueKind::Int64:
        if (right->Kind() == RValueKind::Real) {
            BecomeReal(this, static_cast<double>(i64) - right->real);
        } else {
            i64 = Sub64(i64, RightInt64(right));
        }
        break;
    default:
        RValue_ReportInvalidOperands("-=", this, right);
        break;
    }
    return this;
}

// With a String on the right, the left number is the repeat count: 3 *= "ab" gives "ababab". A
// String on the left falls to the default case and is reported.
RValue* RValue::MulAssign(const RValue* right) {
    RValueKind rightKind = right->Kind();
    switch (Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        if (rightKind == RValueKind::String) {
            RValue_RepeatString(this, right);
        } else {
            real *= RightReal(right);
        }
        break;
    case RValueKind::Int32:
        if (rightKind == RValueKind::String) {
            RValue_RepeatString(this, right);
        } else if (rightKind == RValueKind::Int64) {
            // Widened before multiplying, so the result is an Int64: 65536 times an Int64 65536
            // gives 4294967296, where two Int32 operands would wrap to 0.
            BecomeInt64(this, Mul64(i32, right->i64));
        } else if (rightKind == RValueKind::Int32) {
            i32 = Mul32(i32, right->i32);
        } else {
            // Takes Bool as well as Real, so Int32 5 times true is Real 5, whereas adding true
            // keeps the Int32.
            BecomeReal(this, i32 * RightReal(right));
        }
        break;
    case RValueKind::Int64:
        if (rightKind == RValueKind::String) {
            RValue_RepeatString(this, right);
        } else if (rightKind == RValueKind::Int64) {
            i64 = Mul64(i64, right->i64);
        } else if (rightKind == RValueKind::Int32) {
            i64 = Mul64(i64, right->i32);
        } else {
            BecomeReal(this, static_cast<double>(i64) * RightReal(right));
        }
        break;
    default:
        RValue_ReportInvalidOperands("*=", this, right);
        break;
    }
    return this;
}

RValue* RValue::DivAssign(const RValue* right) {
    RValueKind rightKind = right->Kind();
    switch (Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        if (rightKind == RValueKind::Pointer) {
            RValue_ReportInvalidOperands("/=", this, right);
        } else {
            real /= RightReal(right);
        }
        break;
    case RValueKind::String: {
        double a = RValue_ToReal(this);
        double b = RightReal(right);
        Free();
        BecomeReal(this, a / b);
        break;
    }
    case RValueKind::Int32:
        // A reported integer division leaves the left side as it was.
        if (rightKind == RValueKind::Int64) {
            // In int64, the int32 minimum divided by -1 fits: the result is Int64 2147483648, so
            // that pair is not reported here as it is for two Int32 operands.
            int64_t l = i32;
            if (DivisionAllowed(l, right->i64)) BecomeInt64(this, l / right->i64);
        } else if (rightKind == RValueKind::Int32) {
            if (DivisionAllowed(i32, right->i32)) i32 = i32 / right->i32;
        } else {
            BecomeReal(this, i32 / RightReal(right));
        }
        break;
    case RValueKind::Int64:
        if (rightKind == RValueKind::Pointer) {
            RValue_ReportInvalidOperands("/=", this, right);
        } else if (rightKind == RValueKind::Int64 || rightKind == RValueKind::Int32) {
            // An Int32 divisor is widened so that one test and one division serve both integer
            // kinds; the result stays Int64.
            int64_t r = rightKind == RValueKind::Int64 ? right->i64 : right->i32;
            if (DivisionAllowed(i64, r)) i64 = i64 / r;
        } else {
            BecomeReal(this, static_cast<double>(i64) / RightReal(right));
        }
        break;
    default:
        RValue_ReportInvalidOperands("/=", this, right);
        break;
    }
    return this;
}

// ---------------------------------------------------------------------------
// String repeat

void RValue_RepeatString(RValue* number, const RValue* string) {
    size_t length = 0;
    // A non-String operand leaves length at 0 and so ends as the empty string below.
    const char* text = string->Kind() == RValueKind::String ? TextOf(string, &length) : "";
    int32_t count = RValue_ToInt32(number);
    // A zero or negative count, a null text and an empty text give a real empty record, with no
    // block of their own to build.
    if (!text || count <= 0 || length == 0) {
        StoreRecord(number, RefCountedString_Create(""));
        return;
    }
    int64_t total = static_cast<int64_t>(length) * count; // at most 2^31 x 2^31: no overflow
    // On this path number keeps its old value and kind.
    if (total > kStringResultMaxLength) {
        Error_Report("unable to repeat string: result of %lld bytes is too long",
                     static_cast<long long>(total));
        return;
    }
    char* block =
        static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(total) + 1, __FILE__, __LINE__, false));
    if (block) {
        char* out = block;
        // For "ab" three times, total is 6 and out moves 2 bytes per pass, ending at block + 6,
        // the spare byte reserved for the NUL.
        for (int32_t i = 0; i < count; ++i, out += length)
            std::memcpy(out, text, length);
        *out = '\0';
    }
    StoreRecord(number, AdoptBlock(block, static_cast<size_t>(total)));
}

// ---------------------------------------------------------------------------
// Two-operand forms: the compound operator on a temporary, copied out.

namespace {

using CompoundOperator = RValue* (RValue::*)(const RValue*);

// Works on the temporary, so the left operand is unchanged. CopyFrom adds result's own reference
// to a string before the temporary's destructor drops its one. The old payload of result is not
// released, so result must hold nothing that needs releasing. When the operator reports and
// changes nothing, result receives a copy of left.
void Apply(RValue* result, TempValue&& left, CompoundOperator op, const RValue* right) {
    (left.value.*op)(right);
    result->CopyFrom(&left.value);
}

void Apply(RValue* result, TempValue&& left, CompoundOperator op, TempValue&& right) {
    // The move just lets the named parameter bind to the other overload; nothing is transferred.
    // Both temporaries live until the caller's full expression ends, after result has been
    // written.
    Apply(result, std::move(left), op, &right.value);
}

} // namespace

void RValue_Add(RValue* result, const RValue* left, const RValue* right) {
    Apply(result, TempValue(left), &RValue::AddAssign, right);
}

void RValue_AddInt(RValue* result, const RValue* left, int32_t right) {
    // Done without Apply because AddAssignInt takes an int32_t and does not match
    // CompoundOperator. The result keeps an integer left kind.
    TempValue l(left);
    result->CopyFrom(l.value.AddAssignInt(right));
}

void RValue_Sub(RValue* result, const RValue* left, const RValue* right) {
    Apply(result, TempValue(left), &RValue::SubAssign, right);
}

void RValue_SubInt(RValue* result, const RValue* left, int32_t right) {
    // The operand goes in as a Real, so an integer left gives a Real: Int32 5 minus 3 is Real 2,
    // while RValue_AddInt stays Int32.
    Apply(result, TempValue(left), &RValue::SubAssign, TempValue(static_cast<double>(right)));
}

void RValue_MulInt(RValue* result, const RValue* left, int32_t right) {
    // As a Real operand it makes integer products Real too, so Int32 65536 times 65536 gives
    // 4294967296.0 instead of wrapping.
    Apply(result, TempValue(left), &RValue::MulAssign, TempValue(static_cast<double>(right)));
}

void RValue_DivReal(RValue* result, const RValue* left, double right) {
    // The divisor is a Real, so the integer division test is not reached: Int32 7 divided by 0.0
    // gives infinity.
    Apply(result, TempValue(left), &RValue::DivAssign, TempValue(right));
}

