#include "script/json/JsonValue.h"

#include "script/json/JsonTokenizer.h"

#include "core/value/NumberConversion.h"
#include "script/json/JsonBlocks.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// --- Value blocks ------------------------------------------------------------------

// A parsed object's table follows its record in the same block.
bool HasOwnTable(const JsonValue* value) {
    return reinterpret_cast<const void*>(value->payload.object) == reinterpret_cast<const void*>(value + 1);
}

size_t TableBlockBytes(const JsonObjectTable* table) {
    return size_t(table->keyArea - reinterpret_cast<const char*>(table)) + table->keyAreaSize;
}

// The size a value's block was made with: the record and what follows it.
size_t BlockBytes(const JsonValue* value) {
    switch (value->type) {
    case JsonType::Object:
        return sizeof(JsonValue) + (HasOwnTable(value) ? TableBlockBytes(value->payload.object) : 0);
    case JsonType::String:
        // Past the largest cell only "a heap block" matters, not the size.
        return sizeof(JsonValue) + strnlen(value->payload.string, kJsonLargestCell - sizeof(JsonValue)) + 1;
    case JsonType::Array:
        return sizeof(JsonValue) + sizeof(JsonArrayList);
    default:
        return sizeof(JsonValue);
    }
}

void FreeValueBlock(JsonValue* value) {
    JsonBlock_Free(value, BlockBytes(value));
}

// --- Release -----------------------------------------------------------------------

// Values whose count reached 0, deleted one after the other so that a deep
// tree does not recurse once per level. The link is the text field, whose
// buffer is freed first.
thread_local JsonValue* t_pendingRelease = nullptr;
thread_local bool t_releasing = false;

void ReleaseElement(JsonValue* element) {
    JsonValue_Release(element);
}

void FreeObjectEntry(JsonObjectTable* table, JsonObjectSlot* slot) {
    JsonObjectTable_FreeKey(table, slot->key);
    JsonValue_Release(slot->value);
}

// Asks for the table or list of a container that is about to be freed: a
// released document is mostly out of cache, and its tables' slots, read one
// miss after the other, were most of the cost of freeing it.
void PrefetchPayload(const JsonValue* value) {
    if (value->type == JsonType::Object) {
        // The record and its first 16 slots, which share its block.
        const char* block = reinterpret_cast<const char*>(value->payload.object);
        constexpr size_t kBytes = sizeof(JsonObjectTable) + 16 * sizeof(JsonObjectSlot);
        for (size_t at = 0; at < kBytes; at += 64)
            __builtin_prefetch(block + at);
    } else {
        __builtin_prefetch(value->payload.array->elements);
    }
}

// Frees what the value owns besides its block: its children are released
// (queued when their count reaches 0).
void DeletePayload(JsonValue* value) {
    if (value->type == JsonType::Object) {
        if (HasOwnTable(value))
            JsonObjectTable_FreeEntries(value->payload.object);
        else
            JsonObjectTable_Free(value->payload.object);
    } else if (value->type == JsonType::Array)
        JsonArrayList_Clear(value->payload.array);
}

// --- Writing -----------------------------------------------------------------------

struct JsonWriter {
    JsonTextBuffer* out;
    JsonWriteStatus status;
};

bool Fail(JsonWriter& writer, JsonWriteStatus status) {
    writer.status = status;
    return false;
}

bool Append(JsonWriter& writer, const char* text, size_t n) {
    return JsonTextBuffer_Append(writer.out, text, n) >= 0 || Fail(writer, JsonWriteStatus::TooLong);
}

template <size_t N> bool AppendLiteral(JsonWriter& writer, const char (&text)[N]) {
    return Append(writer, text, N - 1);
}

bool WriteInt(JsonWriter& writer, int32_t value) {
    char text[16];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return Append(writer, text, size_t(written.ptr - text));
}

// "%.32g" in the "C" locale, with ".0" when that has no point; the
// non-finite values as quoted words so they read back as strings.
bool WriteDouble(JsonWriter& writer, double d) {
    if (std::isnan(d)) return AppendLiteral(writer, "\"nan\"");
    if (std::isinf(d))
        return d < 0 ? AppendLiteral(writer, "\"-infinity\"") : AppendLiteral(writer, "\"infinity\"");
    char text[64];
    char* end = std::to_chars(text, text + sizeof text - 2, d, std::chars_format::general, 32).ptr;
    if (!std::memchr(text, '.', size_t(end - text))) {
        *end++ = '.';
        *end++ = '0';
    }
    return Append(writer, text, size_t(end - text));
}

