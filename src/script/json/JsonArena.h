#pragma once
// The memory of one parsed document: every value the parser makes (records,
// strings, tables, element lists) is carved from a few large chunks and
// freed with them at once, so a parse asks the heap for no block per value
// and a release does not visit the tree. The reference counting that keeps
// the chunks alive is the value layer's (JsonValue.cpp).

#include <cstddef>
#include <cstdint>
#include <unordered_set>

struct JsonValue;

struct JsonArenaChunk;

struct JsonArena {
    // References held from outside the document: the parser's own while it
    // builds, the caller's to the root, and any value retained elsewhere.
    // Links between the document's own values are not counted.
    int64_t references;
    JsonArenaChunk* chunks;
    char* cursor;
    char* end;
    size_t nextChunkBytes;
    // Values of the document that came to own something outside it (a text,
    // values added after the parse, a grown element list or table); released
    // with the document. Null until the first.
    std::unordered_set<JsonValue*>* owners;
};

// A new arena with one reference, or nullptr when memory ran out.
JsonArena* JsonArena_Create();
// bytes aligned for pointers and doubles, or nullptr when memory ran out.
void* JsonArena_Alloc(JsonArena* arena, size_t bytes);
// Bytes of every chunk the arena holds (the arena's memory footprint).
size_t JsonArena_Bytes(const JsonArena* arena);
// Gives back every chunk (and the arena itself, which lives in the first).
void JsonArena_FreeChunks(JsonArena* arena);
