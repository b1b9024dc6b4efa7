// OBJT chunks: the first byte is the bytecode version, the rest is the data
// image whose start is the chunk body. Any input must load (and link) or be
// refused, never read outside the image or loop.

#include "assets/datafile/DataFileError.h"
#include "core/base/Console.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"
#include "world/objects/Objects.h"

#include <cstdint>
#include <vector>

namespace {

DummyConsole g_objtQuiet;

void ObjtFuzz_SetUp() {
    g_LogConsole = &g_objtQuiet;
    g_DebugConsole = &g_objtQuiet;
    g_StartupConsole = &g_objtQuiet;
    Runner_Options().headless = true;
    GC_SetEnabled(false);
    GameData_Info().compiledMode = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (ObjtFuzz_SetUp(), true);
    (void)ready;
    if (size < 1 || size > (1u << 20)) return 0;
    std::vector<uint8_t> image(data + 1, data + size);
    if (image.empty()) image.push_back(0);
    try {
        Object_LoadChunk(image.data(), uint32_t(image.size()), DataView{image.data(), image.size()}, data[0]);
        // Walk what was loaded the way dispatch and the collision queries do.
        for (int i = 0; i < Object_Count(); ++i) {
            CObject* object = Object_FindByIndex(i);
            if (!object) continue;
            object->FindEvent(kEventCollision, 0);
            object->InheritsFrom(0);
            object->MarkTracked();
        }
    } catch (const DataFileError&) {
    }
    Object_FreeAll();
    return 0;
}
