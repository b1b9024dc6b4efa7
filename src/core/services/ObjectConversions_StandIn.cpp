// Stand-in for the object library's ToNumber and ToString until the library
// lands. Objects have no ToPrimitive yet: an instance gives its id, any other
// object NaN, and ToString of an object is the runtime's text form. White
// space is the ASCII set, U+00A0, U+FEFF and the space and line separators
// (the library brings the full category table).
#include "core/services/ObjectConversions.h"
#include "core/services/ObjectLibrary_StandIn.h"

#include "core/object/KXObjectBase.h"
#include "core/services/Instance.h"
#include "core/value/NumberConversion.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Byte length of the white-space code point at p, 0 when p holds none.
size_t WhiteSpaceLength(const char* p) {
    unsigned char c = static_cast<unsigned char>(p[0]);
    if ((c >= 9 && c <= 13) || c == ' ') return 1;
    unsigned char c1 = static_cast<unsigned char>(p[1]);
    if (c == 0xC2 && c1 == 0xA0) return 2; // U+00A0
    // A zero second byte ends the text here, so the third byte is read only when the second one is
    // real text.
    if (c1 == 0) return 0;
    unsigned char c2 = static_cast<unsigned char>(p[2]);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3; // U+1680
    // The three-byte forms share lead bytes, so the last byte decides: U+2003 is E2 80 83, and 83
    // lies within 80 to 8A, while E2 80 94 (a dash) matches nothing and ends the white space.
    if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
        return 3;                                        // U+2000-200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3; // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3; // U+3000
    if (c == 0xEF && c1 == 0xBB && c2 == 0xBF) return 3; // U+FEFF
    return 0;
}

// Steps over whole code points, so p never lands inside a multi-byte sequence. The terminator has
// length 0, so blank text returns a pointer to its end, which callers test for.
const char* SkipWhiteSpace(const char* p) {
    for (size_t n; (n = WhiteSpaceLength(p)) != 0;)
        p += n;
    return p;
}

// Gives -1 for a character that is no hexadecimal digit, the terminator included; that value is
// what ends the digit loop in StringToNumber.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Overwrites the fields without releasing an earlier value, so result must not own a string or an
// object at this point.
void SetReal(RValue* result, double value) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = value;
}

void SetInt64(RValue* result, int64_t value) {
    result->kind = static_cast<uint32_t>(RValueKind::Int64);
    result->flags = 0;
    result->i64 = value;
}

// Each accepted form sets rest to the first character it did not use, and one shared check at the
// end rejects trailing text. A null string and a blank one both count as 0, not NaN.
void StringToNumber(RValue* result, const char* text, bool prefer64) {
    if (!text) return SetReal(result, 0.0);
    const char* p = SkipWhiteSpace(text);
    if (*p == '\0') return SetReal(result, 0.0);

    const char* rest = nullptr;
    bool isInt64 = false;
    int64_t integer = 0;
    double real = 0.0;
    // The prefix is looked for only at the first character after white space, so text with a sign
    // before 0x goes to the decimal branch instead.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* q = p + 2;
        // A bare "0x" has no digits and is NaN; without this test it would pass as 0.
        if (HexValue(*q) < 0) return SetReal(result, JS_NaN());
        uint64_t bits = 0; // wraps on long texts, as the library does
        // Each digit shifts the earlier ones up by four bits: "0x1F" gives 1, then 16 | 15 = 31.
        // From the 17th digit on, the topmost bits are lost.
        for (int digit; (digit = HexValue(*q)) >= 0; ++q)
            bits = (bits << 4) | uint64_t(digit);
        // The 64 bits are reinterpreted as signed, so sixteen F digits become -1, which is inside
        // the int32 range and comes out as a Real unless prefer64 is set.
        integer = static_cast<int64_t>(bits);
        // For example, "0x7FFFFFFF" stays a Real of 2147483647, while "0x80000000" is 2147483648,
        // one above the int32 maximum, and becomes an Int64 that keeps its exact bits.
        isInt64 = prefer64 || integer < std::numeric_limits<int32_t>::min() ||
                  integer > std::numeric_limits<int32_t>::max();
        real = static_cast<double>(integer);
        rest = q;
    } else if (std::strncmp(p, "Infinity", 8) == 0) {
        real = std::numeric_limits<double>::infinity();
        // Skips the eight letters of the word; the signed form below skips nine characters. Longer
        // words such as "Infinity5" are caught by the trailing text check.
        rest = p + 8;
    } else if ((p[0] == '+' || p[0] == '-') && std::strncmp(p + 1, "Infinity", 8) == 0) {
        real =
            p[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        rest = p + 9;
    } else if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '+' || *p == '-') {
        // An end pointer that has not moved means no number was read, which must give NaN rather
        // than the returned value.
        real = Number_StrToDouble(p, &rest);
        if (rest == p) return SetReal(result, JS_NaN());
    } else {
        return SetReal(result, JS_NaN());
    }
    // White space may follow the number but nothing else may: "12 " is 12, "12px" is NaN.
    if (*SkipWhiteSpace(rest) != '\0') return SetReal(result, JS_NaN());
    if (isInt64)
        SetInt64(result, integer);
    else
        SetReal(result, real);
}

