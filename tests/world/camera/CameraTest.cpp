// Cameras: the matrices against values worked out by hand, the 2D flag,
// the manager's slots, look-up and room copies, Apply through the render
// hooks, and the saved-game form of the whole manager.

#include "world/camera/Camera.h"

#include "data/buffer/Buffer.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/camera/CameraLoad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// (x, y, 0, 1) x m, divided by w.
void CameraTest_Transform(const float m[16], float x, float y, float* outX, float* outY) {
    // The point is a row vector, so element m[row * 4 + column] carries one input to one output
    // and the translation sits in m[12] and m[13]. Elements 8 to 11 don't appear because z is 0.
    const float rx = x * m[0] + y * m[4] + m[12];
    const float ry = x * m[1] + y * m[5] + m[13];
    // For an orthographic camera this is 1 and the division changes nothing; a perspective term
    // makes it differ.
    const float rw = x * m[3] + y * m[7] + m[15];
    *outX = rx / rw;
    *outY = ry / rw;
}

// Fixture for tests of the one global camera manager. Emptying it before and after each test makes
// ids start at 0 again, which many expected values here rely on.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override { Camera_ClearAll(); }
    void TearDown() override {
        // Some tests make a RoomModel on their own stack the current room. It is gone by the time
        // this runs, so the pointer must not stay behind.
        Room_SetCurrent(nullptr);
        Camera_SetRenderHooks(CameraRenderHooks{});
        Camera_ClearAll();
    }
    // Files a camera in the manager and rebuilds it last, so it starts with matrices that match
    // its area and is not dirty. The manager owns it: the pointer is good until the camera is
    // destroyed or the manager is cleared.
    static CCamera* Make(float x, float y, float w, float h, float angle) {
        CCamera* c = Camera_Get(Camera_Create());
        c->x = x;
        c->y = y;
        c->width = w;
        c->height = h;
        c->angle = angle;
        c->Rebuild();
        return c;
    }
};

// One camera area with a clip point and the room point that belongs to it. For the 100 x 100 view
// at (100, 50) turned by 90, clip (-1, -1) belongs to (200, 50), which is the top right corner of
// the unturned area.
struct CornerCase {
    const char* name;
    float x, y, w, h, angle;
    float clipX, clipY;
    float roomX, roomY; // worked out by hand
};

class CameraCorners : public CameraTest, public ::testing::WithParamInterface<CornerCase> {};

// Each pair is checked in both directions, so a mistake in just one of the two matrices can't
// hide.
TEST_P(CameraCorners, InverseViewProjectionTakesClipCornersToTheViewCorners) {
    const CornerCase& c = GetParam();
    CCamera* camera = Make(c.x, c.y, c.w, c.h, c.angle);
    float inverse[16];
    camera->GetInvViewProjMat(inverse);
    float x = 0, y = 0;
    CameraTest_Transform(inverse, c.clipX, c.clipY, &x, &y);
    EXPECT_NEAR(x, c.roomX, 1e-3);
    EXPECT_NEAR(y, c.roomY, 1e-3);
    // And back again through the forward matrix.
    float forward[16];
    camera->GetViewProjMat(forward);
    CameraTest_Transform(forward, c.roomX, c.roomY, &x, &y);
    // The tolerance is tighter than for room units because clip space is only 2 wide: across a
    // view 200 wide, 0.001 of a room unit is 0.00001 in clip space.
    EXPECT_NEAR(x, c.clipX, 1e-5);
    EXPECT_NEAR(y, c.clipY, 1e-5);
}

