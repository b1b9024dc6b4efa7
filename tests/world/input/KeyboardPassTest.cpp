// The keyboard phase: per-key rows for every code from 8 to 255, the any-key
// and no-key rows after them, and the order of the three event types.

#include "world/input/InputPasses.h"
#include "world/support/EventLogFixture.h"

#include <gtest/gtest.h>

namespace {

using eventlog::Raised;

// Feeds key states into the shared input state, runs HandleKeyboard and compares the log with an
// exact list of events. K, P and R are the held, pressed and released types. One fixture has a
// single object answering every row, which exposes the full sequence of a pass; the other leaves
// handlers to the test, to check which instances are served and in what order. The log grows from
// pass to pass, so multi-step tests clear it in between.
constexpr int K = kEventKeyboard, P = kEventKeyPress, R = kEventKeyRelease;

class KeyboardPass : public eventlog::EventLogFixture {
protected:
    // Object 0 answers every row of the three keyboard types.
    void SetUp() override {
        EventLogFixture::SetUp();
        AddObject(0, {});
        for (int type : {K, P, R})
            for (int key = 0; key < kInputKeyCount; ++key)
                AddHandler(0, type, key);
        m_id = Make(0)->id;
    }
    // The three flags are set independently and nothing here derives one from another. A test must
    // therefore spell out each step's edges itself, for instance clearing pressed on the second
    // step of a hold.
    void Key(int key, bool down, bool pressed, bool released) {
        IO_State().keyDown[key] = down;
        IO_State().keyPressed[key] = pressed;
        IO_State().keyReleased[key] = released;
    }
    std::vector<Raised> Expect(std::initializer_list<std::pair<int, int>> events) const {
        std::vector<Raised> out;
        for (auto [type, subtype] : events)
            out.push_back({type, subtype, m_id});
        return out;
    }
    int m_id = 0;
};

TEST_F(KeyboardPass, HoldingAKeyRaisesPressOnceHeldEveryStepAndReleaseAfter) {
    // Step 1: A goes down.
    Key(65, true, true, false);
    HandleKeyboard();
    // The key's own rows come first, then one summary row per type: subtype 1 if some key had that
    // state, 0 if none did. Here A is down and pressed but nothing was released, hence {R, 0}.
    EXPECT_EQ(Raised_(), Expect({{K, 65}, {P, 65}, {K, 1}, {P, 1}, {R, 0}}));
    // Step 2: still held.
    Raised_().clear();
    Key(65, true, false, false);
    HandleKeyboard();
    EXPECT_EQ(Raised_(), Expect({{K, 65}, {K, 1}, {P, 0}, {R, 0}}));
    // Step 3: let go.
    Raised_().clear();
    Key(65, false, false, true);
    HandleKeyboard();
    EXPECT_EQ(Raised_(), Expect({{R, 65}, {K, 0}, {P, 0}, {R, 1}}));
    // Step 4: no activity.
    Raised_().clear();
    Key(65, false, false, false);
    HandleKeyboard();
    EXPECT_EQ(Raised_(), Expect({{K, 0}, {P, 0}, {R, 0}}));
}

TEST_F(KeyboardPass, KeysAreVisitedInAscendingOrderUpToTheLastCode) {
    Key(255, true, true, false);
    Key(8, true, true, false);
    Key(130, false, false, true);
    HandleKeyboard();
    // The keys were set as 255, 8, 130 but come out ascending, with the types interleaved key by
    // key. Two keys are held, yet {K, 1} is raised only once.
    EXPECT_EQ(Raised_(), Expect({{K, 8}, {P, 8}, {R, 130}, {K, 255}, {P, 255}, {K, 1}, {P, 1}, {R, 1}}));
}

struct KeyCase {
    const char* name;
    int key;
    bool raisesOwnRow;
};

class KeyRows : public KeyboardPass, public ::testing::WithParamInterface<KeyCase> {};

// Subtypes 0 and 1 already serve as the no-key and any-key rows, so code 1 raising its own row
// would look like "any key". The low cases expect the 0 rows, proving that such codes do not count
// towards the summary either.
TEST_P(KeyRows, APressedKeyRaisesItsOwnRowOnlyFromCodeEight) {
    const KeyCase& c = GetParam();
    Key(c.key, true, true, false);
    HandleKeyboard();
    if (c.raisesOwnRow)
        EXPECT_EQ(Raised_(), Expect({{K, c.key}, {P, c.key}, {K, 1}, {P, 1}, {R, 0}}));
    else // the mouse buttons' codes count as no activity at all
        EXPECT_EQ(Raised_(), Expect({{K, 0}, {P, 0}, {R, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Codes, KeyRows,
                         ::testing::Values(KeyCase{"LeftButtonCode", 1, false}, KeyCase{"Seven", 7, false},
                                           KeyCase{"Backspace", 8, true}, KeyCase{"Letter", 65, true},
                                           KeyCase{"LastListedBefore", 128, true},
                                           KeyCase{"AboveOneTwentyEight", 129, true},
                                           KeyCase{"TwoHundred", 200, true}, KeyCase{"Last", 255, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class KeyboardObjects : public eventlog::EventLogFixture {};

TEST_F(KeyboardObjects, OnlyObjectsAnsweringTheRowReceiveItInObjectOrder) {
    AddRecordingObject(2, {{K, 65}});
    AddRecordingObject(0, {{P, 65}});
    AddRecordingObject(1, {{K, 65}});
    // Creation order is deliberately different from object order, with two instances of object 2
    // around the others.
    const int a = Make(2)->id, b = Make(0)->id, c = Make(1)->id, d = Make(2)->id;
    IO_State().keyDown[65] = IO_State().keyPressed[65] = true;
    HandleKeyboard();
    // Each row is finished for all objects before the next begins. Row {K, 65} reaches object 1
    // (c), then object 2's instances in creation order (a, d). Object 0 comes last only because
    // its row, {P, 65}, is later.
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{K, 65, c}, {K, 65, a}, {K, 65, d}, {P, 65, b}}));
}

TEST_F(KeyboardObjects, DestroyedDeactivatedAndNewInstancesAreSkipped) {
    // The no-key row is raised when no key is down, so these instances can be reached without
    // touching the key state.
    AddRecordingObject(0, {{K, 0}});
    CInstance* live = Make(0);
    Make(0)->instanceFlags |= kInstanceFlagDestroyed;
    Make(0)->instanceFlags |= kInstanceFlagDeactivated;
    // Each made by the handler during the pass: it must wait for the next.
    eventlog::TheLog().onRaise = [this](CInstance*) { Make(0); };
    HandleKeyboard();
    ASSERT_EQ(Raised_().size(), 1u);
    EXPECT_EQ(Raised_()[0].instanceId, live->id);
    // Without this the second pass would create yet another instance. The count of two is the live
    // instance plus the one made during the first pass; the destroyed and deactivated ones stay
    // excluded.
    eventlog::TheLog().onRaise = nullptr;
    Raised_().clear();
    HandleKeyboard();
    EXPECT_EQ(Raised_().size(), 2u); // the one made last step now counts
}

TEST_F(KeyboardObjects, AChildInstanceIsReachedOnceThroughItsOwnObject) {
    AddRecordingObject(0, {{K, 0}});
    AddObject(1, {}, 0);
    // Inheritance has to be settled before the rebuild, because the lists reflect the handlers
    // that objects have at that moment.
    Object_LinkAndInherit();
    ObjectLists_Rebuild();
    ASSERT_NE(Object_FindByIndex(1)->FindEvent(K, 0), nullptr);
    const int child = Make(1)->id;
    HandleKeyboard();
    // The child answers through the handler inherited from object 0. A single entry shows it is
    // not visited a second time under its parent.
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{K, 0, child}}));
}

} // namespace
