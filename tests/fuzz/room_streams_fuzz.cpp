// The camera stream of saved games and the layer records of rooms on
// hostile bytes. The first byte picks the reader: 0 the camera stream (the
// rest is the buffer), 1 the layer records (the rest is the data image; its
// first word is the record count, then the record offsets). Any input must
// be read or refused (a refused room record throws the loader's error),
// never read outside its block.

#include "core/base/Console.h"
#include "core/base/DataFileError.h"
#include "data/buffer/Buffer.h"
#include "layers/LayerStore.h"
#include "world/camera/Camera.h"
#include "world/room/Room.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

DummyConsole g_quiet;

void SetUpOnce() {
    g_LogConsole = &g_quiet;
    g_DebugConsole = &g_quiet;
    Layers_Install();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (SetUpOnce(), true);
    (void)ready;
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    if (data[0] == 0) {
        if (length == 0) return 0;
        std::vector<uint8_t> bytes(body, body + length);
        Buffer_Standard buffer(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), buffer_fixed, 1,
                               false);
        Camera_ReadAll(&buffer);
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
