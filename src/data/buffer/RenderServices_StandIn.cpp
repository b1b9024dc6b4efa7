// Surfaces here are pixel arrays in memory, which answer the buffer code
// until the renderer installs its own (BufferSurface_SetHooks). Tests fill
// them, and vertex records in the real tables, through
// RenderServices_StandIn.h.
#include "data/buffer/RenderServices_StandIn.h"

#include "core/memory/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Pixel (x, y) lies at index y * width + x.
struct StandInSurface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

namespace {

struct StandInState {
    // A surface id is an index here. The unique_ptr keeps each surface at a fixed address when the
    // vector grows, so references into it outlast later additions.
    std::vector<std::unique_ptr<StandInSurface>> surfaces;
};

StandInState& State() {
    static StandInState state;
    return state;
}

} // namespace

bool RenderStandIn_SurfaceExists(int surface) {
    // The range test must come first, as it guards the indexing after it.
    return surface >= 0 && surface < static_cast<int>(State().surfaces.size()) && State().surfaces[surface];
}

int RenderStandIn_SurfaceWidth(int surface) {
    return RenderStandIn_SurfaceExists(surface) ? State().surfaces[surface]->width : -1;
}

int RenderStandIn_SurfaceHeight(int surface) {
    return RenderStandIn_SurfaceExists(surface) ? State().surfaces[surface]->height : -1;
}

uint32_t* RenderStandIn_ReadSurface(int surface, int x, int y, int width, int height) {
    if (!RenderStandIn_SurfaceExists(surface)) return nullptr;
    const StandInSurface& texture = *State().surfaces[surface];
    // The sums are made in 64 bits so a large x or y cannot overflow. On a surface 8 wide, x = 6
    // with width 2 passes (8), and with width 3 is refused (9).
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t(x) + width > texture.width ||
        int64_t(y) + height > texture.height)
        return nullptr;
    auto* pixels = static_cast<uint32_t*>(
        MemoryManager::Alloc(static_cast<size_t>(width) * height * 4, __FILE__, __LINE__, false));
    if (!pixels) return nullptr;
    // Rows are copied singly because the surface's rows may be longer than the block's: a 2 x 2
    // read at (1, 1) of a surface 4 wide starts its rows at indexes 5 and 9.
    for (int row = 0; row < height; ++row)
        std::memcpy(pixels + static_cast<size_t>(row) * width,
                    texture.pixels.data() + static_cast<size_t>(y + row) * texture.width + x,
                    static_cast<size_t>(width) * 4);
    return pixels;
}

bool RenderStandIn_WriteSurface(int surface, const void* pixels, int x, int y, int width, int height) {
    if (!RenderStandIn_SurfaceExists(surface) || !pixels) return false;
    StandInSurface& texture = *State().surfaces[surface];
    // Every check comes before the first copy, so a refused write leaves the surface untouched.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t(x) + width > texture.width ||
        int64_t(y) + height > texture.height)
        return false;
    // A byte pointer, so the row offset below is multiplied by 4, unlike the pixel indexes of the
    // surface.
    const auto* source = static_cast<const uint8_t*>(pixels);
    for (int row = 0; row < height; ++row)
        std::memcpy(&texture.pixels[static_cast<size_t>(y + row) * texture.width + x],
                    source + static_cast<size_t>(row) * width * 4, static_cast<size_t>(width) * 4);
    return true;
}

int RenderStandIn_AddSurface(int width, int height) {
    auto texture = std::make_unique<StandInSurface>();
    texture->width = width;
    texture->height = height;
    texture->pixels.assign(static_cast<size_t>(width) * height, 0);
    State().surfaces.push_back(std::move(texture));
    // The new surface is last, so its id is the size less one; ids start at 0 again after a reset.
    return static_cast<int>(State().surfaces.size()) - 1;
}

std::vector<uint32_t>& RenderStandIn_SurfacePixels(int surface) {
    // at() throws for an id out of range. The reference holds until RenderStandIn_Reset.
    return State().surfaces.at(surface)->pixels;
}

int RenderStandIn_AddVertexFormat(int byteSize) {
    auto* format = new VertexFormat;
    // The id is set before the format is filed; the pointer is not freed here.
    format->id = VertexFormat_NextId();
    format->byteSize = byteSize;
    VertexFormat_File(format);
    return format->id;
}

int RenderStandIn_AddVertexBuffer(const std::vector<uint8_t>& bytes, int vertexCount, int formatId,
                                  bool frozen) {
    const int id = VertexBuffer_Alloc(static_cast<int>(bytes.size()));
    VertexBuffer* record = VertexBuffer_Get(id);
    if (!record) return -1;
    // An empty vector may have a null data(), which memcpy must not be given.
    if (!bytes.empty()) std::memcpy(record->data, bytes.data(), bytes.size());
    // The write position goes to the end of the copied bytes. vertexCount and formatId are stored
    // as given, so the caller must make them agree: 48 bytes of a 16-byte format are 3 vertices.
    record->writeOffset = static_cast<int32_t>(bytes.size());
    record->vertexCount = vertexCount;
    record->frozen = frozen;
    record->formatId = formatId;
    return id;
}

void RenderStandIn_Reset() {
    State().surfaces.clear();
    VertexRecords_Reset();
}