// Before the upload's Y flip the top of the room is -1 in clip space. The
// up vector of angle a is (sin -a, cos -a): a quarter turn about the centre
// (150, 100) of a 100 x 100 view takes clip (1, -1) to (100, 50).
INSTANTIATE_TEST_SUITE_P(
    Views, CameraCorners,
    ::testing::Values(CornerCase{"TopLeft", 100, 50, 200, 100, 0, -1, -1, 100, 50},
                      CornerCase{"BottomRight", 100, 50, 200, 100, 0, 1, 1, 300, 150},
                      CornerCase{"TopRight", 100, 50, 200, 100, 0, 1, -1, 300, 50},
                      CornerCase{"Centre", 0, 0, 640, 480, 0, 0, 0, 320, 240},
                      CornerCase{"QuarterTurnTopLeft", 100, 50, 100, 100, 90, -1, -1, 200, 50},
                      CornerCase{"QuarterTurnTopRight", 100, 50, 100, 100, 90, 1, -1, 200, 150}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraTest, MovingTheAreaMakesTheMatricesStale) {
    CCamera* camera = Make(0, 0, 100, 100, 0);
    EXPECT_FALSE(camera->IsDirty());
    // The field is written directly with no setter involved, so IsDirty has to find out by itself
    // that the matrices no longer match the area.
    camera->x = 10;
    EXPECT_TRUE(camera->IsDirty());
    float inverse[16];
    camera->GetInvViewProjMat(inverse); // of the current area
    float x = 0, y = 0;
    // The top left corner is now at (10, 0). The matrices kept from Make would still give (0, 0).
    CameraTest_Transform(inverse, -1, -1, &x, &y);
    EXPECT_NEAR(x, 10.0f, 1e-4);
    EXPECT_NEAR(y, 0.0f, 1e-4);
    EXPECT_TRUE(camera->IsDirty()); // the query builds aside
    // Speeds, borders and the target are no part of the matrices.
    camera->Rebuild();
    camera->hspeed = 3;
    camera->hborder = 9;
    camera->targetInstance = 4;
    EXPECT_FALSE(camera->IsDirty());
}

TEST_F(CameraTest, ANewCameraHasIdentityMatricesAndNoScripts) {
    CCamera* camera = Camera_Get(Camera_Create());
    ASSERT_NE(camera, nullptr);
    // In a 4 x 4 matrix stored as 16 floats the diagonal is at 0, 5, 10 and 15, the multiples of
    // 5.
    for (const float* m : {camera->projection, camera->view, camera->viewProjection, camera->inverseProjection,
                           camera->inverseView, camera->inverseViewProjection})
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(camera->width, 0.0f);
    EXPECT_EQ(camera->hspeed, 0.0f);
    EXPECT_EQ(camera->targetInstance, -1);
    // A script that isn't set is the real number -1, not an undefined value.
    for (const RValue* s : {&camera->beginScript, &camera->endScript, &camera->updateScript}) {
        EXPECT_EQ(s->Kind(), RValueKind::Real);
        EXPECT_EQ(s->real, -1.0);
    }
    EXPECT_TRUE(camera->Is2D());
    // The camera counts as up to date although Rebuild was never called on it.
    EXPECT_FALSE(camera->IsDirty());
    EXPECT_FALSE(camera->roomCopy);
}

TEST_F(CameraTest, TheTwoDFlagFollowsTheProjectionAndViewElements) {
    struct Case {
        const char* name;
        bool projection; // else the view matrix is changed
        int element;
        float value;
        bool is2D;
    };
    // Each case changes one element of an identity matrix. Scaling, moving and turning within the
    // plane keep a camera 2D; mixing depth with x or y, or letting depth into w through element
    // 11, does not. A NaN differs from 0, so it ends the 2D state too.
    const Case cases[] = {
        {"PerspectiveTerm", true, 11, 1.0f, false},   {"ProjectionMixesXIntoY", true, 1, 0.5f, false},
        {"ProjectionMixesZIntoX", true, 8, 0.1f, false}, {"ProjectionScaleOnly", true, 5, 3.0f, true},
        {"ProjectionTranslation", true, 12, 7.0f, true}, {"ViewMixesXIntoZ", false, 2, 0.25f, false},
        {"ViewMixesYIntoZ", false, 6, -1.0f, false},  {"ViewTurnsInPlane", false, 1, 0.5f, true},
        {"NaNIsNotZero", true, 2, std::nanf(""), false},
    };
    for (const Case& c : cases) {
        // A fresh camera for each case keeps the matrix set by the case before from counting.
        CCamera* camera = Camera_Get(Camera_Create());
        float m[16];
        CameraMath_Identity(m);
        m[c.element] = c.value;
        if (c.projection)
            camera->SetProjMat(m);
        else
            camera->SetViewMat(m);
        EXPECT_EQ(camera->Is2D(), c.is2D) << c.name;
    }
}

TEST_F(CameraTest, ARoomViewCameraLooksAtTheCentreOfItsArea) {
    RoomView view;
    view.viewX = 0;
    view.viewY = 0;
    view.viewWidth = 640;
    view.viewHeight = 480;
    // The four numbers all differ, so a mix-up between speeds and borders or between the axes
    // would show in the fields checked below.
    view.hspeed = 4;
    view.vspeed = 5;
    view.hborder = 6;
    view.vborder = 7;
    view.object = 3;
    const CCamera* c = Camera_Get(Camera_CreateFromRoomView(view));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->hspeed, 4.0f);
    EXPECT_EQ(c->vborder, 7.0f);
    EXPECT_EQ(c->targetInstance, 3);
    // The room point (320, 240, 0) lies 16000 in front of the eye.
    const float* v = c->view;
    // In view space the centre of the area lies on the axis of sight, at x and y 0, halfway into
    // the depth range of 32000.
    EXPECT_NEAR(320 * v[0] + 240 * v[4] + v[12], 0.0f, 1e-3);
    EXPECT_NEAR(320 * v[1] + 240 * v[5] + v[13], 0.0f, 1e-3);
    EXPECT_NEAR(320 * v[2] + 240 * v[6] + v[14], 16000.0f, 1e-3);
    // An orthographic projection over 640 x 480 from depth 0 to 32000.
    const float expected[16] = {1.0f / 320, 0, 0, 0, 0, 1.0f / 240, 0, 0, 0, 0, 1.0f / 32000, 0, 0, 0, 0, 1};
    // The scales are 2 / 640 = 1 / 320 across and 2 / 480 = 1 / 240 down, since clip space spans 2
    // units each way, and 1 / 32000 for depth, which spans 1.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(c->projection[i], expected[i]) << i;
    EXPECT_TRUE(c->Is2D());
}

