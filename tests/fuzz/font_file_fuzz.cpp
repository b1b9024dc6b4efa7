// Bytes given to font_add's loader: opened with FreeType as a font file,
// and every glyph of what opens put through the glyph cache (rendered and
// copied into the cache texture). Any input is opened or refused cleanly.
// The seeds dejavu_subset_* are DejaVu Sans (fonts-dejavu-core) cut down to
// a few glyphs with and without hinting, so that mutation starts from a
// font that opens.

#include "core/base/Console.h"
#include "render/font/Font.h"
#include "render/font/FontRegistry.h"
#include "render/font/GlyphCache.h"
#include "render/recording/RecordingRenderer.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <cstdint>
#include <vector>

namespace {
DummyConsole g_fontFileQuiet;
// The glyph cache needs a texture table to make its page in.
RecordingRenderer g_fontFileRenderer;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    g_LogConsole = &g_fontFileQuiet;
    g_DebugConsole = &g_fontFileQuiet;
    RenderServices_Install(&g_fontFileRenderer);
    // A hostile face can ask for a page of a texture's full 16384 pixels a
    // side, 1 GiB, over the fuzzer's memory limit with the sanitizer's
    // quarantine; a smaller cap keeps the refusal path in reach.
    GlyphCache_PageSideCap() = 4096;
    // The first byte picks the size, the anti-aliasing and a small page
    // (64, which fills up, or 256: a page of the usual 1024 would be cleared
    // for every input, most of the time of a run).
    Variable_DisplayState().fontTexturePageSize = (data[0] & 0x80) ? 64 : 256;
    {
        CFontQV font;
        font.size = float(1 + (data[0] & 0x3F));
        font.antiAliasLevel = (data[0] & 0x40) ? 3 : 0;
        if (font.LoadFreeTypeBytes(std::vector<uint8_t>(data + 1, data + size))) {
            const size_t glyphs = font.glyphs.size();
            for (size_t i = 0; i < glyphs && i < 512; ++i)
                font.FindGlyph(font.glyphs[i].character);
            font.FindGlyph(0x25AF);
        }
    } // the font frees its cache page while the renderer is installed
    Variable_DisplayState().fontTexturePageSize = 1024;
    RenderServices_Install(nullptr);
    // The renderer records every flush: kept from input to input, the list
    // would grow (and be copied as it grows) for the whole run.
    g_fontFileRenderer.ClearDraws();
    return 0;
}
