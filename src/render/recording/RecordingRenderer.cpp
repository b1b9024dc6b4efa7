/*
 * Stands in for a drawing renderer by writing down what it is asked to do: draws and the flush,
 * depth and stencil calls become DrawRecords appended to m_draws in call order. Textures live in
 * ordinary memory in m_slots, and a texture id is an index into it. A texture made from an encoded
 * image holds just a pointer to the bytes until Use decodes it, while one made from pixels counts
 * as decoded at once. Textured draws start from Begin, which captures the source and the address
 * settings, then fill in the fields of their kind.
 */
#include "render/recording/RecordingRenderer.h"

#include "assets/image/ImageDecode.h"
#include "assets/image/RawImage.h"
#include "core/base/Console.h"

#include <algorithm>
#include <cstring>

// Hands out the lowest free index, so ids of freed textures come round again. The slot is not
// marked here: the caller must set inUse before the next call, or that call returns the same id.
// Growing the container may move its elements, so the creating methods take their slot reference
// only afterwards.
int RecordingRenderer::TakeSlot() {
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (!m_slots[i].inUse) return int(i);
    m_slots.emplace_back();
    return int(m_slots.size()) - 1;
}

namespace {

// The allocated size of a texture made from pixels: the next power of two.
int32_t RecordingRenderer_PowerOfTwo(int32_t size) {
    int32_t p = 1;
    // The bound of 2^30 stops the shift before it overflows int32_t. A size of 300 gives 512, 512
    // stays 512, and zero or less gives 1.
    while (p < size && p < (1 << 30))
        p <<= 1;
    return p;
}

// The slot keeps 16-bit sizes; its scales are those of the allocated size,
// which is the image's own for page images and a power of two for pixels.
void RecordingRenderer_SetSize(RecordedTexture& slot, int32_t width, int32_t height, bool powerOfTwo) {
    slot.width = int16_t(width);
    slot.height = int16_t(height);
    const int32_t w = powerOfTwo ? RecordingRenderer_PowerOfTwo(width) : slot.width;
    const int32_t h = powerOfTwo ? RecordingRenderer_PowerOfTwo(height) : slot.height;
    // For 300 x 200, pixels give 1/512 and 1/256, a page image 1/300 and 1/200. An image whose
    // size could not be read has 0 here, hence the guard against dividing by zero.
    slot.inverseWidth = w ? 1.0f / float(w) : 0.0f;
    slot.inverseHeight = h ? 1.0f / float(h) : 0.0f;
}

} // namespace

// Finds the size but keeps no pixels. The bytes are not copied, so they must stay alive until Use
// has decoded them. An unreadable image still takes a slot and returns a valid id, with size 0 x
// 0.
int RecordingRenderer::TextureCreate(const uint8_t* image, size_t length, bool mayScale) {
    const int id = TakeSlot();
    RecordedTexture& slot = m_slots[size_t(id)];
    slot = RecordedTexture();
    slot.inUse = true;
    slot.image = image;
    slot.length = length;
    slot.mayScale = mayScale;
    RawImageInfo raw;
    int32_t width = 0, height = 0;
    if (RawImage_Read(image, length, &raw)) {
        width = raw.width;
        height = raw.height;
    } else if (!Image_GetPNGSize(image, length, &width, &height)) {
        g_LogConsole->Output("an error occured\n");
        width = height = 0;
    }
    RecordingRenderer_SetSize(slot, width, height, false);
    return id;
}

int RecordingRenderer::TextureCreateFromData(int32_t width, int32_t height, const uint32_t* pixels,
                                             size_t bytes) {
    // Checked before a slot is taken, so a refusal leaves m_slots as it was. Four bytes are needed
    // per pixel: 16 x 16 needs at least 1024, and anything beyond that is ignored.
    if (!pixels || width <= 0 || height <= 0 || bytes < size_t(width) * size_t(height) * 4) return -1;
    const int id = TakeSlot();
    RecordedTexture& slot = m_slots[size_t(id)];
    slot = RecordedTexture();
    slot.inUse = true;
    RecordingRenderer_SetSize(slot, width, height, true);
    // Marks the pixels as final, so Use returns them without looking at the image pointer, which
    // this kind of texture never has.
    slot.decoded = true;
    slot.pixelWidth = width;
    slot.pixelHeight = height;
    slot.pixels.assign(pixels, pixels + size_t(width) * size_t(height));
    return id;
}

bool RecordingRenderer::TextureExists(int id) const {
    return Slot(id) != nullptr;
}

// Resetting the slot clears inUse and drops the pixels, which frees the id for reuse. Records
// already in m_draws keep the old number, so it may later name another texture. An unknown id does
// nothing.
void RecordingRenderer::TextureFree(int id) {
    if (Slot(id)) m_slots[size_t(id)] = RecordedTexture();
}

