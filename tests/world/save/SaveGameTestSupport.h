#pragma once
// A world with two globals, a fake camera store, a buffer table, and rooms
// installed in the running-room table; every instance made or loaded is
// disposed of at the end.

#include "world/support/WorldFixture.h"

#include "core/code/CoreBootstrap.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ShellServices.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/save/SaveGame.h"
#include "world/save/SaveLayers.h"
#include "world/save/SaveRoomTable.h"
#include "world/save/SaveStream.h"
#include "world/save/VirtualButtons.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace savetest {

// Bytes written field by field, little-endian, as a stream is laid out.
class Bytes {
public:
    Bytes& S16(int16_t v) { return Put(&v, 2); }
    Bytes& S32(int32_t v) { return Put(&v, 4); }
    Bytes& U32(uint32_t v) { return Put(&v, 4); }
    Bytes& F32(float v) { return Put(&v, 4); }
    Bytes& F64(double v) { return Put(&v, 8); }
    Bytes& Str(const std::string& text) { return Put(text.c_str(), text.size() + 1); }
    Bytes& Raw(const std::vector<uint8_t>& bytes) {
        v.insert(v.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::vector<uint8_t> v;

private:
    Bytes& Put(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        v.insert(v.end(), b, b + n);
        return *this;
    }
};

// The camera store stand-in of the tests: a list of numbers.
inline std::vector<int32_t> g_cameras;
inline void FakeCamerasWrite(IBuffer* buffer) {
    SaveStreamWriter out(buffer);
    out.S32(int32_t(g_cameras.size()));
    for (int32_t c : g_cameras)
        out.S32(c);
}
inline bool FakeCamerasRead(IBuffer* buffer) {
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

// The layer keeper of the tests (the world runs without the layer store):
// each room's saved layers as they were installed.
inline std::map<const RoomModel*, std::vector<SavedLayer>> g_layers;
inline std::vector<SavedLayer> KeptLayersCollect(RoomModel* room) {
    auto found = g_layers.find(room);
    return found == g_layers.end() ? std::vector<SavedLayer>{} : found->second;
}
inline void KeptLayersInstall(RoomModel* room, std::vector<SavedLayer>&& layers) {
    if (layers.empty())
        g_layers.erase(room);
    else
        g_layers[room] = std::move(layers);
}
inline void KeptLayersAddInstance(RoomModel*, CInstance*) {}
inline void KeptLayersForget(RoomModel* room) {
    g_layers.erase(room);
}

class SaveFixture : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        m_suppressed = Error_Suppressed;
        Error_Suppressed = false;
        Buffer_InitTable();
        Variable_BuiltIn_Init();
        CoreBootstrap_SetVariableCounts(0, 0);
        m_module.globalVariableCount = 2;
        m_module.variableNames = m_names;
        m_module.variableNameCount = 2;
        CoreBootstrap_SetModule(&m_module);
        ASSERT_TRUE(CoreBootstrap_BeginLoad());
        CoreBootstrap_EndLoad();
        Variable_Global_InitFlags();
        // A short flag table keeps the streams small.
        ASSERT_TRUE(Variable_GlobalFlags().SetLength(3));
        Variable_GlobalFlags()[1] = 7;
        static const SaveCameraHooks kFake{FakeCamerasWrite, FakeCamerasRead};
        SaveGame_SetCameraHooks(&kFake);
        g_cameras.clear();
        static const SaveLayerHooks kKept{KeptLayersCollect, KeptLayersInstall, KeptLayersAddInstance,
                                          KeptLayersForget};
        SaveLayers_SetHooks(&kKept);
        g_layers.clear();
        // Loads refuse rooms the game does not have: three of them.
        Room_Init();
        for (int k = 0; k < 3; ++k)
            Room_Add();
        Run_State() = RunState{};
        Run_SetPendingRoom(-1);
        VirtualButton_Count() = 0;
        ObjectProperties props;
        AddObject(5, props);
        AddObject(6, props);
    }
    void TearDown() override {
        SaveGame_Reset();
        // Every instance leaves its lists here; the collector frees them all
        // when the game shuts down below (loads left the old ones to it).
        Track();
        for (CInstance* i : m_made)
            m_tracked.insert(i);
        for (CInstance* i : m_tracked)
            i->ReleaseResources();
        m_tracked.clear();
        m_made.clear();
        for (int k = 0; k < SaveRooms_TableLength(); ++k)
            if (RoomModel* room = SaveRooms_Get(k)) {
                SaveRooms_SetLists(room, {}, {});
                SaveLayers_Hooks().forget(room);
            }
        Room_SetCurrent(nullptr);
        SaveRooms_ReplaceAll({});
        Room_FreeAll();
        Instance_Table().Clear(0);
        Collision_ResetTree();
        SaveGame_SetCameraHooks(nullptr);
        SaveLayers_SetHooks(nullptr);
        g_layers.clear();
        VirtualButton_Count() = 0;
        Variable_Global_InitFlags();
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
        CoreBootstrap_SetModule(nullptr);
        CoreBootstrap_SetVariableCounts(0, 0);
        Variable_BuiltIn_Free();
        Buffer_FreeAll();
        Error_Suppressed = m_suppressed;
        WorldFixture::TearDown();
    }

    // Remembers every instance the rooms hold now (loads make new ones).
    void Track() {
        for (int k = 0; k < SaveRooms_TableLength(); ++k)
            if (RoomModel* room = SaveRooms_Get(k)) {
                for (CInstance* i : SaveRooms_ActiveList(room))
                    m_tracked.insert(i);
                for (CInstance* i : SaveRooms_InactiveList(room))
                    m_tracked.insert(i);
            }
    }

    CInstance* MakeWithId(int objectIndex, int id, float x, float y) {
        CInstance* i = Instance_Create(x, y, id, objectIndex, true);
        m_made.push_back(i);
        return i;
    }

    // Puts a room into a slot with its instances (active by list order).
    RoomModel* InstallRoom(int slot, const std::vector<CInstance*>& active,
                           const std::vector<CInstance*>& inactive = {}) {
        auto* room = new RoomModel();
        SaveRooms_Set(slot, room);
        SaveRooms_SetLists(room, active, inactive);
        return room;
    }

    static void SetGlobal(int k, RValue value) {
        Variable_SetGlobal(kVariableIdScriptBase + k, kVariableNoIndex, &value);
        value.Free();
    }
    static const RValue* Global(int k) { return GC_GlobalObject()->FindSlot(kVariableIdScriptBase + k); }

    std::vector<uint8_t> Save() {
        Buffer_Standard buffer(0, buffer_grow, 1);
        EXPECT_TRUE(SaveGame_WriteStream(&buffer));
        Track();
        return std::vector<uint8_t>(buffer.data, buffer.data + buffer.usedSize);
    }
    bool Load(const std::vector<uint8_t>& bytes, std::string* why = nullptr, size_t size = SIZE_MAX) {
        std::string reason;
        const bool ok = SaveGame_LoadBytes(bytes.data(), size == SIZE_MAX ? bytes.size() : size, 1, &reason);
        if (why) *why = reason;
        Track();
        return ok;
    }

    CompiledNameRecord m_names[2] = {{"level", 100000}, {"title", 100001}};
    CompiledModuleDescriptor m_module;
    std::set<CInstance*> m_tracked;
    bool m_suppressed = false;
};

} // namespace savetest
