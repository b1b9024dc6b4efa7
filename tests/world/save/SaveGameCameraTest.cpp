// Saved games with the real camera store (new mode, room views naming
// cameras): the cameras come back from a load where they were saved, a
// second save gives the same bytes, and a cut camera section or a load
// refused further on leaves the cameras, their default and active ids
// included, as they were.

#include "world/save/SaveGameTestSupport.h"

#include "assets/header/GameHeader.h"
#include "world/camera/Camera.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using savetest::SaveFixture;

class CameraSave : public SaveFixture {
protected:
    void SetUp() override {
        SaveFixture::SetUp();
        SaveGame_SetCameraHooks(nullptr); // the camera store itself
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = true;
        Camera_ClearAll();

        RValue v;
        SetGlobal(0, *RValue_MakeReal(&v, 1));
        SetGlobal(1, *RValue_MakeReal(&v, 2));
        Run_State().currentRoomIndex = 0;

        near = Camera_Create();
        far = Camera_Create();
        Set(near, 10, 20, 320, 240, 0);
        Set(far, -40, 8, 160, 120, 30);
        Camera_Get(far)->targetInstance = 100001;
        Camera_Get(far)->hborder = 32;

        CInstance* hero = MakeWithId(5, 100001, 32, 48);
        room = InstallRoom(0, {hero});
        room->viewsEnabled = true;
        room->views[0].visible = true;
        room->views[0].camera = near;
        room->views[1].visible = true;
        room->views[1].camera = far;
        Room_SetCurrent(room);
        Instance_Table().Insert(hero->id, hero);
        Room_SetLastInstanceId(100001);
    }
    void TearDown() override {
        Camera_ClearAll();
        Game_Header().newMode = m_newMode;
        SaveFixture::TearDown();
    }
    static void Set(int id, float x, float y, float w, float h, float angle) {
        CCamera* c = Camera_Get(id);
        ASSERT_NE(c, nullptr);
        c->x = x;
        c->y = y;
        c->width = w;
        c->height = h;
        c->angle = angle;
        c->BuildMatrices();
    }
    // Where the camera section lies in a stream: the store's own bytes.
    static size_t CameraSection(const std::vector<uint8_t>& stream, size_t* length) {
        Buffer_Standard alone(0, buffer_grow, 1);
        Camera_WriteAll(&alone);
        *length = size_t(alone.usedSize);
        return size_t(std::search(stream.begin(), stream.end(), alone.data, alone.data + alone.usedSize) -
                      stream.begin());
    }

    int near = -1, far = -1;
    RoomModel* room = nullptr;
    bool m_newMode = false;
};

TEST_F(CameraSave, CamerasComeBackAndASecondSaveIsTheSame) {
    const std::vector<uint8_t> first = Save();
    // Moved, and one camera gone, before the load.
    Set(near, 500, 600, 320, 240, 0);
    Camera_Destroy(far);
    ASSERT_EQ(Camera_Get(far), nullptr);

    std::string why;
    ASSERT_TRUE(Load(first, &why)) << why;
    ASSERT_NE(Room_Current(), nullptr);
    EXPECT_EQ(Room_Current()->views[0].camera, near);
    EXPECT_EQ(Room_Current()->views[1].camera, far);
    const CCamera* a = Camera_Get(near);
    const CCamera* b = Camera_Get(far);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->x, 10.0f);
    EXPECT_EQ(a->y, 20.0f);
    EXPECT_EQ(a->width, 320.0f);
    EXPECT_EQ(b->x, -40.0f);
    EXPECT_EQ(b->y, 8.0f);
    EXPECT_EQ(b->height, 120.0f);
    EXPECT_EQ(b->angle, 30.0f);
    EXPECT_EQ(b->targetInstance, 100001);
    EXPECT_EQ(b->hborder, 32.0f);
    EXPECT_EQ(Camera_Count(), 2);

    const std::vector<uint8_t> second = Save();
    ASSERT_EQ(second.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k)
        ASSERT_EQ(second[k], first[k]) << "first difference at byte " << k << " of " << first.size();
}

// A load files each camera at its id in the table as it stands: the table
// keeps its size, and an id past its end doubles it, or takes it to the id
// plus 16 when doubling is not enough.
TEST_F(CameraSave, ALoadFilesEachCameraAtItsIdAndTheTableKeepsItsSize) {
    const std::vector<uint8_t> first = Save(); // near and far: two slots
    ASSERT_EQ(Camera_SlotCount(), 2);
    size_t length = 0;
    const size_t start = CameraSection(first, &length);
    ASSERT_LT(start, first.size());
    for (int k = 0; k < 5; ++k)
        Camera_Create();
    ASSERT_EQ(Camera_SlotCount(), 8);

    std::string why;
    ASSERT_TRUE(Load(first, &why)) << why;
    EXPECT_EQ(Camera_Count(), 2);
    EXPECT_EQ(Camera_SlotCount(), 8);
    ASSERT_NE(Camera_Get(far), nullptr);
    EXPECT_EQ(Camera_Get(far)->id, far);

    // The far camera's record renumbered 40: count, a flag, the near record
    // (id, 105 reals, six whole numbers), a flag, then far's id.
    std::vector<uint8_t> moved = first;
    const size_t farId = start + 4 + 4 + (4 + 105 * 4 + 24) + 4;
    int32_t id = 0;
    std::memcpy(&id, moved.data() + farId, 4);
    ASSERT_EQ(id, far);
    id = 40;
    std::memcpy(moved.data() + farId, &id, 4);
    ASSERT_TRUE(Load(moved, &why)) << why;
    EXPECT_EQ(Camera_SlotCount(), 56);
    EXPECT_EQ(Camera_Get(far), nullptr);
    ASSERT_NE(Camera_Get(40), nullptr);
    EXPECT_EQ(Camera_Get(40)->id, 40);
    EXPECT_EQ(Camera_Count(), 2);
}

