// Number and Boolean wrappers, their constructors and prototype methods.
#include "core/gc/BarrierOwnerScope.h"
#include "script/number/NumberToText.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/StandardSupport.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace stdobj;

namespace {

// Fraction digits of a radix text stop here (after the first non-zero
// digit): a fraction in a radix that is not a power of two may never end.
constexpr int kRadixSignificantDigits = 53;
// Counts leading zeros as well. The smallest double is 2^-1074, so in radix 2 its only non-zero
// digit is the 1074th, which this limit still reaches.
constexpr int kRadixMaxFractionDigits = 1100;

RValue RealValue(double n) {
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Real);
    value.flags = 0;
    value.real = n;
    return value;
}

// The number held by a Number wrapper; false (TypeError thrown) otherwise.
bool WrappedNumber(KXObjectBase* self, double* x, const char* message = "NoMessage") {
    // The class is checked before the hidden property is read, so a method borrowed by another
    // kind of object throws the caller's message instead of reading a number that is not there.
    if (!ClassIs(self, "Number")) {
        JS_ThrowTypeError(message);
        return false;
    }
    RValue raw;
    JS_GetProperty(self, &raw, "[[PrimitiveValue]]");
    // A stored value that cannot be converted counts as NaN; the method goes on without an
    // exception from here.
    if (ToReal(&raw, x) != kJSStatusOk) *x = JS_NaN();
    return true;
}

void SetNumberText(RValue* result, double x) {
    RValue value = RealValue(x);
    HeldValue text;
    F_JS_ToString(&text.value, &value);
    result->Free();
    *result = text.value;
    // The text now belongs to result. Emptying the holder keeps its cleanup from releasing the
    // same string a second time.
    RValue_MakeUndefined(&text.value);
}

// Expects a finite x and a radix from 2 to 36, which NumberToString makes sure of. The integer
// part is written by repeated division, the fraction by repeated multiplication: 10.5 in radix 2
// gives "1010.1".
std::string RadixText(double x, int radix) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    if (x < 0) {
        text += '-';
        x = -x;
    }
    double integer = std::floor(x);
    double fraction = x - integer;
    if (integer == 0) {
        text += '0';
    } else {
        std::string digits;
        // Digits come out lowest first and are appended in reverse: 26 in radix 16 yields 'a',
        // then '1', and reads "1a".
        while (integer >= 1) {
            digits += kDigits[static_cast<int>(std::fmod(integer, radix))];
            integer = std::floor(integer / radix);
        }
        text.append(digits.rbegin(), digits.rend());
    }
    if (fraction > 0) {
        text += '.';
        int significant = 0, count = 0;
        // Ends when the fraction is used up or a limit is met. 0.5 in radix 16 becomes 8.0, writes
        // '8' and is done; 0.5 in radix 3 would give 1 for ever and stops after 53 digits.
        while (fraction > 0 && significant < kRadixSignificantDigits && count < kRadixMaxFractionDigits) {
            fraction *= radix;
            const int digit = static_cast<int>(fraction);
            fraction -= digit;
            text += kDigits[digit];
            ++count;
            // Zeros before the first non-zero digit do not use up the significant digits, so a
            // tiny fraction keeps its precision.
            if (digit != 0 || significant > 0) ++significant;
        }
    }
    return text;
}

void NumberToString(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    double x = 0;
    if (!WrappedNumber(self, &x,
                       "Cannot use Number.prototype.toString on an object which is not of type Number."))
        return;
    if (argc != 1 || IsUndefined(&args[0])) return SetNumberText(result, x);
    const double radix = JS_ToInteger(&args[0]);
    if (radix == 10) return SetNumberText(result, x);
    // The radix is checked before the value, so a bad radix throws even for NaN.
    if (radix < 2 || radix > 36)
        return JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
    if (std::isnan(x)) return SetText(result, "NaN");
    // Infinity must not reach RadixText: dividing it by the radix leaves it infinite, and the
    // digit loop would never end.
    if (std::isinf(x)) return SetNumberText(result, x);
    const std::string text = RadixText(x, static_cast<int>(radix));
    SetText(result, text.c_str());
}

void NumberToLocaleString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    double x = 0;
    if (WrappedNumber(self, &x)) SetNumberText(result, x);
}

