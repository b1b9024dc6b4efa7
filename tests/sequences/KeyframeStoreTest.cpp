// Keyframe stores: frame order on insertion, the covering keyframe, real
// keyframe lengths and the keyframes a head crossed in one step.
#include "sequences/SequenceTestSupport.h"

namespace {

using objtest::Id;

using seqtest::AddKeyframe;
using seqtest::NewKey;
using seqtest::SequenceFixture;

// Checks how a keyframe store orders its keyframes, finds the one that covers a position, measures
// stretched lengths and reports which ones a moving head crossed. Store turns {frame, length,
// stretch} triples into a filled store, and most tests run it against worked results. Lookups
// answer with indexes in frame order, where -1 stands for no keyframe.
class KeyframeStore : public SequenceFixture {
protected:
    // A store of message keyframes {frame, length, stretch}.
    IKeyframeStore* Store(std::vector<std::tuple<float, float, bool>> keyframes) {
        // Every call stores into the same variable of global, so a later store replaces the
        // earlier one; do not keep using an old pointer after calling this again.
        auto* store = new CKeyFrameStore<CMessageEventKey*>();
        gctest::StoreObject(global, Id("keyframe_test_store"), store);
        for (auto [frame, length, stretch] : keyframes)
            EXPECT_TRUE(AddKeyframe(store, frame, length, {NewKey<CMessageEventKey>()}, stretch));
        return store;
    }
};

TEST_F(KeyframeStore, InsertionKeepsFrameOrderAndRefusesATakenFrame) {
    IKeyframeStore* store = Store({});
    std::vector<int> capacities;
    // The frames arrive out of order on purpose. Capacity doubles when full: 1, then 2, then 4 for
    // the third keyframe.
    for (float frame : {10.0f, 5.0f, 20.0f}) {
        ASSERT_TRUE(AddKeyframe(store, frame, 1, {NewKey<CMessageEventKey>()}));
        capacities.push_back(store->capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4}));
    KeyChannelMap kept{1};
    auto* key = NewKey<CMessageEventKey>();
    kept.Insert(0, key);
    // Frame 10 is already taken, so the insert must fail before it takes anything out of the map,
    // and the count stays at 3.
    EXPECT_FALSE(store->InsertKeyframe(10, 3, false, false, &kept));
    EXPECT_EQ(kept.Find(0, nullptr), key) << "a refused insert leaves the map with its caller";
    ASSERT_EQ(store->GetKeyframeCount(), 3);
    EXPECT_EQ(store->At(0)->frame, 5);
    EXPECT_EQ(store->At(1)->frame, 10);
    EXPECT_EQ(store->At(2)->frame, 20);
}

