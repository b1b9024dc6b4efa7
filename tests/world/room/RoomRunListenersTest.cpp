// The room change's listener lists: the areas above the world follow a room
// start, a room end and the game end by adding a listener; each event calls
// its listeners once each, in the order they were added.

#include "world/room/RoomRun.h"

#include "support/RoomRunListeners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string s_listenerCalls;
void RoomRunListeners_A() {
    s_listenerCalls += "a";
}
void RoomRunListeners_B() {
    s_listenerCalls += "b";
}
void RoomRunListeners_C() {
    s_listenerCalls += "c";
}
// Adds C while the event runs.
void RoomRunListeners_AddsC() {
    s_listenerCalls += "+";
    RoomRun_AddListener(RoomRunEvent::GameEnded, RoomRunListeners_C);
}

class RoomRunListeners : public ::testing::Test {
protected:
    void SetUp() override {
        s_listenerCalls.clear();
        // Each case starts from empty lists.
        for (int e = 0; e < kRoomRunEventCount; ++e)
            for (RoomRunListener listener : std::vector<RoomRunListener>(RoomRun_Listeners(RoomRunEvent(e))))
                RoomRun_RemoveListener(RoomRunEvent(e), listener);
    }
    SavedRoomRunListeners m_saved;
};

TEST_F(RoomRunListeners, AnEventCallsItsListenersInTheOrderTheyWereAdded) {
    RoomRun_AddListener(RoomRunEvent::RoomStarted, RoomRunListeners_B);
    RoomRun_AddListener(RoomRunEvent::RoomStarted, RoomRunListeners_A);
    RoomRun_AddListener(RoomRunEvent::RoomStarted, RoomRunListeners_C);
    RoomRun_Notify(RoomRunEvent::RoomStarted);
    EXPECT_EQ(s_listenerCalls, "bac");
    // Other events have lists of their own.
    RoomRun_Notify(RoomRunEvent::RoomEnded);
    RoomRun_Notify(RoomRunEvent::GameEnded);
    EXPECT_EQ(s_listenerCalls, "bac");
}

TEST_F(RoomRunListeners, AListenerAddedAgainKeepsItsPlaceAndIsCalledOnce) {
    // As two installs of the same areas add them.
    for (int install = 0; install < 2; ++install) {
        RoomRun_AddListener(RoomRunEvent::RoomEnded, RoomRunListeners_A);
        RoomRun_AddListener(RoomRunEvent::RoomEnded, RoomRunListeners_B);
    }
    RoomRun_AddListener(RoomRunEvent::RoomEnded, RoomRunListeners_C);
    RoomRun_AddListener(RoomRunEvent::RoomEnded, RoomRunListeners_A);
    EXPECT_EQ(RoomRun_Listeners(RoomRunEvent::RoomEnded),
              (std::vector<RoomRunListener>{RoomRunListeners_A, RoomRunListeners_B, RoomRunListeners_C}));
    RoomRun_Notify(RoomRunEvent::RoomEnded);
    EXPECT_EQ(s_listenerCalls, "abc");
    RoomRun_AddListener(RoomRunEvent::RoomEnded, nullptr);
    EXPECT_EQ(RoomRun_Listeners(RoomRunEvent::RoomEnded).size(), 3u);
}

TEST_F(RoomRunListeners, ARemovedListenerIsNoLongerCalled) {
    RoomRun_AddListener(RoomRunEvent::GameEnded, RoomRunListeners_A);
    RoomRun_AddListener(RoomRunEvent::GameEnded, RoomRunListeners_B);
    RoomRun_RemoveListener(RoomRunEvent::GameEnded, RoomRunListeners_A);
    RoomRun_RemoveListener(RoomRunEvent::GameEnded, RoomRunListeners_C); // never added
    RoomRun_Notify(RoomRunEvent::GameEnded);
    EXPECT_EQ(s_listenerCalls, "b");
}

TEST_F(RoomRunListeners, AListenerAddedWhileTheEventRunsIsCalledAtTheEnd) {
    RoomRun_AddListener(RoomRunEvent::GameEnded, RoomRunListeners_AddsC);
    RoomRun_AddListener(RoomRunEvent::GameEnded, RoomRunListeners_A);
    RoomRun_Notify(RoomRunEvent::GameEnded);
    EXPECT_EQ(s_listenerCalls, "+ac");
    RoomRun_Notify(RoomRunEvent::GameEnded);
    EXPECT_EQ(s_listenerCalls, "+ac+ac");
}

} // namespace
