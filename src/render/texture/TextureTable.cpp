/*
 * Maps small integer ids to GPU textures and owns the slots behind them. The creators make a
 * texture from pixels, an encoded image or an empty size and finish in TextureTable_Fill, which
 * takes a slot from Texture_AllocSlot and marks it in use. Lookups go through Texture_GetSlot,
 * which gives null for an id out of range or freed, so the getters fall back to null or 1. Freeing
 * one texture only clears its slot for reuse; freeing them all empties the table and numbering
 * starts from 0 again.
 */
#include "render/texture/TextureTable.h"

#include "core/base/Console.h"
#include "render/gpu/Textures.h"

#include <memory>
#include <vector>

namespace {

// Slots are never removed while the table exists, so pointers to them stay valid.
std::vector<std::unique_ptr<TextureSlot>> s_textureSlots;
bool s_textureNewSurfaceDepth = true;
void (*s_textureFreeSurfaces)() = nullptr;

// A size of 0 gives a scale of 0 instead of an infinite one; 256 gives 0.00390625.
float TextureTable_Inverse(uint32_t size) {
    return size ? 1.0f / float(size) : 0.0f;
}

// Fills a fresh slot: the size the creator knows, the scales of the GPU size.
int TextureTable_Fill(GR_Texture* texture, int width, int height, float uScale, float vScale) {
    // Texture_AllocSlot does not mark the slot, so inUse must be set here before anything else
    // asks for one, or both would get the same id.
    const int id = render::Texture_AllocSlot();
    TextureSlot& slot = *s_textureSlots[size_t(id)];
    slot.texture = texture;
    slot.width = int16_t(width);
    slot.height = int16_t(height);
    slot.uScale = uScale;
    slot.vScale = vScale;
    slot.inUse = 1;
    if (texture) texture->id = id;
    return id;
}

int TextureTable_FromPixels(int width, int height, const uint32_t* pixels) {
    if (width <= 0 || height <= 0 || !pixels) return -1;
    GR_Texture* texture = GR_Texture_CreateFromPixels(pixels, uint32_t(width), uint32_t(height), nullptr);
    if (!texture) return -1;
    // The scales follow the GPU texture's own size: 100 pixels in a texture 128 wide would give a
    // UV width of 100/128, about 0.78.
    return TextureTable_Fill(texture, width, height, TextureTable_Inverse(texture->width),
                             TextureTable_Inverse(texture->height));
}

int TextureTable_FromBlock(const uint8_t* image, size_t length, bool pageFlag) {
    TextureInfo info{};
    GR_Texture* texture = GR_Texture_CreateFromImage(image, length, &info, pageFlag);
    if (!texture) {
        // The id is still taken, so page numbers and ids keep in step; the
        // empty slot draws nothing.
        g_LogConsole->Output("an error occured\n");
        return TextureTable_Fill(nullptr, 0, 0, 0.0f, 0.0f);
    }
    // Here the scales come from the image's size, so the UV extent of a decoded block comes out at
    // about 1.
    return TextureTable_Fill(texture, info.width, info.height, TextureTable_Inverse(uint32_t(info.width)),
                             TextureTable_Inverse(uint32_t(info.height)));
}

} // namespace

