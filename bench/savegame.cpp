// Saved games of a room with 10,000 instances (two variables each): the
// stream written into a buffer, and parsed and applied (instances made,
// the old ones let go), against a plain memcpy of the same byte count.
#include "RatioReporter.h"

#include "core/services/Instance.h"
#include "data/buffer/Buffer.h"
#include "world/instance/InstanceModel.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/save/SaveGame.h"
#include "world/save/SaveRoomTable.h"
#include "world/save/SaveStream.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSaveInstances = 10000;

// Writes a camera count of zero. NoCamerasRead skips exactly these four bytes; if the two
// disagreed, whatever is read next would start at the wrong place.
void NoCamerasWrite(IBuffer* buffer) {
    SaveStreamWriter out(buffer);
    out.S32(0);
}
bool NoCamerasRead(IBuffer* buffer) {
    buffer->seekPosition += 4;
    return true;
}

// Returns a copy of the pointers, so the result stays usable after a load has replaced the rooms'
// lists. Table entries without a room are skipped.
std::vector<CInstance*> RoomInstances() {
    std::vector<CInstance*> all;
    for (int k = 0; k < SaveRooms_TableLength(); ++k)
        if (RoomModel* room = SaveRooms_Get(k))
            for (CInstance* i : SaveRooms_ActiveList(room))
                all.push_back(i);
    return all;
}

// The world and the stream it saves to, made once.
const std::vector<uint8_t>& SavedWorld() {
    // A function static is initialised once, on the first call. Each benchmark calls this before
    // its loop, so building the world is never timed.
    static const std::vector<uint8_t> bytes = [] {
        InstanceModel_Install();
        Object_Add(new CObject(5, "obj_bench", -1));
        // The object has index 5, so the count has to be at least 6.
        Object_SetCount(6);
        // Static because its address is handed over and has to outlive this lambda.
        static const SaveCameraHooks hooks{NoCamerasWrite, NoCamerasRead};
        SaveGame_SetCameraHooks(&hooks);
        // A load refuses a current room the game does not have.
        Room_Add();
        Run_State().currentRoomIndex = 0;
        auto* room = new RoomModel();
        std::vector<CInstance*> list;
        for (int k = 0; k < kSaveInstances; ++k) {
            CInstance* i = Instance_Create(float(k % 100) * 8, float(k / 100) * 8, -1, 5, true);
            RValue v;
            RValue_MakeReal(&v, k);
            // The two variables hold k and -k, so the values differ from one instance to the next:
            // instance 250 stands at (400, 16) with 250 and -250.
            i->GetOrAllocSlot(1)->Assign(&v);
            RValue_MakeReal(&v, -k);
            i->GetOrAllocSlot(2)->Assign(&v);
            list.push_back(i);
        }
        SaveRooms_Set(0, room);
        SaveRooms_SetLists(room, list, {});
        Room_SetCurrent(room);
        Buffer_Standard buffer(0, buffer_grow, 1);
        SaveGame_WriteStream(&buffer);
        // Only the used bytes are copied, as a growing buffer can have more allocated than
        // written.
        return std::vector<uint8_t>(buffer.data, buffer.data + buffer.usedSize);
    }();
    return bytes;
}

void BM_Save(benchmark::State& state) {
    const size_t size = SavedWorld().size();
    // Sized from the earlier save, so that growing the buffer need not be part of the timing.
    Buffer_Standard buffer(int(size), buffer_grow, 1);
    for (auto _ : state) {
        // Rewinds so that each save overwrites the last one; otherwise the stream would be
        // appended and the buffer would keep growing.
        buffer.seekPosition = 0;
        benchmark::DoNotOptimize(SaveGame_WriteStream(&buffer));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = SavedWorld();
    std::string why;
    for (auto _ : state) {
        // Has to be taken before the load, since afterwards the lists hold the new instances and
        // the old ones could not be found to delete.
        const std::vector<CInstance*> before = RoomInstances();
        if (!SaveGame_LoadBytes(bytes.data(), bytes.size(), 1, &why)) {
            state.SkipWithError(("the saved world was refused: " + why).c_str());
            break;
        }
        state.PauseTiming();
        // Let go by the load; freed here rather than by a collection.
        for (CInstance* i : before)
            delete i;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = SavedWorld();
    // The vector is zero-filled here, so its memory has been touched before the first timed copy.
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // A goal of 0.0 reports the ratio without a target: memcpy is only a yardstick for the byte
    // count.
    return bench::RunWithRatios(argc, argv,
                                {{"save 10,000 instances vs memcpy", "BM_Save", "BM_Memcpy", 0.0},
                                 {"load 10,000 instances vs memcpy", "BM_Load", "BM_Memcpy", 0.0}});
}
