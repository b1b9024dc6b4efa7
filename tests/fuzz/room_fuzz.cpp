// ROOM chunks: the first byte is the bytecode version, the second holds the
// new-mode (bit 0) and game-code (bit 1) switches, the next four the chunk's
// offset in the data image that follows. Any input must load or be refused,
// never read or write outside the chunk and image. The layer records of each
// room loaded are built as room entry builds them (tilemap cells within the
// room's cell budget) and their cells read back.

#include "assets/datafile/DataFileError.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/code/CodeTable.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "world/camera/Camera.h"
#include "world/room/RoomRegistry.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

DummyConsole g_roomQuiet;

void RoomFuzz_SetUp() {
    g_LogConsole = &g_roomQuiet;
    g_DebugConsole = &g_roomQuiet;
    g_StartupConsole = &g_roomQuiet;
    Runner_Options().headless = true;
    GC_SetEnabled(false);
    Layers_Install();
}

// The room's layers from its records, as room entry builds them, and every
// tilemap cell read; a refused record leaves no layers.
uint64_t RoomFuzz_BuildLayers(RoomModel* room) {
    uint64_t sum = 0;
    if (!room->layerList.present) return sum;
    try {
        Layer_BuildRoomLayers(room, room->layerList);
    } catch (const DataFileError&) {
        Layer_FreeRoomLayers(room);
        return sum;
    }
    for (const LayerRef& layer : Layer_List(room))
        for (const auto& e : layer->elements) {
            if (e->type != kElementTilemap) continue;
            const uint64_t cells = uint64_t(std::max(e->width, 0)) * uint64_t(std::max(e->height, 0));
            if (cells > e->cells.size()) __builtin_trap(); // a map must hold its width x height cells
            for (uint32_t cell : e->cells) sum += cell;
        }
    Layer_FreeRoomLayers(room);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (RoomFuzz_SetUp(), true);
    (void)ready;
    if (size < 6 || size > (1u << 20)) return 0;
    const int version = data[0];
    const bool newMode = data[1] & 1;
    GameData_Info().compiledMode = (data[1] & 2) != 0;
    Game_Header().newMode = newMode;
    const uint32_t chunkAt = Data_ReadLE32(data + 2);
    std::vector<uint8_t> image(data + 6, data + size);
    if (image.empty()) image.push_back(0);
    const uint32_t at = chunkAt < image.size() ? chunkAt : 0;
    try {
        Room_LoadChunk(image.data() + at, uint32_t(image.size() - at), image.data(), image.size(), version,
                       newMode);
        // Read back what was loaded, the way room entry will.
        uint64_t sum = 0;
        for (int i = 0; i < Room_Count(); ++i) {
            RoomModel* room = Room_Get(i);
            sum += Room_GetName(i)[0];
            if (!room) continue;
            for (int k = 0; k < room->StoredInstanceCount(); ++k)
                sum += uint32_t(room->StoredInstance(k).object);
            for (int k = 0; k < room->StoredTileCount(); ++k)
                sum += uint32_t(room->StoredTile(k).id);
            for (uint32_t offset : room->layerList.records)
                sum += offset;
            sum += RoomFuzz_BuildLayers(room);
        }
        (void)sum;
    } catch (const DataFileError&) {
    }
    Room_FreeAll();
    // The rooms' views made cameras; they go with the rooms, so no input
    // leaves more blocks behind than it found.
    Camera_ClearAll();
    Code_FreeEntries();
    return 0;
}
