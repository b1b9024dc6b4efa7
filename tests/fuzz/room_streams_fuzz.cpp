// The camera stream of saved games and the layer records of rooms on
// hostile bytes. The first byte picks the reader: 0 the camera stream (the
// rest is the buffer), 1 the layer records (the rest is the data image; its
// first word is the record count, then the record offsets). Any input must
// be read or refused (a refused room record throws the loader's error),
// never read outside its block. Cameras that were read are then driven
// through the manager: looked up, cloned, applied, updated, written and
// read back, and dropped at room end.

#include "core/base/Console.h"
#include "core/base/DataFileError.h"
#include "data/buffer/Buffer.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "world/camera/Camera.h"
#include "world/room/Room.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

DummyConsole g_roomStreamsQuiet;

void RoomStreamsFuzz_SetUp() {
    g_LogConsole = &g_roomStreamsQuiet;
    g_DebugConsole = &g_roomStreamsQuiet;
    Layers_Install();
}

// Every camera a load filed is usable by the manager, and what it writes
// reads back.
void CameraFuzz_Drive() {
    CCameraManager& manager = Camera_Manager();
    const int capacity = manager.Capacity();
    if (capacity > kCameraStreamIdLimit) __builtin_trap();
    std::vector<int> ids;
    for (int i = 0; i < capacity; ++i)
        if (CCamera* camera = manager.SlotAt(i)) {
            if (camera->id != i || manager.GetCamera(i) != camera) __builtin_trap();
            ids.push_back(i);
        }
    manager.SetStartIndex(capacity); // clones go above the loaded ones
    // Clones stay below the id limit, so what is written reads back.
    const size_t clones = capacity <= 1024 ? 8 : 0;
    for (size_t k = 0; k < ids.size() && k < 8; ++k) {
        CCamera* camera = manager.GetCamera(ids[k]);
        camera->Apply();
        camera->Update();
        float m[16];
        camera->GetInvViewProjMat(m);
        if (k < clones)
            if (CCamera* copy = manager.CloneCamera(ids[k])) copy->Apply();
    }
    Buffer_Standard out(64, buffer_grow, 1);
    manager.WriteState(&out);
    out.Seek(buffer_seek_start, 0);
    const int before = Camera_Count();
    if (!manager.ReadStaged(&out)) __builtin_trap();
    manager.CommitStaged();
    if (Camera_Count() != before) __builtin_trap();
    manager.ClearRoomCameras();
    if (!ids.empty()) manager.DestroyCamera(ids.front());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (RoomStreamsFuzz_SetUp(), true);
    (void)ready;
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    if (data[0] == 0) {
        if (length == 0) return 0;
        std::vector<uint8_t> bytes(body, body + length);
        Buffer_Standard buffer(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), buffer_fixed, 1,
                               false);
        if (Camera_ReadStaged(&buffer)) {
            Camera_CommitStaged();
            CameraFuzz_Drive();
        }
        Camera_ClearAll();
        return 0;
    }
    std::vector<uint8_t> image(body, body + length);
    RoomRecordList list;
    list.image = DataView{image.data(), image.size()};
    list.present = true;
    uint32_t count = 0;
    if (list.image.ListCount(0, &count))
        for (uint32_t i = 0; i < count && i < 256; ++i) {
            uint32_t at = 0;
            list.image.U32(4 + uint64_t(i) * 4, &at);
            list.records.push_back(at);
        }
    RoomModel room;
    try {
        Layer_BuildRoomLayers(&room, list);
    } catch (const DataFileError&) {
        return 0; // a damaged record refuses the data file, as the loader reports it
    }
    RoomModel copy;
    Layer_CopyRoomLayers(&copy, &room);
    return 0;
}
