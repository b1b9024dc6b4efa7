/*
 * Turns a tagged value into a plain bool, integer, pointer-sized integer or double, names its
 * kind, and parses text into numbers. Each conversion switches on the kind: numbers are cast or
 * truncated, and a String normally goes through ParseString with one of the String_ parsers. An
 * Object asked for a number is first reduced by ObjectNumber and then converted again. Kinds
 * without a number are reported, and a zero or false result follows if the report returns. The VM_
 * forms wrap the same parsers but hand failure back through a flag, which the comparisons need. No
 * state is kept between calls.
 */
#include "core/value/ValueConversion.h"

#include "core/error/RuntimeError.h"
#include "core/object/KXObjectBase.h"
#include "core/services/ObjectConversions.h"
#include "core/value/NumberConversion.h"
#include "core/value/RefCountedString.h"

namespace {

// Null when the value is a String without a record or text.
const char* StringText(const RValue* value) {
    return value->str ? value->str->RawText() : nullptr;
}

// A String value through parse; a text that parse refuses is reported as
// "unable to convert string "<text>" to <what>" and gives 0 (false). A
// String without a record or text gives 0 silently.
template <typename T> T ParseString(const RValue* value, bool (*parse)(const char*, T*), const char* what) {
    // The null test comes before parse so that a missing text stays silent, while a text that is
    // present but empty still goes to the parser and can be reported.
    const char* text = StringText(value);
    if (!text) return T();
    T result = T();
    if (!parse(text, &result)) {
        Error_Report("unable to convert string \"%s\" to %s", text, what);
        return T();
    }
    return result;
}

// The number of an object value: a Real or an Int64. A conversion that
// fails, or one that yields no number, counts as NaN.
RValue ObjectNumber(const RValue* value) {
    // Starts as a valid Real NaN so that the conversion is handed a well-formed value to
    // overwrite.
    RValue number;
    number.flags = 0;
    number.kind = static_cast<uint32_t>(RValueKind::Real);
    number.real = JS_NaN();
    if (F_JS_ToNumber(&number, value, false) != kJSStatusOk ||
        (number.Kind() != RValueKind::Real && number.Kind() != RValueKind::Int64)) {
        // Whatever the conversion left here may own something, so it is released before the fields
        // are overwritten. The result is then a plain number that callers can drop without
        // freeing.
        number.Free();
        number.flags = 0;
        number.kind = static_cast<uint32_t>(RValueKind::Real);
        number.real = JS_NaN();
    }
    return number;
}

// The refusal of a kind without a number. The array message of the 64-bit
// conversion has a prefix of its own.
void ReportKind(const char* arrayPrefix, const char* prefix, RValueKind kind) {
    // Only the array case uses arrayPrefix: the 64-bit conversion says "INT64 argument is array"
    // but "I64 argument is undefined".
    if (kind == RValueKind::Array)
        Error_Report("%s argument is array", arrayPrefix);
    else if (kind == RValueKind::Undefined)
        Error_Report("%s argument is undefined", prefix);
    else if (kind == RValueKind::Unset)
        Error_Report("%s argument is unset", prefix);
    else
        Error_Report("%s argument incorrect type %d", prefix, static_cast<int>(kind));
}

// The 32- and 64-bit integer conversions, which differ only in width, parser
// and message prefixes. Pointers are 64-bit here, so the 64-bit form gives the
// whole pointer and the 32-bit form its low half.
template <typename T>
T ToInteger(const RValue* value, T (*truncate)(double), bool (*parse)(const char*, T*), const char* parseName,
            const char* arrayPrefix, const char* prefix) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        return truncate(value->real);
    case RValueKind::String:
        return ParseString(value, parse, parseName);
    case RValueKind::Pointer:
        return static_cast<T>(reinterpret_cast<intptr_t>(value->ptr));
    case RValueKind::Object: {
        // The recursion goes one level deep at most, because ObjectNumber returns only a Real or
        // an Int64. A failed conversion therefore reaches truncate as NaN and is not reported
        // here.
        RValue number = ObjectNumber(value);
        return ToInteger(&number, truncate, parse, parseName, arrayPrefix, prefix);
    }
    case RValueKind::Int32:
        return value->i32;
    case RValueKind::Int64:
        // The 32-bit form keeps the low half and does not clamp: 4294967297 (2^32 + 1) gives 1.
        return static_cast<T>(value->i64);
    default:
        break;
    }
    ReportKind(arrayPrefix, prefix, value->Kind());
    return 0;
}

