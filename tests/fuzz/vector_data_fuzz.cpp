// Vector sprite data as a sprite reads it: characters (with the bitmaps of
// older versions decoded into textures), timeline and masks. Any input is
// read or refused; what is read is drawn on the recording back end.

#include "assets/image/ImageDecode.h"
#include "assets/sprite/Sprite.h"
#include "core/base/Console.h"
#include "render/recording/RecordingRenderer.h"

#include <cstdint>

namespace {
DummyConsole g_vectorDataQuiet;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_LogConsole = &g_vectorDataQuiet;
    g_DebugConsole = &g_vectorDataQuiet;
    Image_SetPixelLimit(uint64_t(1) << 16);
    ScopedRecordingRenderer render;
    render.renderer.SetVectorAntiAlias(true, 1.0f);
    {
        CSprite sprite;
        const char* error = nullptr;
        if (sprite.LoadVector(data, size, 1, 2, &error)) {
            sprite.DrawVector(0, 1.0f, 2.0f, 10.0f, 10.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
            sprite.DrawVector(1, 1.0f, 2.0f, 10.0f, 10.0f, -2.0f, 0.5f, 30.0f, 0x808080, 0.5f);
        }
        sprite.FreeVectorData();
    }
    return 0;
}