void RecordingRenderer::TexturePreload(int id) {
    if (Slot(id)) m_slots[size_t(id)].preloaded = true;
}

void RecordingRenderer::TextureSetMipmaps(int id, int levels) {
    if (Slot(id)) m_slots[size_t(id)].mipLevels = levels;
}

// Reports the size noted at creation, so asking does not trigger a decode. The outputs are left
// untouched when the id is unknown.
bool RecordingRenderer::TextureSize(int id, int32_t* width, int32_t* height) const {
    const RecordedTexture* slot = Slot(id);
    if (!slot) return false;
    *width = slot->width;
    *height = slot->height;
    return true;
}

// The one validity check behind the methods that take an id: out of range and freed both give
// null.
const RecordedTexture* RecordingRenderer::Slot(int id) const {
    if (id < 0 || size_t(id) >= m_slots.size() || !m_slots[size_t(id)].inUse) return nullptr;
    return &m_slots[size_t(id)];
}

// Decodes on first need and keeps the result for later calls. A failed decode leaves the slot
// unmarked, so the next call tries again.
const RecordedTexture* RecordingRenderer::Use(int id) {
    if (!Slot(id)) return nullptr;
    RecordedTexture& slot = m_slots[size_t(id)];
    if (slot.decoded) return &slot;
    RawImageInfo raw;
    // Tries the formats in the same order as TextureCreate, so the pixels come from the same
    // reading of the bytes as the size did.
    if (RawImage_Read(slot.image, slot.length, &raw)) {
        slot.pixelWidth = raw.width;
        slot.pixelHeight = raw.height;
        slot.pixels = RawImage_Pixels(raw);
    } else {
        DecodedImage image = PNG_Decode(slot.image, slot.length, slot.mayScale);
        if (!image) return nullptr;
        slot.pixelWidth = image.width;
        slot.pixelHeight = image.height;
        slot.pixels.resize(size_t(image.width) * size_t(image.height));
        std::memcpy(slot.pixels.data(), image.pixels.get(), image.ByteSize());
    }
    slot.decoded = true;
    return &slot;
}

// An entry wins over a bare texture id, and it is copied by value so that later changes to it do
// not alter the record. The id is not checked, so a draw with an unknown texture is recorded too.
DrawRecord RecordingRenderer::Begin(DrawKind kind, const TextureSource& source) const {
    DrawRecord record;
    record.kind = kind;
    record.viaEntry = source.entry != nullptr;
    if (source.entry) record.entry = *source.entry;
    record.texture = source.entry ? source.entry->texture : source.texture;
    record.address[0] = m_address[0];
    record.address[1] = m_address[1];
    return record;
}

void RecordingRenderer::Draw(const TextureSource& source, float x, float y) {
    DrawRecord record = Begin(DrawKind::Draw, source);
    record.x = x;
    record.y = y;
    // This call has no alpha argument, so the renderer's current alpha is captured at the time of
    // the draw.
    record.alpha = m_alpha;
    m_draws.push_back(record);
}

void RecordingRenderer::DrawExt(const TextureSource& source, float originX, float originY, float x, float y,
                                float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    DrawRecord record = Begin(DrawKind::Ext, source);
    record.originX = originX;
    record.originY = originY;
    record.x = x;
    record.y = y;
    record.xscale = xscale;
    record.yscale = yscale;
    record.angle = angle;
    // The single colour is spread over all the corners, giving the record the same form as one
    // from DrawGeneral.
    for (uint32_t& c : record.colours)
        c = colour;
    record.alpha = alpha;
    m_draws.push_back(record);
}

void RecordingRenderer::DrawGeneral(const TextureSource& source, float left, float top, float width,
                                    float height, float x, float y, float xscale, float yscale, float angle,
                                    uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4,
                                    float alpha) {
    DrawRecord record = Begin(DrawKind::General, source);
    record.left = left;
    record.top = top;
    record.width = width;
    record.height = height;
    record.x = x;
    record.y = y;
    record.xscale = xscale;
    record.yscale = yscale;
    record.angle = angle;
    record.colours[0] = colour1;
    record.colours[1] = colour2;
    record.colours[2] = colour3;
    record.colours[3] = colour4;
    record.alpha = alpha;
    m_draws.push_back(record);
}

void RecordingRenderer::DrawPart(const TextureSource& source, float left, float top, float width,
                                 float height, float x, float y, float xscale, float yscale, uint32_t colour,
                                 float alpha) {
    DrawRecord record = Begin(DrawKind::Part, source);
    record.left = left;
    record.top = top;
    record.width = width;
    record.height = height;
    record.x = x;
    record.y = y;
    record.xscale = xscale;
    record.yscale = yscale;
    for (uint32_t& c : record.colours)
        c = colour;
    record.alpha = alpha;
    m_draws.push_back(record);
}

