#pragma once
// Fixture of the font tests: data files with a FONT chunk over one 64 x 64
// "RAW " page (and sprites), loaded with the recording renderer installed
// and the font registry in place.

#include "render/SpriteSupport.h"

#include "FontWriter.h"
#include "assets/datafile/ChunkReaders.h"
#include "data/misc/TextSupport.h"
#include "render/font/FontRegistry.h"
#include "render/font/Text.h"

#include <string>
#include <vector>

namespace fonttest {

using namespace spritetest;

// Glyphs for the characters of chars: each width 4, height 8, shift 6, laid
// out in a row of the page.
inline std::vector<FontGlyphFields> MonoGlyphs(const std::string& chars, int16_t shift = 6) {
    std::vector<FontGlyphFields> glyphs;
    int16_t x = 1;
    for (char c : chars) {
        FontGlyphFields g;
        g.character = uint8_t(c);
        g.x = x;
        g.y = 1;
        g.width = 4;
        g.height = 8;
        g.shift = shift;
        glyphs.push_back(g);
        x = int16_t(x + 1);
    }
    return glyphs;
}

inline std::string Utf8(const std::vector<uint32_t>& cps) {
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) s += char(c);
        else if (c < 0x800) s += char(0xC0 | c >> 6), s += char(0x80 | (c & 0x3F));
        else s += char(0xE0 | c >> 12), s += char(0x80 | ((c >> 6) & 0x3F)), s += char(0x80 | (c & 0x3F));
    }
    return s;
}

inline std::string LineText(const uint32_t* line) {
    std::vector<uint32_t> cps;
    for (; *line; ++line)
        cps.push_back(*line);
    return Utf8(cps);
}

class FontFixture : public SpriteFixture {
protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        Font_InstallRegistry();
        Font_Init();
        Text_ResetState();
        m_stringMode = Support_StringMode;
    }
    void TearDown() override {
        Text_Shutdown();
        Font_Init();
        Support_StringMode = m_stringMode;
        SpriteFixture::TearDown();
    }

    // A file with one font of one glyph, on the 64 x 64 page.
    bool LoadOneGlyphFont(const char* name, uint16_t character, int16_t x, int16_t y, int16_t width,
                          int16_t height, int16_t shift) {
        FontGlyphFields g;
        g.character = character;
        g.x = x;
        g.y = y;
        g.width = width;
        g.height = height;
        g.shift = shift;
        FontFields f;
        f.name = name;
        f.pageEntry = 0;
        f.glyphs = {g};
        FontsFields fonts;
        fonts.fonts = {f};
        return LoadFonts(fonts);
    }

    // A file with the fonts (page entry 0 is the 64 x 64 page; 1 to 3 whole
    // 4 x 4 frames; 4 and 5 frames of 4 x 4 trimmed to columns 1-2 and 0-2)
    // and sprites.
    bool LoadFonts(const FontsFields& fonts, const std::vector<SpriteFields>& sprites = {},
                   bool newMode = true) {
        DataFileBuilder file;
        HeaderFields h = ModeHeader(newMode);
        h.bytecodeVersion = fonts.bytecodeVersion;
        AddHeader(file, h);
        const auto trimmed = [](uint16_t left, uint16_t width, uint16_t sourceX) {
            PageEntryFields e = Frame(width, 4, sourceX);
            e.targetX = left;
            e.frameWidth = 4;
            return e;
        };
        AddTexturePageEntries(file, {Frame(64, 64), Frame(4, 4), Frame(4, 4, 4), Frame(4, 4, 8), trimmed(1, 2, 12),
                                     trimmed(0, 3, 16)});
        TexturesFields pages;
        pages.newMode = newMode;
        pages.pages = {{0, 0, RawPage(64, 64, std::vector<uint32_t>(64 * 64, 0xFFFFFFFFu)), {}}};
        AddTextures(file, pages);
        if (!sprites.empty()) {
            SpritesFields fields;
            fields.newMode = newMode;
            fields.sprites = sprites;
            AddSprites(file, fields);
        }
        AddFonts(file, fonts);
        file.StringChunk();
        return Load(file);
    }

    // One font "mono" over the printable ASCII range, made current.
    void LoadMono(int16_t shift = 6) {
        std::string chars;
        for (char c = 32; c < 127; ++c)
            chars += c;
        FontFields f;
        f.name = "mono";
        f.family = "Mono";
        f.pageEntry = 0;
        f.glyphs = MonoGlyphs(chars, shift);
        FontsFields fonts;
        fonts.fonts = {f};
        ASSERT_TRUE(LoadFonts(fonts));
        Text_SetFont(0);
    }

    std::vector<std::string> Split(const std::string& text, int width) {
        std::string copy = text;
        TStringList lines;
        Text_ActiveFont();
        Text_SplitLines(copy.data(), width, lines);
        std::vector<std::string> out;
        for (int i = 0; i < lines.Count(); ++i)
            out.push_back(LineText(lines.Line(i)));
        return out;
    }

    // Every textured triangle vertex drawn so far.
    std::vector<TriangleVertex> Vertices() const {
        std::vector<TriangleVertex> all;
        for (const DrawRecord& d : renderer.Draws())
            if (d.kind == DrawKind::Triangles) all.insert(all.end(), d.vertices.begin(), d.vertices.end());
        return all;
    }

private:
    bool m_stringMode = false;
};

} // namespace fonttest
