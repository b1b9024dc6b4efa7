#pragma once
// The JSON document model: reference-counted values (null, boolean, double,
// int, object, array, string), their readers and their text writer. A JSON
// null inside a document is normally an absent value (nullptr); every
// operation accepts nullptr where a value may be absent. Values made one by
// one come from cells the thread keeps (up to 512 bytes) or the C heap; a
// parsed document's values all live in the document's arena (JsonArena.h)
// and are freed together when the last reference to any of them goes.
//
// Values are used by one thread at a time; the values of one parsed
// document count as one value for this (they share one count).

#include "script/json/JsonArena.h"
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

// 32 bytes: scalars are the most numerous values of a document. A string's
// text and an array's list follow the record in the same block; so does a
// parsed object's table (a table made empty is a block of its own).
struct JsonValue {
    JsonType type;
    // For a value of a document, its own count is kept for reading only:
    // what frees it is the document's count of outside references.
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
    // The document the value belongs to, or nullptr for a value made alone.
    JsonArena* arena;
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

// Values of a parsed document, made in its arena by the parser. A document
// starts with one outside reference (its builder's, dropped with
// JsonDocument_Release); retaining any of its values adds one. Containers
// take over their children's references; an array's elements come as a
// list of count values. nullptr when memory ran out. A document's
// containers change only through the JsonValue_ calls (not their tables'
// or lists' own), which keep what they add alive with the document. A
// document is one unit for its count: a value made alone that the document
// holds and that holds a value of the same document keeps it alive until
// one of those links goes, as two values holding each other would.
JsonArena* JsonDocument_Create();
void JsonDocument_Release(JsonArena* arena);
JsonValue* JsonDocument_NewBoolean(JsonArena* arena, int32_t b);
JsonValue* JsonDocument_NewDouble(JsonArena* arena, double d);
JsonValue* JsonDocument_NewInt(JsonArena* arena, int32_t i);
JsonValue* JsonDocument_NewStringLength(JsonArena* arena, const char* text, size_t length);
JsonValue* JsonDocument_NewObjectOf(JsonArena* arena, const char* keys, const JsonObjectMember* members,
                                    int32_t count);
JsonValue* JsonDocument_NewArrayOf(JsonArena* arena, JsonValue* const* elements, int32_t count);
// Lets go of a document's value held by the builder (no outside reference).
void JsonDocument_Drop(JsonValue* value);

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
const char* JsonValue_ToText(JsonValue* value, JsonWriteStatus* status);
inline const char* JsonValue_ToText(JsonValue* value) {
    return JsonValue_ToText(value, nullptr);
}

// Appends the escaped form of text (without quotes): 0, or -1.
int Json_EscapeString(JsonTextBuffer* buffer, const char* text);
