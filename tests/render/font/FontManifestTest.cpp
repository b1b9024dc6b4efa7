// The manifest's FONT chunk: fonts rasterised from TrueType files at build
// time onto pages of their own, after the pages and entries the file lists.
#include "render/font/FontSupport.h"

#include "Manifest.h"

namespace {

using namespace fonttest;

class FontManifestTest : public FontFixture {};

// AddManifestText turns the JSON into chunks in the builder and Load reads the finished file back,
// so the checks see what the registry makes of the written bytes.
TEST_F(FontManifestTest, FontsAreRasterisedOntoTheirOwnPages) {
    // fnt_hud leaves out bold and antialias and so shows the defaults, while fnt_mono sets both
    // and has a size with a fraction that must survive the trip.
    const std::string manifest = R"({"chunks": [
        {"id": "GEN8", "bytecodeVersion": 17},
        {"id": "TPAG", "entries": [{"sourceWidth": 2, "sourceHeight": 1, "page": 0}]},
        {"id": "TXTR", "pages": [{"raw": {"width": 2, "height": 1, "pixels": [1, 2]}}]},
        {"id": "FONT", "fonts": [
            {"name": "fnt_hud", "ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "size": 12,
             "first": 32, "last": 127},
            {"name": "fnt_mono", "ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "size": 9.5,
             "bold": true, "first": 48, "last": 57, "antialias": false}]},
        {"id": "STRG"}
    ]})";
    DataFileBuilder file;
    databuild::AddManifestText(file, manifest, "");
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    ASSERT_EQ(Font_GetCount(), 2);
    // Lookup goes by the manifest's "name"; the font's own name field holds the TrueType file's
    // name without its folder.
    EXPECT_EQ(Font_Find("fnt_hud"), 0);
    CFontQV* hud = Font_Get(0);
    CFontQV* mono = Font_Get(1);
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(hud->glyphs.size(), 95u); // 32..126: the face maps no glyph to 127
    // Both ends of the range count: 48 to 57 gives 57 - 48 + 1 = 10 glyphs.
    EXPECT_EQ(mono->glyphs.size(), 10u);
    EXPECT_EQ(mono->size, 9.5f);
    EXPECT_TRUE(mono->bold);
    EXPECT_EQ(mono->antiAliasLevel, 0);
    EXPECT_EQ(hud->antiAliasLevel, 2);
    EXPECT_EQ(hud->name, "DejaVuSans.ttf");
    // Pages 1 and 2 after the listed one, each with its entry.
    ASSERT_NE(hud->pageEntry, nullptr);
    ASSERT_NE(mono->pageEntry, nullptr);
    EXPECT_NE(hud->pageEntry->texture, mono->pageEntry->texture);
    const RecordedTexture* page = renderer.Use(hud->pageEntry->texture);
    ASSERT_NE(page, nullptr);
    // The entry spans the page's full width, so a glyph's x can index the pixels below without an
    // added offset.
    EXPECT_EQ(page->pixelWidth, hud->pageEntry->sourceWidth);
    // The glyph rectangle of 'H' holds ink.
    const FontGlyph* h = hud->FindGlyph('H');
    ASSERT_NE(h, nullptr);
    bool inked = false;
    // Alpha is the top byte of a pixel. One non-zero value is enough, since a glyph's rectangle
    // also holds blank pixels.
    for (int y = h->y; y < h->y + h->height; ++y)
        for (int x = h->x; x < h->x + h->width; ++x)
            inked = inked || (page->pixels[size_t(y) * size_t(page->pixelWidth) + size_t(x)] >> 24) != 0;
    EXPECT_TRUE(inked);
    // The face is proportional, so equal advances here would mean the widths were not taken from
    // the glyphs.
    EXPECT_GT(hud->FindGlyph('W')->shift, hud->FindGlyph('i')->shift);
}

TEST_F(FontManifestTest, FontsWithoutPagesOrFilesAreRefused) {
    struct Row {
        const char* what;
        const char* manifest;
        const char* message;
    };
    // Each row lacks one thing only. The first names the same font file that loads in the test
    // above, so just the chunk can be at fault; the second has both chunks, though empty, and so
    // gets as far as opening the file.
    const Row rows[] = {
        {"no TXTR", R"({"chunks": [{"id": "GEN8"}, {"id": "TPAG", "entries": []},
            {"id": "FONT", "fonts": [{"name": "f", "ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}]}]})",
         "need the TPAG and TXTR chunks"},
        {"missing file", R"({"chunks": [{"id": "GEN8"}, {"id": "TPAG", "entries": []}, {"id": "TXTR", "pages": []},
            {"id": "FONT", "fonts": [{"name": "f", "ttf": "/nonexistent/font.ttf"}]}]})",
         "cannot open font"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DataFileBuilder file;
        // Refusal comes as an exception while the file is being built, before any Load.
        // ADD_FAILURE does not leave the test, so the remaining rows still run.
        try {
            databuild::AddManifestText(file, row.manifest, "");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