void SetText(RValue* result, const char* text) {
    result->flags = 0;
    RValue_MakeString(result, text);
}

} // namespace

// Every path returns kJSStatusOk: text that is not a number is reported through the NaN in result,
// not through the status.
int StandIn_F_JS_ToNumber(RValue* result, const RValue* value, bool prefer64) {
    switch (value->Kind()) {
    case RValueKind::Real:
        SetReal(result, value->real);
        break;
    // Bool values are kept in the real field; whatever is not 0.0 is normalised to exactly 1.0.
    case RValueKind::Bool:
        SetReal(result, value->real != 0.0 ? 1.0 : 0.0);
        break;
    case RValueKind::Int32:
        SetReal(result, static_cast<double>(value->i32));
        break;
    // A double holds integers exactly only up to 2^53, so 9007199254740993 becomes
    // 9007199254740992 here.
    case RValueKind::Int64:
        SetReal(result, static_cast<double>(value->i64));
        break;
    case RValueKind::Null:
        SetReal(result, 0.0);
        break;
    case RValueKind::Undefined:
        SetReal(result, JS_NaN());
        break;
    case RValueKind::String:
        StringToNumber(result, value->str ? value->str->RawText() : nullptr, prefer64);
        break;
    case RValueKind::Object:
        // The kind is checked before the cast because only instances are CInstance objects with an
        // id; a null object pointer falls through to NaN.
        if (value->obj && value->obj->objectKind == kObjectKindInstance)
            SetReal(result, static_cast<double>(static_cast<CInstance*>(value->obj)->id));
        else
            SetReal(result, JS_NaN());
        break;
    default:
        break; // no number: the caller's value stays
    }
    return kJSStatusOk;
}

int StandIn_F_JS_ToString(RValue* result, const RValue* value) {
    char buffer[64];
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64: {
        // All three number kinds are printed through a double, so an Int64 beyond 2^53 shows its
        // rounded value.
        double number = value->Kind() == RValueKind::Real    ? value->real
                        : value->Kind() == RValueKind::Int32 ? static_cast<double>(value->i32)
                                                             : static_cast<double>(value->i64);
        // NaN and the infinities are handled before std::to_chars, which would write them as "nan"
        // and "inf".
        if (std::isnan(number)) {
            SetText(result, "NaN");
        } else if (std::isinf(number)) {
            SetText(result, number > 0 ? "Infinity" : "-Infinity");
        } else if (number == 0.0) {
            // Negative zero also compares equal to 0.0, so it prints as "0" and not as the "-0"
            // that std::to_chars gives.
            SetText(result, "0");
        } else {
            // std::to_chars writes no terminator, so one byte of the buffer is held back for it.
            // The shortest form may use an exponent: 1e21 prints as "1e+21".
            auto written = std::to_chars(buffer, buffer + sizeof buffer - 1, number);
            *written.ptr = '\0';
            SetText(result, buffer);
        }
        break;
    }
    case RValueKind::String:
        result->kind = static_cast<uint32_t>(RValueKind::String);
        result->flags = 0;
        result->str = value->str;
        // The text is shared, not copied, so result needs a reference of its own; a null string
        // stays null in a value of kind String.
        if (result->str) result->str->AddRef();
        break;
    case RValueKind::Undefined:
        SetText(result, "undefined");
        break;
    case RValueKind::Null:
        SetText(result, "null");
        break;
    case RValueKind::Bool:
        SetText(result, value->real != 0.0 ? "true" : "false"); // NaN counts as not 0.0
        break;
    case RValueKind::Object: {
        TextBuffer text;
        text.AppendValue(value);
        SetText(result, text.Text());
        break;
    }
    default:
        // Kinds without a text form still give a String, whereas ToNumber leaves result alone for
        // kinds it does not know.
        SetText(result, "[[unknown]]");
        break;
    }
    return kJSStatusOk;
}
