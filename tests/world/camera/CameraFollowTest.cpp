// Camera following: borders, speeds and the room's edges, the targets a
// camera may follow, update scripts that take over, and the script setters.

#include "world/camera/Camera.h"

#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ObjectContainer.h"
#include "core/object/ScriptRef.h"
#include "core/services/EventContext.h"
#include "core/services/ObjectLibrary.h"
#include "core/support/GCTestSupport.h"
#include "data/buffer/Buffer.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/support/WorldFixture.h"
#include "world/camera/CameraLoad.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CameraFollow : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        Camera_ClearAll();
        Instance_SetNextId(100000);
        AddObject(0, ObjectProperties{});
        AddObject(1, ObjectProperties{});
    }
    void TearDown() override {
        Room_SetCurrent(nullptr);
        Camera_ClearAll();
        WorldFixture::TearDown();
    }
    // A camera over (x, y, w, h) with the same border and speed on both axes.
    static CCamera* Camera(float x, float y, float w, float h, float border, float speed, int target) {
        CCamera* c = Camera_Get(Camera_Create());
        c->x = x;
        c->y = y;
        c->width = w;
        c->height = h;
        c->hborder = c->vborder = border;
        c->hspeed = c->vspeed = speed;
        c->targetInstance = target;
        c->Rebuild();
        return c;
    }
    // An instance the id table finds, as a room's would be.
    CInstance* Placed(int objectIndex, float x, float y) {
        CInstance* instance = Make(objectIndex, x, y);
        Instance_Table().Insert(instance->id, instance);
        return instance;
    }
    RoomModel m_room;
};

struct FollowCase {
    const char* name;
    float position, size, border, speed;
    float target;   // the instance's coordinate (floored by the camera)
    int roomSize;   // 0: no room
    float expected; // worked out by hand
};

TEST_F(CameraFollow, TheAreaKeepsItsTargetInsideTheBordersAtMostSpeedPerUpdate) {
    const FollowCase cases[] = {
        // size <= 2 x border centres: 100 - 160 = -60, clamped to 0.
        {"CentresThenClampsAtZero", 0, 320, 200, -1, 100, 0, 0},
        {"Centres", 0, 320, 200, -1, 400.7f, 0, 240},
        // The target past x + w - border pulls the area right...
        {"RightBorder", 0, 320, 32, -1, 300, 0, 12},
        // ... by at most the speed.
        {"RightBorderSlowly", 0, 320, 32, 5, 300, 0, 5},
        {"LeftBorder", 100, 320, 32, -1, 120, 0, 88},
        {"LeftBorderSlowly", 100, 320, 32, 4, 120, 0, 96},
        {"InsideStays", 50, 320, 32, -1, 200, 0, 50},
        {"SpeedZeroHolds", 0, 320, 32, 0, 300, 0, 0},
        // The room's far edge: 990 + 32 - 320 = 702, past 1000 - 320.
        {"RoomEdge", 0, 320, 32, -1, 990, 1000, 680},
        {"NoRoomNoEdge", 0, 320, 32, -1, 990, 0, 702},
    };
    for (const FollowCase& c : cases) {
        Camera_ClearAll();
        if (c.roomSize) {
            m_room.width = m_room.height = c.roomSize;
            Room_SetCurrent(&m_room);
        } else {
            Room_SetCurrent(nullptr);
        }
        CInstance* target = Placed(0, c.target, c.target);
        CCamera* camera = Camera(c.position, c.position, c.size, c.size, c.border, c.speed, target->id);
        camera->Update();
        EXPECT_EQ(camera->x, c.expected) << c.name;
        EXPECT_EQ(camera->y, c.expected) << c.name;
        EXPECT_FALSE(camera->IsDirty()) << c.name;
        // The matrices were built at the new area's centre.
        EXPECT_NEAR(camera->inverseView[12], c.expected + c.size * 0.5f, 1e-3) << c.name;
        target->instanceFlags |= kInstanceFlagDestroyed; // out of the next case's way
    }
}

TEST_F(CameraFollow, OnlyUsableTargetsAreFollowed) {
    CInstance* first = Placed(1, 900, 900);
    CInstance* second = Placed(1, 500, 500);
    first->instanceFlags |= kInstanceFlagDeactivated;
    CInstance* gone = Placed(0, 700, 700);
    gone->instanceFlags |= kInstanceFlagDestroyed;
    struct Case {
        const char* name;
        int target;
        float expected; // border 0, width 100: the target's edge
    };
    const Case cases[] = {
        {"InstanceId", second->id, 400},
        {"ObjectSkipsDeactivated", 1, 400},
        {"DestroyedInstanceKeepsPosition", gone->id, 0},
        {"UnknownInstanceKeepsPosition", 199999, 0},
        {"ObjectWithoutInstancesKeepsPosition", 7, 0},
        {"None", -1, 0},
    };
    for (const Case& c : cases) {
        CCamera* camera = Camera(0, 0, 100, 100, 0, -1, c.target);
        camera->Update();
        EXPECT_EQ(camera->x, c.expected) << c.name;
        Camera_Destroy(camera->id);
    }
}

TEST_F(CameraFollow, AnUpdateScriptTakesOverFromFollowing) {
    CInstance* target = Placed(0, 500, 500);
    CCamera* camera = Camera(0, 0, 100, 100, 0, -1, target->id);
    RValue script;
    RValue_MakeReal(&script, 0);
    ASSERT_TRUE(camera->SetUpdateScript(script));
    camera->x = 30; // moved by hand: still rebuilt by the update
    camera->Update();
    EXPECT_EQ(camera->x, 30.0f);
    EXPECT_FALSE(camera->IsDirty());
    EXPECT_NEAR(camera->inverseView[12], 80.0f, 1e-3);
    // Back to none: following resumes.
    RValue_MakeReal(&script, -1);
    ASSERT_TRUE(camera->SetUpdateScript(script));
    camera->Update();
    EXPECT_EQ(camera->x, 400.0f);
}