// ASCII letters only, so no locale changes the answer.
bool EqualsIgnoringCase(const char* text, const char* lowerWord) {
    // The loop runs over lowerWord, and a shorter text stops it by mismatching at its terminator,
    // so nothing is read past the end. The test after the loop refuses longer texts such as
    // "trueish".
    for (; *lowerWord; ++text, ++lowerWord) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *lowerWord) return false;
    }
    return *text == '\0';
}

} // namespace

// Objects are judged by their pointer alone, without ObjectNumber, so a non-null object is true
// whatever number it would convert to. Undefined is quietly false here, although the numeric
// conversions report it.
bool RValue_ToBool(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        // The threshold is a half, not zero: 0.5, negative numbers and NaN are all false, and 0.51
        // is true.
        return value->real > 0.5;
    case RValueKind::String:
        return ParseString(value, String_ParseBool, "bool");
    case RValueKind::Array:
        Error_Report("bool argument is array");
        return false;
    case RValueKind::Pointer:
        Error_Report("bool argument is ptr");
        return false;
    case RValueKind::Undefined:
        return false;
    case RValueKind::Object:
        return value->obj != nullptr;
    case RValueKind::Int32:
        // Negative integers are false, in line with the rule for reals.
        return value->i32 > 0;
    case RValueKind::Int64:
        return value->i64 > 0;
    case RValueKind::Unset:
        Error_Report("bool argument is unset");
        return false;
    default:
        Error_Report("bool argument incorrect type %d", static_cast<int>(value->Kind()));
        return false;
    }
}

int32_t RValue_ToInt32(const RValue* value) {
    return ToInteger<int32_t>(value, Double_ToInt32Truncated, String_ToInt32, "integer", "I32", "I32");
}

int64_t RValue_ToInt64(const RValue* value) {
    return ToInteger<int64_t>(value, Double_ToInt64Truncated, String_ToInt64, "int64", "INT64", "I64");
}

// The kinds differ in how they widen: a Real or Int64 of -1 becomes 4294967295, while an Int32 of
// -1 stays -1. An Object gives its own address and is not converted to a number.
intptr_t RValue_ToPointer(const RValue* value) {
    switch (value->Kind()) {
    // Reals, texts and Int64 keep their low 32 bits, not sign-extended:
    // "ffffffff" is 0xffffffff.
    case RValueKind::Real:
    case RValueKind::Bool:
        return static_cast<intptr_t>(static_cast<uint32_t>(Double_ToInt64Truncated(value->real)));
    case RValueKind::String: {
        // Hexadecimal, silently 0 when it is not.
        const char* text = StringText(value);
        if (!text) return 0;
        return static_cast<intptr_t>(static_cast<uint32_t>(Number_StrToInt64(text, nullptr, 16)));
    }
    case RValueKind::Pointer:
        return reinterpret_cast<intptr_t>(value->ptr);
    case RValueKind::Object:
        return reinterpret_cast<intptr_t>(value->obj);
    case RValueKind::Int32:
        return value->i32;
    case RValueKind::Int64:
        return static_cast<intptr_t>(static_cast<uint32_t>(value->i64));
    default:
        break;
    }
    ReportKind("PTR", "PTR", value->Kind());
    return 0;
}

double RValue_ToReal(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        return value->real;
    case RValueKind::String:
        return ParseString(value, String_ToReal, "number");
    case RValueKind::Pointer:
        // The low 32 bits are read as a signed number, so a low half of 0xffffffff gives -1.0.
        // RValue_ToInt64 gives the whole pointer instead.
        return static_cast<double>(static_cast<int32_t>(reinterpret_cast<uintptr_t>(value->ptr)));
    case RValueKind::Object: {
        // An object that yields no number gives NaN here, not the 0.0 that reported kinds give.
        RValue number = ObjectNumber(value);
        return RValue_ToReal(&number);
    }
    case RValueKind::Int32:
        return static_cast<double>(value->i32);
    case RValueKind::Int64:
        // Magnitudes above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        return static_cast<double>(value->i64);
    default:
        break;
    }
    ReportKind("REAL", "REAL", value->Kind());
    return 0.0;
}

