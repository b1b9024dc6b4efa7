// The collision, place, position and distance built-ins over a small room:
// 10 x 10 boxes, a parent object, its child and an unrelated object.

#include "GameTestSupport.h"

#include "data/containers/DsCore.h"
#include "data/containers/DsList.h"

namespace {

using namespace gametest;

// Calls the built-ins by name through CallReal and CallGame and compares the ids, counts or flags
// they answer with the instances a test has just put in the room. SetUp registers the sprite and
// the objects and links the parents before any instance exists, and lists made by a test are
// remembered so that TearDown can destroy them. Negative targets are special values: -1 is self,
// -2 other, -3 all and -4 noone, and not every built-in accepts all of them. Several tests look at
// self afterwards, because the place forms answer for a position that self must not be left at.
class CollisionBuiltins : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        AddSprite(0, 10, 10);
        ObjectProperties boxed;
        boxed.spriteIndex = 0;
        AddObject(1, boxed);
        AddObject(2, boxed, 1); // child of 1
        AddObject(3, boxed);
        ObjectProperties solid = boxed;
        solid.solid = true;
        AddObject(4, solid);
        AddObject(5, ObjectProperties{}); // no sprite, no instances
        Object_LinkAndInherit();          // the children maps, as after loading
    }
    void TearDown() override {
        // The lists go first, while the fixture's own state is still up.
        for (int id : m_lists)
            DS_ListDestroyById(id);
        GameFixture::TearDown();
    }
    // Maps a null expectation to the noone answer, so the case tables can write nullptr for "finds
    // nothing".
    double Id(const CInstance* i) { return i ? double(i->id) : kNoone; }
    // A ds_list holding one string, as scripts often pass.
    int ListWithOneItem() {
        const int id = DS_ListCreate();
        // Recorded at once, so the list is destroyed in TearDown even when an assertion ends the
        // test early.
        m_lists.push_back(id);
        RValue v;
        RValue_MakeUndefined(&v);
        RValue_MakeString(&v, "kept");
        DS_FindList(id)->Add(&v);
        v.Free();
        return id;
    }
    // Returns the items from index from onwards as numbers. The caller skips the leading string
    // and any earlier results, and the list must exist because it is not checked for null.
    std::vector<double> ListReals(int id, int from) {
        std::vector<double> out;
        CDS_List* list = DS_FindList(id);
        for (int k = from; k < list->Size(); ++k)
            out.push_back(list->GetItem(k)->real);
        return out;
    }
    std::vector<int> m_lists;
};

TEST_F(CollisionBuiltins, PointQueryTargets) {
    CInstance* parent = Put(1, 0, 0);
    // Sits exactly on top of the parent, so only the order in the room or the exclusion of self
    // decides which of the two is answered.
    CInstance* child = Put(2, 0, 0);
    CInstance* far = Put(3, 100, 100);
    struct Case {
        const char* name;
        float x, y;
        int target;
        bool notme;
        const CInstance* expected;
    };
    // A 10 pixel box at 0 holds pixels 0 to 9, so x = 5 hits while x = 10 is already outside.
    // Asking for object 1 also considers object 2, its child, which is why leaving out self still
    // finds an instance there.
    const Case cases[] = {
        {"all: first in the room", 5, 5, -3, false, parent},
        {"all without self", 5, 5, -3, true, child},
        {"object with its child", 5, 5, 1, false, parent},
        {"object without self finds the child", 5, 5, 1, true, child},
        {"child object", 5, 5, 2, false, child},
        {"an id", 5, 5, child->id, false, child},
        {"self's id without self", 5, 5, parent->id, true, nullptr},
        {"noone", 5, 5, -4, false, nullptr},
        {"self is no target here", 5, 5, -1, false, nullptr},
        {"other is no target here", 5, 5, -2, false, nullptr},
        {"other object, wrong place", 5, 5, 3, false, nullptr},
        {"other object", 105, 105, 3, false, far},
        {"right edge is outside", 10, 5, 1, false, nullptr},
    };
    // The parent is self in every case, so the last argument removes exactly that instance from
    // the candidates.
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("collision_point", {Real(c.x), Real(c.y), Real(c.target), Real(0), Real(c.notme)},
                           parent),
                  Id(c.expected))
            << c.name;
}

