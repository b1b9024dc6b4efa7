#pragma once
// The object library's ToNumber and ToString, which the value conversions
// and the argument readers use for objects and numeric strings. Both
// dispatch through a hook table that the library installs at start-up;
// until then ObjectConversions_Default.cpp gives working bodies (instances
// give their id, other objects NaN; strings follow the library's number
// grammar; numbers print as their shortest round-trip text).

#include "core/value/RValue.h"

#include <bit>
#include <cstdint>

// Status of the library's conversions: done; failed (the caller throws a
// TypeError); an exception is already being thrown.
constexpr int kJSStatusOk = 0;
constexpr int kJSStatusFailed = 1;
constexpr int kJSStatusThrowing = 2;

// The NaN the library's conversions produce; readers recognise unparsable
// text by these exact bits.
constexpr uint64_t kJSNaNBits = 0x7FFFFFFFFFFFFFFF;
inline double JS_NaN() {
    return std::bit_cast<double>(kJSNaNBits);
}
inline bool JS_IsNaNResult(double value) {
    return std::bit_cast<uint64_t>(value) == kJSNaNBits;
}

// ToNumber: result becomes a Real, or an Int64 for hexadecimal texts beyond
// the int32 range (and for every hexadecimal text when prefer64 is set, which
// only the 64-bit argument reader does). Kinds without a number (array,
// pointer, vectors, accessor, iterator, unset) leave result as the caller
// initialised it. result must hold nothing (it is not released).
int F_JS_ToNumber(RValue* result, const RValue* value, bool prefer64);

// ToString: result (holding nothing) becomes a String.
int F_JS_ToString(RValue* result, const RValue* value);

struct ObjectConversionHooks {
    int (*toNumber)(RValue* result, const RValue* value, bool prefer64);
    int (*toString)(RValue* result, const RValue* value);
};

// Installs a complete table (copied); null puts the default bodies back.
void ObjectConversions_SetHooks(const ObjectConversionHooks* hooks);
const ObjectConversionHooks& ObjectConversions_DefaultHooks();