TEST_F(CameraSave, CutOrDamagedCameraSectionRefusesTheLoadWithNothingChanged) {
    const std::vector<uint8_t> stream = Save();
    size_t length = 0;
    const size_t start = CameraSection(stream, &length);
    ASSERT_LT(start, stream.size());
    // A slot count, one flag per slot and two records of 4 + 105 * 4 + 24
    // bytes (id, matrices and settings, six whole numbers).
    ASSERT_EQ(length, size_t(4 + Camera_SlotCount() * 4 + 2 * (4 + 105 * 4 + 24)));

    // The world the refused loads must leave alone: the cameras moved.
    Set(near, 500, 600, 320, 240, 0);
    Camera_Destroy(far);
    const int count = Camera_Count();
    const std::vector<uint8_t> baseline = Save();

    const size_t cuts[] = {start + 2, start + 4, start + 4 + 8, start + length / 2, start + length - 1};
    for (size_t cut : cuts) {
        std::string why;
        EXPECT_FALSE(Load(stream, &why, cut)) << "cut to " << cut;
        EXPECT_NE(why.find("cameras"), std::string::npos) << "cut to " << cut << ": " << why;
        EXPECT_EQ(Camera_Count(), count) << "cut to " << cut;
        ASSERT_NE(Camera_Get(near), nullptr);
        EXPECT_EQ(Camera_Get(near)->x, 500.0f) << "cut to " << cut;
        EXPECT_EQ(Camera_Get(far), nullptr) << "cut to " << cut;
        EXPECT_EQ(Room_Current(), room) << "cut to " << cut;
        EXPECT_EQ(Save(), baseline) << "cut to " << cut;
    }

    // A slot count past the stream, and a camera section that reads whole
    // but leaves the rooms cut: both leave the cameras as they are.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t size;
    };
    std::vector<uint8_t> huge = stream;
    const int32_t slots = 0x7FFFFFFF;
    std::memcpy(huge.data() + start, &slots, 4);
    const Case cases[] = {{"slot count", huge, huge.size()}, {"rooms cut", stream, start + length + 6}};
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(Load(c.bytes, &why, c.size)) << c.what;
        EXPECT_EQ(Camera_Count(), count) << c.what;
        ASSERT_NE(Camera_Get(near), nullptr) << c.what;
        EXPECT_EQ(Camera_Get(near)->x, 500.0f) << c.what;
        EXPECT_EQ(Save(), baseline) << c.what;
    }
}

TEST_F(CameraSave, LoadRefusedAfterTheCamerasKeepsTheDefaultActiveAndRoomCopies) {
    const std::vector<uint8_t> stream = Save(); // near and far only
    size_t length = 0;
    const size_t table = CameraSection(stream, &length) + length;
    ASSERT_LT(table, stream.size());

    // After the save: a default camera, a room copy that is active, and a
    // camera moved without its matrices rebuilt.
    const int defaultId = Camera_CreateDefault();
    const int copy = Camera_Clone(far);
    ASSERT_GE(copy, 0);
    Camera_SetActive(copy);
    CCamera* active = Camera_GetActive();
    CCamera* moved = Camera_Get(near);
    moved->x = 77;
    ASSERT_TRUE(moved->IsDirty());
    const int count = Camera_Count();

    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
        const char* why;
    };
    const Case cases[] = {
        {"room table length", table, -2, "the room table is damaged"},
        {"current room", 8, 9, "its current room (9) does not exist"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = stream;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        std::string why;
        EXPECT_FALSE(Load(bytes, &why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(Camera_DefaultId(), defaultId) << c.what;
        EXPECT_EQ(Camera_GetActive(), active) << c.what;
        EXPECT_EQ(Camera_Get(near), moved) << c.what;
        EXPECT_TRUE(moved->IsDirty()) << c.what;
        EXPECT_EQ(moved->x, 77.0f) << c.what;
        ASSERT_NE(Camera_Get(copy), nullptr) << c.what;
        EXPECT_TRUE(Camera_Get(copy)->roomCopy) << c.what;
        EXPECT_EQ(Camera_Count(), count) << c.what;
        EXPECT_EQ(Room_Current(), room) << c.what;
    }

    // The whole stream loads: the saved cameras replace them, and the ids
    // that name no saved camera are let go.
    std::string why;
    ASSERT_TRUE(Load(stream, &why)) << why;
    EXPECT_EQ(Camera_Count(), 2);
    EXPECT_EQ(Camera_DefaultId(), -1);
    EXPECT_EQ(Camera_GetActive(), nullptr);
    EXPECT_FALSE(Camera_Get(near)->IsDirty());
}

} // namespace
