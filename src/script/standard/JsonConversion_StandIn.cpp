// Stand-in for the value conversions of the JSON built-ins until their area
// installs its own: reals, strings, booleans, int32 and int64 (the "@i64@"
// marker when no JSON number holds it), undefined as null, plain objects by
// their enumerable own properties and Array objects by their elements; a
// tree deeper than the writer's limit ends in null.
#include "script/standard/JsonObject.h"

#include "core/value/HeldValue.h"
#include "core/value/RefCountedString.h"
#include "script/json/JsonValue.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/StandardSupport.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace stdobj;

namespace {

// Turns script values into JSON tree nodes, and JSON scalars back into script values. Convert
// picks a node by the value's kind and hands objects to FromObject, which calls Convert again for
// each element or member with a depth one larger. The way back handles scalars only, so a
// container ends in the same branch as JSON null. Both directions agree on one text form for an
// int64 that no double can hold. A constant table pairs the two entry points, and the accessor at
// the end returns it.
JsonValue* Convert(const RValue* value, int depth);

JsonValue* FromObject(KXObjectBase* object, int depth) {
    if (KXObjectBase* store = JS_ElementStore(object); store && ClassIs(object, "Array")) {
        JsonValue* array = JsonValue_NewArray();
        // If the array node could not be made, the loop body is skipped and null is returned.
        for (int i = 0; array && i < store->fixedSlotCount; ++i)
            JsonValue_ArrayAdd(array, Convert(&store->fixedSlots[i], depth + 1));
        return array;
    }
    JsonValue* result = JsonValue_NewObject();
    if (!result) return nullptr;
    std::vector<std::string> names;
    {
        // The names are copied out and the iterator is gone before the first member is read, so
        // nothing that reading a member does to the object can disturb the walk.
        JS_PropertyIterator iterator(object);
        RValue name;
        RValue_MakeUndefined(&name);
        while (iterator.Next(&name)) {
            names.emplace_back(TextOf(&name));
            name.Free();
            RValue_MakeUndefined(&name);
        }
        name.Free();
    }
    for (const std::string& name : names) {
        HeldValue member;
        JS_Get(object, &member.value, name.c_str());
        JsonValue_ObjectAdd(result, name.c_str(), Convert(&member.value, depth + 1));
    }
    return result;
}

JsonValue* Convert(const RValue* value, int depth) {
    switch (value->Kind()) {
    case RValueKind::Real:
        return JsonValue_NewDouble(value->real);
    case RValueKind::String:
        return JsonValue_NewString(TextOf(value));
    case RValueKind::Undefined:
        return JsonValue_NewNull();
    case RValueKind::Int32:
        return JsonValue_NewInt(value->i32);
    case RValueKind::Int64: {
        const int64_t n = value->i64;
        // The bounds leave out both ends of the int32 range: 2147483647 takes the double branch
        // below, which holds it exactly.
        if (n >= -2147483647 && n <= 2147483646) return JsonValue_NewInt(static_cast<int32_t>(n));
        const double d = static_cast<double>(n);
        // The range test comes first because casting a double outside int64 back is undefined: the
        // largest int64 rounds up to 2^63 and stops there. 9007199254740993 passes the range test
        // but comes back as 9007199254740992, so it is written as "@i64@20000000000001$i64$".
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == n)
            return JsonValue_NewDouble(d);
        char text[48];
        std::snprintf(text, sizeof text, "@i64@%" PRIx64 "$i64$", static_cast<uint64_t>(n));
        return JsonValue_NewString(text);
    }
    case RValueKind::Bool:
        return JsonValue_NewBoolean(value->real != 0.0 ? 1 : 0);
    case RValueKind::Object:
        // Deeper than the writer goes (or a cycle): null.
        if (!value->obj || depth >= kJsonDepthLimit - 1) return nullptr;
        return FromObject(value->obj, depth);
    default:
        return nullptr;
    }
}

JsonValue* StandInValueToJson(const RValue* value) {
    return Convert(value, 0);
}

// No branch frees what result held, so the caller passes one that owns nothing.
void StandInScalarToValue(JsonValue* value, RValue* result) {
    switch (JsonValue_GetType(value)) {
    case JsonType::Boolean:
    case JsonType::Double:
    case JsonType::Int:
        result->kind = static_cast<uint32_t>(RValueKind::Real);
        result->flags = 0;
        result->real = JsonValue_GetDouble(value);
        return;
    case JsonType::String: {
        const char* text = JsonValue_GetString(value);
        const size_t length = std::strlen(text);
        unsigned long long bits = 0;
        // Prefix and suffix take 5 characters each, so a length above 10 guarantees something
        // between them. The scan stops at the '$', and a text with no hexadecimal digit after the
        // prefix stays a string.
        if (length > 10 && std::strncmp(text, "@i64@", 5) == 0 && std::strcmp(text + length - 5, "$i64$") == 0 &&
            std::sscanf(text, "@i64@%llx", &bits) == 1) {
            result->kind = static_cast<uint32_t>(RValueKind::Int64);
            result->flags = 0;
            result->i64 = static_cast<int64_t>(bits);
            return;
        }
        RValue_InitUnset(result);
        RValue_MakeString(result, text);
        return;
    }
    default:
        // none or JSON null: a null pointer value
        result->kind = static_cast<uint32_t>(RValueKind::Pointer);
        result->flags = 0;
        result->ptr = nullptr;
        return;
    }
}

const JsonConversionHooks kStandIn = {StandInValueToJson, StandInScalarToValue};

} // namespace

const JsonConversionHooks& JS_JsonConversionStandInHooks() {
    return kStandIn;
}
