// Conversions of the object model.
#include "script/object/Conversions.h"

#include "core/error/RuntimeError.h"
#include "core/object/KXObjectBase.h"
#include "core/services/Instance.h"
#include "core/value/HeldValue.h"
#include "core/value/NumberConversion.h"
#include "core/value/RefCountedString.h"
#include "script/number/NumberToText.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Both ends belong to the range.
struct CodePointRange {
    uint32_t first;
    uint32_t last;
};

// JS_IsWhiteSpace searches this table by bisection, so the ranges must be in ascending order and
// must not overlap.
constexpr CodePointRange kWhiteSpaceRanges[] = {
#include "script/object/WhiteSpaceRanges.inc"
};

void SetReal(RValue* result, double value) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = value;
}

void SetText(RValue* result, const char* text) {
    result->flags = 0;
    RValue_MakeString(result, text);
}

// Returns the first character that is not white space. The terminator decodes to 0 and ends the
// loop, so text of nothing but white space yields a pointer to its end.
const char* SkipWhiteSpace(const char* p) {
    for (;;) {
        int length = 0;
        const uint32_t cp = JS_DecodeUtf8(p, &length);
        if (cp == 0 || !JS_IsWhiteSpace(cp)) return p;
        p += length;
    }
}

// Expects a value of a number kind: whatever is not an integer kind is read through its real
// field. An Int64 beyond 2^53 may be rounded.
double NumberOf(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Int32:
        return static_cast<double>(value->i32);
    case RValueKind::Int64:
        return static_cast<double>(value->i64);
    default:
        return value->real;
    }
}

} // namespace

// Decodes one character and sets length to the bytes it took. The lead byte tells how many
// continuation bytes follow, each adding six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9 with length
// 2. A malformed sequence yields its first byte as the code point with length 1, so a caller
// stepping by length still moves on.
uint32_t JS_DecodeUtf8(const char* p, int* length) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    *length = 1;
    const unsigned char c = s[0];
    if (c < 0x80) return c;
    int count = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        count = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        count = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        count = 3;
        cp = c & 0x07;
    } else {
        // A continuation byte without a lead, or a byte from F8 up, stands for itself.
        return c;
    }
    for (int i = 1; i <= count; ++i) {
        // A cut sequence stops at the terminator instead of reading past it.
        if ((s[i] & 0xC0) != 0x80) return c;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    *length = count + 1;
    return cp;
}

bool JS_IsWhiteSpace(uint32_t cp) {
    if (cp == 9 || cp == 10 || cp == 11 || cp == 12 || cp == 13 || cp == 32 || cp == 160 || cp == 0x2028)
        return true;
    // Up to 160 the list above is the whole answer, so table entries in that range would have no
    // effect.
    if (cp <= 160 || cp > 0x10FFFF) return false;
    const auto* end = std::end(kWhiteSpaceRanges);
    // upper_bound finds the first range that starts after cp, so only the range before it can
    // contain cp. When there is none before it, cp lies below the whole table.
    const auto* it = std::upper_bound(std::begin(kWhiteSpaceRanges), end, cp,
                                      [](uint32_t v, const CodePointRange& r) { return v < r.first; });
    return it != std::begin(kWhiteSpaceRanges) && cp <= (it - 1)->last;
}

bool JS_IsDigitChar(unsigned char c, int n) {
    return JS_DigitValue(c, n) >= 0;
}

// Returns the value of c as a digit in base n, or -1: 'f' is 15 for n 16 and -1 for n 10. Letters
// count in either case.
int JS_DigitValue(unsigned char c, int n) {
    static const char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static const char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Keeps the index inside the two tables of 36 digits.
    if (n > 36) n = 36;
    for (int i = 0; i < n; ++i)
        if (kLower[i] == c || kUpper[i] == c) return i;
    return -1;
}