TEST_F(KeyframeStore, CoveringKeyframeFollowsLengthsStretchAndTheEnd) {
    // A keyframe covers its start but not its end, so {0, 5} holds 4.99 and leaves 5 in the gap.
    // The exception is a last keyframe ending exactly at the given end: 15 is found with end 15
    // but not with end 20. Stretch extends cover up to the next frame, or without limit on the
    // last keyframe.
    const struct {
        const char* name;
        std::vector<std::tuple<float, float, bool>> keyframes;
        float position, end;
        int found;
    } cases[] = {
        {"inside the first", {{0, 5, false}, {10, 5, false}}, 4.99f, 20, 0},
        {"a gap", {{0, 5, false}, {10, 5, false}}, 5, 20, -1},
        {"a start", {{0, 5, false}, {10, 5, false}}, 10, 20, 1},
        {"the end where the last ends", {{0, 5, false}, {10, 5, false}}, 15, 15, 1},
        {"past the last, another end", {{0, 5, false}, {10, 5, false}}, 15, 20, -1},
        {"stretched to the next", {{0, 1, false}, {5, 1, true}, {10, 1, false}}, 7, 30, 1},
        {"inside the third", {{0, 1, false}, {5, 1, true}, {10, 1, false}}, 10.5f, 30, 2},
        {"after the third", {{0, 1, false}, {5, 1, true}, {10, 1, false}}, 11, 30, -1},
        {"stretched last without end", {{0, 1, false}, {20, 1, true}}, 5000, 30, 1},
        {"empty store", {}, 0, 10, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Store(c.keyframes)->FindKeyframeIndex(c.position, c.end), c.found) << c.name;
}

TEST_F(KeyframeStore, StretchedLengthsStopOneFrameShortOfTheNext) {
    IKeyframeStore* store = Store({{0, 1, true}, {10, 2, false}});
    // The stretched key runs to one frame before its neighbour: 10 - 0 - 1 = 9. Its own length of
    // 1 is ignored.
    EXPECT_EQ(store->GetKeyframeLength(0, 30), 9);
    EXPECT_EQ(store->GetKeyframeLength(1, 30), 2);
    // An index outside the store gives 0.
    EXPECT_EQ(store->GetKeyframeLength(2, 30), 0);
    EXPECT_EQ(store->GetKeyframeLength(-1, 30), 0);
    // With no next keyframe the given end takes its place: 30 - 20 - 1 = 9.
    EXPECT_EQ(Store({{20, 1, true}})->GetKeyframeLength(0, 30), 9);
}

TEST_F(KeyframeStore, CrossedRangesComeInMotionOrder) {
    const struct {
        const char* name;
        std::vector<std::tuple<float, float, bool>> keyframes;
        int loopMode;
        float inverseStep, length, from, to, direction;
        bool includeEnds, wrapped;
        // A step can yield two index ranges: the stretch before a wrap or bounce, then the stretch
        // after it. In a range first is met first, so moving down from 5.5 to 2.5 over frames 5, 4
        // and 3 gives 4 to 2. A zero-length key belongs to the step that leaves it, so consecutive
        // steps do not report it twice. In the ping-pong case the head goes 59.5 to 60 and back,
        // crossing 59.8 in both ranges.
        int first0, last0, first1, last1;
    } cases[] = {
        {"once: up to a zero-length key", {{10, 0, false}}, 0, 1, 30, 9, 10, 1, true, false, -1, -1, -1, -1},
        {"once: from a zero-length key", {{10, 0, false}}, 0, 1, 30, 10, 11, 1, true, false, 0, 0, -1, -1},
        {"once: back to it", {{10, 0, false}}, 0, 1, 30, 11, 10, -1, true, false, -1, -1, -1, -1},
        {"once: back from it", {{10, 0, false}}, 0, 1, 30, 10, 9, -1, true, false, 0, 0, -1, -1},
        {"once: the end with ends", {{30, 0, false}}, 0, 1, 30, 29, 30, 1, true, false, 0, 0, -1, -1},
        {"once: the end without", {{30, 0, false}}, 0, 1, 30, 29, 30, 1, false, false, -1, -1, -1, -1},
        {"once: into a key", {{10, 1, false}}, 0, 1, 30, 10, 11, 1, false, false, 0, 0, -1, -1},
        {"once: out of a key", {{10, 1, false}}, 0, 1, 30, 11, 12, 1, false, false, 0, 0, -1, -1},
        {"loop: wrapped past the start", {{0, 0, false}}, 1, 1, 60, 59.5f, 0.5f, 1, true, true, -1, -1, 0, 0},
        {"ping-pong: bounced off the end",
         {{59.8f, 0, false}},
         2,
         1,
         60,
         59.5f,
         59.5f,
         -1,
         false,
         true,
         0,
         0,
         0,
         0},
        {"downwards over three",
         {{1, 0, false}, {2, 0, false}, {3, 0, false}, {4, 0, false}, {5, 0, false}},
         0,
         1,
         30,
         5.5f,
         2.5f,
         -1,
         false,
         false,
         4,
         2,
         -1,
         -1},
        {"an unknown loop mode", {{10, 0, false}}, 7, 1, 30, 10, 11, 1, false, false, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        int first[2], last[2];
        // Both arrays start uninitialised, so the call must write all four entries, with -1 for an
        // empty range.
        const bool any = Store(c.keyframes)->GetKeyframeRanges(c.loopMode, c.inverseStep, c.length, c.from, c.to,
                                                               c.direction, first, last, c.includeEnds, c.wrapped);
        EXPECT_EQ((std::vector<int>{first[0], last[0], first[1], last[1]}),
                  (std::vector<int>{c.first0, c.last0, c.first1, c.last1}))
            << c.name;
        // The return value has to agree with the ranges: true as soon as either one holds a
        // keyframe.
        EXPECT_EQ(any, c.first0 >= 0 || c.first1 >= 0) << c.name;
    }
}

} // namespace