TEST_F(CameraTest, APerspectiveCameraRebuildsAsPerspective) {
    CCamera* camera = Make(0, 0, 200, 100, 0);
    camera->BuildPerspectiveAt(100, 50);
    EXPECT_FALSE(camera->Is2D());
    // The centre moves from 100 to 20 + 200 / 2 = 120. Rebuild has to keep the kind of projection
    // chosen by BuildPerspectiveAt instead of going back to orthographic.
    camera->x = 20;
    camera->Rebuild();
    // Eye at (120, 50, -200): element [2][3] is 1 and x scale 2 / 1.
    EXPECT_EQ(camera->projection[11], 1.0f);
    EXPECT_FLOAT_EQ(camera->projection[0], 2.0f);
    EXPECT_FLOAT_EQ(camera->projection[5], -4.0f); // 2 / (-100 / 200)
    // The last row of the inverse view is the eye's position, with x in element 12 and z in
    // element 14.
    EXPECT_NEAR(camera->inverseView[12], 120.0f, 1e-3);
    EXPECT_NEAR(camera->inverseView[14], -200.0f, 1e-3);
}

TEST_F(CameraTest, CamerasMadeAfterTheRoomsSearchFromTheLastHit) {
    Camera_Create();
    Camera_Create();
    Camera_Destroy(0);
    EXPECT_EQ(Camera_Manager().LastHit(), -1); // it pointed at the slot destroyed
    // This look-up has to come before Camera_MarkRoomCameras, which takes the last hit as the slot
    // where later searches begin.
    ASSERT_NE(Camera_Get(1), nullptr);          // found by search: the new last hit
    Camera_MarkRoomCameras();
    EXPECT_EQ(Camera_FirstSearchableSlot(), 1);
    // The search starts at slot 1, which is taken, and moves on to 2.
    EXPECT_EQ(Camera_Create(), 2); // slot 0 is free but below the start
}