// Objects are first reduced to a primitive, which is then converted by a second call. That call
// cannot recurse further, because F_JS_ToPrimitive succeeds only with a primitive. Kinds without a
// number leave result untouched yet return kJSStatusOk, so callers that need a defined outcome
// preset result, as JS_ToInteger does with NaN.
int Conversion_ToNumber(RValue* result, const RValue* value, bool prefer64) {
    switch (value->Kind()) {
    case RValueKind::Real:
        SetReal(result, value->real);
        return kJSStatusOk;
    case RValueKind::Bool:
        // A Bool keeps its truth value in the real field, and anything but 0.0 is normalised to 1.
        SetReal(result, value->real != 0.0 ? 1.0 : 0.0);
        return kJSStatusOk;
    case RValueKind::Int32:
    case RValueKind::Int64:
        SetReal(result, NumberOf(value));
        return kJSStatusOk;
    case RValueKind::Null:
        SetReal(result, 0.0);
        return kJSStatusOk;
    case RValueKind::Undefined:
        SetReal(result, JS_NaN());
        return kJSStatusOk;
    case RValueKind::String:
        Number_ParseScriptText(result, value->str ? value->str->RawText() : nullptr, prefer64,
                               SkipWhiteSpace);
        return kJSStatusOk;
    case RValueKind::Object: {
        // An instance converts to its id. This comes before F_JS_ToPrimitive, so no valueOf or
        // toString method is run for it.
        if (value->obj && value->obj->objectKind == kObjectKindInstance) {
            SetReal(result, static_cast<double>(static_cast<CInstance*>(value->obj)->id));
            return kJSStatusOk;
        }
        HeldValue primitive;
        const int status = F_JS_ToPrimitive(&primitive.value, value, RValueKind::Real);
        // A failure or a pending throw passes on with result unwritten.
        if (status != kJSStatusOk) return status;
        return Conversion_ToNumber(result, &primitive.value, prefer64);
    }
    default:
        return kJSStatusOk; // no number: the caller's value stays
    }
}

// Gives result a string for each kind, with objects going through F_JS_ToPrimitive with the string
// hint first. The string case overwrites result without releasing what it held, so result should
// own nothing on entry.
int Conversion_ToString(RValue* result, const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64: {
        const double number = NumberOf(value);
        if (std::isnan(number)) {
            SetText(result, "NaN");
        } else if (std::isinf(number)) {
            SetText(result, number > 0 ? "Infinity" : "-Infinity");
        } else if (number == 0.0) {
            // The comparison also catches negative zero, which thus reads "0"; Dtoa_FormatDouble
            // would write "-0".
            SetText(result, "0");
        } else {
            char buffer[256];
            // A digit count of 0 asks for the shortest digits that read back to the same double.
            if (!Dtoa_FormatDouble(buffer, &number, 0, sizeof buffer)) buffer[0] = '\0';
            SetText(result, buffer);
        }
        return kJSStatusOk;
    }
    case RValueKind::String:
        result->kind = static_cast<uint32_t>(RValueKind::String);
        result->flags = 0;
        result->str = value->str;
        // The text is shared, not copied, so result needs a reference of its own.
        if (result->str) result->str->AddRef();
        return kJSStatusOk;
    case RValueKind::Undefined:
        SetText(result, "undefined");
        return kJSStatusOk;
    case RValueKind::Null:
        SetText(result, "null");
        return kJSStatusOk;
    case RValueKind::Bool:
        SetText(result, value->real != 0.0 ? "true" : "false"); // NaN counts as not 0.0
        return kJSStatusOk;
    case RValueKind::Object: {
        HeldValue primitive;
        const int status = F_JS_ToPrimitive(&primitive.value, value, RValueKind::String);
        if (status != kJSStatusOk) return status;
        return Conversion_ToString(result, &primitive.value);
    }
    default:
        SetText(result, "[[unknown]]");
        return kJSStatusOk;
    }
}

bool JS_IsPrimitive(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::String:
    case RValueKind::Undefined:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Null:
    case RValueKind::Bool:
        return true;
    default:
        return false;
    }
}

