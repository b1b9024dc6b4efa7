#pragma once
// The ECMAScript conversions of the object library: ToNumber, ToString,
// ToPrimitive with the objects' [[DefaultValue]], ToObject, ToBoolean,
// ToInteger, ToInt32 and ToUint32. Each writes into a result and returns a
// status (kJSStatusOk, kJSStatusFailed: the caller throws a TypeError,
// kJSStatusThrowing: an exception is already being thrown).

#include "core/services/ObjectConversions.h"

class KXObjectBase;

// The library's bodies behind the core's F_JS_ToNumber and F_JS_ToString.
int Conversion_ToNumber(RValue* result, const RValue* value, bool prefer64);
int Conversion_ToString(RValue* result, const RValue* value);

int F_JS_ToPrimitive(RValue* result, const RValue* value, RValueKind hint);
int JS_Object_DefaultValue(KXObjectBase* object, RValue* result, RValueKind hint);
int F_JS_ToObject(RValue* result, const RValue* value);
int JS_ObjectCallToObject(RValue* result, const RValue* value);
bool JS_ToBoolean(const RValue* value);
double JS_ToInteger(const RValue* value);
int F_JS_ToInt32(RValue* result, const RValue* value);
int F_JS_ToUint32(RValue* result, const RValue* value);
bool JS_IsPrimitive(const RValue* value);

// ToInt32 and ToUint32 of a number: NaN and the infinities give 0; magnitudes
// of 2^63 and above give 0 (as their 64-bit truncation does).
int32_t JS_DoubleToInt32(double value);
uint32_t JS_DoubleToUint32(double value);

// White space of the number grammar, by code point.
bool JS_IsWhiteSpace(uint32_t codePoint);
// Digits of radix n (2 to 36) in either letter case.
bool JS_IsDigitChar(unsigned char c, int n);
int JS_DigitValue(unsigned char c, int n);

// One code point of a UTF-8 text and its byte length (1 for a byte that
// starts no valid sequence); never reads past the terminating zero.
uint32_t JS_DecodeUtf8(const char* p, int* length);