TEST_F(CameraFollow, RunningAScriptNamesTheCameraAsTheEventObjectForTheCall) {
    CCamera* camera = Camera(0, 0, 10, 10, 0, -1, -1);
    Event_Context().eventObject = 42;
    RValue none;
    RValue_MakeReal(&none, -1);
    EXPECT_FALSE(camera->RunScript(none));
    RValue index;
    RValue_MakeReal(&index, 12345); // no such script: nothing runs, but it counts
    EXPECT_TRUE(camera->RunScript(index));
    EXPECT_EQ(Event_Context().eventObject, 42);
}

// Script values: numbers and methods are kept, anything else refused.
class CameraScriptValues : public gctest::GCFixture {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        m_container = new GCObjectContainer();
        ObjectContainer_SetGlobal(m_container);
        gctest::StoreObject(global, 1, m_container);
        Camera_ClearAll();
    }
    void TearDown() override {
        Camera_ClearAll();
        GCFixture::TearDown();
    }
    static KXObjectBase* Method() { return KXObjectBase_Alloc(0, RValueKind::Unset, 3, false); }
    GCObjectContainer* m_container = nullptr;
};

TEST_F(CameraScriptValues, NumbersAreKeptAndOtherKindsRefusedByName) {
    CCamera* camera = Camera_Get(Camera_Create());
    RValue value;
    RValue_MakeReal(&value, 4);
    ASSERT_TRUE(camera->SetBeginScript(value));
    value.kind = uint32_t(RValueKind::Int64);
    value.i64 = 8;
    ASSERT_TRUE(camera->SetEndScript(value));
    EXPECT_EQ(camera->endScript.Kind(), RValueKind::Int64);
    EXPECT_EQ(camera->proxy, nullptr); // no method, no proxy
    struct Case {
        bool (CCamera::*setter)(const RValue&);
        const char* message;
    };
    const Case cases[] = {
        {&CCamera::SetBeginScript, "camera_set_begin_script :: invalid script reference"},
        {&CCamera::SetEndScript, "camera_set_end_script :: invalid script reference"},
        {&CCamera::SetUpdateScript, "camera_set_update_script :: invalid script reference"},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            (camera->*c.setter)(gctest::ObjectValue(gctest::NewStruct()));
        } catch (const KXQVLException& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(camera->beginScript.real, 4.0);
    EXPECT_EQ(camera->endScript.i64, 8);
    EXPECT_EQ(camera->updateScript.real, -1.0);
}

TEST_F(CameraScriptValues, AMethodLivesAsLongAsItsCameraHoldsIt) {
    CCamera* camera = Camera_Get(Camera_Create());
    KXObjectBase* method = Method();
    ASSERT_TRUE(camera->SetUpdateScript(gctest::ObjectValue(method)));
    ASSERT_NE(camera->proxy, nullptr);
    GC_CollectAll();
    GC_CollectAll();
    ASSERT_TRUE(gctest::Registered(method));
    EXPECT_EQ(camera->updateScript.obj, method);
    // A saved game writes a method as -1.
    Buffer_Standard buffer(16, buffer_grow, 1);
    Camera_WriteAll(&buffer);
    Camera_Destroy(camera->id);
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(gctest::InTable(method));
    buffer.Seek(buffer_seek_start, 0);
    ASSERT_TRUE(CameraTest_Load(&buffer));
    ASSERT_NE(Camera_Get(0), nullptr);
    EXPECT_EQ(Camera_Get(0)->updateScript.Kind(), RValueKind::Real);
    EXPECT_EQ(Camera_Get(0)->updateScript.real, -1.0);
}

struct CameraScriptCall {
    int calls = 0;
    int eventObject = -2;
    KXObjectBase* self = nullptr;
};
CameraScriptCall g_cameraScriptCall;

void CameraFollowTest_Record(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    ++g_cameraScriptCall.calls;
    g_cameraScriptCall.eventObject = Event_Context().eventObject;
    g_cameraScriptCall.self = self;
    RValue_MakeReal(result, 1.0);
}

TEST_F(CameraScriptValues, AMethodUpdateScriptRunsAsTheCamerasEventInsteadOfFollowing) {
    CCamera* camera = Camera_Get(Camera_Create());
    camera = Camera_Get(Camera_Create()); // id 1: not the default event object
    camera->width = camera->height = 100;
    camera->targetInstance = 3; // an object index no instance has: following would do nothing anyway
    CScriptRef* function = JS_NewBuiltinFunction(CameraFollowTest_Record, 0, false);
    ASSERT_TRUE(camera->SetUpdateScript(gctest::ObjectValue(function)));
    g_cameraScriptCall = CameraScriptCall{};
    Event_Context().eventObject = 17;
    camera->Update();
    EXPECT_EQ(g_cameraScriptCall.calls, 1);
    EXPECT_EQ(g_cameraScriptCall.eventObject, 1);
    EXPECT_EQ(Event_Context().eventObject, 17);
    // No room has started: it runs on the global object.
    EXPECT_EQ(g_cameraScriptCall.self, global);
    EXPECT_TRUE(camera->RunBeginScript() == false); // none set
    EXPECT_EQ(g_cameraScriptCall.calls, 1);
}

} // namespace