TEST_F(CameraTest, SlotsDoubleWhenFullAndAddAtGrowsPastTheIndex) {
    CCameraManager& manager = Camera_Manager();
    EXPECT_EQ(Camera_Create(), 0);
    EXPECT_EQ(manager.Capacity(), 1);
    EXPECT_EQ(Camera_Create(), 1);
    EXPECT_EQ(manager.Capacity(), 2);
    EXPECT_EQ(Camera_Create(), 2);
    EXPECT_EQ(manager.Capacity(), 4);
    EXPECT_EQ(manager.LastHit(), 2);

    // Twice the capacity when that reaches, else the index plus 16.
    manager.AddCameraAt(new CCamera(), 6);
    // Index 6 needs 7 slots and twice 4 gives 8. For index 40, twice 8 is 16 and falls short, so
    // the table becomes 40 + 16 = 56.
    EXPECT_EQ(manager.Capacity(), 8);
    manager.AddCameraAt(new CCamera(), 40);
    EXPECT_EQ(manager.Capacity(), 56);
    ASSERT_NE(Camera_Get(40), nullptr);
    // The camera takes its id from the slot it is filed in.
    EXPECT_EQ(Camera_Get(40)->id, 40);
    // A camera already there is replaced; -1 files in the first free slot.
    CCamera* replacement = new CCamera();
    replacement->x = 5;
    manager.AddCameraAt(replacement, 6);
    EXPECT_EQ(Camera_Get(6), replacement);
    CCamera* anywhere = new CCamera();
    // Slots 0, 1 and 2 are taken, so the first free one is 3. That leaves cameras at 0, 1, 2, 3, 6
    // and 40.
    manager.AddCameraAt(anywhere, -1);
    EXPECT_EQ(anywhere->id, 3);
    EXPECT_EQ(Camera_Count(), 6);
}

TEST_F(CameraTest, LookupsOfUnknownIdsFindNothingAndDestroyingTheActiveCameraClearsIt) {
    const int a = Camera_Create();
    const int b = Camera_Create();
    CCameraManager& manager = Camera_Manager();
    // With cameras 0 and 1 in place, 2 is the first id past them. Negative ids have to be turned
    // away before they are used as an index.
    for (int id : {-1, 2, 99, -7})
        EXPECT_EQ(Camera_Get(id), nullptr) << id;
    EXPECT_EQ(manager.FindIndex(-1), -1);
    EXPECT_EQ(manager.SetActiveCamera(77), nullptr);
    EXPECT_EQ(manager.SetActiveCamera(b), Camera_Get(b));
    manager.DestroyCamera(99); // nothing
    EXPECT_EQ(Camera_Count(), 2);
    // Destroying a camera also has to drop the active pointer and the last hit, or both would go
    // on naming a camera that is gone.
    manager.DestroyCamera(b);
    EXPECT_EQ(manager.GetActiveCamera(), nullptr);
    EXPECT_EQ(manager.LastHit(), -1);
    EXPECT_EQ(Camera_Get(b), nullptr);
    ASSERT_NE(Camera_Get(a), nullptr);
    // A successful look-up sets the last hit again.
    EXPECT_EQ(manager.LastHit(), a);
}

