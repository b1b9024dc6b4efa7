// The TGIN and EMBI readers on hostile bodies, and the texture table with
// its drawing routines on hostile image blocks and page entries. The first
// byte picks the reader (0 TGIN, 1 EMBI, 2 the table); the rest is the
// chunk body, placed behind a 16-byte container and chunk header so offsets
// in seeds count from the file's first byte. Any input must be read or
// refused, never read outside its block.

#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/texture/TextureGroups.h"
#include "core/base/Console.h"
#include "render/draw/Colour.h"
#include "render/gpu/VertexBuilder.h"
#include "render/texture/TextureDraw.h"
#include "render/texture/TextureTable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

DummyConsole g_textureGroupsQuiet;
constexpr size_t kTextureGroupsHeader = 16;

// The body as: an image block for a page (its first word says how long),
// then page entries of 22 bytes, each drawn by every routine over the page.
void TextureGroupsFuzz_Table(const uint8_t* body, uint32_t length) {
    if (length < 4) return;
    uint32_t blockLength = 0;
    std::memcpy(&blockLength, body, 4);
    blockLength = std::min(blockLength, length - 4);
    const uint8_t* block = body + 4;
    const int page = render::Texture_CreateFromPageImage(block, blockLength, (length & 1) != 0);
    const int data = render::Texture_CreateFromData(int(length % 7), int(length % 5), block, blockLength);
    render::Texture_Free(data);
    std::vector<uint8_t> entries(body + 4 + blockLength, body + length);
    const float scale = entries.empty() ? 1.0f : float(entries[0]) / 16.0f;
    for (size_t at = 0; at + sizeof(TexturePageEntry) <= entries.size(); at += sizeof(TexturePageEntry)) {
        TexturePageEntry entry;
        std::memcpy(&entry, entries.data() + at, sizeof entry);
        // Half the entries point at the page made above, the rest anywhere.
        if (at % 44 == 0) entry.texture = int16_t(page);
        const float x = float(int8_t(entry.sourceX & 0xFF)), y = float(int8_t(entry.sourceY & 0xFF));
        render::Texture_DrawPageEntryExt(&entry, 1, 2, x, y, scale, scale, 0.5f, 0xFFFFFF, 0.5f);
        render::Texture_DrawPageEntryPart(&entry, x, y, float(entry.frameWidth), float(entry.frameHeight), 0, 0,
                                          scale, scale, 1.0f, 0x123456, 1.0f);
        render::Texture_DrawPageEntryGeneral(&entry, -x, -y, 8, 8, 0, 0, 1, 1, 0, 1, 2, 3, 4, 0.3f);
        render::Texture_DrawPageEntryTiled(&entry, 0, 0, x, y, scale, scale, true, (at & 1) != 0, 0, 0, 0, 0,
                                           0xFFFFFF, 1.0f);
        render::Texture_DrawTiled(entry.texture, 0, 0, x, y, scale, scale, true, true, 0, 0, 64, 64, 0, 1.0f);
        render::Texture_DrawExt(entry.texture, 0, 0, x, y, 1, 1, 0, 0, 1.0f);
        render::Texture_GetUVWidth(entry.texture);
    }
    VertexBuilder_Submit();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_LogConsole = &g_textureGroupsQuiet;
    g_DebugConsole = &g_textureGroupsQuiet;
    if (size < 1 || size - 1 > UINT32_MAX - kTextureGroupsHeader) return 0;
    std::vector<uint8_t> image(kTextureGroupsHeader + size - 1);
    std::memcpy(image.data(), "FORM", 4);
    if (size > 1) std::memcpy(image.data() + kTextureGroupsHeader, data + 1, size - 1);
    DataFile_SetImage(image.data(), image.size());
    const uint8_t* body = image.data() + kTextureGroupsHeader;
    const uint32_t length = uint32_t(size - 1);
    try {
        if (data[0] % 3 == 2) {
            TextureGroupsFuzz_Table(body, length);
            TextureGroup_RemapPages();
        } else if (data[0] % 3 == 0) {
            TGIN_Load(body, length, image.data());
            TextureGroup_RemapPages();
            for (int g = 0; g < TextureGroup_Count(); ++g) {
                const TextureGroup* group = TextureGroup_At(g);
                TextureGroup_Find(group->name);
                for (int i = 0; i < group->spriteCount; ++i)
                    TextureGroup_ListEntry(group->sprites, group->spriteCount, i);
                for (int i = 0; i < group->tilesetCount; ++i)
                    TextureGroup_ListEntry(group->tilesets, group->tilesetCount, i);
            }
            TextureGroup_FindByTexture(0);
        } else {
            EMBI_Load(body, length, image.data());
            if (const EmbeddedImage* found = EmbeddedImage_Find("a", true))
                if (found->entry) (void)found->entry->sourceWidth;
        }
    } catch (const DataFileError&) {
        // Refused: the registry keeps what it had.
    }
    TextureGroups_Reset();
    EmbeddedImages_Reset();
    render::Texture_FreeAll();
    DataFile_SetImage(nullptr, 0);
    return 0;
}
