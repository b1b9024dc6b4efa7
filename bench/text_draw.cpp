// Text against its bare equivalents, on the null device (CPU work only):
// a frame of 500 distinct glyphs rasterised into a file font's glyph cache vs
// bare FreeType (FT_Load_Char with rendering and a direct blit into a page);
// and draw_text of 10,000 cached characters vs the same quads written
// straight into the batch.

#include "RatioReporter.h"

#include "assets/header/GameHeader.h"
#include "platform/gpu/NullDevice.h"
#include "render/draw/DrawState.h"
#include "render/font/BuiltinFont.h"
#include "render/font/Font.h"
#include "render/font/Text.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both glyph benchmarks read this file, so they rasterise the same typeface. Where it is not
// installed they are skipped with an error.
constexpr const char* kTextDrawTtf = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr int kTextDrawGlyphs = 500;
// The frame number that the font code reads through the source set in TextDraw_StartNull.
// TextDraw_EndFrame advances it, so each iteration counts as a new frame.
uint32_t g_TextDraw_frame = 1;

std::vector<uint8_t> TextDraw_ReadFont() {
    std::ifstream in(kTextDrawTtf, std::ios::binary);
    // A file that cannot be opened gives an empty vector and not an error; the callers find out
    // when they load the font.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool TextDraw_StartNull() {
    GR_SetMessageSink([](const char*) {});
    GR_SetDeviceFactory([] { return std::make_unique<gpu::NullDevice>(nullptr, 640, 480); });
    if (!GR_D3D_Init(640, 480, 0) || !GR_Device()) return false;
    GpuRenderServices_Install();
    Font_SetFrameSource([] { return g_TextDraw_frame; });
    return true;
}

// Releases in reverse order of dependence: text state and textures while the device is still
// there, then the device, and the frame source last.
void TextDraw_Stop() {
    Text_Shutdown();
    render::Texture_FreeAll();
    RenderServices_Install(nullptr);
    Graphics_Shutdown();
    Font_SetFrameSource(nullptr);
}

void TextDraw_EndFrame() {
    // The pending batch is submitted first so that its cost falls within the iteration. Clearing
    // the null device's calls afterwards keeps its record from growing with the number of
    // iterations.
    VertexBuilder_Submit();
    VertexBuilder_EndFrame();
    static_cast<gpu::NullDevice*>(GR_Device())->ClearCalls();
    ++g_TextDraw_frame;
}

void BM_GlyphFrame_Cache(benchmark::State& state) {
    if (!TextDraw_StartNull()) {
        state.SkipWithError("null device did not start");
        return;
    }
    auto font = std::make_unique<CFontQV>();
    // The same 12 points that the bare FreeType benchmark sets.
    font->size = 12.0f;
    font->antiAliasLevel = 3;
    // Entry 0 is left out and entries 1 to 500 are used, so the font needs at least 501 glyphs.
    if (!font->LoadFreeTypeBytes(TextDraw_ReadFont()) || font->glyphs.size() < kTextDrawGlyphs + 1) {
        state.SkipWithError("the font did not load");
        TextDraw_Stop();
        return;
    }
    for (auto _ : state) {
        // Every glyph of the frame is new to the cache.
        for (int i = 1; i <= kTextDrawGlyphs; ++i)
            font->glyphs[size_t(i)].x = font->glyphs[size_t(i)].y = -1;
        // A position of -1 marks a glyph as not yet placed, so after the reset each lookup has to
        // rasterise it again and cannot return the cached copy.
        for (int i = 1; i <= kTextDrawGlyphs; ++i)
            benchmark::DoNotOptimize(font->FindGlyph(font->glyphs[size_t(i)].character));
        TextDraw_EndFrame();
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(state.iterations()) * kTextDrawGlyphs, benchmark::Counter::kIsRate);
    // The font goes before TextDraw_Stop, while the textures and the device still exist.
    font.reset();
    TextDraw_Stop();
}
BENCHMARK(BM_GlyphFrame_Cache)->Unit(benchmark::kMicrosecond);

void BM_GlyphFrame_FreeType(benchmark::State& state) {
    const std::vector<uint8_t> bytes = TextDraw_ReadFont();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // FreeType calls return zero on success, so the chain stops at the first failure.
    // FT_New_Memory_Face does not copy its input, so bytes must outlive the face. The size is in
    // 1/64 point: 12 points at 96 dpi make 12 * 96 / 72 = 16 pixels per em.
    if (bytes.empty() || FT_Init_FreeType(&library) ||
        FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) ||
        FT_Set_Char_Size(face, 0, 12 * 64, 96, 96) || FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
        state.SkipWithError("the font did not load");
        return;
    }
    std::vector<FT_ULong> codes;
    FT_UInt index = 0;
    // Walks the character map in ascending order up to 500 codes; FreeType sets index to 0 when
    // the map has no more.
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0 && codes.size() < kTextDrawGlyphs;
         c = FT_Get_Next_Char(face, c, &index))
        codes.push_back(c);
    std::vector<uint32_t> page(1024 * 1024, 0x00FFFFFFu);
    // Cells of 24 pixels fit 42 to a row of 1024, so 500 glyphs need 12 rows, or 288 lines, and
    // stay well inside the page. Larger bitmaps are cut at the cell's edge.
    const int cell = 24;
    for (auto _ : state) {
        int x = 0, y = 0;
        for (FT_ULong c : codes) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER)) continue;
            const FT_Bitmap& b = face->glyph->bitmap;
            // Rows are stepped by pitch, which can differ from the width. The coverage goes into
            // the top byte over white, so 0x80 is stored as 0x80FFFFFF.
            for (unsigned r = 0; r < b.rows && int(r) < cell; ++r)
                for (unsigned col = 0; col < b.width && int(col) < cell; ++col)
                    page[size_t(y + int(r)) * 1024 + size_t(x + int(col))] =
                        uint32_t(b.buffer[int(r) * b.pitch + int(col)]) << 24 | 0x00FFFFFFu;
            x += cell;
            if (x + cell > 1024) x = 0, y += cell;
        }
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(state.iterations()) * double(codes.size()), benchmark::Counter::kIsRate);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_GlyphFrame_FreeType)->Unit(benchmark::kMicrosecond);