namespace render {

int Texture_AllocSlot() {
    for (size_t i = 0; i < s_textureSlots.size(); ++i)
        if (!s_textureSlots[i]->inUse) return int(i);
    s_textureSlots.push_back(std::make_unique<TextureSlot>());
    return int(s_textureSlots.size()) - 1;
}

// Negative sizes count as 0 for the scales, since cast to unsigned they would turn into huge
// sizes.
int Texture_CreateFromGRTexture(GR_Texture* texture, int width, int height) {
    return TextureTable_Fill(texture, width, height, TextureTable_Inverse(uint32_t(width > 0 ? width : 0)),
                             TextureTable_Inverse(uint32_t(height > 0 ? height : 0)));
}

int Texture_CreateFromPageImage(const uint8_t* image, size_t length, bool pageFlag) {
    return TextureTable_FromBlock(image, length, pageFlag);
}

int Texture_CreateFromImage(const uint8_t* image, size_t length) {
    return TextureTable_FromBlock(image, length, false);
}

int Texture_CreateFromData(int width, int height, const void* data, size_t bytes) {
    if (!data) return -1;
    // The product is taken in size_t, so it cannot overflow an int. 16 by 16 counts as raw pixels
    // at exactly 1024 bytes.
    if (width > 0 && height > 0 && bytes == size_t(width) * size_t(height) * 4)
        return TextureTable_FromPixels(width, height, static_cast<const uint32_t*>(data));
    // Anything else is an encoded image; the texture keeps its own copy, as
    // the caller's block need not outlive it.
    TextureInfo info{};
    GR_Texture* texture = GR_Texture_CreateFromImage(static_cast<const uint8_t*>(data), bytes, &info, false, true);
    if (!texture) return -1;
    return TextureTable_Fill(texture, width, height, TextureTable_Inverse(texture->width),
                             TextureTable_Inverse(texture->height));
}

int Texture_CreateEmpty(int width, int height, bool renderTarget, bool extraFlag, int formatKind) {
    if (width <= 0 || height <= 0) return -1;
    uint32_t flags = 0;
    if (renderTarget) {
        flags |= kTexCreateRenderTarget;
        if (s_textureNewSurfaceDepth) flags |= kTexCreateDepth;
    }
    if (extraFlag) flags |= 0x8;
    // A kind other than the two float ones gets the default format.
    const int format = formatKind == kTextureKindFloat16 ? 12 : formatKind == kTextureKindFloat32 ? 13 : 6;
    GR_Texture* texture = GR_Texture_Create(uint32_t(width), uint32_t(height), 1, flags, format);
    if (!texture) return -1;
    return TextureTable_Fill(texture, width, height, TextureTable_Inverse(texture->width),
                             TextureTable_Inverse(texture->height));
}

// The sign test must stay first, as a negative id cast to size_t would be a huge index.
bool Texture_Exists(int id) {
    return id >= 0 && size_t(id) < s_textureSlots.size() && s_textureSlots[size_t(id)]->inUse;
}

TextureSlot* Texture_GetSlot(int id) {
    return Texture_Exists(id) ? s_textureSlots[size_t(id)].get() : nullptr;
}

// Null also for a slot in use whose image failed to decode, so one test covers both cases.
GR_Texture* Texture_GetTexture(int id) {
    const TextureSlot* slot = Texture_GetSlot(id);
    return slot ? slot->texture : nullptr;
}

float Texture_GetUVWidth(int id) {
    const TextureSlot* slot = Texture_GetSlot(id);
    return slot ? float(slot->width) * slot->uScale : 1.0f;
}

float Texture_GetUVHeight(int id) {
    const TextureSlot* slot = Texture_GetSlot(id);
    return slot ? float(slot->height) * slot->vScale : 1.0f;
}

int Texture_Count() {
    return int(s_textureSlots.size());
}

// A second call with the same id does nothing, because the slot is no longer in use.
void Texture_Free(int id) {
    TextureSlot* slot = Texture_GetSlot(id);
    if (!slot) return;
    if (slot->texture) GR_Texture_Free(slot->texture);
    slot->texture = nullptr;
    slot->inUse = 0;
}

void Texture_FreeAll() {
    for (const auto& slot : s_textureSlots)
        if (slot->inUse && slot->texture) GR_Texture_Free(slot->texture);
    s_textureSlots.clear();
    if (s_textureFreeSurfaces) s_textureFreeSurfaces();
}

// Drops the slots without freeing their GPU textures, unlike Texture_FreeAll.
void Texture_ClearTable() {
    s_textureSlots.clear();
}

// Walks the list of GPU textures, not the slots. Unless all is set, textures marked to be kept and
// those whose pixels exist only on the GPU are passed over.
void Texture_FlushAll(bool all) {
    for (GR_Texture* texture = GR_Texture_ListHead(); texture; texture = texture->next)
        if (all || !(texture->flags & kTexKeepOnFlush || GR_Texture_PixelsOnlyOnGpu(texture)))
            GR_Texture_Flush(texture);
}

void Texture_Preload(int) {}

void Texture_SetPriority(int, int) {}

void Texture_SetNewSurfaceDepth(bool on) {
    s_textureNewSurfaceDepth = on;
}

bool Texture_NewSurfaceDepth() {
    return s_textureNewSurfaceDepth;
}

void Texture_SetFreeAllSurfacesHook(void (*hook)()) {
    s_textureFreeSurfaces = hook;
}

} // namespace render