bool WriteQuoted(JsonWriter& writer, const char* text) {
    return AppendLiteral(writer, "\"") &&
           (Json_EscapeString(writer.out, text) >= 0 || Fail(writer, JsonWriteStatus::TooLong)) &&
           AppendLiteral(writer, "\"");
}

// The text of value (or "null" when absent) at the given depth; a container
// with contents at depth 31 is refused, as the parser would refuse it.
bool WriteValue(JsonValue* value, JsonWriter& writer, int depth) {
    if (!value) return AppendLiteral(writer, "null");
    switch (value->type) {
    case JsonType::Null:
        return AppendLiteral(writer, "null");
    case JsonType::Boolean:
        return value->payload.boolean ? AppendLiteral(writer, "true") : AppendLiteral(writer, "false");
    case JsonType::Int:
        return WriteInt(writer, value->payload.integer);
    case JsonType::Double:
        return WriteDouble(writer, value->payload.real);
    case JsonType::String:
        return WriteQuoted(writer, value->payload.string);
    case JsonType::Array: {
        const JsonArrayList* list = value->payload.array;
        if (list->length > 0 && depth >= kJsonDepthLimit - 1) return Fail(writer, JsonWriteStatus::TooDeep);
        if (!AppendLiteral(writer, "[")) return false;
        for (int32_t i = 0; i < list->length; ++i) {
            if (!(i == 0 ? AppendLiteral(writer, " ") : AppendLiteral(writer, ", "))) return false;
            if (!WriteValue(list->elements[i], writer, depth + 1)) return false;
        }
        return AppendLiteral(writer, " ]");
    }
    case JsonType::Object: {
        const JsonObjectTable* table = value->payload.object;
        if (table->count > 0 && depth >= kJsonDepthLimit - 1) return Fail(writer, JsonWriteStatus::TooDeep);
        if (!AppendLiteral(writer, "{")) return false;
        for (int32_t i = table->head; i >= 0; i = table->slots[i].next) {
            if (i != table->head && !AppendLiteral(writer, ",")) return false;
            if (!AppendLiteral(writer, " ") || !WriteQuoted(writer, table->slots[i].key) ||
                !AppendLiteral(writer, ": "))
                return false;
            if (!WriteValue(table->slots[i].value, writer, depth + 1)) return false;
        }
        return AppendLiteral(writer, " }");
    }
    }
    return AppendLiteral(writer, "null");
}

// --- Construction ------------------------------------------------------------------

// Fills the header of a fresh value's block; null when no block was had.
JsonValue* StartValue(void* block, JsonType type, JsonArena* arena) {
    auto* value = static_cast<JsonValue*>(block);
    if (!value) return nullptr;
    value->type = type;
    value->referenceCount = 1;
    value->text = nullptr;
    value->payload.real = 0.0;
    value->arena = arena;
    return value;
}

// A record with extra bytes after it for the payload's own data, which the
// caller fills.
JsonValue* NewValue(JsonType type, size_t extra = 0) {
    return StartValue(JsonBlock_Alloc(sizeof(JsonValue) + extra), type, nullptr);
}

// --- Documents ---------------------------------------------------------------------

// A value of the document, its block carved from the arena.
JsonValue* NewMember(JsonArena* arena, JsonType type, size_t extra = 0) {
    return StartValue(JsonArena_Alloc(arena, sizeof(JsonValue) + extra), type, arena);
}

// The last outside reference gone: what the document's values came to own
// outside it goes first, then every chunk.
void FreeDocument(JsonArena* arena);

void ReleaseDocument(JsonArena* arena) {
    if (--arena->references == 0) FreeDocument(arena);
}

// A child leaving a container of the document: a value of the same
// document is only unlinked (its memory goes with the document), any other
// loses the reference the container held.
void DropChild(const JsonArena* arena, JsonValue* child) {
    if (!child) return;
    if (child->arena == arena)
        --child->referenceCount;
    else
        JsonValue_Release(child);
}

// A child just stored in a container of the document: the caller's
// reference to a value of the same document becomes a link inside it, which
// the document does not count (so a document's values may refer to each
// other, even in a cycle, and still be freed). Last, as it may free the
// document.
void AdoptChild(JsonArena* arena, const JsonValue* child) {
    if (child && child->arena == arena) ReleaseDocument(arena);
}

