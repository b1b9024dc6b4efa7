#include "world/support/WorldFixture.h"

#include "assets/path/Path.h"
#include "world/instance/InstanceMotion.h"

#include <string>
#include <vector>

namespace {

struct EventCall {
    CInstance* self;
    CInstance* other;
    float selfX, otherX; // positions when the event ran
};
std::vector<EventCall> s_calls;

void Record(CInstance* self, CInstance* other) {
    s_calls.push_back(EventCall{self, other, self->x, other->x});
}

class CollisionPassTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        s_calls.clear();
        CollisionEvents_SetCallback(Record);
        AddSprite(1, 10, 10);
        ObjectProperties props;
        props.spriteIndex = 1;
        AddObject(1, props); // player
        AddObject(2, props); // enemy
        AddObject(3, props); // wall: no events of its own
        Collision_EnsureTree();
    }
    // Made and entered into the room's tree as room creation does.
    CInstance* Enter(int object, float x, float y) {
        CInstance* i = Make(object, x, y);
        Collision_InsertInstance(i);
        return i;
    }
    // One step of motion: previous position, then the move.
    static void Move(CInstance* i, float dx, float dy) {
        i->xprevious = i->x;
        i->yprevious = i->y;
        Instance_SetPosition(i, i->x + dx, i->y + dy);
    }
};

TEST_F(CollisionPassTest, EachSidesEventRunsOncePerStepCheckedInstanceFirst) {
    Object_AddCollisionEvent(1, 2);
    Object_AddCollisionEvent(2, 1);
    CInstance* a = Enter(1, 0, 0);
    CInstance* b = Enter(2, 5, 5);
    HandleCollision();
    ASSERT_EQ(s_calls.size(), 2u);
    // The check list takes new entries at its head: b was entered last and
    // is checked first.
    EXPECT_EQ(s_calls[0].self, b);
    EXPECT_EQ(s_calls[0].other, a);
    EXPECT_EQ(s_calls[1].self, a);
    EXPECT_EQ(s_calls[1].other, b);
    // Colliding instances stay on the check list: the next step finds them
    // again without moving.
    s_calls.clear();
    HandleCollision();
    EXPECT_EQ(s_calls.size(), 2u);
}

TEST_F(CollisionPassTest, SeparatedInstancesRaiseNothing) {
    Object_AddCollisionEvent(1, 2);
    Enter(1, 0, 0);
    Enter(2, 10, 0); // touching only
    HandleCollision();
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(CollisionPassTest, StaticTargetIsFoundByTheMovingSide) {
    Object_AddCollisionEvent(1, 3); // only the player has an event; walls never move
    CInstance* wall = Enter(3, 20, 0);
    CInstance* player = Enter(1, 0, 0);
    HandleCollision();
    EXPECT_TRUE(s_calls.empty());
    Move(player, 15, 0);
    HandleCollision();
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].self, player);
    EXPECT_EQ(s_calls[0].other, wall);
}

TEST_F(CollisionPassTest, SolidsAreMovedBackBeforeTheEventsAndAgainWhenStillOverlapping) {
    ObjectProperties solid;
    solid.spriteIndex = 1;
    solid.solid = true;
    Object_SetProperties(3, solid);
    Object_AddCollisionEvent(1, 3);
    CInstance* wall = Enter(3, 20, 0);
    CInstance* player = Enter(1, 0, 0);
    HandleCollision();
    player->hspeed = 15;
    Move(player, 15, 0);
    HandleCollision();
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].selfX, 0.0f); // already back at the previous position
    // After the events it moved by its speed, overlapped again and went back.
    EXPECT_EQ(player->x, 0.0f);
    EXPECT_EQ(wall->x, 20.0f);
}

TEST_F(CollisionPassTest, SolidMovedByItsSpeedStaysWhenTheWayIsClear) {
    ObjectProperties solid;
    solid.spriteIndex = 1;
    solid.solid = true;
    Object_SetProperties(3, solid);
    Object_AddCollisionEvent(1, 3);
    Enter(3, 20, 0);
    CInstance* player = Enter(1, 0, 0);
    HandleCollision();
    Move(player, 15, 0);
    player->hspeed = -5; // the event turned it round
    HandleCollision();
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(player->x, -5.0f);
}

// The player's collision event turns it round on its path.
void TurnRound(CInstance* self, CInstance* other) {
    Record(self, other);
    if (self->objectIndex == 1) Instance_SetPathSpeed(self, -self->pathTimeline->pathSpeed);
}