// Primitives are copied as they are, and objects are asked through JS_Object_DefaultValue. Since
// result is freed before the copy, it must be initialised and must not be the same RValue as
// value.
int F_JS_ToPrimitive(RValue* result, const RValue* value, RValueKind hint) {
    if (JS_IsPrimitive(value)) {
        result->Free();
        RValue_InitUnset(result);
        result->CopyFrom(value);
        return kJSStatusOk;
    }
    if (value->Kind() == RValueKind::Object) {
        if (!value->obj) {
            // An object value holding nothing converts as null.
            result->Free();
            result->kind = static_cast<uint32_t>(RValueKind::Null);
            result->flags = 0;
            result->i64 = 0;
            return kJSStatusOk;
        }
        return JS_Object_DefaultValue(value->obj, result, hint);
    }
    Error_Report("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(value->Kind()));
    return kJSStatusFailed;
}

// Tries valueOf and toString in the order the hint asks for and takes the first primitive
// returned. Result is written only on success; a throw ends the search at once, and
// kJSStatusFailed means that neither method gave a primitive.
int JS_Object_DefaultValue(KXObjectBase* object, RValue* result, RValueKind hint) {
    bool stringHint;
    if (hint == RValueKind::Real || hint == RValueKind::Int32 || hint == RValueKind::Int64)
        stringHint = false;
    else if (hint == RValueKind::String)
        stringHint = true;
    else
        stringHint = object->className && std::strcmp(object->className, "Date") == 0;
    const char* const order[2] = {stringHint ? "toString" : "valueOf", stringHint ? "valueOf" : "toString"};
    for (const char* name : order) {
        HeldValue heldMethod;
        JS_Get(object, &heldMethod.value, name);
        // A missing or non-callable method is passed over, and the other name gets its turn.
        if (!JS_IsCallable(&heldMethod.value)) continue;
        HeldValue called;
        const int status = JS_CallMethod(object, &called.value, &heldMethod.value, 0, nullptr);
        if (status == kJSStatusThrowing) return kJSStatusThrowing;
        if (JS_IsPrimitive(&called.value)) {
            result->Free();
            *result = called.value;
            // The plain assignment handed the reference over to result. Making called undefined
            // leaves a single owner, so the string is not released twice.
            RValue_MakeUndefined(&called.value);
            return kJSStatusOk;
        }
    }
    return kJSStatusFailed;
}

// Numbers, strings and booleans are wrapped by calling their constructors with the value as the
// one argument; an object is copied as it is. Undefined and null fail without a report, so the
// caller decides what error to raise.
int F_JS_ToObject(RValue* result, const RValue* value) {
    RValue argument = *value;
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64:
        JS_NumberConstructor(result, nullptr, nullptr, 1, &argument);
        return kJSStatusOk;
    case RValueKind::String:
        JS_StringConstructor(result, nullptr, nullptr, 1, &argument);
        return kJSStatusOk;
    case RValueKind::Bool:
        JS_BooleanConstructor(result, nullptr, nullptr, 1, &argument);
        return kJSStatusOk;
    case RValueKind::Object:
        result->Free();
        RValue_InitUnset(result);
        result->CopyFrom(value);
        return kJSStatusOk;
    case RValueKind::Undefined:
    case RValueKind::Null:
        return kJSStatusFailed;
    default:
        Error_Report("unhandled type (%d) for F_JS_ToObject", static_cast<int>(value->Kind()));
        return kJSStatusFailed;
    }
}

int JS_ObjectCallToObject(RValue* result, const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::String:
    case RValueKind::Bool:
    case RValueKind::Object:
        return F_JS_ToObject(result, value);
    case RValueKind::Undefined:
    case RValueKind::Null:
        return kJSStatusFailed;
    default:
        Error_Report("Calling ToObject on an unhandled type %d", static_cast<int>(value->kind));
        return kJSStatusOk;
    }
}

