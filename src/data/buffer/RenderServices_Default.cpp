// Surfaces here are pixel arrays in memory, which answer the buffer code
// until the renderer installs its own (BufferSurface_SetHooks). Tests fill
// them, and vertex records in the real tables, through
// RenderServices_Default.h.
#include "data/buffer/RenderServices_Default.h"

#include "core/memory/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <memory>

struct MemorySurface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

namespace {

struct DefaultState {
    std::vector<std::unique_ptr<MemorySurface>> surfaces;
};

DefaultState& State() {
    static DefaultState state;
    return state;
}

} // namespace

bool RenderDefault_SurfaceExists(int surface) {
    return surface >= 0 && surface < static_cast<int>(State().surfaces.size()) && State().surfaces[surface];
}

int RenderDefault_SurfaceWidth(int surface) {
    return RenderDefault_SurfaceExists(surface) ? State().surfaces[surface]->width : -1;
}

int RenderDefault_SurfaceHeight(int surface) {
    return RenderDefault_SurfaceExists(surface) ? State().surfaces[surface]->height : -1;
}

uint32_t* RenderDefault_ReadSurface(int surface, int x, int y, int width, int height) {
    if (!RenderDefault_SurfaceExists(surface)) return nullptr;
    const MemorySurface& texture = *State().surfaces[surface];
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t(x) + width > texture.width ||
        int64_t(y) + height > texture.height)
        return nullptr;
    auto* pixels = static_cast<uint32_t*>(
        MemoryManager::Alloc(static_cast<size_t>(width) * height * 4, __FILE__, __LINE__, false));
    if (!pixels) return nullptr;
    for (int row = 0; row < height; ++row)
        std::memcpy(pixels + static_cast<size_t>(row) * width,
                    texture.pixels.data() + static_cast<size_t>(y + row) * texture.width + x,
                    static_cast<size_t>(width) * 4);
    return pixels;
}

bool RenderDefault_WriteSurface(int surface, const void* pixels, int x, int y, int width, int height) {
    if (!RenderDefault_SurfaceExists(surface) || !pixels) return false;
    MemorySurface& texture = *State().surfaces[surface];
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t(x) + width > texture.width ||
        int64_t(y) + height > texture.height)
        return false;
    const auto* source = static_cast<const uint8_t*>(pixels);
    for (int row = 0; row < height; ++row)
        std::memcpy(&texture.pixels[static_cast<size_t>(y + row) * texture.width + x],
                    source + static_cast<size_t>(row) * width * 4, static_cast<size_t>(width) * 4);
    return true;
}

int RenderDefault_AddSurface(int width, int height) {
    auto texture = std::make_unique<MemorySurface>();
    texture->width = width;
    texture->height = height;
    texture->pixels.assign(static_cast<size_t>(width) * height, 0);
    State().surfaces.push_back(std::move(texture));
    return static_cast<int>(State().surfaces.size()) - 1;
}

std::vector<uint32_t>& RenderDefault_SurfacePixels(int surface) {
    return State().surfaces.at(surface)->pixels;
}

int RenderDefault_AddVertexFormat(int byteSize) {
    auto* format = new VertexFormat;
    format->id = VertexFormat_NextId();
    format->byteSize = byteSize;
    VertexFormat_File(format);
    return format->id;
}

int RenderDefault_AddVertexBuffer(const std::vector<uint8_t>& bytes, int vertexCount, int formatId,
                                  bool frozen) {
    const int id = VertexBuffer_Alloc(static_cast<int>(bytes.size()));
    VertexBuffer* record = VertexBuffer_Get(id);
    if (!record) return -1;
    if (!bytes.empty()) std::memcpy(record->data, bytes.data(), bytes.size());
    record->writeOffset = static_cast<int32_t>(bytes.size());
    record->vertexCount = vertexCount;
    record->frozen = frozen;
    record->formatId = formatId;
    return id;
}

void RenderDefault_Reset() {
    State().surfaces.clear();
    VertexRecords_Reset();
}
