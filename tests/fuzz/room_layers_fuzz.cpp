// Room layer records: the first byte holds switches (bit 0 new mode), the
// rest is a data image whose first word counts the record offsets that
// follow it (at most 64). The records are read into a room asset, copied
// into a running room and stepped: any input must build or be refused,
// never read outside the image.

#include "assets/datafile/DataFileError.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/base/DataFileView.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/ShellServices.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "world/room/Room.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

DummyConsole g_roomLayersQuiet;
// Inputs and tilemaps stay small enough for hundreds of runs a second.
constexpr size_t kRoomLayersFuzzMaxInput = size_t(1) << 16;
constexpr int64_t kRoomLayersFuzzCells = int64_t(1) << 16;

void RoomLayersFuzz_SetUp() {
    g_LogConsole = &g_roomLayersQuiet;
    g_DebugConsole = &g_roomLayersQuiet;
    g_StartupConsole = &g_roomLayersQuiet;
    Runner_Options().headless = true;
    GC_SetEnabled(false);
    Layers_Install();
    // A tilemap of no rows may ask for any number of columns, and resizing
    // turns it into cells: capped, an input makes at most a few, not
    // hundreds of megabytes.
    Layer_TilemapCellCap() = kRoomLayersFuzzCells;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (RoomLayersFuzz_SetUp(), true);
    (void)ready;
    if (size < 5 || size > kRoomLayersFuzzMaxInput) return 0;
    Game_Header().newMode = (data[0] & 1) != 0;
    std::vector<uint8_t> image(data + 1, data + size);
    RoomRecordList list;
    list.image = DataView{image.data(), image.size()};
    list.present = true;
    const uint32_t count = Data_ReadLE32(image.data());
    for (uint32_t i = 0; i < count && i < 64 && 8 + uint64_t(i) * 4 <= image.size(); ++i)
        list.records.push_back(Data_ReadLE32(image.data() + 4 + i * 4));
    RoomModel asset;
    try {
        Layer_BuildRoomLayers(&asset, list);
    } catch (const DataFileError&) {
        return 0;
    }
    // Two visits of the room: the second must take the element records the
    // first gave back, or the pool grows by a room on every visit.
    size_t pooled = 0;
    for (int visit = 0; visit < 2; ++visit) {
        RoomModel again;
        Layer_CopyRoomLayers(&again, &asset);
        Layer_FreeRoomLayers(&again);
        if (visit == 0)
            pooled = Layer_ElementPoolSize();
        else if (Layer_ElementPoolSize() != pooled)
            std::abort();
    }
    RoomModel running;
    Layer_CopyRoomLayers(&running, &asset);
    Layer_UpdateRoom(&running, 30.0);
    // Move every layer and resize every tilemap once.
    std::vector<CLayer*> layers;
    for (const auto& layer : Layer_List(&running))
        layers.push_back(layer.get());
    for (CLayer* layer : layers) {
        for (const auto& e : layer->elements)
            if (e->type == kElementTilemap) Layer_ResizeTilemap(e.get(), e->height, e->width);
        Layer_SetDepth(&running, layer, layer->depth / 2, true);
    }
    Layer_ClearRoom(&running);
    return 0;
}
