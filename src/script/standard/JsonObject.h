#pragma once
// The JSON object of the object library: "parse" and "stringify" over the
// JSON value model.

#include "core/value/RValue.h"

struct JsonValue;

// A parsed JSON value (or none) as a script value: objects become plain
// objects, arrays Array objects, scalars go through the scalar conversion.
void JS_JsonToValue(JsonValue* value, RValue* result);