TEST_F(CameraTest, ClonesCopyTheAreaScriptsAndMatrices) {
    CCamera* original = Make(1, 2, 30, 40, 5);
    RValue script;
    RValue_MakeReal(&script, 9);
    ASSERT_TRUE(original->SetBeginScript(script));
    original->hborder = 11;
    original->keepWithRoom = true;
    float view[16];
    CameraMath_Identity(view);
    // Nothing in the camera's area leads to this value, so a copy that rebuilt its matrices from
    // the area would lose it.
    view[12] = 123.0f; // a hand-set view survives the copy
    original->SetViewMat(view);
    const int copyId = Camera_Clone(original->id);
    const CCamera* copy = Camera_Get(copyId);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copyId, original->id);
    EXPECT_EQ(copy->id, copyId);
    EXPECT_EQ(copy->angle, 5.0f);
    EXPECT_EQ(copy->hborder, 11.0f);
    EXPECT_EQ(copy->beginScript.real, 9.0);
    EXPECT_EQ(copy->view[12], 123.0f);
    EXPECT_FALSE(copy->IsDirty());
    // The mark comes from cloning: a camera made by Camera_Create does not have it. keepWithRoom,
    // in contrast, is copied from the original.
    EXPECT_TRUE(copy->roomCopy);
    EXPECT_TRUE(copy->keepWithRoom);
    // Cloning an unknown id makes no camera and returns -1.
    EXPECT_EQ(Camera_Clone(77), -1);
}

TEST_F(CameraTest, RoomEndKeepsTheCopiesOfPersistentRoomsOnly) {
    RoomModel room;
    Room_SetCurrent(&room);
    const int source = Camera_Create();
    Camera_MarkRoomCameras();
    const int kept = Camera_Clone(source);
    const int dropped = Camera_Clone(source);
    const int made = Camera_Create(); // by a built-in: no room copy
    // Both clones are room copies; this flag is the sole difference that decides which of them
    // outlives the room.
    Camera_Get(kept)->keepWithRoom = true;
    room.views[0].camera = kept;
    room.views[1].camera = dropped;
    CCameraManager& manager = Camera_Manager();
    manager.RoomStart();
    ASSERT_NE(manager.ScriptInstance(), nullptr);
    // The cache is numbered one higher than the room's views: views[0] is found at 1 and views[1]
    // at 2.
    EXPECT_EQ(manager.CachedViewCamera(1), Camera_Get(kept));
    EXPECT_EQ(manager.CachedViewCamera(2), Camera_Get(dropped));
    // Removes cameras that are room copies without keepWithRoom. Neither made nor source is a room
    // copy, so both stay without needing the flag.
    manager.ClearRoomCameras();
    EXPECT_EQ(manager.ScriptInstance(), nullptr);
    EXPECT_NE(Camera_Get(kept), nullptr);
    EXPECT_EQ(Camera_Get(dropped), nullptr);
    EXPECT_NE(Camera_Get(made), nullptr);
    EXPECT_NE(Camera_Get(source), nullptr);
    // The cached entry is emptied although the camera it named is still there, so the views have
    // to be cached again at the next room start.
    EXPECT_EQ(manager.CachedViewCamera(1), nullptr);
}

