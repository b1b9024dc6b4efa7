#pragma once
// A world with the instance model installed, objects and sprites set up per
// test, and every made instance disposed of at the end.

#include "assets/image/Bitmap32.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/memory/MemoryManager.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/support/ObjectTestSupport.h"
#include "world/collision/Collision.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/services/CollisionEvents.h"
#include "world/services/CollisionSprites.h"
#include "world/services/WorldObjects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The rotated-collision kind only comes with a sprite record; tests set it
// on sprites made from bitmaps.
class SpriteTestAccess {
public:
    static void SetRotatedCollision(CSprite* sprite, bool rotated) { sprite->m_rotatedCollision = rotated; }
};

// An object's settings as the tests describe them.
struct ObjectPhysics {
    int shapeKind = 0;
    std::vector<float> points; // x, y pairs
    float density = 0.5f, restitution = 0.1f, friction = 0.2f;
    float linearDamping = 0.1f, angularDamping = 0.1f;
    int collisionGroup = 0;
    bool sensor = false, awake = true, kinematic = false;
};
struct ObjectProperties {
    int spriteIndex = -1;
    int maskIndex = -1;
    int depth = 0;
    bool solid = false;
    bool visible = true;
    bool persistent = false;
    bool usesPhysics = false;
    uint32_t flags = kObjectFlagMayEnterTree;
    ObjectPhysics physics;
};

// Writes the settings into the object of that index.
inline void Object_SetProperties(int index, const ObjectProperties& p) {
    CObject* o = Object_FindByIndex(index);
    if (!o) return;
    o->spriteIndex = p.spriteIndex;
    o->maskIndex = p.maskIndex;
    o->depth = p.depth;
    o->flags = (o->flags & kObjectFlagCollides) | p.flags | (p.solid ? kObjectFlagSolid : 0) |
               (p.visible ? kObjectFlagVisible : 0) | (p.persistent ? kObjectFlagPersistent : 0);
    o->usesPhysics = p.usesPhysics;
    o->shapeKind = p.physics.shapeKind;
    MemoryManager::Free(o->shapePoints);
    o->shapePoints = nullptr;
    o->shapePointCount = int(p.physics.points.size() / 2);
    if (o->shapePointCount > 0) {
        o->shapePoints = static_cast<ObjectShapePoint*>(MemoryManager::Alloc(
            sizeof(ObjectShapePoint) * size_t(o->shapePointCount), __FILE__, __LINE__, true));
        for (int k = 0; k < o->shapePointCount; ++k)
            o->shapePoints[k] =
                ObjectShapePoint{p.physics.points[size_t(k) * 2], p.physics.points[size_t(k) * 2 + 1]};
    }
    o->density = p.physics.density;
    o->restitution = p.physics.restitution;
    o->friction = p.physics.friction;
    o->linearDamping = p.physics.linearDamping;
    o->angularDamping = p.physics.angularDamping;
    o->collisionGroup = p.physics.collisionGroup;
    o->sensor = p.physics.sensor;
    o->awake = p.physics.awake;
    o->kinematic = p.physics.kinematic;
}

// A collision event of object a with object b; both sides then collide.
inline void Object_AddCollisionEvent(int a, int b) {
    CObject* self = Object_FindByIndex(a);
    CObject* other = Object_FindByIndex(b);
    if (!self || !other) return;
    self->events.Insert(Event_Key(kEventCollision, b), Event_New(a, nullptr));
    self->flags |= kObjectFlagCollides;
    other->flags |= kObjectFlagCollides;
}

class WorldFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstanceModel_Install();
        Object_FreeAll();
        Sprite_Init();
        CollisionEvents_SetCallback(nullptr);
        Collision_AllInstancesMark() = false;
        Collision_ResetTree();
    }
    void TearDown() override {
        for (CInstance* instance : m_made)
            objtest::DisposeNow(instance);
        m_made.clear();
        Collision_ResetTree();
        Object_FreeAll();
        Sprite_Free();
        Sprite_Init();
        CollisionEvents_SetCallback(nullptr);
        Run_SetCurrentRoom(nullptr);
        InstanceModel_Uninstall();
    }
    // An object with its properties.
    void AddObject(int index, const ObjectProperties& properties, int parent = -1) {
        Object_Add(new CObject(index, "obj", parent));
        if (index >= Object_Count()) Object_SetCount(index + 1);
        Object_SetProperties(index, properties);
    }
    // A sprite of w x h at that registry index with the given origin, its
    // frames made from a bitmap whose pixels are opaque where solid is 1
    // (row by row; empty: every pixel), so the box spans the opaque pixels
    // and a precise sprite's masks are exactly those pixels. Slots below the
    // index that no test asked for stay empty; indices must rise per test.
    static CSprite* AddSprite(int index, int w, int h, int ox = 0, int oy = 0, bool rotated = false,
                              bool precise = false, int frames = 1, const std::vector<uint8_t>& solid = {}) {
        while (Sprite_Count() <= index) {
            const int made = Sprite_CreateEmpty();
            if (made != index) Sprite_Delete(made);
        }
        CSprite* sprite = Sprite_Get(index);
        if (!sprite) {
            ADD_FAILURE() << "sprite slot " << index << " is no longer free";
            return nullptr;
        }
        std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xFFFFFFFFu);
        for (size_t i = 0; i < solid.size() && i < pixels.size(); ++i)
            if (!solid[i]) pixels[i] = 0;
        const CBitmap32 image = CBitmap32::FromPixels(pixels.data(), w, h);
        sprite->CreateFromBitmap(image, precise, true, false, false, ox, oy, true);
        for (int f = 1; f < frames; ++f)
            sprite->AddFrameFromBitmap(image, true, false, true);
        SpriteTestAccess::SetRotatedCollision(sprite, rotated);
        return sprite;
    }
    CInstance* Make(int objectIndex, float x = 0, float y = 0, bool joinLists = true) {
        CInstance* instance = Instance_Create(x, y, -1, objectIndex, joinLists);
        m_made.push_back(instance);
        return instance;
    }

    std::vector<CInstance*> m_made;
};
