// Saved layer records: the buffer is read record after record into a room
// (alignment from the first byte) until one is refused. A refused record
// must leave the room as it was; nothing may be read past the buffer.

#include "core/base/Console.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/ShellServices.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "world/room/Room.h"

#include <cstdint>

namespace {

DummyConsole g_savedLayersQuiet;

void SavedLayersFuzz_SetUp() {
    g_LogConsole = &g_savedLayersQuiet;
    g_DebugConsole = &g_savedLayersQuiet;
    g_StartupConsole = &g_savedLayersQuiet;
    Runner_Options().headless = true;
    GC_SetEnabled(false);
    Layers_Install();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (SavedLayersFuzz_SetUp(), true);
    (void)ready;
    if (size < 1 || size > (1u << 20)) return 0;
    const int alignment = data[0] & 1 ? 4 : 1;
    RoomModel room;
    size_t at = 1;
    for (int records = 0; records < 64 && at < size; ++records) {
        const int before = Layer_Count(&room);
        size_t used = 0;
        if (!Layer_ReadFromBuffer(&room, data + at, size - at, alignment, &used)) {
            if (Layer_Count(&room) != before) __builtin_trap();
            break;
        }
        if (used == 0) break;
        at += used;
    }
    Layer_UpdateRoom(&room, 60.0);
    return 0;
}
