#pragma once
// The quiet headless world both physics targets start from: consoles
// silenced, the collector off, physics installed, and sprite 0 a white
// square of the given size and origin.

#include "assets/image/Bitmap32.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Console.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/ShellServices.h"
#include "physics/PhysicsInstall.h"

#include <cstdint>
#include <vector>

inline void PhysicsFuzz_SetUpWorld(int spriteSize, int origin) {
    static DummyConsole quiet;
    g_LogConsole = &quiet;
    g_DebugConsole = &quiet;
    g_StartupConsole = &quiet;
    Runner_Options().headless = true;
    GC_SetEnabled(false);
    Physics_Install();
    Sprite_Init();
    const int index = Sprite_CreateEmpty();
    std::vector<uint32_t> pixels(size_t(spriteSize * spriteSize), 0xFFFFFFFFu);
    Sprite_Get(index)->CreateFromBitmap(CBitmap32::FromPixels(pixels.data(), spriteSize, spriteSize), false, true,
                                        false, false, origin, origin, true);
}
