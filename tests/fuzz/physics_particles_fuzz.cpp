// Random sequences of the physics_particle_* built-ins on a small world (a
// static box, a ball, a buffer, a list of points, a sprite) with the world
// stepped between them: nothing may abort or trip a sanitizer.
//
// Input: a stream of records, each {u8 operation, then one u8 per argument:
// below 224 an index into a table of telling values, else a raw f32
// follows}; operation 44 and above steps the world. At most 96 records.

#include "FuzzHeap.h"
#include "PhysicsFuzzSupport.h"

#include "assets/image/Bitmap32.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/ShellServices.h"
#include "core/value/RValue.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsList.h"
#include "data/containers/DsNative.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsInstall.h"
#include "physics/PhysicsWorld.h"
#include "physics/fluid/PhysicsParticles.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kParticlesMaxRecords = 96;
constexpr int kParticleRows = 44;
// The world stays small: the script maximum is kept to this.
constexpr int kMaxParticles = 3000;
int g_buffer = -1, g_list = -1;
const BuiltinRow* g_rows = nullptr;

const float kValues[] = {0, 1, -1, 2, 3, 4, 5, 8, 16, 32, 64, 100, 0.5f, -0.5f, 0.25f, 90, -90, 180, 360, 1000,
                         -1000, 1e6f, -1e6f, 1e30f, -1e30f, 0xFFFFFF, 0x0000FF, 255,
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), 1e-30f, 2147483648.0f, -2147483648.0f};

struct ParticlesFuzz_Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    float Value() {
        const uint8_t pick = Byte();
        if (pick < 224) return kValues[pick % (sizeof kValues / sizeof kValues[0])];
        float raw = 0;
        if (at + 4 <= size) std::memcpy(&raw, data + at, 4);
        at += 4;
        return raw;
    }
};

void ParticlesFuzz_SetUp() {
    PhysicsFuzz_SetUpWorld(4, 2);
    Buffer_InitTable();
    g_buffer = Buffer_Create(64, 1, 1);
    g_list = DS_ListCreate();
    const float points[] = {10, 10, 200, 10, 200, 200, 10, 200, 5, 100};
    for (float p : points) {
        RValue v;
        RValue_MakeReal(&v, p);
        DS_FindList(g_list)->Add(&v);
    }
    int total = 0;
    const BuiltinRow* rows = Physics_BuiltinTable(&total);
    g_rows = rows + (total - kParticleRows);
}

// A static box of 4 walls around (0, 0) - (40, 40) m and a ball inside.
void Furnish(b2World* world) {
    b2BodyDef def;
    b2Body* box = world->CreateBody(&def);
    b2PolygonShape wall;
    wall.SetAsBox(21, 0.5f, b2Vec2(20, 40.5f), 0);
    box->CreateFixture(&wall, 0);
    wall.SetAsBox(0.5f, 21, b2Vec2(-0.5f, 20), 0);
    box->CreateFixture(&wall, 0);
    wall.SetAsBox(0.5f, 21, b2Vec2(40.5f, 20), 0);
    box->CreateFixture(&wall, 0);
    def.type = b2_dynamicBody;
    def.position.Set(20, 10);
    b2Body* ball = world->CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 2;
    ball->CreateFixture(&circle, 1);
}

double Arg(ParticlesFuzz_Reader& r, const std::string& name, int i) {
    const float v = r.Value();
    // Ids that name the list and buffer now and then.
    if (name.find("region_poly") != std::string::npos) return v == 0 ? g_list : v;
    if (name.find("get_data") != std::string::npos && i == (name == "physics_particle_get_data" ? 0 : 1))
        return v == 0 || v == 1 ? g_buffer : v;
    if (name == "physics_particle_set_max_count")
        return std::isfinite(v) ? std::fmin(std::fmax(std::fabs(v), 1.0f), float(kMaxParticles)) : 1.0;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (ParticlesFuzz_SetUp(), true);
    (void)ready;
    if (size > (1u << 14)) return 0;
    ParticlesFuzz_Reader r{data, size};
    RoomModel room;
    room.speed = 60;
    room.physicsWorld = new CPhysicsWorld(0.1f, 60);
    room.physicsWorld->SetGravity(0.0f, 10.0f);
    Furnish(room.physicsWorld->World());
    room.physicsWorld->Particles()->Solver().Settings().maxCount = kMaxParticles;
    Room_SetCurrent(&room);
    for (int n = 0; n < kParticlesMaxRecords && r.More(); ++n) {
        const uint8_t op = r.Byte();
        try {
            if (op >= kParticleRows) {
                room.physicsWorld->Update(60, false);
                continue;
            }
            const BuiltinRow& row = g_rows[op];
            const std::string name = row.name;
            std::vector<RValue> args(size_t(row.argumentCount));
            for (int i = 0; i < row.argumentCount; ++i)
                RValue_MakeReal(&args[size_t(i)], Arg(r, name, i));
            RValue result;
            RValue_MakeUndefined(&result);
            row.function(&result, nullptr, nullptr, row.argumentCount, args.data());
            result.Free();
        } catch (KXQVLException& error) {
            fuzzheap::DropError(error);
        }
        // The script maximum may not pass the harness's.
        int& max = room.physicsWorld->Particles()->Solver().Settings().maxCount;
        if (max <= 0 || max > kMaxParticles) max = kMaxParticles;
    }
    delete room.physicsWorld;
    room.physicsWorld = nullptr;
    Room_SetCurrent(nullptr);
    return 0;
}
