// FONT chunk bodies read as the font registry sees them: the input (after a
// first byte giving the bytecode version) is both the data image and the
// chunk. Any input is read or refused, never read outside its block; the
// fonts read are measured and looked up.

#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "render/font/FontRegistry.h"

#include <cstdint>
#include <vector>

namespace {
DummyConsole g_fontChunkQuiet;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    g_LogConsole = &g_fontChunkQuiet;
    g_DebugConsole = &g_fontChunkQuiet;
    Game_Header().bytecodeVersion = data[0];
    std::vector<uint8_t> image(data + 1, data + size);
    if (image.empty()) return 0;
    DataFile_SetImage(image.data(), image.size());
    try {
        FONT_Load(image.data(), uint32_t(image.size()), image.data());
        const uint32_t text[] = {'A', 0x25AF, 0x10041, ' ', 0xFFFF, 0};
        for (int i = 0; i < Font_GetCount(); ++i) {
            CFontQV* font = Font_Get(i);
            if (!font) continue;
            font->GetStringWidth(text);
            font->GetLineHeight();
            font->FindGlyph(0);
            Font_Find(Font_GetName(i));
        }
    } catch (const DataFileError&) {
    }
    Font_Init();
    DataFile_SetImage(nullptr, 0);
    return 0;
}
