#include "script/json/JsonArena.h"

#include "script/json/JsonBlocks.h"

#include <cstdlib>
#include <new>

struct JsonArenaChunk {
    JsonArenaChunk* next;
    size_t bytes; // the whole block, this header included
};

namespace {

// Sanitizer builds give every block a heap block of its own, so its checks
// still see each value's bounds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kChunked = false;
#else
constexpr bool kChunked = true;
#endif

constexpr size_t kAlign = alignof(std::max_align_t) < 8 ? 8 : 16;
constexpr size_t kFirstChunkBytes = 4096; // a short reply or save costs one small block
// Below the C heap's threshold for a mapping of its own, so chunks come from
// (and go back to) its reused memory.
constexpr size_t kLargestChunkBytes = 64 * 1024;
// A block larger than this gets a chunk of its own, so a long string does
// not leave most of a chunk unused.
constexpr size_t kOwnChunkAbove = kLargestChunkBytes / 4;
// Chunks of the largest size are kept per thread for the next document:
// fresh pages from the system cost more than the parse itself.
constexpr int kCachedChunkLimit = 256;

constexpr size_t RoundUp(size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}
constexpr size_t kHeaderBytes = RoundUp(sizeof(JsonArenaChunk));

thread_local JsonSpareBlocks<JsonArenaChunk> t_chunks;

JsonArenaChunk* NewChunk(size_t bytes) {
    if (bytes == kLargestChunkBytes)
        if (JsonArenaChunk* chunk = t_chunks.Take()) return chunk;
    auto* chunk = static_cast<JsonArenaChunk*>(std::malloc(bytes));
    if (chunk) chunk->bytes = bytes;
    return chunk;
}

void FreeChunk(JsonArenaChunk* chunk) {
    if (kChunked && chunk->bytes == kLargestChunkBytes && t_chunks.Give(chunk, kCachedChunkLimit)) return;
    std::free(chunk);
}

} // namespace

JsonArena* JsonArena_Create() {
    const size_t bytes = kChunked ? kFirstChunkBytes : kHeaderBytes + RoundUp(sizeof(JsonArena));
    JsonArenaChunk* chunk = NewChunk(bytes);
    if (!chunk) return nullptr;
    chunk->next = nullptr;
    char* base = reinterpret_cast<char*>(chunk) + kHeaderBytes;
    auto* arena = new (base) JsonArena{};
    arena->references = 1;
    arena->chunks = chunk;
    arena->cursor = base + RoundUp(sizeof(JsonArena));
    arena->end = reinterpret_cast<char*>(chunk) + bytes;
    arena->nextChunkBytes = kFirstChunkBytes * 2;
    return arena;
}

void* JsonArena_Alloc(JsonArena* arena, size_t bytes) {
    if (bytes > SIZE_MAX / 2) return nullptr;
    bytes = RoundUp(bytes == 0 ? 1 : bytes);
    if (bytes <= size_t(arena->end - arena->cursor)) {
        void* block = arena->cursor;
        arena->cursor += bytes;
        return block;
    }
    if (!kChunked || bytes > kOwnChunkAbove) {
        // Linked behind the current chunk, whose free room stays in use.
        JsonArenaChunk* own = NewChunk(kHeaderBytes + bytes);
        if (!own) return nullptr;
        own->next = arena->chunks->next;
        arena->chunks->next = own;
        return reinterpret_cast<char*>(own) + kHeaderBytes;
    }
    // The next chunk size may be too small for the block with the chunk's
    // header (a block just under 8 KiB after the first chunk): the chunk
    // grows until it holds it, which stays within the largest size since
    // blocks this small are at most a quarter of it.
    size_t chunkBytes = arena->nextChunkBytes;
    while (chunkBytes - kHeaderBytes < bytes)
        chunkBytes *= 2;
    JsonArenaChunk* chunk = NewChunk(chunkBytes);
    if (!chunk) return nullptr;
    arena->nextChunkBytes = chunkBytes < kLargestChunkBytes ? chunkBytes * 2 : kLargestChunkBytes;
    chunk->next = arena->chunks;
    arena->chunks = chunk;
    char* base = reinterpret_cast<char*>(chunk) + kHeaderBytes;
    arena->cursor = base + bytes;
    arena->end = reinterpret_cast<char*>(chunk) + chunkBytes;
    return base;
}

size_t JsonArena_Bytes(const JsonArena* arena) {
    size_t bytes = 0;
    for (const JsonArenaChunk* chunk = arena->chunks; chunk; chunk = chunk->next)
        bytes += chunk->bytes;
    return bytes;
}

void JsonArena_FreeChunks(JsonArena* arena) {
    delete arena->owners;
    arena->owners = nullptr;
    // The arena lives in the last chunk of the list (the first made).
    JsonArenaChunk* chunk = arena->chunks;
    while (chunk) {
        JsonArenaChunk* next = chunk->next;
        FreeChunk(chunk);
        chunk = next;
    }
}