TEST_F(CollisionBuiltins, ShapeQueriesFindTheirInstances) {
    CInstance* a = Put(1, 0, 0);
    CInstance* b = Put(3, 40, 0);
    struct Case {
        const char* name;
        const char* builtin;
        std::vector<double> shape;
        int target;
        const CInstance* expected;
    };
    // The boxes span x 0 to 9 for a and 40 to 49 for b. The backwards rectangle runs from x = 45
    // down to 35 and must still reach b. A circle of radius 7 round x = 15 reaches back to 8,
    // inside a's box, while radius 4 stops at 11.
    const Case cases[] = {
        {"rectangle over a", "collision_rectangle", {-5, -5, 2, 2}, -3, a},
        {"rectangle given backwards", "collision_rectangle", {45, 5, 35, -5}, -3, b},
        {"rectangle between them", "collision_rectangle", {15, 0, 30, 9}, -3, nullptr},
        {"rectangle of an object", "collision_rectangle", {-100, -100, 100, 100}, 3, b},
        {"rectangle of an id", "collision_rectangle", {-100, -100, 100, 100}, b->id, b},
        {"rectangle with self", "collision_rectangle", {-100, -100, 100, 100}, -1, nullptr},
        {"line through b", "collision_line", {20, 5, 60, 5}, -3, b},
        {"line above both", "collision_line", {-20, -5, 60, -5}, -3, nullptr},
        {"circle reaching a", "collision_circle", {15, 5, 7}, -3, a},
        {"circle short of a", "collision_circle", {15, 5, 4}, -3, nullptr},
        {"ellipse round b", "collision_ellipse", {30, 0, 60, 10}, -3, b},
    };
    for (const Case& c : cases) {
        // The shape has three numbers for a circle and four for the others, so the arguments are
        // assembled per case: the shape, then the target, then two zeros that turn off precise
        // checking and the exclusion of self.
        std::vector<RValue> args;
        for (double v : c.shape)
            args.push_back(Real(v));
        for (double v : {double(c.target), 0.0, 0.0})
            args.push_back(Real(v));
        EXPECT_EQ(CallReal(c.builtin, args, a), Id(c.expected)) << c.name;
    }
}

TEST_F(CollisionBuiltins, RectangleWithoutSelfIgnoresSelfsOwnId) {
    // Self is the only candidate and is named by its own id, so the final flag alone decides
    // between noone and a hit.
    CInstance* a = Put(1, 0, 0);
    EXPECT_EQ(CallReal("collision_rectangle",
                       {Real(0), Real(0), Real(9), Real(9), Real(a->id), Real(0), Real(1)}, a),
              kNoone);
    EXPECT_EQ(CallReal("collision_rectangle",
                       {Real(0), Real(0), Real(9), Real(9), Real(a->id), Real(0), Real(0)}, a),
              Id(a));
}

TEST_F(CollisionBuiltins, ListFormsAppendAndCountOnlyWhatTheyFound) {
    // Object 5 has no sprite and so no box: self stands in the room without adding itself to the
    // counts, even when the target is all.
    CInstance* self = Put(5);
    // Created farthest first, so a list that merely kept the order of creation would fail the
    // ordered checks below.
    CInstance* far = Put(1, 30, 0);
    CInstance* near = Put(2, 10, 0);
    CInstance* nearest = Put(1, 0, 0);
    const int list = ListWithOneItem();
    // Unordered: as the tree gave them.
    EXPECT_EQ(
        CallReal("collision_rectangle_list",
                 {Real(-10), Real(-10), Real(50), Real(50), Real(1), Real(0), Real(0), Real(list), Real(0)},
                 self),
        3.0);
    // One string plus three ids: the results are appended and what the list held before stays at
    // the front.
    EXPECT_EQ(DS_FindList(list)->Size(), 4);
    EXPECT_EQ(DS_FindList(list)->GetItem(0)->Kind(), RValueKind::String);
    const std::vector<double> unordered = ListReals(list, 1);
    // The child's instance must appear once, not again for its parent.
    EXPECT_EQ(std::count(unordered.begin(), unordered.end(), double(near->id)), 1);
    // Ordered from the first point of a point query: nearest first.
    EXPECT_EQ(CallReal("collision_point_list",
                       {Real(5), Real(5), Real(-3), Real(0), Real(0), Real(list), Real(1)}, self),
              1.0);
    // From the centre (0, 0) the instances lie 0, 10 and 30 away, and the radius of 40 takes in
    // all three.
    EXPECT_EQ(CallReal("collision_circle_list",
                       {Real(0), Real(0), Real(40), Real(-3), Real(0), Real(1), Real(list), Real(1)}, self),
              3.0);
    EXPECT_EQ(ListReals(list, 5), (std::vector<double>{Id(nearest), Id(near), Id(far)}));
    // Ordered from the line's first end.
    EXPECT_EQ(
        CallReal("collision_line_list",
                 {Real(45), Real(5), Real(-5), Real(5), Real(-3), Real(0), Real(0), Real(list), Real(1)},
                 self),
        3.0);
    EXPECT_EQ(ListReals(list, 8), (std::vector<double>{Id(far), Id(near), Id(nearest)}));
}

