// Stand-in until the renderer exists: surfaces are pixel arrays in memory and
// a surface's texture id is its own id; vertex buffers and formats are plain
// records. Tests fill them through RenderServices_StandIn.h.
#include "data/buffer/RenderServices_StandIn.h"

#include "core/memory/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <memory>

// A surface of its own: GR_Texture stays the renderer's type, handed out
// here only as an opaque pointer.
struct StandInSurface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

namespace {

struct StandInState {
    std::vector<std::unique_ptr<StandInSurface>> surfaces;
    std::vector<std::unique_ptr<VertexFormat>> formats;
    std::vector<std::unique_ptr<VertexBuffer>> vertexBuffers;
    std::vector<std::vector<uint8_t>> vertexData;
};

StandInState& State() {
    static StandInState state;
    return state;
}

} // namespace

bool Surface_Exists(int surface) {
    return surface >= 0 && surface < static_cast<int>(State().surfaces.size()) && State().surfaces[surface];
}

int Surface_GetWidth(int surface) {
    return Surface_Exists(surface) ? State().surfaces[surface]->width : -1;
}

int Surface_GetHeight(int surface) {
    return Surface_Exists(surface) ? State().surfaces[surface]->height : -1;
}

int Surface_GetTexture(int surface) {
    return Surface_Exists(surface) ? surface : -1;
}

GR_Texture* Texture_GetTexture(int textureId) {
    return Surface_Exists(textureId) ? reinterpret_cast<GR_Texture*>(State().surfaces[textureId].get()) : nullptr;
}

uint32_t* GR_Texture_ReadRegion(GR_Texture* handle, int x, int y, int width, int height) {
    auto* texture = reinterpret_cast<StandInSurface*>(handle);
    if (!texture || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > texture->width ||
        y + height > texture->height)
        return nullptr;
    auto* pixels = static_cast<uint32_t*>(
        MemoryManager::Alloc(static_cast<size_t>(width) * height * 4, __FILE__, __LINE__, false));
    if (!pixels) return nullptr;
    for (int row = 0; row < height; ++row)
        std::memcpy(pixels + static_cast<size_t>(row) * width,
                    texture->pixels.data() + static_cast<size_t>(y + row) * texture->width + x,
                    static_cast<size_t>(width) * 4);
    return pixels;
}

int GR_Texture_WriteRegion(GR_Texture* handle, const void* pixels, int x, int y, int width, int height) {
    auto* texture = reinterpret_cast<StandInSurface*>(handle);
    if (!texture || !pixels) return 0;
    const int right = std::min(x + width, texture->width);
    const int bottom = std::min(y + height, texture->height);
    const auto* source = static_cast<const uint8_t*>(pixels);
    for (int row = std::max(y, 0); row < bottom; ++row)
        for (int column = std::max(x, 0); column < right; ++column)
            std::memcpy(&texture->pixels[static_cast<size_t>(row) * texture->width + column],
                        source + (static_cast<size_t>(row - y) * width + (column - x)) * 4, 4);
    return 1;
}

VertexBuffer* VertexBuffer_Get(int index) {
    if (index < 0 || index >= static_cast<int>(State().vertexBuffers.size())) return nullptr;
    return State().vertexBuffers[index].get();
}

VertexFormat* VertexFormat_Get(int formatId) {
    if (formatId < 0 || formatId >= static_cast<int>(State().formats.size())) return nullptr;
    return State().formats[formatId].get();
}

int RenderStandIn_AddSurface(int width, int height) {
    auto texture = std::make_unique<StandInSurface>();
    texture->width = width;
    texture->height = height;
    texture->pixels.assign(static_cast<size_t>(width) * height, 0);
    State().surfaces.push_back(std::move(texture));
    return static_cast<int>(State().surfaces.size()) - 1;
}

std::vector<uint32_t>& RenderStandIn_SurfacePixels(int surface) {
    return State().surfaces.at(surface)->pixels;
}

int RenderStandIn_AddVertexFormat(int byteSize) {
    State().formats.push_back(std::make_unique<VertexFormat>(VertexFormat{byteSize}));
    return static_cast<int>(State().formats.size()) - 1;
}

int RenderStandIn_AddVertexBuffer(const std::vector<uint8_t>& bytes, int vertexCount, int formatId,
                                  bool frozen) {
    State().vertexData.push_back(bytes);
    auto record = std::make_unique<VertexBuffer>();
    record->data = State().vertexData.back().empty() ? nullptr : State().vertexData.back().data();
    record->vertexCount = vertexCount;
    record->frozen = frozen;
    record->formatId = formatId;
    State().vertexBuffers.push_back(std::move(record));
    return static_cast<int>(State().vertexBuffers.size()) - 1;
}

void RenderStandIn_Reset() {
    State().surfaces.clear();
    State().formats.clear();
    State().vertexBuffers.clear();
    State().vertexData.clear();
}
