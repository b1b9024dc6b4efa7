#pragma once
// The JSON object of the object library: "parse" and "stringify" over the
// JSON value model.

#include "core/value/RValue.h"

struct JsonValue;

// A parsed JSON value (or none) as a script value: objects become plain
// objects, arrays Array objects, scalars go through the scalar conversion.
void JS_JsonToValue(JsonValue* value, RValue* result);

// The conversions the JSON built-ins own (their area lies above this one and
// installs its bodies here at start-up); until then the bodies of
// JsonConversion_StandIn.cpp serve.
struct JsonConversionHooks {
    // A script value as a new JSON value (none: written as "null").
    JsonValue* (*valueToJson)(const RValue* value);
    // A JSON scalar (or none) as a script value; result holds nothing.
    void (*scalarToValue)(JsonValue* value, RValue* result);
};
void JS_SetJsonConversionHooks(const JsonConversionHooks* hooks); // null: the stand-in bodies
const JsonConversionHooks& JS_JsonConversionStandInHooks();
