// Cameras: the inverse view-projection against corners worked out by hand,
// slots and room copies, and the stream form of the whole manager.

#include "world/camera/Camera.h"

#include "data/buffer/Buffer.h"
#include "world/room/Room.h"
#include "world/services/RoomServices.h"

#include <gtest/gtest.h>

namespace {

// (x, y, 0, 1) x m, divided by w.
void Apply(const float m[16], float x, float y, float* outX, float* outY) {
    const float rx = x * m[0] + y * m[4] + m[12];
    const float ry = x * m[1] + y * m[5] + m[13];
    const float rw = x * m[3] + y * m[7] + m[15];
    *outX = rx / rw;
    *outY = ry / rw;
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override { Camera_ClearAll(); }
    void TearDown() override { Camera_ClearAll(); }
    static CCamera* Make(float x, float y, float w, float h, float angle) {
        CCamera* c = Camera_Get(Camera_Create());
        c->x = x;
        c->y = y;
        c->width = w;
        c->height = h;
        c->angle = angle;
        return c;
    }
};

struct CornerCase {
    const char* name;
    float x, y, w, h, angle;
    float clipX, clipY;
    float roomX, roomY; // worked out by hand
};

class CameraCorners : public CameraTest, public ::testing::WithParamInterface<CornerCase> {};

TEST_P(CameraCorners, InverseViewProjectionTakesClipCornersToTheViewCorners) {
    const CornerCase& c = GetParam();
    CCamera* camera = Make(c.x, c.y, c.w, c.h, c.angle);
    float inverse[16];
    camera->GetInvViewProjMat(inverse);
    float x = 0, y = 0;
    Apply(inverse, c.clipX, c.clipY, &x, &y);
    EXPECT_NEAR(x, c.roomX, 1e-3);
    EXPECT_NEAR(y, c.roomY, 1e-3);
    // And back again through the forward matrix.
    float forward[16];
    camera->GetViewProjMat(forward);
    Apply(forward, c.roomX, c.roomY, &x, &y);
    EXPECT_NEAR(x, c.clipX, 1e-5);
    EXPECT_NEAR(y, c.clipY, 1e-5);
}

// Top of the room is +1 in clip space. A quarter turn about the centre
// (150, 100) of a 100 x 100 view takes the clip corner (1, 1) to (100, 50).
INSTANTIATE_TEST_SUITE_P(
    Views, CameraCorners,
    ::testing::Values(CornerCase{"TopLeft", 100, 50, 200, 100, 0, -1, 1, 100, 50},
                      CornerCase{"BottomRight", 100, 50, 200, 100, 0, 1, -1, 300, 150},
                      CornerCase{"TopRight", 100, 50, 200, 100, 0, 1, 1, 300, 50},
                      CornerCase{"Centre", 0, 0, 640, 480, 0, 0, 0, 320, 240},
                      CornerCase{"QuarterTurnTopRight", 100, 50, 100, 100, 90, 1, 1, 100, 50},
                      CornerCase{"QuarterTurnTopLeft", 100, 50, 100, 100, 90, -1, 1, 100, 150}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraTest, MovingTheRectangleMakesTheMatricesStale) {
    CCamera* camera = Make(0, 0, 100, 100, 0);
    camera->BuildMatrices();
    EXPECT_FALSE(camera->IsDirty());
    camera->x = 10;
    EXPECT_TRUE(camera->IsDirty());
    float inverse[16];
    camera->GetInvViewProjMat(inverse); // of the current rectangle
    float x = 0, y = 0;
    Apply(inverse, -1, 1, &x, &y);
    EXPECT_NEAR(x, 10.0f, 1e-4);
    EXPECT_TRUE(camera->Is2D());
}

TEST_F(CameraTest, RoomViewCameraTakesTheViewSettings) {
    RoomView view;
    view.viewX = 8;
    view.viewY = 16;
    view.viewWidth = 320;
    view.viewHeight = 240;
    view.hspeed = 4;
    view.vspeed = 5;
    view.hborder = 6;
    view.vborder = 7;
    view.object = 3;
    const int id = Camera_CreateFromRoomView(view);
    const CCamera* c = Camera_Get(id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, id);
    EXPECT_EQ(c->x, 8.0f);
    EXPECT_EQ(c->height, 240.0f);
    EXPECT_EQ(c->hspeed, 4.0f);
    EXPECT_EQ(c->vborder, 7.0f);
    EXPECT_EQ(c->targetInstance, 3);
    EXPECT_EQ(c->angle, 0.0f);
}

TEST_F(CameraTest, CamerasMadeAfterTheRoomsTakeLaterSlots) {
    Camera_Create();
    Camera_Create();
    Camera_Destroy(0);
    Camera_MarkRoomCameras();
    EXPECT_EQ(Camera_FirstSearchableSlot(), 1);
    EXPECT_EQ(Camera_Create(), 2); // slot 0 is free but below the first searchable
}

TEST_F(CameraTest, ClonesAreRoomCopiesDestroyedWithRooms) {
    CCamera* original = Make(1, 2, 3, 4, 5);
    original->beginScript = 9;
    const int copyId = Camera_Clone(original->id);
    const CCamera* copy = Camera_Get(copyId);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copyId, original->id);
    EXPECT_EQ(copy->id, copyId);
    EXPECT_EQ(copy->angle, 5.0f);
    EXPECT_EQ(copy->beginScript, 9);
    EXPECT_TRUE(copy->roomCopy);
    EXPECT_EQ(Camera_Clone(77), -1);
    Camera_DestroyRoomCopies();
    EXPECT_EQ(Camera_Get(copyId), nullptr);
    EXPECT_NE(Camera_Get(original->id), nullptr);
}

TEST_F(CameraTest, SlotArrayDoublesWhenFull) {
    for (int i = 0; i < kCameraInitialSlots; ++i)
        Camera_Create();
    EXPECT_EQ(Camera_SlotCount(), kCameraInitialSlots);
    EXPECT_EQ(Camera_Create(), kCameraInitialSlots);
    EXPECT_EQ(Camera_SlotCount(), kCameraInitialSlots * 2);
}

TEST_F(CameraTest, StreamRoundTripRestoresEveryCameraInItsSlot) {
    CCamera* a = Make(10, 20, 300, 200, 30);
    a->hspeed = 2;
    a->vborder = 12;
    a->targetInstance = 100004;
    a->updateScript = 6;
    a->BuildMatrices();
    Camera_Create();
    CCamera* c = Make(-5, -6, 64, 48, 0);
    Camera_Destroy(1);
    float savedInverse[16];
    std::copy(a->inverseViewProjection, a->inverseViewProjection + 16, savedInverse);
    const int slots = Camera_SlotCount();
    const int cId = c->id;

    Buffer_Standard buffer(16, buffer_grow, 1);
    Camera_WriteAll(&buffer);
    // s32 slot count, per slot s32 flag; a record is s32 id, 96 f32 of
    // matrices, 9 f32 of settings and 4 s32.
    EXPECT_EQ(buffer.usedSize, 4 + slots * 4 + 2 * (4 + 96 * 4 + 9 * 4 + 4 * 4));
    Camera_ClearAll();
    Camera_Create();
    buffer.Seek(buffer_seek_start, 0);
    ASSERT_TRUE(Camera_ReadAll(&buffer));
    EXPECT_EQ(Camera_SlotCount(), slots);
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
    EXPECT_EQ(back->updateScript, 6);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back->inverseViewProjection[i], savedInverse[i]) << i;
    ASSERT_NE(Camera_Get(cId), nullptr);
    EXPECT_EQ(Camera_Get(cId)->width, 64.0f);
}

TEST_F(CameraTest, ShortOrCorruptStreamChangesNothing) {
    Make(1, 1, 10, 10, 0);
    Buffer_Standard buffer(16, buffer_grow, 1);
    Camera_WriteAll(&buffer);
    const int full = buffer.usedSize;
    struct Case {
        const char* name;
        int keep;
    };
    for (const Case& c : {Case{"NoCount", 2}, Case{"CutRecord", full - 3}}) {
        Buffer_Standard cut(c.keep, buffer_fixed, 1);
        std::copy(buffer.data, buffer.data + c.keep, cut.data);
        Camera_ClearAll();
        const int kept = Camera_Create();
        EXPECT_FALSE(Camera_ReadAll(&cut)) << c.name;
        EXPECT_EQ(Camera_Count(), 1) << c.name;
        EXPECT_NE(Camera_Get(kept), nullptr) << c.name;
    }
    Buffer_Standard hostile(16, buffer_grow, 1);
    RValue v;
    RValue_MakeReal(&v, -7.0);
    hostile.Write(buffer_s32, &v);
    hostile.Seek(buffer_seek_start, 0);
    EXPECT_FALSE(Camera_ReadAll(&hostile));
}

} // namespace
