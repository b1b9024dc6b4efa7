// A legacy view following its target: the border kept, the room's edges,
// the speed limit, and targets that cannot be followed.

#include "render/pipeline/DrawPipeline.h"

#include "world/room/Room.h"
#include "world/support/WorldFixture.h"

namespace {

class ViewFollowTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        AddObject(0, ObjectProperties{});
        Instance_SetNextId(100001); // instance ids start where targets name instances
        room.width = 1000, room.height = 800;
    }
    RoomView View(float x, float y, int border, int speed, int target) const {
        RoomView view;
        view.visible = true;
        view.viewX = x, view.viewY = y, view.viewWidth = 200, view.viewHeight = 100;
        view.hborder = border, view.vborder = border;
        view.hspeed = speed, view.vspeed = speed;
        view.object = target;
        return view;
    }
    RoomModel room;
};

TEST_F(ViewFollowTest, KeepsTheBorderWithinTheRoomAtTheSpeed) {
    CInstance* target = Make(0, 0, 0);
    struct Case {
        float targetX, targetY;
        float viewX, viewY;
        int border, speed;
        float expectX, expectY;
    };
    const Case cases[] = {
        // Inside the borders: the view stays.
        {300.5f, 240, 200, 200, 40, -1, 200, 200},
        // Past the right border: the view's right edge goes border past it.
        {390, 240, 200, 200, 40, -1, 230, 200},
        // Before the left and top borders.
        {210, 205, 200, 200, 40, -1, 170, 165},
        // A border of half the view or more centres it.
        {500, 400, 200, 200, 100, -1, 400, 350},
        // The room's edges.
        {5, 5, 200, 200, 40, -1, 0, 0},
        {990, 790, 200, 200, 40, -1, 800, 700},
        // At most speed pixels a step.
        {390, 240, 200, 200, 40, 7, 207, 200},
        {210, 100, 200, 200, 40, 7, 193, 193},
    };
    for (const Case& c : cases) {
        target->x = c.targetX, target->y = c.targetY;
        RoomView view = View(c.viewX, c.viewY, c.border, c.speed, 0);
        Graphics_FollowView(&room, &view);
        EXPECT_EQ(view.viewX, c.expectX) << c.targetX << "," << c.targetY;
        EXPECT_EQ(view.viewY, c.expectY) << c.targetX << "," << c.targetY;
    }
    // By instance id as well (room entry files instances by id).
    target->x = 390, target->y = 240;
    Instance_Table().Insert(target->id, target);
    RoomView byId = View(200, 200, 40, -1, target->id);
    Graphics_FollowView(&room, &byId);
    EXPECT_EQ(byId.viewX, 230.0f);
    Instance_Table().Delete(target->id);
}

TEST_F(ViewFollowTest, NoUsableTargetLeavesTheView) {
    CInstance* target = Make(0, 900, 700);
    target->instanceFlags |= kInstanceFlagDeactivated;
    for (int object : {0, 5, -1, 123456}) {
        RoomView view = View(10, 20, 40, -1, object);
        Graphics_FollowView(&room, &view);
        EXPECT_EQ(view.viewX, 10.0f) << object;
        EXPECT_EQ(view.viewY, 20.0f) << object;
    }
}

} // namespace