TEST_F(CollisionBuiltins, ListFormsRefuseAMissingList) {
    CInstance* self = Put(1);
    // Stays empty if nothing is raised, so the search for the message below then fails as well.
    std::string text;
    RValue r;
    try {
        // No list 987 has been created in this test. The list must be refused, not taken as a
        // request without results.
        r = CallGame("instance_position_list", {Real(0), Real(0), Real(-3), Real(987), Real(0)}, self);
    } catch (const KXQVLException& e) {
        text = e.what();
    }
    EXPECT_NE(text.find("does not exist"), std::string::npos) << text;
}

TEST_F(CollisionBuiltins, PlaceAndPositionListsMeasureFromThePoint) {
    CInstance* self = Put(5);
    CInstance* a = Put(1, 0, 0);
    CInstance* b = Put(3, 4, 4);
    const int list = ListWithOneItem();
    // Both boxes cover (6, 6). Ordering goes by the instances' positions: b at (4, 4) is about 2.8
    // away and a at (0, 0) about 8.5, even though the point lies nearer to the middle of a's box.
    EXPECT_EQ(CallReal("instance_position_list", {Real(6), Real(6), Real(-3), Real(list), Real(1)}, self),
              2.0);
    EXPECT_EQ(ListReals(list, 1), (std::vector<double>{Id(b), Id(a)}));
    // The place form tests self's own box, so self needs a sprite from here on.
    Object_FindByIndex(5)->spriteIndex = 0;
    Instance_SetSpriteIndex(self, 0);
    Instance_SetPosition(self, 100, 100);
    // Measured from the asked point (1, 1), a is about 1.4 away and b about 4.2. Measured from
    // where self really stands, (100, 100), b would be the nearer one, so the order shows which
    // point is used.
    EXPECT_EQ(CallReal("instance_place_list", {Real(1), Real(1), Real(-3), Real(list), Real(1)}, self), 2.0);
    EXPECT_EQ(ListReals(list, 3), (std::vector<double>{Id(a), Id(b)}));
    // Self was tried at (1, 1) only for the query and is back at its own position.
    EXPECT_EQ(self->x, 100.0f);
}