// 100 lines of 100 printable characters.
std::string TextDraw_Text() {
    std::string text;
    for (int line = 0; line < 100; ++line) {
        for (int i = 0; i < 100; ++i)
            text += char(33 + (line * 7 + i) % 94);
        if (line < 99) text += '\n';
    }
    return text;
}

void BM_DrawText(benchmark::State& state) {
    if (!TextDraw_StartNull()) {
        state.SkipWithError("null device did not start");
        return;
    }
    Game_Header().newMode = true;
    Text_SetFont(-1);
    if (!Text_DefaultFont()) {
        state.SkipWithError("no default font");
        TextDraw_Stop();
        return;
    }
    const std::string text = TextDraw_Text();
    std::string scratch;
    for (auto _ : state) {
        // Text_Draw takes a writable buffer, so each iteration starts from a new copy. After the
        // first one the assignment reuses the string's memory.
        scratch = text;
        Text_Draw(0, 0, scratch.data(), -1, -1);
        TextDraw_EndFrame();
    }
    // The 10,000 counts the drawn characters, 100 x 100, without the 99 line breaks.
    state.counters["chars/s"] = benchmark::Counter(double(state.iterations()) * 10000, benchmark::Counter::kIsRate);
    TextDraw_Stop();
}
BENCHMARK(BM_DrawText)->Unit(benchmark::kMicrosecond);

void BM_DrawText_BareBatch(benchmark::State& state) {
    if (!TextDraw_StartNull()) {
        state.SkipWithError("null device did not start");
        return;
    }
    GR_Texture* page = GR_Texture_Create(256, 128, 0, 0, 6);
    const std::string text = TextDraw_Text();
    // The page is 256 wide but 128 high, so v coordinates need twice this factor.
    const float inv = 1.0f / 256.0f;
    for (auto _ : state) {
        float x = 0, y = 0;
        for (char c : text) {
            if (c == '\n') {
                x = 0, y += 16;
                continue;
            }
            BuiltinFontCell cell{};
            // The cast through uint8_t keeps a negative char from turning into a huge code.
            BuiltinFont_Cell(uint32_t(uint8_t(c)), &cell);
            // Asks for six vertices of 24 bytes each: two texture coordinates, a colour and three
            // position values.
            auto* v = static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, page, 24, 6));
            // The quad is one pixel larger than the cell on each side, and the texture coordinates
            // below grow by the same pixel, so the scale stays 1:1. A cell 8 wide at x = 16 covers
            // 15 to 25, while x advances by only 8.
            const float l = x - 1, t = y - 1, r = l + float(cell.width + 2), b = t + float(cell.height + 2);
            const float u0 = float(cell.x - 1) * inv, v0 = float(cell.y - 1) * inv * 2;
            const float u1 = float(cell.x + cell.width + 1) * inv, v1 = float(cell.y + cell.height + 1) * inv * 2;
            v[0] = {u0, v0, 0xFFFFFFFFu, l, t, 0};
            v[1] = {u1, v0, 0xFFFFFFFFu, r, t, 0};
            v[2] = {u1, v1, 0xFFFFFFFFu, r, b, 0};
            // The second triangle reuses two corners of the first, so only four distinct vertices
            // are worked out.
            v[3] = v[2];
            v[4] = {u0, v1, 0xFFFFFFFFu, l, b, 0};
            v[5] = v[0];
            x += float(cell.width);
        }
        TextDraw_EndFrame();
    }
    state.counters["chars/s"] = benchmark::Counter(double(state.iterations()) * 10000, benchmark::Counter::kIsRate);
    GR_Texture_Free(page);
    TextDraw_Stop();
}
BENCHMARK(BM_DrawText_BareBatch)->Unit(benchmark::kMicrosecond);

} // namespace

// The limits are given as speed-ups, the inverse of the time factor: 1 / 1.3 is about 0.77, so
// against a reference of 100 microseconds the cache may take 130.
int main(int argc, char** argv) {
    // Goals: ours at most 1.3x and 1.5x the reference's time.
    return bench::RunWithRatios(argc, argv,
                                {{"500 new glyphs: cache vs bare FreeType", "BM_GlyphFrame_Cache",
                                  "BM_GlyphFrame_FreeType", 1.0 / 1.3},
                                 {"draw_text 10,000 cached chars vs bare batch", "BM_DrawText",
                                  "BM_DrawText_BareBatch", 1.0 / 1.5}});
}