void NumberValueOf(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    double x = 0;
    if (WrappedNumber(self, &x)) SetReal(result, x);
}

void ToFixed(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    double x = 0;
    if (!WrappedNumber(self, &x)) return;
    const double f = argc > 0 ? JS_ToInteger(&args[0]) : 0;
    if (f < 0 || f > 20)
        return JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
    if (std::isnan(x)) return SetText(result, "NaN");
    // Larger magnitudes, Infinity among them, get the ordinary number text. Below the limit there
    // are at most 21 integer digits, so with sign, point and 20 decimals the text needs 43
    // characters and fits the buffer.
    if (std::fabs(x) >= 1e21) return SetNumberText(result, x);
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(f), x);
    SetText(result, buffer);
}

void ToExponential(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    double x = 0;
    if (!WrappedNumber(self, &x)) return;
    // Without a digit count, five fraction digits are written.
    const double f = argc > 0 && !IsUndefined(&args[0]) ? JS_ToInteger(&args[0]) : 5;
    if (f < 0 || f > 20)
        return JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
    if (std::isnan(x)) return SetText(result, "NaN");
    char buffer[256];
    // The exponent is in the C library's form, with a sign and at least two digits: 12345 with 2
    // digits gives "1.23e+04".
    std::snprintf(buffer, sizeof buffer, "%.*e", static_cast<int>(f), x);
    SetText(result, buffer);
}

void ToPrecision(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    double x = 0;
    if (!WrappedNumber(self, &x)) return;
    if (argc < 1 || IsUndefined(&args[0])) return SetNumberText(result, x);
    const double p = JS_ToInteger(&args[0]);
    if (p < 1 || p > 20)
        return JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
    if (std::isnan(x)) return SetText(result, "NaN");
    char buffer[256];
    // This format drops trailing zeros and then the point too, so 5 with precision 3 comes out as
    // "5". The reprint below adds the difference as decimals, 3 - 1 = 2, and gives "5.00".
    std::snprintf(buffer, sizeof buffer, "%.*g", static_cast<int>(p), x);
    const int length = static_cast<int>(std::strlen(buffer));
    if (p > length && !std::strchr(buffer, '.'))
        std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(p) - length, x);
    SetText(result, buffer);
}

// Number called as a plain function: it returns a bare number, where JS_NumberConstructor makes a
// wrapper object. No argument gives 0.
void NumberConstructorCall(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (argc <= 0) return SetReal(result, 0);
    // The conversion's own result: a hexadecimal text beyond 32 bits stays
    // an int64.
    RValue number = RealValue(JS_NaN());
    const int status = F_JS_ToNumber(&number, &args[0], false);
    if (status == kJSStatusThrowing) return;
    if (status != kJSStatusOk) return JS_ThrowTypeError("Could not convert to a number");
    if (number.Kind() == RValueKind::Int64) {
        // Copied by kind instead of going through SetReal, which would round an int64 beyond 2^53.
        result->Free();
        result->kind = static_cast<uint32_t>(RValueKind::Int64);
        result->flags = 0;
        result->i64 = number.i64;
        return;
    }
    SetReal(result, number.real);
}

// Called without new, so the answer is a bare boolean, false when there is no argument.
void BooleanConstructorCall(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    SetBool(result, argc > 0 && JS_ToBoolean(&args[0]));
}

void BooleanToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    if (!ClassIs(self, "Boolean")) return JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
    RValue raw;
    JS_GetProperty(self, &raw, "[[PrimitiveValue]]");
    // A wrapper without its hidden value gets a text of its own here, while BooleanValueOf leaves
    // the result as it was.
    if (raw.Kind() == RValueKind::Unset) return SetText(result, "unknown-bool");
    SetText(result, raw.real != 0 ? "true" : "false");
}

void BooleanValueOf(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    if (!ClassIs(self, "Boolean")) return JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
    RValue raw;
    JS_GetProperty(self, &raw, "[[PrimitiveValue]]");
    if (raw.Kind() == RValueKind::Unset) return;
    SetBool(result, raw.real != 0);
}

} // namespace

// The construct entry, for new. A pending exception returns before any wrapper is made.
void JS_NumberConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    double x = 0;
    if (argc > 0 && args) {
        const int status = ToReal(&args[0], &x);
        if (status == kJSStatusThrowing) return;
    }
    const RValue number = RealValue(x);
    MakeWrapper(result, JS_NumberPrototype, "Number", &number);
}

