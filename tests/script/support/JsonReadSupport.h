#pragma once
// Reading parsed JSON values in tests: the runner reads the payloads
// directly when it converts them, so the tests do too.

#include "script/json/JsonValue.h"

#include <cstdint>

namespace jsontest {

// An int value's number; 0 for anything else.
inline int32_t IntOf(const JsonValue* value) {
    return value && value->type == JsonType::Int ? value->payload.integer : 0;
}

// A string value's text; null for anything else.
inline const char* StringOf(const JsonValue* value) {
    return value && value->type == JsonType::String ? value->payload.string : nullptr;
}

} // namespace jsontest
