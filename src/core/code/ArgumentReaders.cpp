/*
 * Reads one argument of a built-in call as a C++ type. The Arg_ functions fetch the value through
 * ArgumentAt, which turns a missing argument into a shared Unset value, and then switch on its
 * kind. Most number readers pass strings and objects to NumberOf and call themselves once more on
 * the plain number it gives. A kind that a reader does not take is reported with the built-in's
 * name and the argument's position; if the report returns, the caller gets a default: 0, false, an
 * empty text or -1.
 */
#include "core/code/ArgumentReaders.h"

#include "core/code/BuiltinFunction.h"
#include "core/error/RuntimeError.h"
#include "core/memory/TempString.h"
#include "core/services/ObjectConversions.h"
#include "core/value/NumberConversion.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueText.h"

#include <cstring>

namespace {

// What a missing argument reads as.
const RValue kMissingArgument = {{0.0}, 0, static_cast<uint32_t>(RValueKind::Unset)};

// A null array, a negative index and one past the end all count as missing, so the result is never
// null and the readers need no check of their own.
const RValue* ArgumentAt(const RValue* args, int argc, int index) {
    if (!args || index < 0 || index >= argc) return &kMissingArgument;
    return &args[index];
}

// The 1-based position for messages, without overflow at the int limit.
int Position(int index) {
    return static_cast<int>(static_cast<unsigned>(index) + 1u);
}

// format must take a string, an int and a string, in that order: built-in name, position, kind
// name.
void ReportIncorrectType(const char* format, const RValue* value, int index) {
    Error_Report(format, Builtin_CurrentName(), Position(index), RValue_KindName(value));
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A string the number readers take: its text starts with a digit, or for the
// float reader also with "-" and a digit.
bool IsNumericString(const RValue* value, bool allowMinus) {
    const char* text = RValue_GetCString(value);
    if (!text) return false;
    // Only the start is tested: "12abc" passes here and is left to the library, while " 5", ".5"
    // and "+5" fail. text[1] is read only after a "-", so it is at worst the terminator.
    return IsDigit(text[0]) || (allowMinus && text[0] == '-' && IsDigit(text[1]));
}

// The number of a numeric string or an object (value is one of the two): a
// Real or an Int64 in *out. False for a string that is not numeric or when the
// library gives no number (the reader then refuses the argument).
bool NumberOf(const RValue* value, bool allowMinus, bool prefer64, RValue* out) {
    if (value->Kind() == RValueKind::String && !IsNumericString(value, allowMinus)) return false;
    // Gives out a valid empty state first, because Free below runs on it even when the library has
    // stored nothing.
    out->flags = 0;
    out->kind = static_cast<uint32_t>(RValueKind::Unset);
    out->i64 = 0;
    int status = F_JS_ToNumber(out, value, prefer64);
    // Only these two kinds are let through. The readers handle both directly, so their call on the
    // result cannot recurse again.
    if (status == kJSStatusOk && (out->Kind() == RValueKind::Real || out->Kind() == RValueKind::Int64))
        return true;
    out->Free();
    return false;
}

bool BoolOf(const RValue* value, int index) {
    switch (value->Kind()) {
    case RValueKind::Real:
        // A Real needs more than 0.5 to be true: 0.5 and -1 are false, 0.6 is true. Integers
        // likewise have to be positive, so -1 is false for them too.
        return value->real > 0.5;
    case RValueKind::Bool:
        return value->real != 0.0;
    case RValueKind::Int32:
        return value->i32 > 0;
    case RValueKind::Int64:
        return value->i64 > 0;
    case RValueKind::Object:
        // An object is true by its pointer alone; it is not converted to a number.
        return value->obj != nullptr;
    case RValueKind::Undefined:
        return false;
    default:
        // Strings end up here as well, numeric or not, and so does a missing argument. Undefined
        // does not: it reads as false without a report.
        ReportIncorrectType("%s argument %d incorrect type (%s) expecting a Boolean (KXGB)", value, index);
        return false;
    }
}

float FloatOf(const RValue* value, int index) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        return Double_ToFloatRounded(value->real);
    case RValueKind::Int32:
        // A float holds 24 significant bits, so large integers are rounded: 16777217 becomes
        // 16777216.
        return static_cast<float>(value->i32);
    case RValueKind::Int64:
        return Double_ToFloatRounded(static_cast<double>(value->i64));
    case RValueKind::String:
    case RValueKind::Object: {
        RValue number;
        // This is the one reader that allows a leading minus in a string: "-5" is read here and
        // refused by the integer and double readers.
        if (NumberOf(value, true, false, &number)) return FloatOf(&number, index);
        break;
    }
    default:
        break;
    }
    ReportIncorrectType("%s argument %d incorrect type (%s) expecting a Number (KXGF)", value, index);
    return 0.0f;
}

int32_t Int32Of(const RValue* value, int index) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        // Converts to 64 bits and then keeps the low 32, so 4294967297.0 gives 1. The Int64 case
        // narrows in the same way.
        return static_cast<int32_t>(Double_ToInt64Truncated(value->real));
    case RValueKind::Int32:
        return value->i32;
    case RValueKind::Int64:
        return static_cast<int32_t>(value->i64);
    case RValueKind::String:
    case RValueKind::Object: {
        bool isString = value->Kind() == RValueKind::String;
        RValue number;
        if (NumberOf(value, false, false, &number)) {
            // NaN has no integer value, so it gets a message of its own, which quotes the text
            // when the argument was a string. Only a Real can hold it; an Int64 result skips the
            // test.
            if (number.Kind() == RValueKind::Real && JS_IsNaNResult(number.real)) {
                if (isString)
                    Error_Report("%s argument %d unable to convert to integer from provided string (%s), "
                                 "result is nan",
                                 Builtin_CurrentName(), Position(index), RValue_GetCString(value));
                else
                    Error_Report("%s argument %d unable to convert to integer, result is nan",
                                 Builtin_CurrentName(), Position(index));
            }
            return Int32Of(&number, index);
        }
        break;
    }
    default:
        break;
    }
    ReportIncorrectType("%s argument %d incorrect type (%s) expecting a Number (KXGI32)", value, index);
    return 0;
}

