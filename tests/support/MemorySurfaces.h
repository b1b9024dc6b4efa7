#pragma once
// Surfaces as pixel arrays in memory, put behind the buffer area's surface
// hooks by the first TestRender_AddSurface, and vertex records filed
// straight into the real tables: what buffer and GIF tests (and the GIF
// benchmark) draw from without a renderer.

#include "core/memory/MemoryManager.h"
#include "data/buffer/RenderServices.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace test_render {

struct MemorySurface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

inline std::vector<std::unique_ptr<MemorySurface>>& Surfaces() {
    static std::vector<std::unique_ptr<MemorySurface>> surfaces;
    return surfaces;
}

inline MemorySurface* Find(int surface) {
    auto& all = Surfaces();
    return surface >= 0 && surface < int(all.size()) ? all[size_t(surface)].get() : nullptr;
}

inline bool Inside(const MemorySurface& s, int x, int y, int width, int height) {
    return width > 0 && height > 0 && x >= 0 && y >= 0 && int64_t(x) + width <= s.width &&
           int64_t(y) + height <= s.height;
}

inline bool Exists(int surface) {
    return Find(surface) != nullptr;
}
inline int Width(int surface) {
    const MemorySurface* s = Find(surface);
    return s ? s->width : -1;
}
inline int Height(int surface) {
    const MemorySurface* s = Find(surface);
    return s ? s->height : -1;
}

inline uint32_t* Read(int surface, int x, int y, int width, int height) {
    const MemorySurface* s = Find(surface);
    if (!s || !Inside(*s, x, y, width, height)) return nullptr;
    auto* pixels = static_cast<uint32_t*>(
        MemoryManager::Alloc(size_t(width) * size_t(height) * 4, __FILE__, __LINE__, false));
    if (!pixels) return nullptr;
    for (int row = 0; row < height; ++row)
        std::memcpy(pixels + size_t(row) * size_t(width), s->pixels.data() + size_t(y + row) * size_t(s->width) + x,
                    size_t(width) * 4);
    return pixels;
}

inline bool Write(int surface, const void* pixels, int x, int y, int width, int height) {
    MemorySurface* s = Find(surface);
    if (!s || !pixels || !Inside(*s, x, y, width, height)) return false;
    const auto* source = static_cast<const uint8_t*>(pixels);
    for (int row = 0; row < height; ++row)
        std::memcpy(&s->pixels[size_t(y + row) * size_t(s->width) + size_t(x)],
                    source + size_t(row) * size_t(width) * 4, size_t(width) * 4);
    return true;
}

inline constexpr BufferSurfaceHooks kHooks = {&Exists, &Width, &Height, &Read, &Write};

} // namespace test_render

// A surface of width x height pixels, all 0; returns its id.
inline int TestRender_AddSurface(int width, int height) {
    BufferSurface_SetHooks(&test_render::kHooks);
    auto surface = std::make_unique<test_render::MemorySurface>();
    surface->width = width;
    surface->height = height;
    surface->pixels.assign(size_t(width) * size_t(height), 0);
    test_render::Surfaces().push_back(std::move(surface));
    return int(test_render::Surfaces().size()) - 1;
}

// The pixels of a surface made above (row after row).
inline std::vector<uint32_t>& TestRender_SurfacePixels(int surface) {
    return test_render::Surfaces().at(size_t(surface))->pixels;
}

// A vertex format of byteSize bytes (no elements) in the format table;
// returns its id.
inline int TestRender_AddVertexFormat(int byteSize) {
    auto* format = new VertexFormat;
    format->id = VertexFormat_NextId();
    format->byteSize = byteSize;
    VertexFormat_File(format);
    return format->id;
}

// A vertex buffer in the buffer table holding a copy of bytes; returns its
// index.
inline int TestRender_AddVertexBuffer(const std::vector<uint8_t>& bytes, int vertexCount, int formatId,
                                      bool frozen) {
    const int id = VertexBuffer_Alloc(int(bytes.size()));
    VertexBuffer* record = VertexBuffer_Get(id);
    if (!record) return -1;
    if (!bytes.empty()) std::memcpy(record->data, bytes.data(), bytes.size());
    record->writeOffset = int32_t(bytes.size());
    record->vertexCount = vertexCount;
    record->frozen = frozen;
    record->formatId = formatId;
    return id;
}

// Forgets every surface made here (the area's own hooks answer again) and
// every vertex format and buffer.
inline void TestRender_Reset() {
    test_render::Surfaces().clear();
    BufferSurface_SetHooks(nullptr);
    VertexRecords_Reset();
}
