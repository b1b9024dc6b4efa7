/*
 * Presents a block of bytes as a seekable file to vorbisfile: the callbacks share one
 * OggMemoryReader as their source and keep its position between 0 and length.
 */
#pragma once
// Ogg Vorbis decoding straight from bytes in memory: the reference loops of
// the audio benchmarks read their streams through these callbacks.

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct OggMemoryReader {
    const uint8_t* bytes;
    size_t length;
    size_t position;
};

inline size_t OggMemoryReader_Read(void* out, size_t size, size_t count, void* source) {
    auto* r = static_cast<OggMemoryReader*>(source);
    // Whole items only: with 10 bytes left, size 4 and count 5 give 2 items and move position by
    // 8. size must not be zero.
    const size_t items = std::min(count, (r->length - r->position) / size);
    std::memcpy(out, r->bytes + r->position, items * size);
    r->position += items * size;
    return items;
}

inline int OggMemoryReader_Seek(void* source, ogg_int64_t offset, int whence) {
    auto* r = static_cast<OggMemoryReader*>(source);
    const ogg_int64_t base =
        whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(r->position) : ogg_int64_t(r->length);
    const ogg_int64_t to = base + offset;
    // Landing exactly on length is allowed; a refused seek leaves position as it was.
    if (to < 0 || to > ogg_int64_t(r->length)) return -1;
    r->position = size_t(to);
    return 0;
}

inline long OggMemoryReader_Tell(void* source) {
    return long(static_cast<OggMemoryReader*>(source)->position);
}

inline ov_callbacks OggMemoryReader_Callbacks() {
    // No close callback: the bytes stay the caller's and must outlive the decoding.
    return {OggMemoryReader_Read, OggMemoryReader_Seek, nullptr, OggMemoryReader_Tell};
}