TEST_F(CameraTest, ApplyHandsTheViewAreaAndFlippedProjectionToTheRenderer) {
    struct Seen {
        std::vector<float> area;
        float view[16], projection[16];
        int matrixCalls = 0;
    };
    // The hooks below are lambdas that capture nothing, so what they record has to live in a
    // static object.
    static Seen seen;
    CameraRenderHooks hooks;
    hooks.setViewArea = [](float x, float y, float w, float h, float a) { seen.area = {x, y, w, h, a}; };
    hooks.setMatrices = [](const float v[16], const float p[16]) {
        // The values are copied because the arrays belong to the caller and may change after the
        // call.
        std::copy(v, v + 16, seen.view);
        std::copy(p, p + 16, seen.projection);
        ++seen.matrixCalls;
    };
    Camera_SetRenderHooks(hooks);
    struct Case {
        const char* name;
        float x, y, w, h, angle;
        float areaAngle; // the angle the area reports back
    };
    // The area's angle comes from the inverse matrix's up axis, which turns
    // the other way: a quarter turn reads back as three quarters.
    const Case cases[] = {{"Plain", 10, 20, 640, 480, 0, 0},
                          {"QuarterTurn", 0, 0, 200, 100, 90, 270},
                          {"ThreeQuarterTurn", -50, 30, 64, 64, 270, 90}};
    for (const Case& c : cases) {
        seen = Seen{};
        CCamera* camera = Make(c.x, c.y, c.w, c.h, 0);
        // The camera was built at angle 0, so Apply has to rebuild it before handing anything
        // over; otherwise the turned cases would report an angle of 0.
        camera->angle = c.angle;
        camera->dirty = true;
        camera->Apply();
        EXPECT_FALSE(camera->IsDirty()) << c.name;
        // Stops here if the area hook never ran, since the checks below index into the vector.
        ASSERT_EQ(seen.area.size(), 5u) << c.name;
        // Position and size are those of the unturned area even when the camera is turned:
        // QuarterTurn still reports 200 x 100 at (0, 0). They are compared loosely because they
        // pass through the matrices.
        EXPECT_NEAR(seen.area[0], c.x, 1e-2) << c.name;
        EXPECT_NEAR(seen.area[1], c.y, 1e-2) << c.name;
        EXPECT_NEAR(seen.area[2], c.w, 1e-2) << c.name;
        EXPECT_NEAR(seen.area[3], c.h, 1e-2) << c.name;
        EXPECT_NEAR(seen.area[4], c.areaAngle, 1e-2) << c.name;
        EXPECT_EQ(seen.matrixCalls, 1) << c.name;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(seen.view[i], camera->view[i]) << c.name << " " << i;
            // Only the second column is negated.
            const bool flipped = i % 4 == 1;
            // The flip is made in what the renderer receives, while the camera's own projection
            // keeps its sign.
            EXPECT_EQ(seen.projection[i], flipped ? -camera->projection[i] : camera->projection[i])
                << c.name << " " << i;
        }
        // For a height of 480 the camera holds 2 / 480 and the renderer gets -2 / 480.
        EXPECT_FLOAT_EQ(seen.projection[5], -2.0f / c.h) << c.name;
    }
    // Perspective: the room's area, or the unit square without a room.
    CCamera* camera = Make(0, 0, 100, 100, 0);
    camera->BuildPerspectiveAt(50, 50);
    seen = Seen{};
    camera->Apply();
    // A perspective camera's own 100 x 100 area plays no part in what is reported here.
    EXPECT_EQ(seen.area, (std::vector<float>{0, 0, 1, 1, 0}));
    RoomModel room;
    room.width = 1234;
    room.height = 567;
    Room_SetCurrent(&room);
    camera->Apply();
    EXPECT_EQ(seen.area, (std::vector<float>{0, 0, 1234, 567, 0}));
}

