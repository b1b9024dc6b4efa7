// The core's own ToNumber and ToString, for a runtime without the object
// library (the runner installs the library's at start-up). Objects have no
// ToPrimitive here: an instance gives its id, any other object NaN, and
// ToString of an object is the runtime's text form. White space is the ASCII
// set, U+00A0, U+FEFF and the space and line separators (the library knows
// the full category table); the number grammar is the library's.
#include "core/services/ObjectConversions.h"
#include "core/services/ObjectLibrary_Default.h"

#include "core/object/KXObjectBase.h"
#include "core/services/Instance.h"
#include "core/value/NumberConversion.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueText.h"

#include <charconv>
#include <cmath>

namespace {

// Byte length of the white-space code point at p, 0 when p holds none.
size_t WhiteSpaceLength(const char* p) {
    unsigned char c = static_cast<unsigned char>(p[0]);
    if ((c >= 9 && c <= 13) || c == ' ') return 1;
    unsigned char c1 = static_cast<unsigned char>(p[1]);
    if (c == 0xC2 && c1 == 0xA0) return 2; // U+00A0
    if (c1 == 0) return 0;
    unsigned char c2 = static_cast<unsigned char>(p[2]);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3; // U+1680
    if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
        return 3;                                        // U+2000-200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3; // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3; // U+3000
    if (c == 0xEF && c1 == 0xBB && c2 == 0xBF) return 3; // U+FEFF
    return 0;
}

const char* SkipWhiteSpace(const char* p) {
    for (size_t n; (n = WhiteSpaceLength(p)) != 0;)
        p += n;
    return p;
}

void SetReal(RValue* result, double value) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = value;
}

void SetText(RValue* result, const char* text) {
    result->flags = 0;
    RValue_MakeString(result, text);
}

} // namespace

int Default_F_JS_ToNumber(RValue* result, const RValue* value, bool prefer64) {
    switch (value->Kind()) {
    case RValueKind::Real:
        SetReal(result, value->real);
        break;
    case RValueKind::Bool:
        SetReal(result, value->real != 0.0 ? 1.0 : 0.0);
        break;
    case RValueKind::Int32:
        SetReal(result, static_cast<double>(value->i32));
        break;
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
        Number_ParseScriptText(result, value->str ? value->str->RawText() : nullptr, prefer64,
                               SkipWhiteSpace);
        break;
    case RValueKind::Object:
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

int Default_F_JS_ToString(RValue* result, const RValue* value) {
    char buffer[64];
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64: {
        double number = value->Kind() == RValueKind::Real    ? value->real
                        : value->Kind() == RValueKind::Int32 ? static_cast<double>(value->i32)
                                                             : static_cast<double>(value->i64);
        if (std::isnan(number)) {
            SetText(result, "NaN");
        } else if (std::isinf(number)) {
            SetText(result, number > 0 ? "Infinity" : "-Infinity");
        } else if (number == 0.0) {
            SetText(result, "0");
        } else {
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
        SetText(result, "[[unknown]]");
        break;
    }
    return kJSStatusOk;
}