TEST_F(CollisionPassTest, ASolidHitTakesThePathStepBackAndAdvancesThePathAgain) {
    Path_FreeAll();
    const int path = Path_Add();
    Path_Get(path)->SetClosed(false);
    Path_Get(path)->AddPoint(0, 0, 100);
    Path_Get(path)->AddPoint(100, 0, 100);
    ObjectProperties solid;
    solid.spriteIndex = 1;
    solid.solid = true;
    Object_SetProperties(3, solid);
    Object_AddCollisionEvent(1, 3);
    CInstance* wall = Enter(3, 25, 0);
    CInstance* player = Enter(1, 0, 0);
    // The motion phase of a step: previous position and path position, then
    // the path advance (10 pixels of 100).
    const auto Step = [](CInstance* i) {
        i->xprevious = i->x;
        i->yprevious = i->y;
        i->pathTimeline->pathPositionPrevious = i->pathTimeline->pathPosition;
        Instance_StepMotion(i, i->creationStamp);
    };
    struct Case {
        const char* name;
        void (*event)(CInstance*, CInstance*);
        float x, pathPosition;
    };
    const Case cases[] = {
        // Back to 10, then 10 along the path again into the wall: back once more.
        {"the way stays blocked", Record, 10, 0.1f},
        // Back to 10, then along the reversed path to its start, where it stops.
        {"the event turns it round", TurnRound, 0, 0},
    };
    for (const Case& c : cases) {
        Instance_StartPath(player, path, 10, 1, 0, false, kPathActionStop);
        Instance_SetPosition(player, 0, 0);
        player->pathTimeline->pathXStart = 0;
        HandleCollision();
        CollisionEvents_SetCallback(c.event);
        s_calls.clear();
        Step(player);
        ASSERT_EQ(player->x, 10.0f) << c.name;
        HandleCollision();
        ASSERT_TRUE(s_calls.empty()) << c.name;
        Step(player); // 20: its box reaches the wall's
        HandleCollision();
        ASSERT_EQ(s_calls.size(), 1u) << c.name;
        EXPECT_EQ(s_calls[0].selfX, 10.0f) << c.name;
        EXPECT_EQ(player->x, c.x) << c.name;
        EXPECT_FLOAT_EQ(player->pathTimeline->pathPosition, c.pathPosition) << c.name;
        EXPECT_EQ(wall->x, 25.0f) << c.name;
    }
    Path_FreeAll();
}

TEST_F(CollisionPassTest, DeactivatedAndDestroyedInstancesAreNeverPaired) {
    Object_AddCollisionEvent(1, 2);
    CInstance* a = Enter(1, 0, 0);
    CInstance* b = Enter(2, 5, 5);
    Instance_SetDeactivated(b, true);
    HandleCollision();
    EXPECT_TRUE(s_calls.empty());
    Instance_SetDeactivated(b, false);
    a->instanceFlags |= kInstanceFlagDestroyed;
    HandleCollision();
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(CollisionPassTest, TreeFollowsMovesThroughTheUpdateQueue) {
    Object_AddCollisionEvent(1, 2);
    CInstance* a = Enter(1, 0, 0);
    Instance_SetPosition(a, 300, 300);
    EXPECT_EQ(Collision_UpdateListCount(), 1);
    // Not applied until a flush: the tree still holds the old box.
    EXPECT_EQ(Collision_Tree()->Search(InstanceTree::Rect{{0, 0}, {0, 0}}, nullptr, nullptr), 1);
    Collision_FlushUpdates();
    EXPECT_EQ(Collision_UpdateListCount(), 0);
    EXPECT_EQ(Collision_Tree()->Search(InstanceTree::Rect{{0, 0}, {0, 0}}, nullptr, nullptr), 0);
    EXPECT_EQ(Collision_Tree()->Search(InstanceTree::Rect{{305, 305}, {305, 305}}, nullptr, nullptr), 1);
}

TEST_F(CollisionPassTest, InstancesOfObjectsWithoutCollisionUseEnterTheTreeOnlyWhenAsked) {
    CInstance* wall = Enter(3, 0, 0); // object 3: no events, not solid
    EXPECT_FALSE(wall->instanceFlags & kInstanceFlagInTree);
    CObject* found = nullptr;
    EXPECT_EQ(Collision_ChooseStrategy(3, &found), 1);
    EXPECT_EQ(found, Object_FindByIndex(3));
    EXPECT_TRUE(wall->instanceFlags & kInstanceFlagInTree);
    EXPECT_TRUE(found->flags & kObjectFlagTracked);
    EXPECT_EQ(Collision_ChooseStrategy(wall->id, nullptr), 2);
    EXPECT_EQ(Collision_ChooseStrategy(77, &found), -1);
    EXPECT_EQ(found, nullptr);
}

} // namespace