TEST_F(CameraTest, StreamRoundTripRestoresEveryCameraAtItsOwnId) {
    CCamera* a = Make(10, 20, 300, 200, 30);
    a->hspeed = 2;
    a->vborder = 12;
    a->targetInstance = 100004;
    RValue script;
    RValue_MakeReal(&script, 6);
    a->SetUpdateScript(script);
    Camera_Create();
    CCamera* c = Make(-5, -6, 64, 48, 0);
    c->BuildPerspectiveAt(0, 0);
    // Set by hand so that the saved record carries a raised flag, which the end of the test looks
    // for.
    c->dirty = true;
    // Leaves a gap between ids 0 and 2, so the stream has to hold an empty slot and the load must
    // not close it up.
    Camera_Destroy(1);
    float savedInverse[16];
    // Taken now, like the id of c below, because Camera_ClearAll destroys both cameras before the
    // comparison.
    std::copy(a->inverseViewProjection, a->inverseViewProjection + 16, savedInverse);
    const int slots = Camera_SlotCount();
    const int cId = c->id;

    Buffer_Standard buffer(16, buffer_grow, 1);
    Camera_WriteAll(&buffer);
    // s32 capacity, per slot s32 flag; a record is s32 id, 96 f32 of
    // matrices, 9 f32 of settings and 6 s32.
    EXPECT_EQ(buffer.usedSize, 4 + slots * 4 + 2 * (4 + 96 * 4 + 9 * 4 + 6 * 4));
    Camera_ClearAll();
    // Takes slot 0 before the load; the saved camera 0 has to replace it, which leaves 2 cameras
    // and not 3.
    Camera_Create();
    // Writing left the position at the end of the data, so reading has to go back first.
    buffer.Seek(buffer_seek_start, 0);
    ASSERT_TRUE(CameraTest_Load(&buffer));
    // Filed by id into the table of one slot: id 2 is past its end, and
    // twice one slot does not reach it, so the table takes 2 + 16 slots.
    ASSERT_EQ(cId, 2);
    EXPECT_EQ(Camera_SlotCount(), 18);
    EXPECT_EQ(Camera_Count(), 2);
    EXPECT_EQ(Camera_Get(1), nullptr);
    const CCamera* back = Camera_Get(0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->x, 10.0f);
    EXPECT_EQ(back->height, 200.0f);
    EXPECT_EQ(back->angle, 30.0f);
    EXPECT_EQ(back->hspeed, 2.0f);
    EXPECT_EQ(back->vborder, 12.0f);
    EXPECT_EQ(back->targetInstance, 100004);
    EXPECT_EQ(back->updateScript.Kind(), RValueKind::Real);
    EXPECT_EQ(back->updateScript.real, 6.0);
    EXPECT_EQ(back->beginScript.real, -1.0);
    EXPECT_TRUE(back->Is2D());
    EXPECT_FALSE(back->IsDirty());
    // Compared exactly, not within a tolerance: the matrices are stored in the stream and read
    // back bit for bit, not worked out again.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back->inverseViewProjection[i], savedInverse[i]) << i;
    const CCamera* perspective = Camera_Get(cId);
    ASSERT_NE(perspective, nullptr);
    EXPECT_EQ(perspective->width, 64.0f);
    EXPECT_FALSE(perspective->Is2D());
    EXPECT_TRUE(perspective->IsDirty());
}

// A stream of the manager's form made by hand: capacity, then per entry a
// flag and a record with the given id and width (the id when not given).
Buffer_Standard* CameraTest_Stream(int capacity, const std::vector<int>& ids,
                                   const std::vector<float>& widths = {}) {
    // The caller owns the buffer returned. The capacity is written as given, whatever the number
    // of ids, so a test can announce more slots than it supplies.
    auto* buffer = new Buffer_Standard(16, buffer_grow, 1);
    RValue v;
    auto s32 = [&](double x) {
        RValue_MakeReal(&v, x);
        buffer->Write(buffer_s32, &v);
    };
    s32(capacity);
    for (size_t k = 0; k < ids.size(); ++k) {
        const int id = ids[k];
        const double width = k < widths.size() ? double(widths[k]) : double(id);
        s32(1);
        s32(id);
        // Six matrices of 16 floats come first, then the 9 settings, of which the third, after x
        // and y, is the width. The rest are 0.
        for (int i = 0; i < 96 + 9; ++i) {
            RValue_MakeReal(&v, i == 96 + 2 ? width : 0.0);
            buffer->Write(buffer_f32, &v);
        }
        for (int i = 0; i < 6; ++i)
            s32(i == 4 ? 1 : -1);
    }
    // Exactly as long as what was written, like a saved file read back.
    auto* exact = new Buffer_Standard(int(buffer->usedSize), buffer_fixed, 1);
    std::copy(buffer->data, buffer->data + buffer->usedSize, exact->data);
    delete buffer;
    return exact;
}

