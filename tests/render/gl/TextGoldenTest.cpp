// The text golden frame: the built-in font in three alignments, a wrapped
// paragraph, blended corner colours, a rotated line, a sprite font and a
// font added from a TrueType file, drawn on llvmpipe through the real
// texture table.

#include "GoldenSupport.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/header/GameHeader.h"
#include "assets/sprite/SpriteRegistry.h"
#include "data/file/LoadSave.h"
#include "render/draw/DrawState.h"
#include "render/font/FontRegistry.h"
#include "render/font/Text.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"

namespace {

// Sets up the texture table, render services, fonts and sprites on top of the golden-frame
// fixture, draws one scene of text and hands it to Check. Colour, alignment and font are shared
// draw state: each setter holds for the draws after it until the next one, so the order of calls
// in the scene is part of the expected picture.
class TextGolden : public Golden {
protected:
    void SetUp() override {
        Golden::SetUp();
        // A skip or fatal failure in the base only returns from the base's own SetUp, so it has to
        // be tested here before anything else is set up.
        if (IsSkipped() || HasFatalFailure()) return;
        render::Texture_ClearTable();
        GpuRenderServices_Install();
        Font_InstallRegistry();
        Font_Init();
        Sprite_Init();
        // The header is global, so its old value is kept for TearDown to put back.
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = true;
        Text_ResetState();
    }
    void TearDown() override {
        Text_Shutdown();
        Font_Init();
        Sprite_Init();
        // The textures are freed while the render services are still installed, and the base's
        // TearDown comes last.
        render::Texture_FreeAll();
        RenderServices_Install(nullptr);
        Game_Header().newMode = m_newMode;
        Golden::TearDown();
    }

    // Text_Draw takes a writable buffer, so the literal is copied into a string that lives for the
    // call.
    static void Draw(float x, float y, const char* text, int width = -1) {
        std::string copy = text;
        Text_Draw(x, y, copy.data(), -1, width);
    }

private:
    bool m_newMode = false;
};

TEST_F(TextGolden, TextScene) {
    GR_Clear(0xFF402010u, 1.0f, 0, 3);
    Graphics_SetAlpha(1.0f);
    Graphics_SetColour(0xFFFFFF);
    Draw(4, 2, "Left");
    Text_SetHAlign(2);
    Draw(156, 2, "Right");
    Text_SetHAlign(1);
    Draw(80, 16, "Centre");
    Text_SetHAlign(0);
    Graphics_SetColour(0x40E0FF);
    Draw(4, 30, "wrap this text at sixty", 60);
    std::string colours = "Blend";
    Text_DrawColour(90, 34, colours.data(), -1, -1, 0x0000FF, 0xFF0000, 0x00FF00, 0xFFFFFF, 1.0f);
    Graphics_SetColour(0xFFFFFF);
    std::string rotated = "Turn";
    Text_DrawTransformed(112, 56, rotated.data(), -1, -1, 1.0f, 1.0f, 30.0f);

    // A sprite font over three 6 x 8 frames of solid colour.
    std::vector<uint32_t> strip(18 * 8);
    // Column 5 of each frame and row 7 are left transparent, so each glyph is a solid 5 x 7 block
    // with a gap after it: x = 5 gives 0, x = 6 starts the second colour.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 18; ++x)
            strip[size_t(y * 18 + x)] = (x % 6 == 5 || y == 7) ? 0 : (x < 6 ? 0xFF2020FFu : x < 12 ? 0xFF20FF20u : 0xFFFF2020u);
    const int sprite = Sprite_CreateEmpty();
    SpriteLoadOptions options;
    options.frames = 3;
    ASSERT_TRUE(Sprite_Get(sprite)->LoadFromPixels(CBitmap32::FromPixels(strip.data(), 18, 8), options));
    // Three frames counted from 'a' serve a, b and c, the only letters the line below uses.
    const int spriteFont = Font_AddSprite(sprite, 'a', false, 1);
    ASSERT_GE(spriteFont, 0);
    Text_SetFont(spriteFont);
    Draw(4, 108, "abc cab");

    // A TrueType font added at run time.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<uint8_t> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable font file leaves the vector empty, so a machine without this font fails here.
    ASSERT_FALSE(ttf.empty());
    ASSERT_TRUE(LoadSave_WriteSaveFile("golden_font.ttf", ttf.data(), ttf.size()));
    const int fileFont = Font_AddFromFile("golden_font.ttf", 10.0f, false, false, 32, 127);
    // Deleted before the result is checked, so a font that fails to load leaves no file behind.
    LoadSave_DeleteSaveFile("golden_font.ttf");
    ASSERT_GE(fileFont, 0);
    Text_SetFont(fileFont);
    Graphics_SetColour(0x80FF80);
    Draw(52, 90, "FreeType 10pt");
    Check("text_scene");
}

} // namespace