// Decides truth from the value alone: no object method runs, so unlike the other conversions it
// has no failure status to pass on.
bool JS_ToBoolean(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Real:
        // A Real NaN is false, whereas a NaN stored under the Bool kind is true.
        return value->real != 0.0 && !std::isnan(value->real);
    case RValueKind::Int32:
        return value->i32 != 0;
    case RValueKind::Int64:
        return value->i64 != 0;
    case RValueKind::String:
        // Only a missing or empty text is false; "0" and "false" are both true.
        return value->str && value->str->RawText() && value->str->RawText()[0] != '\0';
    case RValueKind::Undefined:
    case RValueKind::Null:
        return false;
    case RValueKind::Object:
        return true;
    case RValueKind::Bool:
        return value->real != 0.0; // NaN counts as true
    default:
        Error_Report("unhandled type (%d) for JS_ToBoolean", static_cast<int>(value->Kind()));
        return false;
    }
}

// Cuts the fraction off and keeps infinities. A failed conversion, a throw included, comes back as
// 0.0, so a caller that must see the status needs F_JS_ToInt32 or F_JS_ToUint32.
double JS_ToInteger(const RValue* value) {
    RValue number;
    // Conversion_ToNumber may leave the value alone, and the preset NaN then turns into 0.
    SetReal(&number, JS_NaN());
    if (Conversion_ToNumber(&number, value, false) != kJSStatusOk) return 0.0;
    const double n = NumberOf(&number);
    if (std::isnan(n)) return 0.0;
    if (std::isinf(n) || n == 0.0) return n;
    // floor works on the magnitude so that negative numbers also round toward zero: -3.7 becomes
    // 3.7, then 3, then -3.
    return n < 0 ? -std::floor(-n) : std::floor(n);
}

// Reads the low 32 bits as signed: 4294967295 gives -1 and 2147483648 gives -2147483648.
int32_t JS_DoubleToInt32(double value) {
    return static_cast<int32_t>(JS_DoubleToUint32(value));
}

// Yields the truncated value modulo 2^32: 4294967301 gives 5 and -1 gives 4294967295. NaN and the
// infinities give 0.
uint32_t JS_DoubleToUint32(double value) {
    if (std::isnan(value) || std::isinf(value) || value == 0.0) return 0;
    const double truncated = std::trunc(value);
    // 2^63 and above (either sign) truncate to 0x8000000000000000, whose low
    // 32 bits are 0; only the range inside is cast.
    if (std::fabs(truncated) >= 9223372036854775808.0) return 0;
    // The cast goes through int64_t because converting a negative double straight to an unsigned
    // type is undefined; the later casts wrap modulo 2^64 and 2^32.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(truncated)));
}

namespace {

// ToNumber into a real for the integer conversions; a failure status passes on.
int NumberForInteger(const RValue* value, double* out) {
    HeldValue number;
    SetReal(&number.value, JS_NaN());
    const int status = Conversion_ToNumber(&number.value, value, false);
    if (status != kJSStatusOk) return status;
    *out = NumberOf(&number.value);
    // A result of any other kind counts as NaN, which JS_DoubleToUint32 turns into 0.
    if (number.value.Kind() != RValueKind::Real && number.value.Kind() != RValueKind::Int64) *out = JS_NaN();
    return kJSStatusOk;
}

} // namespace

// On failure result stays unwritten and the status passes on, so a throw from valueOf or toString
// reaches the caller.
int F_JS_ToInt32(RValue* result, const RValue* value) {
    double n = 0;
    const int status = NumberForInteger(value, &n);
    if (status != kJSStatusOk) return status;
    SetReal(result, static_cast<double>(JS_DoubleToInt32(n)));
    return kJSStatusOk;
}

int F_JS_ToUint32(RValue* result, const RValue* value) {
    double n = 0;
    const int status = NumberForInteger(value, &n);
    if (status != kJSStatusOk) return status;
    // The result is stored as a Real, which holds each uint32_t exactly; values from 2^31 up would
    // not fit an Int32.
    SetReal(result, static_cast<double>(JS_DoubleToUint32(n)));
    return kJSStatusOk;
}