TEST_F(CameraTest, SavedStreamsFileCamerasByIdWithinTheLimits) {
    struct Case {
        const char* name;
        int capacity;
        std::vector<int> ids;
        bool accepted;
        int expectCapacity;
    };
    // Id 40 in a table of one slot gives 40 + 16 = 56 slots. For the highest id the same sum would
    // pass the limit, so the table stops at the limit. FlagsMissing announces 3 slots but ends
    // after the first.
    const Case cases[] = {
        {"IdsPastTheCount", 1, {40}, true, 56},
        {"HighestId", 1, {kCameraStreamIdLimit - 1}, true, kCameraStreamIdLimit},
        {"IdAtTheLimit", 1, {kCameraStreamIdLimit}, false, 0},
        {"NegativeId", 1, {-3}, false, 0},
        {"CountPastTheLimit", kCameraStreamIdLimit + 1, {}, false, 0},
        {"NegativeCount", -2, {}, false, 0},
        {"FlagsMissing", 3, {1}, false, 0},
    };
    for (const Case& c : cases) {
        Camera_ClearAll();
        // This camera gets id 0 and shows afterwards whether a refused stream left the manager
        // alone.
        const int kept = Camera_Create();
        std::unique_ptr<Buffer_Standard> stream(CameraTest_Stream(c.capacity, c.ids));
        EXPECT_EQ(CameraTest_Load(stream.get()), c.accepted) << c.name;
        // A refusal has to come before anything is installed, which is why the load reads aside
        // first and commits afterwards.
        if (!c.accepted) {
            EXPECT_EQ(Camera_Count(), 1) << c.name;
            EXPECT_NE(Camera_Get(kept), nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(Camera_SlotCount(), c.expectCapacity) << c.name;
        ASSERT_NE(Camera_Get(c.ids[0]), nullptr) << c.name;
        EXPECT_EQ(Camera_Get(c.ids[0])->width, float(c.ids[0])) << c.name;
    }
    // Two records of one id: the later one holds the slot.
    Camera_ClearAll();
    // The two widths tell the records apart: 77 can only come from the second.
    std::unique_ptr<Buffer_Standard> twice(CameraTest_Stream(2, {1, 1}, {5.0f, 77.0f}));
    ASSERT_TRUE(CameraTest_Load(twice.get()));
    EXPECT_EQ(Camera_Count(), 1);
    EXPECT_EQ(Camera_Get(1)->width, 77.0f);
}

TEST_F(CameraTest, ShortOrCorruptStreamChangesNothing) {
    Make(1, 1, 10, 10, 0);
    Buffer_Standard buffer(16, buffer_grow, 1);
    Camera_WriteAll(&buffer);
    const int full = buffer.usedSize;
    // With one camera the stream is 4 + 4 + 448 = 456 bytes. The cuts fall within the capacity
    // (2), the flag (6), the matrices (228) and the last number of the record (453 and 455), so
    // the smallest loss, a single byte, is covered.
    for (int keep : {2, 6, full / 2, full - 3, full - 1}) {
        Buffer_Standard cut(keep, buffer_fixed, 1);
        std::copy(buffer.data, buffer.data + keep, cut.data);
        Camera_ClearAll();
        const int kept = Camera_Create();
        // The active camera is a pointer kept by the manager, so a failed load must leave it on
        // the same camera, not just keep the count right.
        Camera_SetActive(kept);
        EXPECT_FALSE(CameraTest_Load(&cut)) << "cut to " << keep;
        EXPECT_EQ(Camera_Count(), 1) << "cut to " << keep;
        EXPECT_NE(Camera_Get(kept), nullptr) << "cut to " << keep;
        EXPECT_EQ(Camera_GetActive(), Camera_Get(kept)) << "cut to " << keep;
    }
}

} // namespace
