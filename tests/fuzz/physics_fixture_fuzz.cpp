// Objects' physics fields as a data file may hold them (shape kind, points,
// density, restitution, friction, damping, group, flags), each made into an
// instance's body in a physics room and stepped 10 times. The library ends
// the process on a failed check of its own: nothing here may reach one.
//
// Input: a little-endian stream of records, each {i32 shape kind, f32
// density, restitution, friction, linear damping, angular damping, i32
// group, u8 flags (sensor 1, awake 2, kinematic 4), u8 point count, points
// as f32 pairs, f32 x, y, x scale, y scale, angle}; at most 8 records.

#include "FuzzHeap.h"
#include "PhysicsFuzzSupport.h"

#include "assets/image/Bitmap32.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "core/support/ObjectTestSupport.h"
#include "physics/PhysicsInstall.h"
#include "physics/PhysicsWorld.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxRecords = 8;
constexpr int kMaxPoints = 12;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool ok = true;
    template <typename T> T Take() {
        T value{};
        if (at + sizeof(T) > size) {
            ok = false;
            return value;
        }
        std::memcpy(&value, data + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
};

void FixtureFuzz_SetUp() {
    InstanceModel_Install();
    PhysicsFuzz_SetUpWorld(16, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (FixtureFuzz_SetUp(), true);
    (void)ready;
    if (size > (1u << 16)) return 0;
    Reader r{data, size};
    RoomModel room;
    room.speed = 60;
    room.physicsWorld = new CPhysicsWorld(0.1f, 60);
    room.physicsWorld->SetGravity(0.0f, 10.0f);
    Room_SetCurrent(&room);
    std::vector<CInstance*> made;
    for (int n = 0; n < kMaxRecords && r.ok && r.at < size; ++n) {
        auto* object = new CObject(n, "obj_fuzz", -1);
        Object_Add(object);
        if (n >= Object_Count()) Object_SetCount(n + 1);
        object->usesPhysics = true;
        object->spriteIndex = 0;
        object->shapeKind = r.Take<int32_t>();
        object->density = r.Take<float>();
        object->restitution = r.Take<float>();
        object->friction = r.Take<float>();
        object->linearDamping = r.Take<float>();
        object->angularDamping = r.Take<float>();
        object->collisionGroup = r.Take<int32_t>();
        const uint8_t flags = r.Take<uint8_t>();
        object->sensor = flags & 1;
        object->awake = flags & 2;
        object->kinematic = flags & 4;
        const int points = r.Take<uint8_t>() % (kMaxPoints + 1);
        object->shapePointCount = points;
        if (points > 0) {
            object->shapePoints = static_cast<ObjectShapePoint*>(
                MemoryManager::Alloc(sizeof(ObjectShapePoint) * size_t(points), __FILE__, __LINE__, true));
            for (int k = 0; k < points; ++k) {
                object->shapePoints[k].x = r.Take<float>();
                object->shapePoints[k].y = r.Take<float>();
            }
        }
        CInstance* instance = Instance_Create(r.Take<float>(), r.Take<float>(), -1, n, true);
        instance->imageXScale = r.Take<float>();
        instance->imageYScale = r.Take<float>();
        instance->imageAngle = r.Take<float>();
        Instance_SetSpriteIndex(instance, 0);
        made.push_back(instance);
        try {
            Instance_CreatePhysicsBody(instance, room.physicsWorld);
        } catch (KXQVLException& error) {
            fuzzheap::DropError(error);
        }
    }
    try {
        for (int step = 0; step < 10; ++step)
            room.physicsWorld->Update(60, false);
    } catch (KXQVLException& error) {
        fuzzheap::DropError(error);
    }
    delete room.physicsWorld;
    room.physicsWorld = nullptr;
    Room_SetCurrent(nullptr);
    for (CInstance* instance : made)
        objtest::DisposeNow(instance);
    Object_FreeAll();
    return 0;
}
