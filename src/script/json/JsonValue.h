#pragma once
// The JSON document model: reference-counted values (null, boolean, double,
// int, object, array, string), their readers and their text writer. A JSON
// null inside a document is normally an absent value (nullptr); every
// operation accepts nullptr where a value may be absent. Values of up to 64
// bytes (scalars, short strings, arrays' records) come from cells the thread
// keeps; the rest lives on the C heap, in few blocks per value (a document
// makes and frees them by the thousand).
//
// Values are used by one thread at a time.

#include "script/json/JsonArrayList.h"
#include "script/json/JsonObjectTable.h"
#include "script/json/JsonTextBuffer.h"

#include <cstdint>

enum class JsonType : int32_t {
    Null = 0,
    Boolean = 1,
    Double = 2,
    Int = 3,
    Object = 4,
    Array = 5,
    String = 6,
};

// Nesting the writer and the parser share: a container at depth 31 (the root
// is at depth 0) cannot hold anything, so 32 levels in all. The writer refuses
// any tree the parser would refuse.
constexpr int kJsonDepthLimit = 32;

// 24 bytes: scalars are the most numerous values of a document. A string's
// text and an array's list follow the record in the same block; an object's
// table (with its first 16 slots and room for short keys) is a block of its
// own.
struct JsonValue {
    JsonType type;
    int32_t referenceCount;
    // Made by the first JsonValue_ToText on this value; once the count has
    // reached 0, the link of the release worklist.
    JsonTextBuffer* text;
    union {
        int32_t boolean;
        double real;
        int32_t integer;
        JsonObjectTable* object;
        JsonArrayList* array;
        char* string;
    } payload;
};

// Construction: a new value with reference count 1, or nullptr when memory
// ran out.
JsonValue* JsonValue_NewNull();
JsonValue* JsonValue_NewBoolean(int32_t b);
JsonValue* JsonValue_NewDouble(double d);
JsonValue* JsonValue_NewInt(int32_t i);
JsonValue* JsonValue_NewString(const char* text);                      // a copy; nullptr gives ""
JsonValue* JsonValue_NewStringLength(const char* text, size_t length); // length bytes, no zero among them
JsonValue* JsonValue_NewObject();                                      // 16 slots
JsonValue* JsonValue_NewArray();                                       // capacity 32
// An object of members gathered by a parser (see JsonObjectTable_BuildIn),
// with a table only as large as they need; takes over the values (released
// when the record cannot be made).
JsonValue* JsonValue_NewObjectOf(const char* keys, const JsonObjectMember* members, int32_t count);

// Reference counting; nullptr accepted. The last release frees the payload
// (releasing children), the text and the record; arbitrarily deep trees are
// released without recursion.
JsonValue* JsonValue_Retain(JsonValue* value);
void JsonValue_Release(JsonValue* value);

// Containers take over the caller's reference to the value they are given
// (and release it when they cannot store it): 0, or -1 when the container is
// not an array / object or memory ran out.
int JsonValue_ArrayAdd(JsonValue* array, JsonValue* value);
int32_t JsonValue_ArrayLength(const JsonValue* array);                     // 0 for anything else
JsonValue* JsonValue_ArrayGetIndex(const JsonValue* array, int32_t index); // borrowed or nullptr
// Replaces an existing entry of that key (which moves to the end of the
// order) and stores a copy of the key.
int JsonValue_ObjectAdd(JsonValue* object, const char* key, JsonValue* value);
// The same with a key of length bytes (no zero among them).
int JsonValue_ObjectAddLength(JsonValue* object, const char* key, size_t length, JsonValue* value);
JsonValue* JsonValue_ObjectGet(JsonValue* object, const char* key); // borrowed or nullptr
// The member table when value is an object, else nullptr. Iterate with
//   for (int32_t i = table->head; i >= 0; i = table->slots[i].next)
JsonObjectTable* JsonValue_GetObject(JsonValue* value);

// Scalar readers; nullptr gives the zero result. Texts are read in the "C"
// locale whatever the process locale.
bool JsonValue_GetBoolean(JsonValue* value);
double JsonValue_GetDouble(JsonValue* value);
int32_t JsonValue_GetInt(JsonValue* value);
// The string itself, or the value's JSON text; nullptr for nullptr.
const char* JsonValue_GetString(JsonValue* value);
JsonType JsonValue_GetType(const JsonValue* value); // Null for an absent value

enum class JsonWriteStatus {
    Ok,
    TooDeep, // nested past kJsonDepthLimit (or containing itself)
    TooLong, // past kJsonTextLimit, or memory ran out
};

// A value held by several parents is written in full at each place; the
// text limit bounds what a tree of shared children can multiply into.

// The value's JSON text, owned by the value until its next JsonValue_ToText or
// its deletion; "null" for nullptr; nullptr when writing fails.
const char* JsonValue_ToText(JsonValue* value);
const char* JsonValue_ToText(JsonValue* value, JsonWriteStatus* status);

// Appends the escaped form of text (without quotes): 0, or -1.
int Json_EscapeString(JsonTextBuffer* buffer, const char* text);