// Every result is a string literal, so the caller must not free it.
const char* RValue_KindName(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Real:
        return "number";
    case RValueKind::String:
        return "string";
    case RValueKind::Array:
        return "array";
    case RValueKind::Pointer:
        return "ptr";
    case RValueKind::Vec3:
        return "vec3";
    case RValueKind::Undefined:
        return "undefined";
    case RValueKind::Object:
        // A null object has no kind to test; it reads as a struct.
        return value->obj && value->obj->objectKind == kObjectKindScriptRef ? "method" : "struct";
    case RValueKind::Int32:
        return "int32";
    case RValueKind::Vec4:
        return "vec4";
    case RValueKind::Matrix:
        return "vec44";
    case RValueKind::Int64:
        return "int64";
    case RValueKind::Accessor:
        return "accessor";
    case RValueKind::Null:
        return "null";
    case RValueKind::Bool:
        return "bool";
    case RValueKind::Iterator:
        return "iterator";
    default:
        return "unknown";
    }
}

// Nothing is converted or reported: a Real holding 5 gives null, not "5".
const char* RValue_GetCString(const RValue* value) {
    if (value->Kind() != RValueKind::String) return nullptr;
    return StringText(value);
}

// A number is tried first, with the same threshold as RValue_ToBool, so "2" is true and "0.5" is
// false. The two words are compared only when no number was read.
bool String_ParseBool(const char* text, bool* out) {
    if (!text) return false;
    const char* end = text;
    double number = Number_StrToDouble(text, &end);
    if (end != text) {
        *out = number > 0.5;
        return true;
    }
    if (EqualsIgnoringCase(text, "true")) {
        *out = true;
        return true;
    }
    if (EqualsIgnoringCase(text, "false")) {
        *out = false;
        return true;
    }
    return false;
}

bool String_ToReal(const char* text, double* out) {
    const char* end = text;
    double number = Number_StrToDouble(text, &end);
    // An unmoved end is the only sign of failure. Whatever follows the number is not looked at, so
    // trailing text does not make the parse fail.
    if (end == text) return false;
    *out = number;
    return true;
}

bool String_ToInt32(const char* text, int32_t* out) {
    const char* end = text;
    int32_t number = Number_StrToInt32(text, &end, 10);
    if (end == text) return false;
    *out = number;
    return true;
}

bool String_ToInt64(const char* text, int64_t* out) {
    const char* end = text;
    int64_t number = Number_StrToInt64(text, &end, 10);
    if (end == text) return false;
    *out = number;
    return true;
}

// The flag is needed because false is also a valid result. It is set before the report, so it
// holds even if the report does not return. RValue_Compare passes its ordered argument as report,
// which keeps an equality test against unparsable text quiet while a relational one reports it.
bool VM_StringToBool(const char* text, bool report, bool* failed) {
    if (!text) text = "";
    bool result = false;
    *failed = !String_ParseBool(text, &result);
    if (!*failed) return result;
    if (report) Error_Report("unable to convert string \"%s\" to bool", text);
    return false;
}

double VM_StringToReal(const char* text, bool report, bool* failed) {
    // Gives both the parser and the %s of the message a real text to read.
    if (!text) text = "";
    double result = 0.0;
    *failed = !String_ToReal(text, &result);
    if (!*failed) return result;
    if (report) Error_Report("unable to convert string \"%s\" to float", text);
    return 0.0;
}

// Also serves Int32 operands: CompareNumberWithString then keeps only the low 32 bits, so the text
// "4294967297" compares as 1.
int64_t VM_StringToInt64(const char* text, bool report, bool* failed) {
    if (!text) text = "";
    int64_t result = 0;
    *failed = !String_ToInt64(text, &result);
    if (!*failed) return result;
    if (report) Error_Report("unable to convert string \"%s\" to int64", text);
    return 0;
}

char* itoa(int value, char* buffer, int radix) {
    if (!buffer) return buffer;
    // Written before the radix check, so a refused radix leaves a terminated empty text.
    buffer[0] = '\0';
    if (radix < 2 || radix > 36) return buffer;
    // Only radix 10 is signed: -1 gives "-1" in radix 10 and "ffffffff" in radix 16.
    const bool negative = radix == 10 && value < 0;
    // Unsigned arithmetic: the minimum's magnitude has no int form.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Radix 2 needs the most digits, 32 for a 32-bit magnitude.
    char digits[33];
    int count = 0;
    // The body runs once even for zero, which gives "0" and not an empty text. Digits come out
    // lowest first: 26 in radix 16 stores 'a', then '1'.
    do {
        const uint32_t digit = magnitude % static_cast<uint32_t>(radix);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude != 0);
    char* out = buffer;
    if (negative) *out++ = '-';
    // Copies the digits back in reverse, so the stored 'a', '1' reads "1a".
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
    return buffer;
}
