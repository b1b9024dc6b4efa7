#pragma once
// The JSON object of the object library: "parse" and "stringify" over the
// JSON value model.

#include "core/value/RValue.h"

struct JsonValue;
