// Room built-ins over rooms made at run time: settings, views and cameras
// with their index checks, missing rooms, duplicates and assignment.
#include "assets/builtins/ResourceTestSupport.h"
#include "core/error/RuntimeError.h"
#include "core/value/RefCountedString.h"
#include "world/resources/ResourceFunctions.h"
#include "world/room/RoomRegistry.h"

#include <gtest/gtest.h>

namespace {

using restest::Invoke;
using restest::Num;
using restest::R;
using restest::Raised;
using restest::S;
using restest::Str;

class RoomBuiltins : public ::testing::Test {
protected:
    // Each test starts from an empty room registry, because the tests rely on the first room added
    // getting index 0.
    void SetUp() override { Room_Init(); }
    void TearDown() override { Room_FreeAll(); }

    // Reads the view's five values in the order room_set_viewport takes them after the room and
    // the view. They are copied into the vector before the returned array is released.
    std::vector<double> Viewport(double room, double view) {
        RValue r = Invoke(F_RoomGetViewport, "room_get_viewport", {R(room), R(view)});
        std::vector<double> values = restest::Reals(r);
        r.Free();
        return values;
    }
};

TEST_F(RoomBuiltins, NewRoomsAreNamedByIndex) {
    EXPECT_EQ(Num(F_RoomAdd, {}), 0);
    // The index follows on from the last room, and the generated name carries it.
    EXPECT_EQ(Num(F_RoomAdd, {}), 1);
    EXPECT_EQ(Str(F_RoomGetName, {R(1)}), "__newroom1");
    EXPECT_EQ(Num(F_RoomExists, {R(1)}), 1);
    EXPECT_EQ(Num(F_RoomExists, {R(2)}), 0);
    EXPECT_EQ(Str(F_RoomGetName, {R(2)}), "<undefined>");
}

TEST_F(RoomBuiltins, SettersStoreTheirValuesAndTheLastCaptionWins) {
    ASSERT_EQ(Num(F_RoomAdd, {}), 0);
    Invoke(F_RoomSetWidth, "room_set_width", {R(0), R(800)});
    Invoke(F_RoomSetHeight, "room_set_height", {R(0), R(600)});
    Invoke(F_RoomSetCaption, "room_set_caption", {R(0), S("first")});
    Invoke(F_RoomSetCaption, "room_set_caption", {R(0), S("second")});
    Invoke(F_RoomSetPersistent, "room_set_persistent", {R(0), R(1)});
    // The last argument is the switch for drawing the colour. With 0 the colour is still stored,
    // but showColour is off.
    Invoke(F_RoomSetBackgroundColour, "room_set_background_colour", {R(0), R(0x123456), R(0)});
    Invoke(F_RoomSetViewEnabled, "room_set_view_enabled", {R(0), R(1)});
    // The stored fields are read straight from the model, so the setters are checked without
    // depending on any getter.
    const RoomModel* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->width, 800);
    EXPECT_EQ(room->height, 600);
    EXPECT_EQ(room->caption, "second");
    EXPECT_TRUE(room->hasCaption);
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(room->colour, 0x123456u);
    EXPECT_FALSE(room->showColour);
    EXPECT_TRUE(room->viewsEnabled);
    // Setters of a missing room change nothing and raise nothing.
    EXPECT_EQ(Raised(F_RoomSetWidth, "room_set_width", {R(5), R(1)}), "");
}

TEST_F(RoomBuiltins, ViewsOutsideZeroToSevenAreIgnored) {
    ASSERT_EQ(Num(F_RoomAdd, {}), 0);
    // View 7 is the last valid one, and view 8 below is the first to be ignored.
    Invoke(F_RoomSetViewport, "room_set_viewport", {R(0), R(7), R(1), R(10), R(20), R(300), R(200)});
    EXPECT_EQ(Viewport(0, 7), (std::vector<double>{1, 10, 20, 300, 200}));
    Invoke(F_RoomSetViewport, "room_set_viewport", {R(0), R(8), R(1), R(1), R(1), R(1), R(1)});
    // A view out of range still yields an array of five zeros, never an empty one, so a script can
    // index the result. A missing room, checked next, answers the same way.
    EXPECT_EQ(Viewport(0, 8), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Viewport(4, 0), (std::vector<double>{0, 0, 0, 0, 0}));

    Invoke(F_RoomSetCamera, "room_set_camera", {R(0), R(2), R(6)});
    EXPECT_EQ(Num(F_RoomGetCamera, {R(0), R(2)}), 6);
    // For cameras the answer to a bad view or a missing room is -1, the same value as a view with
    // no camera set.
    EXPECT_EQ(Num(F_RoomGetCamera, {R(0), R(8)}), -1);
    EXPECT_EQ(Num(F_RoomGetCamera, {R(3), R(0)}), -1);
    Invoke(F_RoomSetCamera, "room_set_camera", {R(0), R(-1), R(9)});
    // Walks all slots to show that the write to view -1 landed nowhere: view 2 keeps camera 6 and
    // the other slots still hold -1.
    for (int view = 0; view < kRoomSlotCount; ++view)
        EXPECT_EQ(Room_Get(0)->views[view].camera, view == 2 ? 6 : -1) << view;
}