void JS_BooleanConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    RValue flag;
    flag.kind = static_cast<uint32_t>(RValueKind::Bool);
    flag.flags = 0;
    // A boolean keeps its truth in the real field, as 1.0 or 0.0, which is where BooleanToString
    // and BooleanValueOf read it.
    flag.real = argc > 0 && args && JS_ToBoolean(&args[0]) ? 1.0 : 0.0;
    KXObjectBase* wrapper = MakeWrapper(result, JS_BooleanPrototype, "Boolean", &flag);
    if (!wrapper) return;
    // Opened before the second object is allocated and kept until the two are linked.
    BarrierOwnerScope root(wrapper);
    RValue holder;
    RValue_MakeUndefined(&holder);
    KXObjectBase* constructorHolder = JS_NewPlainObject(&holder);
    constructorHolder->AddObject("constructor", wrapper, kMethodAttributes);
    // The wrapper and the holder now refer to each other: the holder's "constructor" is the
    // wrapper, and the wrapper's slot 0 is the holder.
    ObjectModel_SetObjectSlot(wrapper, 0, constructorHolder, 0);
}

// Runs after JS_InitObject, whose prototype becomes the parent here. JS_NumberPrototype is set
// before scripts can reach the constructor, which reads it for each wrapper it makes.
void JS_InitNumber() {
    JS_NumberPrototype = NewPrototype(JS_ObjectPrototype, "Number");
    KXObjectBase* proto = JS_NumberPrototype;
    JS_AddMethod(proto, "toString", NumberToString, 0, kMethodAttributes);
    JS_AddMethod(proto, "toLocaleString", NumberToLocaleString, 0, kMethodAttributes);
    JS_AddMethod(proto, "valueOf", NumberValueOf, 0, kMethodAttributes);
    JS_AddMethod(proto, "toFixed", ToFixed, 1, kMethodAttributes);
    JS_AddMethod(proto, "toExponential", ToExponential, 1, kMethodAttributes);
    JS_AddMethod(proto, "toPrecision", ToPrecision, 1, kMethodAttributes);
    // The prototype has a number of its own under the name that WrappedNumber reads.
    proto->AddReal("[[PrimitiveValue]]", 0, 0);
    CScriptRef* constructor = FunctionObject_NewBuiltin(NumberConstructorCall, 0, false);
    // One function object with two entries: the callback answers Number(x), this one new
    // Number(x).
    constructor->construct = JS_NumberConstructor;
    constructor->AddReal("MAX_VALUE", DBL_MAX, 0);
    // Bit pattern 1 is the smallest positive double, about 4.9e-324. DBL_MIN would be wrong here:
    // it is the smallest normal one, about 2.2e-308.
    constructor->AddReal("MIN_VALUE", std::bit_cast<double>(uint64_t{1}), 0);
    // All exponent bits set with a non-zero mantissa is a NaN.
    constructor->AddReal("NaN", std::bit_cast<double>(0x7FFFFFFFFFFFFFFFull), 0);
    constructor->AddReal("NEGATIVE_INFINITY", -INFINITY, 0);
    constructor->AddReal("POSITIVE_INFINITY", INFINITY, 0);
    JS_FinishConstructor(constructor, proto, "Number", kMethodAttributes, 0);
}

// Same build as JS_InitNumber with the same need for JS_ObjectPrototype, but the methods get
// attributes 0, so scripts cannot replace them on the prototype by a plain write.
void JS_InitBoolean() {
    JS_BooleanPrototype = NewPrototype(JS_ObjectPrototype, "Boolean");
    KXObjectBase* proto = JS_BooleanPrototype;
    JS_AddMethod(proto, "toString", BooleanToString, 0, 0);
    JS_AddMethod(proto, "valueOf", BooleanValueOf, 0, 0);
    proto->AddBool("[[PrimitiveValue]]", false, 0);
    CScriptRef* constructor = FunctionObject_NewBuiltin(BooleanConstructorCall, 0, false);
    constructor->construct = JS_BooleanConstructor;
    JS_FinishConstructor(constructor, proto, "Boolean", kMethodAttributes, 0);
}