void RecordingRenderer::DrawTiled(const TextureSource& source, float x, float y, float xscale, float yscale,
                                  bool tileX, bool tileY, float areaLeft, float areaTop, float areaRight,
                                  float areaBottom, uint32_t colour, float alpha) {
    DrawRecord record = Begin(DrawKind::Tiled, source);
    record.x = x;
    record.y = y;
    record.xscale = xscale;
    record.yscale = yscale;
    record.tileX = tileX;
    record.tileY = tileY;
    // The area is stored as edges, not as a position and size. The repeats are not worked out: one
    // call makes one record.
    record.area[0] = areaLeft;
    record.area[1] = areaTop;
    record.area[2] = areaRight;
    record.area[3] = areaBottom;
    for (uint32_t& c : record.colours)
        c = colour;
    record.alpha = alpha;
    m_draws.push_back(record);
}

void RecordingRenderer::DrawPos(const TextureSource& source, const float corners[8], uint32_t colour,
                                float alpha) {
    DrawRecord record = Begin(DrawKind::Pos, source);
    for (int i = 0; i < 8; ++i)
        record.corners[i] = corners[i];
    // Only the first colour is set for this kind; the others keep their defaults.
    record.colours[0] = colour;
    record.alpha = alpha;
    m_draws.push_back(record);
}

void RecordingRenderer::DrawTriangles(const TextureSource& source, const TriangleVertex* vertices,
                                      size_t count) {
    DrawRecord record = Begin(DrawKind::Triangles, source);
    // The vertices are copied, so the caller may reuse its array straight away.
    record.vertices.assign(vertices, vertices + count);
    m_draws.push_back(record);
}

bool RecordingRenderer::TextureGrabRegion(int id, int32_t x, int32_t y, int32_t width, int32_t height,
                                          std::vector<uint32_t>* pixels) {
    // Reading goes through Use, so it may decode the texture first.
    const RecordedTexture* slot = Use(id);
    // The sums are made in 64 bits so that a large x or y cannot wrap round and pass. The output
    // is resized only after this check, so a refusal leaves it alone.
    if (!slot || x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > slot->pixelWidth ||
        int64_t(y) + height > slot->pixelHeight)
        return false;
    pixels->resize(size_t(width) * size_t(height));
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col)
            (*pixels)[size_t(row) * size_t(width) + size_t(col)] =
                slot->pixels[size_t(y + row) * size_t(slot->pixelWidth) + size_t(x + col)];
    return true;
}

bool RecordingRenderer::TextureUpdateRegion(int id, int32_t x, int32_t y, int32_t width, int32_t height,
                                            const uint32_t* pixels, int32_t stride) {
    if (!m_rectangleUploads || !pixels || !Slot(id)) return false;
    RecordedTexture& slot = m_slots[size_t(id)];
    // Unlike a grab, an update does not decode: an image texture is refused until Use has
    // succeeded on it. The stride counts pixels, not bytes.
    if (!slot.decoded || x < 0 || y < 0 || width <= 0 || height <= 0 || stride < width ||
        int64_t(x) + width > slot.pixelWidth || int64_t(y) + height > slot.pixelHeight)
        return false;
    // With a stride of 10 and a width of 4, source rows start at 0, 10, 20. In a texture 8 wide, a
    // region at x 2, y 1 is written from 10, 18, 26.
    for (int32_t row = 0; row < height; ++row)
        std::copy_n(pixels + size_t(row) * size_t(stride), width,
                    slot.pixels.begin() + ptrdiff_t(size_t(y + row) * size_t(slot.pixelWidth) + size_t(x)));
    return true;
}

void RecordingRenderer::DrawColouredTriangles(const TriangleVertex* vertices, size_t count) {
    DrawRecord record;
    record.kind = DrawKind::ColouredTriangles;
    record.vertices.assign(vertices, vertices + count);
    // Begin is skipped as there is no texture; the stencil state in force is stored with the
    // triangles instead.
    record.stencil = m_stencil;
    m_draws.push_back(record);
}

void RecordingRenderer::FlushBatch() {
    // Nothing is held back for batching here; the record just marks where the flush fell among the
    // draws.
    DrawRecord record;
    record.kind = DrawKind::Flush;
    m_draws.push_back(record);
}

void RecordingRenderer::SetDepthTest(bool on) {
    // A record is added even when the setting does not change.
    m_depthTest = on;
    DrawRecord record;
    record.kind = DrawKind::DepthTest;
    record.depthTest = on;
    m_draws.push_back(record);
}

void RecordingRenderer::SetStencil(const StencilState& state) {
    // Kept as well as recorded, because later coloured triangles copy it until the next call
    // replaces it.
    m_stencil = state;
    DrawRecord record;
    record.kind = DrawKind::Stencil;
    record.stencil = state;
    m_draws.push_back(record);
}
