// Hostile saved games: the input is a whole stream, parsed and (when every
// section is valid) applied over an empty world with two objects, four rooms
// and the layer store (new mode, so instances are put on layers). A stream
// that loaded must save again into a stream that loads.
#include "FuzzHeap.h"
#include "assets/header/GameHeader.h"
#include "core/error/RuntimeError.h"
#include "core/services/Instance.h"
#include "data/buffer/Buffer.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "world/instance/InstanceModel.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/save/SaveGame.h"
#include "world/save/SaveLayers.h"
#include "world/save/SaveRoomTable.h"
#include "world/save/SaveStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> g_cameras;

void CamerasWrite(IBuffer* buffer) {
    SaveStreamWriter out(buffer);
    out.S32(int32_t(g_cameras.size()));
    for (int32_t c : g_cameras)
        out.S32(c);
}

bool CamerasRead(IBuffer* buffer) {
    SaveStreamReader in(buffer->data, size_t(buffer->size), buffer->alignment, size_t(buffer->seekPosition));
    int32_t n;
    if (!in.ReadCount(&n, 4)) return false;
    std::vector<int32_t> read(static_cast<size_t>(n));
    for (int32_t& c : read)
        if (!in.ReadS32(&c)) return false;
    g_cameras = read;
    buffer->seekPosition = int32_t(in.Position());
    return true;
}

std::vector<CInstance*> WorldInstances() {
    std::vector<CInstance*> all;
    for (int k = 0; k < SaveRooms_TableLength(); ++k)
        if (RoomModel* room = SaveRooms_Get(k)) {
            for (CInstance* i : SaveRooms_ActiveList(room))
                all.push_back(i);
            for (CInstance* i : SaveRooms_InactiveList(room))
                all.push_back(i);
        }
    return all;
}

void DisposeWorld() {
    const std::vector<CInstance*> all = WorldInstances();
    for (int k = 0; k < SaveRooms_TableLength(); ++k)
        if (RoomModel* room = SaveRooms_Get(k)) {
            SaveRooms_SetLists(room, {}, {});
            SaveLayers_Hooks().forget(room);
        }
    Instance_Table().Clear(0);
    Room_SetCurrent(nullptr);
    SaveRooms_ReplaceAll({});
    for (CInstance* i : all)
        delete i;
}

// Loads the stream; when it loaded, saves again and loads that.
void LoadTwice(const uint8_t* data, size_t size) {
    std::string why;
    try {
        if (SaveGame_LoadBytes(data, size, 1, &why)) {
            Buffer_Standard again(0, buffer_grow, 1);
            if (SaveGame_WriteStream(&again)) {
                const std::vector<uint8_t> bytes(again.data, again.data + again.usedSize);
                // The second load lets the first one's instances go; they
                // are freed here rather than by a collection.
                const std::vector<CInstance*> first = WorldInstances();
                if (!SaveGame_LoadBytes(bytes.data(), bytes.size(), 1, &why)) __builtin_trap();
                for (CInstance* i : first)
                    delete i;
            }
        }
    } catch (const KXQVLException&) {
        // A different global count is the game's runtime error.
    }
    DisposeWorld();
    // The exception object, and the arrays of values read and dropped, live
    // on the collected heap: collected now, so the input ends with no more
    // blocks than it began with (else the fuzzer scans the whole heap for
    // leaks after it).
    fuzzheap::CollectAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        InstanceModel_Install();
        Object_Add(new CObject(5, "obj_a", -1));
        Object_Add(new CObject(6, "obj_b", -1));
        Object_SetCount(7);
        // Loads refuse rooms the game does not have.
        for (int k = 0; k < 4; ++k)
            Room_Add();
        static const SaveCameraHooks hooks{CamerasWrite, CamerasRead};
        SaveGame_SetCameraHooks(&hooks);
        Layers_Install();
        Game_Header().newMode = true;
        return true;
    }();
    (void)ready;
    if (size > (1u << 20)) return 0;
    // Once as a game runs, once with reports returning (a save whose global
    // count is not the game's then goes on to its other sections).
    for (bool suppressed : {false, true}) {
        Error_Suppressed = suppressed;
        LoadTwice(data, size);
        Error_Suppressed = false;
    }
    return 0;
}