namespace {

TEST_F(CollisionPassTest, RebuildPutsBackOnlyInstancesThatBelongInTheTree) {
    Object_AddCollisionEvent(1, 2);
    CInstance* a = Enter(1, 0, 0);
    CInstance* wall = Enter(3, 50, 50); // no events, not solid
    CInstance* gone = Enter(2, 100, 100);
    gone->instanceFlags |= kInstanceFlagDeactivated;
    a->nextActive = wall;
    wall->nextActive = gone;
    gone->nextActive = nullptr;
    Object_FindByIndex(3)->flags |= kObjectFlagTracked;
    Collision_RebuildTree(true, a, nullptr);
    EXPECT_FALSE(Object_FindByIndex(3)->flags & kObjectFlagTracked);
    EXPECT_TRUE(a->instanceFlags & kInstanceFlagInTree);
    EXPECT_FALSE(wall->instanceFlags & kInstanceFlagInTree);
    EXPECT_FALSE(gone->instanceFlags & kInstanceFlagInTree);
    EXPECT_EQ(Collision_Tree()->Search(InstanceTree::Rect{{-1000, -1000}, {1000, 1000}}, nullptr, nullptr),
              1);
    a->nextActive = wall->nextActive = nullptr;
}

TEST_F(CollisionPassTest, AskingForAllInstancesPutsEveryInstanceWithASpriteInTheTree) {
    CRoom room;
    Run_SetCurrentRoom(&room);
    CInstance* wall = Enter(3, 0, 0);
    room.AddActive(wall);
    EXPECT_EQ(Collision_ChooseStrategy(-3, nullptr), 1);
    EXPECT_TRUE(Collision_AllInstancesMark());
    EXPECT_TRUE(wall->instanceFlags & kInstanceFlagInTree);
    // From now on every new instance belongs in the tree.
    CInstance* later = Enter(3, 40, 40);
    EXPECT_TRUE(later->instanceFlags & kInstanceFlagInTree);
    // The object is tracked now, so moves reach the tree.
    Instance_SetPosition(later, 400, 400);
    Collision_FlushUpdates();
    EXPECT_EQ(Collision_Tree()->Search(InstanceTree::Rect{{405, 405}, {405, 405}}, nullptr, nullptr), 1);
    EXPECT_EQ(Collision_ChooseStrategy(-4, nullptr), -1);
    room.RemoveActive(wall);
    Run_SetCurrentRoom(nullptr);
}

} // namespace

namespace {

CInstance* s_victim = nullptr;

void DestroyVictim(CInstance* self, CInstance* other) {
    Record(self, other);
    if (other == s_victim) s_victim->instanceFlags |= kInstanceFlagDestroyed;
}

TEST_F(CollisionPassTest, DestroyingDuringAnEventSkipsOnlyPairsWithTheDestroyed) {
    Object_AddCollisionEvent(1, 2);
    CInstance* enemy = Enter(2, 100, 100);
    CInstance* p2 = Enter(1, 95, 95);
    CInstance* p1 = Enter(1, 105, 105);
    CInstance* other = Enter(2, 300, 300);
    CInstance* p3 = Enter(1, 305, 305);
    (void)p2;
    (void)p1;
    (void)other;
    (void)p3;
    s_victim = enemy;
    CollisionEvents_SetCallback(DestroyVictim);
    HandleCollision();
    s_victim = nullptr;
    // The first pair with the enemy runs and destroys it; the second pair
    // with it fails the test; the far pair still runs.
    int withEnemy = 0, far = 0;
    for (const EventCall& call : s_calls) {
        if (call.self == enemy || call.other == enemy) ++withEnemy;
        if (call.self == p3 || call.other == p3) ++far;
    }
    EXPECT_EQ(withEnemy, 1);
    EXPECT_EQ(far, 1);
}

TEST_F(CollisionPassTest, AnimatedPreciseMasksStayOnTheCheckList) {
    AddSprite(5, 10, 10, 0, 0, false, true, 3); // precise, three frames
    AddSprite(6, 10, 10, 0, 0, false, true, 1); // precise, one frame
    ObjectProperties animated;
    animated.spriteIndex = 5;
    Object_SetProperties(1, animated);
    ObjectProperties still;
    still.spriteIndex = 6;
    Object_SetProperties(2, still);
    Object_AddCollisionEvent(1, 2);
    Enter(1, 0, 0);
    Enter(2, 500, 500);
    HandleCollision();
    EXPECT_EQ(Collision_CheckListCount(), 1); // the animated one, nothing collided
    HandleCollision();
    EXPECT_EQ(Collision_CheckListCount(), 1);
}

TEST_F(CollisionPassTest, PreciseMaskHoleKeepsOverlappingBoxesApart) {
    // 10 x 10 ring: a one-pixel wall around an 8 x 8 hole at 1..8.
    std::vector<uint8_t> ring(100, 1);
    for (int y = 1; y <= 8; ++y)
        for (int x = 1; x <= 8; ++x)
            ring[size_t(y * 10 + x)] = 0;
    AddSprite(5, 10, 10, 0, 0, false, true, 1, ring);
    AddSprite(6, 2, 2, 0, 0, false, true); // a solid dot
    ObjectProperties ringObject;
    ringObject.spriteIndex = 5;
    Object_SetProperties(1, ringObject);
    ObjectProperties dotObject;
    dotObject.spriteIndex = 6;
    Object_SetProperties(2, dotObject);
    Object_AddCollisionEvent(1, 2);
    Enter(1, 0, 0);
    CInstance* dot = Enter(2, 4, 4); // boxes overlap, the dot lies in the hole
    HandleCollision();
    EXPECT_TRUE(s_calls.empty());
    Move(dot, -4, -4); // onto the wall
    HandleCollision();
    EXPECT_EQ(s_calls.size(), 1u);
}

} // namespace
