// The splash picture drawn while a game loads: the built-in image or the
// bundle's "splash.png", letterboxed into the window area on black.
#include "render/display/SplashDrawing.h"

#include "assets/image/BuiltinImages.h"
#include "assets/services/RenderServices.h"
#include "core/memory/MemoryManager.h"
#include "data/file/LoadSave.h"
#include "render/display/DisplayModes.h"
#include "render/draw/DrawPrimitives.h"
#include "render/gpu/Display.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/texture/TextureTable.h"
#include "shell/Splash.h"

using namespace render;

namespace {

// The index handed to BuiltinImage_Data for the built-in picture.
constexpr int kSplashBuiltinImage = 17;

// Lives from the first drawn frame to the negative one. Here interpolation holds the setting found
// before the splash, to be put back at the end, and showing tells whether there is one to put
// back.
struct SplashState {
    int texture = -1;      // texture table id
    char* file = nullptr;  // "splash.png" as read (the texture keeps pointing into it)
    bool fileTried = false;
    bool interpolation = false;
    bool showing = false;
};
SplashState s_splash;

// Makes the texture on first use and returns the same id afterwards, or a negative id when there
// is no picture. A missing or unreadable bundle file is tried once only, so later frames do not go
// back to the disk.
int Splash_Texture() {
    if (s_splash.texture >= 0) return s_splash.texture;
    if (Splash_IsBuiltin()) {
        size_t size = 0;
        if (const uint8_t* image = BuiltinImage_Data(kSplashBuiltinImage, &size))
            s_splash.texture = Texture_CreateFromImage(image, size);
    } else if (!s_splash.fileTried) {
        s_splash.fileTried = true;
        size_t size = 0;
        s_splash.file = LoadSave_ReadBundleFile("splash.png", &size);
        if (s_splash.file)
            s_splash.texture = Texture_CreateFromImage(reinterpret_cast<const uint8_t*>(s_splash.file), size);
    }
    return s_splash.texture;
}

} // namespace

// The first frame saves and changes the renderer's settings, each frame redraws the whole picture,
// and a negative frame undoes it all and resets the state, so a later splash can start afresh.
void Platform_DrawSplash(int frame) {
    if (frame < 0) {
        // The texture goes before the file buffer, because it points into that buffer.
        if (s_splash.texture >= 0) render::Texture_Free(s_splash.texture);
        MemoryManager::Free(s_splash.file);
        // Only a splash that drew a frame has saved a setting; without this test the default false
        // would overwrite the game's own.
        if (s_splash.showing) Graphics_SetInterpolation(s_splash.interpolation);
        s_splash = SplashState{};
        GR_HoldCapture(false);
        return;
    }
    if (!s_splash.showing) {
        s_splash.showing = true;
        s_splash.interpolation = Graphics_GetInterpolation();
        Graphics_SetInterpolation(true);
        // The splash's frames are not steps: captures keep step numbers.
        GR_HoldCapture(true);
    }
    Graphics_DrawClear(0xFF000000u);
    const int id = Splash_Texture();
    const TextureSlot* slot = Texture_GetSlot(id);
    // With no picture the frame stays plain black.
    if (!slot || !slot->texture) return;
    int width = 0, height = 0;
    Display_GetWindowArea(&width, &height);
    const float w = float(width), h = float(height);
    // The rectangle comes back as fractions of the window, scaled to pixels below: x0 = 0.125 in a
    // 1280 wide window puts the left edge at 160.
    const SplashRect r = Splash_Letterbox(w, h, float(slot->width), float(slot->height));
    Graphics_SetDefaultView(0.0f, 0.0f, w, h, 0.0f);
    auto* v = static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLEFAN, slot->texture, 24, 4));
    if (!v) return;
    // The picture's far corner in texture coordinates is asked from the texture table, as it need
    // not be 1.
    const float u1 = Texture_GetUVWidth(id), v1 = Texture_GetUVHeight(id);
    v[0] = TriangleVertex{0.0f, 0.0f, 0xFFFFFFFFu, w * r.x0, h * r.y0, 1.0f};
    v[1] = TriangleVertex{u1, 0.0f, 0xFFFFFFFFu, w * r.x1, h * r.y0, 1.0f};
    v[2] = TriangleVertex{u1, v1, 0xFFFFFFFFu, w * r.x1, h * r.y1, 1.0f};
    v[3] = TriangleVertex{0.0f, v1, 0xFFFFFFFFu, w * r.x0, h * r.y1, 1.0f};
    // Sends the quad at once, while the view set above still holds.
    VertexBuilder_Submit();
}
