// The TGIN and EMBI readers on hostile bodies. The first byte picks the
// reader; the rest is the chunk body, placed behind a 16-byte container and
// chunk header so offsets in seeds count from the file's first byte. Any
// input must be read or refused, never read outside its block.

#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/texture/TextureGroups.h"
#include "core/base/Console.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

DummyConsole g_quiet;
constexpr size_t kHeader = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_LogConsole = &g_quiet;
    g_DebugConsole = &g_quiet;
    if (size < 1 || size - 1 > UINT32_MAX - kHeader) return 0;
    std::vector<uint8_t> image(kHeader + size - 1);
    std::memcpy(image.data(), "FORM", 4);
    if (size > 1) std::memcpy(image.data() + kHeader, data + 1, size - 1);
    DataFile_SetImage(image.data(), image.size());
    const uint8_t* body = image.data() + kHeader;
    const uint32_t length = uint32_t(size - 1);
    try {
        if (data[0] % 2 == 0) {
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
    DataFile_SetImage(nullptr, 0);
    return 0;
}