TEST_F(CollisionBuiltins, PlaceMeetingTargets) {
    CInstance* self = Put(1, 0, 0);
    CInstance* other = Put(3, 20, 0);
    struct Case {
        const char* name;
        float x;
        int target;
        double expected;
    };
    // At x = 15 self would cover 15 to 24 and meet the box at 20 to 29; at x = 0 it ends at 9 and
    // stays clear. Self is the only instance of object 1, so asking for its own object finds
    // nothing.
    const Case cases[] = {
        {"other's object", 15, 3, 1},
        {"other's object, apart", 0, 3, 0},
        {"all", 15, -3, 1},
        {"other as -2", 15, -2, 1},
        {"self as -1 meets nothing", 15, -1, 0},
        {"noone", 15, -4, 0},
        {"own object leaves self out", 0, 1, 0},
        {"id", 15, other->id, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("place_meeting", {Real(c.x), Real(0), Real(c.target)}, self, other), c.expected)
            << c.name;
    EXPECT_EQ(self->x, 0.0f);
}

TEST_F(CollisionBuiltins, PlaceFreeSeesOnlySolidInstancesAndPlaceEmptyAll) {
    CInstance* self = Put(1, 0, 0);
    Put(3, 20, 0); // not solid
    Put(4, 40, 0); // solid
    // At 15 self would overlap only the box at 20, which is not solid, so the place is free. At 35
    // it would cover 35 to 44 and hit the solid box at 40.
    EXPECT_EQ(CallReal("place_free", {Real(15), Real(0)}, self), 1.0);
    EXPECT_EQ(CallReal("place_free", {Real(35), Real(0)}, self), 0.0);
    EXPECT_EQ(CallReal("place_empty", {Real(15), Real(0)}, self), 0.0);
    // A target narrows the test: the box at 20 is in the way, but it is not an instance of object
    // 4, so the place counts as empty.
    EXPECT_EQ(CallReal("place_empty", {Real(15), Real(0), Real(4)}, self), 1.0);
    EXPECT_EQ(CallReal("place_empty", {Real(35), Real(0), Real(4)}, self), 0.0);
    EXPECT_EQ(CallReal("place_empty", {Real(70), Real(0)}, self), 1.0);
    EXPECT_EQ(CallReal("place_empty", {Real(15), Real(0), Real(123456)}, self), 1.0); // no such id
    EXPECT_EQ(self->x, 0.0f);
}

TEST_F(CollisionBuiltins, AfterInstancePlaceSelfKeepsItsPlaceAndOldBoxButIsQueued) {
    CInstance* self = Put(1, 0, 0);
    CInstance* other = Put(3, 20, 0);
    // Brings the box up to date first, so the edges compared after the query are known to be the
    // ones from before it.
    Instance_RefreshBoundingBox(self);
    ASSERT_EQ(self->bboxRight, 9);
    EXPECT_EQ(CallReal("instance_place", {Real(15), Real(0), Real(3)}, self), Id(other));
    EXPECT_EQ(self->x, 0.0f);
    EXPECT_EQ(self->bboxLeft, 0);
    EXPECT_EQ(self->bboxRight, 9);
    // Trying another position marks the box as out of date, and the mark remains after self is put
    // back although the stored edges are the old ones.
    EXPECT_TRUE(self->instanceFlags & int(kInstanceFlagBoxDirty));
    // A second query from (0, 0) covers only 0 to 9, so nothing from the try at 15 may carry over.
    EXPECT_EQ(CallReal("instance_place", {Real(0), Real(0), Real(3)}, self), kNoone);
}

TEST_F(CollisionBuiltins, PlaceQueriesRefuseASelfThatIsNoInstance) {
    KXObjectBase* s = objtest::NewStruct();
    // A struct shares only the object base with an instance, so the handlers have to check what
    // kind of object self is before they read any instance field through this pointer.
    CInstance* asSelf = reinterpret_cast<CInstance*>(s);
    Put(1);
    for (const char* name : {"instance_place", "place_meeting"}) {
        std::string text = Raised([&] { CallGame(name, {Real(0), Real(0), Real(-3)}, asSelf); });
        EXPECT_EQ(text, "current self is not an instance") << name;
    }
    objtest::DisposeNow(s);
}

TEST_F(CollisionBuiltins, PositionMeetingIsABoolAndEveryFormTestsThePointAsGiven) {
    CInstance* a = Put(1, 0, 0);
    // Pins a departure: the object's instances come from the tree, and
    // (-0.5, 3) is still tested as given, outside, as the id's walk tests it
    // (cut to (0, 3), the tree's answer was inside).
    RValue r = CallGame("position_meeting", {Real(-0.5), Real(3), Real(1)}, a);
    EXPECT_EQ(r.Kind(), RValueKind::Bool);
    EXPECT_EQ(r.real, 0.0);
    EXPECT_EQ(CallGame("position_meeting", {Real(0.5), Real(3), Real(1)}, a).real, 1.0);
    // An id is walked: the point stays as given and lies outside.
    r = CallGame("position_meeting", {Real(-0.5), Real(3), Real(a->id)}, a);
    EXPECT_EQ(r.Kind(), RValueKind::Bool);
    EXPECT_EQ(r.real, 0.0);
    // Self is a valid target here, unlike in collision_point, where -1 finds nothing.
    r = CallGame("position_meeting", {Real(3), Real(3), Real(-1)}, a);
    EXPECT_EQ(r.real, 1.0);
    EXPECT_EQ(CallGame("position_meeting", {Real(3), Real(3), Real(5)}, a).real, 0.0);
    EXPECT_EQ(CallReal("position_empty", {Real(3), Real(3)}), 0.0);
    EXPECT_EQ(CallReal("position_empty", {Real(30), Real(3)}), 1.0);
    // No instance of object 2 exists yet, and the parent standing at the point does not count as
    // one: inheritance is followed from parent to child only.
    EXPECT_EQ(CallReal("instance_position", {Real(3), Real(3), Real(2)}), kNoone);
    CInstance* child = Put(2, 50, 0);
    EXPECT_EQ(CallGame("position_meeting", {Real(55), Real(3), Real(1)}, a).real, 1.0); // a descendant
    EXPECT_EQ(CallGame("position_meeting", {Real(55), Real(3), Real(3)}, a).real, 0.0);
    EXPECT_EQ(CallReal("instance_position", {Real(55), Real(3), Real(1)}), Id(child));
    EXPECT_EQ(CallReal("instance_position", {Real(3), Real(3), Real(1)}), Id(a));
}

TEST_F(CollisionBuiltins, NoRoomAnswersNothing) {
    CInstance* self = Put(1, 0, 0);
    // Without a current room the searches answer noone or false and the two "empty" questions
    // answer true, and none of them may raise an error.
    Room_SetCurrent(nullptr);
    EXPECT_EQ(CallReal("collision_point", {Real(3), Real(3), Real(-3), Real(0), Real(0)}, self), kNoone);
    EXPECT_EQ(CallReal("collision_rectangle",
                       {Real(0), Real(0), Real(5), Real(5), Real(-3), Real(0), Real(0)}, self),
              kNoone);
    EXPECT_EQ(CallReal("instance_place", {Real(0), Real(0), Real(-3)}, self), kNoone);
    EXPECT_EQ(CallReal("place_empty", {Real(0), Real(0)}, self), 1.0);
    EXPECT_EQ(CallReal("position_empty", {Real(3), Real(3)}), 1.0);
    EXPECT_EQ(CallGame("position_meeting", {Real(3), Real(3), Real(1)}, self).real, 0.0);
    // Put back before TearDown runs, so the fixture finds its room again.
    Room_SetCurrent(&room);
}

TEST_F(CollisionBuiltins, Distances) {
    CInstance* self = Put(1, 0, 0);    // box 0..9
    CInstance* other = Put(3, 12, 13); // box 12..21, 13..22: gap 3, 4
    Put(2, 5, 5);                      // overlaps self
    struct Case {
        const char* name;
        double x, y, expected;
    };
    // Distances run to the nearest edge of the box 0 to 9: x = 12 is 3 away, y = 9.5 is 0.5 away,
    // and (-3, -4) is off a corner, giving the square root of 9 + 16, which is 5.
    const Case points[] = {
        {"inside", 4, 4, 0}, {"right", 12, 5, 3}, {"left and above", -3, -4, 5}, {"below", 5, 9.5, 0.5}};
    for (const Case& c : points)
        EXPECT_DOUBLE_EQ(CallReal("distance_to_point", {Real(c.x), Real(c.y)}, self), c.expected) << c.name;
    // Box to box, the gaps are 12 - 9 = 3 and 13 - 9 = 4, so the distance is 5.
    EXPECT_EQ(CallReal("distance_to_object", {Real(3)}, self), 5.0);
    EXPECT_EQ(CallReal("distance_to_object", {Real(2)}, self), 0.0);
    // One million is the answer when there is nothing to measure to, both for self as the target
    // and for an object without instances.
    EXPECT_EQ(CallReal("distance_to_object", {Real(-1)}, self), 1000000.0);
    EXPECT_EQ(CallReal("distance_to_object", {Real(5)}, self), 1000000.0);
    EXPECT_EQ(CallReal("distance_to_object", {Real(-2)}, self, other), 5.0);
    EXPECT_EQ(CallReal("distance_to_object", {Real(1)}, self), 0.0); // the child, not self
}

TEST_F(CollisionBuiltins, PlaceSnapped) {
    CInstance* self = Put(5, 32, 20);
    struct Case {
        double h, v, expected;
    };
    // 32 / 64 and 20 / 40 are halves, rounded to the even 0: off the grid.
    const Case cases[] = {{0, 0, 1},  {16, 0, 1}, {16, 10, 1}, {16, 16, 0},
                          {5, -1, 0}, {-3, 4, 1}, {64, 0, 0},  {0, 40, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("place_snapped", {Real(c.h), Real(c.v)}, self), c.expected) << c.h << " " << c.v;
}

} // namespace