TEST_F(RoomBuiltins, CopiesAndStoredInstancesOfMissingRooms) {
    // No room has been added yet, so even index 0 is missing here.
    EXPECT_EQ(Num(F_RoomDuplicate, {R(0)}), -1);
    EXPECT_EQ(Num(F_RoomInstanceAdd, {R(0), R(1), R(2), R(0)}), -1);
    // Shown without ending the game: nothing is raised, the error variables
    // hold it.
    Error_SetLastString(nullptr);
    EXPECT_EQ(Raised(F_RoomAssign, "room_assign", {R(0), R(1)}), "");
    ASSERT_NE(Error_LastString(), nullptr);
    EXPECT_STREQ(Error_LastString()->Text(), "Error assigning a room.");
    // The error is recorded as having happened without asking the game to stop, which is why
    // Raised sees an empty text.
    EXPECT_TRUE(Error_Occurred);
    EXPECT_FALSE(Error_Aborting);
    // The error variables are global, so they are put back before they can affect a later test.
    Error_SetLastString(nullptr);
    Error_Occurred = false;
    ASSERT_EQ(Num(F_RoomAdd, {}), 0);
    // The room is new and was given no records, so what is checked is that the clear call leaves
    // the count as it was.
    const int before = Room_Get(0)->StoredInstanceCount();
    Invoke(F_RoomInstanceClear, "room_instance_clear", {R(0)});
    EXPECT_EQ(Room_Get(0)->StoredInstanceCount(), before);
}

TEST_F(RoomBuiltins, DuplicatesTakeTheNextIndexAndOwnTheirStoredInstances) {
    ASSERT_EQ(Num(F_RoomAdd, {}), 0);
    Room_Get(0)->width = 1234;
    Room_Get(0)->caption = "source";
    const double id = Num(F_RoomInstanceAdd, {R(0), R(10), R(20), R(3)});
    // The id handed back is the latest one given out, so a script can refer to the stored instance
    // by it.
    EXPECT_EQ(id, Room_LastInstanceId());
    // Takes index 1, so that the duplicate has to land on 2. This separates "next index" from
    // "index after the source".
    ASSERT_EQ(Num(F_RoomAdd, {}), 1);
    EXPECT_EQ(Num(F_RoomDuplicate, {R(0)}), 2);
    // The copy is named after its own index; the name of room 0 is not carried over, while width
    // and caption are.
    EXPECT_EQ(Str(F_RoomGetName, {R(2)}), "__newroom2");
    RoomModel* copy = Room_Get(2);
    ASSERT_NE(copy, nullptr);
    // Marks that the copy holds stored records of its own, which the last two checks rely on.
    EXPECT_TRUE(copy->ownsCopies);
    EXPECT_EQ(copy->width, 1234);
    EXPECT_EQ(copy->caption, "source");
    ASSERT_EQ(copy->StoredInstanceCount(), 1);
    EXPECT_EQ(copy->StoredInstance(0).x, 10);
    EXPECT_EQ(copy->StoredInstance(0).object, 3);
    // A record added to the copy leaves the source alone.
    Num(F_RoomInstanceAdd, {R(2), R(5), R(6), R(1)});
    EXPECT_EQ(copy->StoredInstanceCount(), 2);
    EXPECT_EQ(Room_Get(0)->StoredInstanceCount(), 1);
}

TEST_F(RoomBuiltins, AssignmentReplacesTheRoomButKeepsItsName) {
    ASSERT_EQ(Num(F_RoomAdd, {}), 0);
    ASSERT_EQ(Num(F_RoomAdd, {}), 1);
    Room_Get(0)->height = 777;
    Num(F_RoomInstanceAdd, {R(0), R(1), R(2), R(4)});
    // Kept for the comparison alone. Assignment puts a different model into the slot, so a pointer
    // taken from Room_Get beforehand must not be used afterwards.
    RoomModel* old = Room_Get(1);
    Invoke(F_RoomAssign, "room_assign", {R(1), R(0)});
    ASSERT_NE(Room_Get(1), old);
    EXPECT_EQ(Room_Get(1)->height, 777);
    // Stored instances come along with the settings; the name is the part that stays with the
    // slot.
    EXPECT_EQ(Room_Get(1)->StoredInstanceCount(), 1);
    EXPECT_EQ(Str(F_RoomGetName, {R(1)}), "__newroom1");
    // Onto itself the room keeps what it has.
    RoomModel* self = Room_Get(0);
    Invoke(F_RoomAssign, "room_assign", {R(0), R(0)});
    // The same pointer shows that nothing was replaced. Self-assignment has to be caught early,
    // since the source is also the room about to be replaced.
    EXPECT_EQ(Room_Get(0), self);
    EXPECT_EQ(Room_Get(0)->height, 777);
}

} // namespace
