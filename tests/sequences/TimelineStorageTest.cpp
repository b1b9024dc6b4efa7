// The timeline registry's storage: deleting empties a slot (the other
// timelines keep their indexes), the count of existing timelines, and a
// release at shutdown that a second call leaves alone.
#include "assets/timeline/TimeLine.h"

#include <gtest/gtest.h>

namespace {

class TimelineStorage : public ::testing::Test {
protected:
    void SetUp() override { TimeLine_Init(); }
    void TearDown() override { TimeLine_Shutdown(); }
    // Timelines A, B, C in slots 0 to 2.
    static std::vector<CTimeLine*> Three() {
        std::vector<CTimeLine*> made;
        for (int i = 0; i < 3; ++i)
            made.push_back(TimeLine_Get(TimeLine_Add()));
        return made;
    }
};

TEST_F(TimelineStorage, DeletingEmptiesOnlyThatSlot) {
    for (int deleted = 0; deleted < 3; ++deleted) {
        SCOPED_TRACE(deleted);
        TimeLine_Shutdown();
        const std::vector<CTimeLine*> abc = Three();
        ASSERT_TRUE(TimeLine_Delete(deleted));
        EXPECT_FALSE(TimeLine_Delete(deleted)) << "an empty slot";
        EXPECT_EQ(TimeLine_Count(), 3);
        EXPECT_EQ(TimeLine_CountExisting(), 2);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(TimeLine_Get(i), i == deleted ? nullptr : abc[size_t(i)]) << i;
        EXPECT_EQ(TimeLine_Find(("__newtimeline" + std::to_string(deleted)).c_str()), -1);
    }
}

TEST_F(TimelineStorage, AfterDeletingAllTheNextAddTakesANewSlot) {
    Three();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(TimeLine_Delete(i));
    EXPECT_EQ(TimeLine_CountExisting(), 0);
    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_EQ(TimeLine_Add(), 3);
}

TEST_F(TimelineStorage, RemovalsOutsideTheListsAndASecondShutdownChangeNothing) {
    Three();
    TimeLine_RemoveFromList(-1);
    TimeLine_RemoveFromList(3);
    TimeLine_RemoveFromNames(-1);
    TimeLine_RemoveFromNames(3);
    EXPECT_EQ(TimeLine_CountExisting(), 3);
    TimeLine_Shutdown();
    EXPECT_EQ(TimeLine_Count(), 0);
    TimeLine_Shutdown();
    EXPECT_EQ(TimeLine_CountExisting(), 0);
}

} // namespace
