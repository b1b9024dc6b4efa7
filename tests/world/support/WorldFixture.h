#pragma once
// A world with the instance model installed, objects and sprites set up per
// test, and every made instance disposed of at the end.

#include "core/services/Instance.h"
#include "core/support/ObjectTestSupport.h"
#include "world/collision/Collision.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/services/CollisionEvents.h"
#include "world/services/CollisionSprites.h"
#include "world/services/WorldObjects.h"

#include <gtest/gtest.h>

#include <vector>

class WorldFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstanceModel_Install();
        Object_ClearAll();
        Object_ClearProperties();
        CollisionSprite_Clear();
        CollisionEvents_SetCallback(nullptr);
        Collision_AllInstancesMark() = false;
        Collision_ResetTree();
    }
    void TearDown() override {
        for (CInstance* instance : m_made)
            objtest::DisposeNow(instance);
        m_made.clear();
        Collision_ResetTree();
        Object_ClearAll();
        Object_ClearProperties();
        CollisionSprite_Clear();
        CollisionEvents_SetCallback(nullptr);
        Run_SetCurrentRoom(nullptr);
        InstanceModel_Uninstall();
    }
    // An object with its properties.
    void AddObject(int index, const ObjectProperties& properties, int parent = -1) {
        Object_Add(new CObject(index, "obj", parent));
        Object_SetProperties(index, properties);
    }
    // A sprite with a box of w x h from (0, 0) and the given origin.
    static void AddSprite(int index, int w, int h, int ox = 0, int oy = 0, bool rotated = false,
                          bool precise = false, int frames = 1) {
        CollisionSpriteInfo info;
        info.frameCount = frames;
        info.bboxRight = w - 1;
        info.bboxBottom = h - 1;
        info.originX = ox;
        info.originY = oy;
        info.rotatedCollision = rotated;
        info.precise = precise;
        CollisionSprite_Set(index, info);
    }
    CInstance* Make(int objectIndex, float x = 0, float y = 0, bool joinLists = true) {
        CInstance* instance = Instance_Create(x, y, -1, objectIndex, joinLists);
        m_made.push_back(instance);
        return instance;
    }

    std::vector<CInstance*> m_made;
};