int64_t Int64Of(const RValue* value, int index) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        return Double_ToInt64Truncated(value->real);
    case RValueKind::Int32:
        return value->i32;
    case RValueKind::Int64:
        return value->i64;
    case RValueKind::String:
    case RValueKind::Object: {
        RValue number;
        // Asks for a 64-bit result, since a double holds whole numbers exactly only up to 2^53.
        if (NumberOf(value, false, true, &number)) return Int64Of(&number, index);
        break;
    }
    default:
        break;
    }
    ReportIncorrectType("%s argument %d incorrect type (%s) expecting a Number", value, index);
    return 0;
}

double RealOf(const RValue* value, int index) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        return value->real;
    case RValueKind::Int32:
        return static_cast<double>(value->i32);
    case RValueKind::Int64:
        // Exact up to 2^53 in magnitude; larger values round to the nearest double.
        return static_cast<double>(value->i64);
    case RValueKind::String:
    case RValueKind::Object: {
        RValue number;
        if (NumberOf(value, false, false, &number)) return RealOf(&number, index);
        break;
    }
    default:
        break;
    }
    ReportIncorrectType("%s argument %d incorrect type (%s) expecting a Number (KXGR)", value, index);
    return 0.0;
}

uint32_t UInt32Of(const RValue* value, int index) {
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        // A negative value goes through a signed 32-bit integer and wraps, so -1.0 gives
        // 4294967295. Other values take the 64-bit route below, because 3000000000.0 fits a
        // uint32_t but not an int32_t.
        if (value->real < 0) return static_cast<uint32_t>(Double_ToInt32Truncated(value->real));
        return static_cast<uint32_t>(Double_ToInt64Truncated(value->real));
    case RValueKind::Int32:
        return static_cast<uint32_t>(value->i32);
    case RValueKind::Int64:
        return static_cast<uint32_t>(value->i64);
    case RValueKind::String:
    case RValueKind::Object: {
        RValue number;
        if (NumberOf(value, false, false, &number)) return UInt32Of(&number, index);
        break;
    }
    default:
        break;
    }
    ReportIncorrectType("%s argument %d incorrect type (%s) expecting a Number (KXGU32)", value, index);
    return 0;
}

// The value's text form, copied into the temporary text pool.
const char* TextFormInPool(const RValue* value) {
    // The buffer is local to this call, so the text is copied to the pool for the caller to use
    // after the return. The extra byte carries the terminator.
    TextBuffer text;
    text.AppendValue(value);
    char* copy = TempString_Alloc(text.length + 1);
    // When the pool gives no memory the result is an empty text, so callers never get null.
    if (!copy) return "";
    std::memcpy(copy, text.Text(), text.length + 1);
    return copy;
}

} // namespace

bool Arg_GetBool(const RValue* args, int argc, int index) {
    return BoolOf(ArgumentAt(args, argc, index), index);
}

float Arg_GetFloat(const RValue* args, int argc, int index) {
    return FloatOf(ArgumentAt(args, argc, index), index);
}

int32_t Arg_GetInt32(const RValue* args, int argc, int index) {
    return Int32Of(ArgumentAt(args, argc, index), index);
}

int64_t Arg_GetInt64(const RValue* args, int argc, int index) {
    return Int64Of(ArgumentAt(args, argc, index), index);
}

// Strings, objects and Bool are not converted here, unlike in the number readers; they are
// reported and give -1.
intptr_t Arg_GetNumberOrPointer(const RValue* args, int argc, int index) {
    const RValue* value = ArgumentAt(args, argc, index);
    switch (value->Kind()) {
    case RValueKind::Real:
        return static_cast<intptr_t>(Double_ToInt64Truncated(value->real));
    case RValueKind::Int32:
        return value->i32;
    case RValueKind::Int64:
        return static_cast<int32_t>(value->i64);
    case RValueKind::Pointer:
        return reinterpret_cast<intptr_t>(value->ptr);
    default:
        ReportIncorrectType("%s argument %d incorrect type (%s) expecting a Number or Pointer", value, index);
        return -1;
    }
}

double Arg_GetReal(const RValue* args, int argc, int index) {
    return RealOf(ArgumentAt(args, argc, index), index);
}

const char* Arg_GetString(const RValue* args, int argc, int index) {
    const RValue* value = ArgumentAt(args, argc, index);
    switch (value->Kind()) {
    case RValueKind::String: {
        // A string argument is handed on without a copy here, so the result must not be used after
        // the argument's string is gone. Other accepted kinds return a copy from the temporary
        // pool.
        const char* text = RValue_GetCString(value);
        return text ? text : "";
    }
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool:
    case RValueKind::Object:
        return TextFormInPool(value);
    default:
        // Undefined and missing arguments are among the kinds refused here; they are not turned
        // into text.
        ReportIncorrectType("%s argument %d incorrect type (%s) expecting a String (KXGS)", value, index);
        return "";
    }
}

uint32_t Arg_GetUInt32(const RValue* args, int argc, int index) {
    return UInt32Of(ArgumentAt(args, argc, index), index);
}