// Entries of a document's object: the table follows its record.
void FreeMemberEntry(JsonObjectTable* table, JsonObjectSlot* slot) {
    const JsonValue* owner = reinterpret_cast<const JsonValue*>(table) - 1;
    JsonObjectTable_FreeKey(table, slot->key);
    DropChild(owner->arena, slot->value);
}

JsonValue** InlineElements(JsonArrayList* list) {
    return reinterpret_cast<JsonValue**>(list + 1);
}

// value comes to own something outside the document's chunks: false when
// memory ran out.
bool TrackOwner(JsonValue* value) {
    JsonArena* arena = value->arena;
    try {
        if (!arena->owners) arena->owners = new std::unordered_set<JsonValue*>();
        arena->owners->insert(value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FreeOwned(JsonValue* value) {
    if (value->text) JsonTextBuffer_Free(value->text);
    value->text = nullptr;
    if (value->type == JsonType::Object) {
        JsonObjectTable_FreeEntries(value->payload.object);
    } else if (value->type == JsonType::Array) {
        JsonArrayList* list = value->payload.array;
        for (int32_t i = 0; i < list->length; ++i)
            DropChild(value->arena, list->elements[i]);
        if (list->elements != InlineElements(list))
            JsonBlock_Free(list->elements, size_t(list->allocated) * sizeof(JsonValue*));
        list->elements = nullptr;
        list->length = 0;
        list->allocated = 0;
    }
}

void FreeDocument(JsonArena* arena) {
    if (arena->owners) {
        for (JsonValue* value : *arena->owners)
            FreeOwned(value);
    }
    JsonArena_FreeChunks(arena);
}

// Escape of every byte: 0 copied as it is, else the letter after the
// backslash ('u' for the \u00XX form).
struct EscapeTable {
    char escape[256] = {};
    constexpr EscapeTable() {
        for (int b = 0; b < 0x20; ++b)
            escape[b] = 'u';
        escape[8] = 'b';
        escape[9] = 't';
        escape[10] = 'n';
        escape[13] = 'r';
        escape[int('"')] = '"';
        escape[int('/')] = '/';
        escape[int('\\')] = '\\';
    }
};
constexpr EscapeTable kEscapes;

} // namespace

JsonValue* JsonValue_NewNull() {
    return NewValue(JsonType::Null);
}

JsonValue* JsonValue_NewBoolean(int32_t b) {
    JsonValue* value = NewValue(JsonType::Boolean);
    if (value) value->payload.boolean = b;
    return value;
}

JsonValue* JsonValue_NewDouble(double d) {
    JsonValue* value = NewValue(JsonType::Double);
    if (value) value->payload.real = d;
    return value;
}

JsonValue* JsonValue_NewInt(int32_t i) {
    JsonValue* value = NewValue(JsonType::Int);
    if (value) value->payload.integer = i;
    return value;
}

JsonValue* JsonValue_NewString(const char* text) {
    if (!text) text = "";
    return JsonValue_NewStringLength(text, std::strlen(text));
}

JsonValue* JsonValue_NewStringLength(const char* text, size_t length) {
    JsonValue* value = NewValue(JsonType::String, length + 1);
    if (!value) return nullptr;
    value->payload.string = reinterpret_cast<char*>(value + 1);
    std::memcpy(value->payload.string, text, length);
    value->payload.string[length] = '\0';
    return value;
}

JsonValue* JsonValue_NewObject() {
    JsonValue* value = NewValue(JsonType::Object);
    if (value) value->payload.object = JsonObjectTable_Create(16, FreeObjectEntry);
    return value;
}

JsonValue* JsonValue_NewArray() {
    JsonValue* value = NewValue(JsonType::Array, sizeof(JsonArrayList));
    if (!value) return nullptr;
    value->payload.array = reinterpret_cast<JsonArrayList*>(value + 1);
    if (!JsonArrayList_Init(value->payload.array, ReleaseElement)) {
        FreeValueBlock(value);
        return nullptr;
    }
    return value;
}

JsonArena* JsonDocument_Create() {
    return JsonArena_Create();
}

void JsonDocument_Release(JsonArena* arena) {
    if (arena) ReleaseDocument(arena);
}

JsonValue* JsonDocument_NewBoolean(JsonArena* arena, int32_t b) {
    JsonValue* value = NewMember(arena, JsonType::Boolean);
    if (value) value->payload.boolean = b;
    return value;
}

JsonValue* JsonDocument_NewDouble(JsonArena* arena, double d) {
    JsonValue* value = NewMember(arena, JsonType::Double);
    if (value) value->payload.real = d;
    return value;
}

JsonValue* JsonDocument_NewInt(JsonArena* arena, int32_t i) {
    JsonValue* value = NewMember(arena, JsonType::Int);
    if (value) value->payload.integer = i;
    return value;
}

JsonValue* JsonDocument_NewStringLength(JsonArena* arena, const char* text, size_t length) {
    JsonValue* value = NewMember(arena, JsonType::String, length + 1);
    if (!value) return nullptr;
    value->payload.string = reinterpret_cast<char*>(value + 1);
    std::memcpy(value->payload.string, text, length);
    value->payload.string[length] = '\0';
    return value;
}

JsonValue* JsonDocument_NewObjectOf(JsonArena* arena, const char* keys, const JsonObjectMember* members,
                                    int32_t count) {
    JsonValue* value = NewMember(arena, JsonType::Object, JsonObjectTable_BuiltBytes(members, count));
    if (!value) {
        for (int32_t i = 0; i < count; ++i)
            DropChild(arena, members[i].value);
        return nullptr;
    }
    value->payload.object = JsonObjectTable_BuildIn(value + 1, keys, members, count, FreeMemberEntry);
    return value;
}

JsonValue* JsonDocument_NewArrayOf(JsonArena* arena, JsonValue* const* elements, int32_t count) {
    const size_t bytes = sizeof(JsonArrayList) + size_t(count) * sizeof(JsonValue*);
    JsonValue* value = NewMember(arena, JsonType::Array, bytes);
    if (!value) {
        for (int32_t i = 0; i < count; ++i)
            DropChild(arena, elements[i]);
        return nullptr;
    }
    JsonArrayList* list = reinterpret_cast<JsonArrayList*>(value + 1);
    value->payload.array = list;
    // The capacity the list would have reached by adding them one by one.
    int64_t capacity = 32;
    while (capacity < count)
        capacity *= 2;
    // Its links are the document's: the list itself never releases them.
    list->elementFree = nullptr;
    list->elements = InlineElements(list);
    list->length = count;
    list->allocated = count;
    list->capacity = int32_t(capacity < INT32_MAX ? capacity : INT32_MAX);
    if (count) std::memcpy(list->elements, elements, size_t(count) * sizeof(JsonValue*));
    return value;
}

void JsonDocument_Drop(JsonValue* value) {
    if (value) --value->referenceCount;
}

JsonValue* JsonValue_Retain(JsonValue* value) {
    if (!value) return nullptr;
    ++value->referenceCount;
    if (value->arena) ++value->arena->references;
    return value;
}

void JsonValue_Release(JsonValue* value) {
    if (!value) return;
    if (value->arena) {
        --value->referenceCount;
        ReleaseDocument(value->arena);
        return;
    }
    if (--value->referenceCount > 0) return;
    if (value->text) JsonTextBuffer_Free(value->text);
    if (value->type != JsonType::Object && value->type != JsonType::Array) {
        FreeValueBlock(value); // nothing below it
        return;
    }
    value->text = reinterpret_cast<JsonTextBuffer*>(t_pendingRelease);
    t_pendingRelease = value;
    PrefetchPayload(value);
    if (t_releasing) return;
    t_releasing = true;
    while (t_pendingRelease) {
        JsonValue* next = t_pendingRelease;
        t_pendingRelease = reinterpret_cast<JsonValue*>(next->text);
        if (t_pendingRelease) PrefetchPayload(t_pendingRelease);
        DeletePayload(next);
        FreeValueBlock(next);
    }
    t_releasing = false;
}

int JsonValue_ArrayAdd(JsonValue* array, JsonValue* value) {
    if (!array || array->type != JsonType::Array) {
        JsonValue_Release(value);
        return -1;
    }
    JsonArrayList* list = array->payload.array;
    if (array->arena && list->elements == InlineElements(list)) {
        // A parsed list sits in the document's chunk: it moves to a block
        // that can grow and be freed.
        if (!TrackOwner(array)) {
            JsonValue_Release(value);
            return -1;
        }
        JsonValue** moved = nullptr;
        if (list->allocated) {
            moved = static_cast<JsonValue**>(JsonBlock_Alloc(size_t(list->allocated) * sizeof(JsonValue*)));
            if (!moved) {
                JsonValue_Release(value);
                return -1;
            }
            std::memcpy(moved, list->elements, size_t(list->allocated) * sizeof(JsonValue*));
        }
        list->elements = moved;
    }
    if (JsonArrayList_Add(list, value) < 0) {
        JsonValue_Release(value);
        return -1;
    }
    if (array->arena) AdoptChild(array->arena, value);
    return 0;
}

int32_t JsonValue_ArrayLength(const JsonValue* array) {
    if (!array || array->type != JsonType::Array) return 0;
    return JsonArrayList_Length(array->payload.array);
}

JsonValue* JsonValue_ArrayGetIndex(const JsonValue* array, int32_t index) {
    if (!array || array->type != JsonType::Array) return nullptr;
    return JsonArrayList_Get(array->payload.array, index);
}

int JsonValue_ObjectAdd(JsonValue* object, const char* key, JsonValue* value) {
    if (!key) {
        JsonValue_Release(value);
        return -1;
    }
    return JsonValue_ObjectAddLength(object, key, std::strlen(key), value);
}

int JsonValue_ObjectAddLength(JsonValue* object, const char* key, size_t length, JsonValue* value) {
    if (!object || object->type != JsonType::Object || !key) {
        JsonValue_Release(value);
        return -1;
    }
    JsonObjectTable* table = object->payload.object;
    // The key, the slots if they grow and a value from elsewhere are held
    // outside the document's chunks until it goes.
    if (object->arena && !TrackOwner(object)) {
        JsonValue_Release(value);
        return -1;
    }
    // Copied before the old entry goes: key may be that entry's own text.
    char* copy = JsonObjectTable_CopyKey(table, key, length);
    if (!copy) {
        JsonValue_Release(value);
        return -1;
    }
    if (!object->arena) return JsonObjectTable_Replace(table, copy, value);
    const int result = JsonObjectTable_Replace(table, copy, value);
    AdoptChild(object->arena, value);
    return result;
}

JsonValue* JsonValue_ObjectGet(JsonValue* object, const char* key) {
    if (!object || object->type != JsonType::Object || !key) return nullptr;
    return JsonObjectTable_LookupValue(object->payload.object, key);
}

JsonObjectTable* JsonValue_GetObject(JsonValue* value) {
    if (!value || value->type != JsonType::Object) return nullptr;
    return value->payload.object;
}

JsonType JsonValue_GetType(const JsonValue* value) {
    return value ? value->type : JsonType::Null;
}

const char* JsonValue_ToText(JsonValue* value, JsonWriteStatus* status) {
    if (status) *status = JsonWriteStatus::Ok;
    if (!value) return "null";
    if (!value->text) {
        value->text = JsonTextBuffer_Create();
        if (!value->text) {
            if (status) *status = JsonWriteStatus::TooLong;
            return nullptr;
        }
        if (value->arena && !TrackOwner(value)) {
            JsonTextBuffer_Free(value->text);
            value->text = nullptr;
            if (status) *status = JsonWriteStatus::TooLong;
            return nullptr;
        }
    } else {
        JsonTextBuffer_Reset(value->text);
    }
    JsonWriter writer{value->text, JsonWriteStatus::Ok};
    if (!WriteValue(value, writer, 0)) {
        JsonTextBuffer_Reset(value->text);
        if (status) *status = writer.status;
        return nullptr;
    }
    return value->text->block;
}

int Json_EscapeString(JsonTextBuffer* buffer, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    const unsigned char* run = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* p = run;
    for (;; ++p) {
        const unsigned char b = *p;
        const char escape = kEscapes.escape[b];
        // A game's string may hold what is no UTF-8 (a lone surrogate from
        // chr, bytes read from a buffer), which the parser refuses: each
        // such byte is written as the replacement character, so the text
        // reads back.
        bool replaced = false;
        if (!escape && b >= 0x80) {
            int32_t character = 0;
            const int width = Json_Utf8SequenceLength(p, SIZE_MAX, &character);
            if (width > 0) {
                p += width - 1;
                continue;
            }
            replaced = true;
        }
        if (!escape && b && !replaced) continue;
        if (p > run && JsonTextBuffer_Append(buffer, reinterpret_cast<const char*>(run), size_t(p - run)) < 0)
            return -1;
        if (!b) return 0;
        if (replaced) {
            if (JsonTextBuffer_Append(buffer, "\\ufffd", 6) < 0) return -1;
            run = p + 1;
            continue;
        }
        char sequence[6] = {'\\', escape};
        size_t n = 2;
        if (escape == 'u') {
            sequence[2] = '0';
            sequence[3] = '0';
            sequence[4] = kHex[b >> 4];
            sequence[5] = kHex[b & 15];
            n = 6;
        }
        if (JsonTextBuffer_Append(buffer, sequence, n) < 0) return -1;
        run = p + 1;
    }
}
