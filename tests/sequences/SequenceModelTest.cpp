// The model's objects: change stamps and their propagation, the track
// registry, built-in parameters, tags and links, colour channels, the
// registries' slots, and a graph of model objects collected with and
// without the collector's thread.
#include "sequences/SequenceTestSupport.h"

#include "core/gc/GCObjectTable.h"

namespace {

using objtest::Id;

using seqtest::AddKeyframe;
using seqtest::NewKey;
using seqtest::SequenceFixture;

// Adds nothing to the fixture but a suite name. Tests here expect the first sequence made to get
// id 0 and the curve count to start at 0, so both registries have to be empty when a test begins.
class SequenceModel : public SequenceFixture {};

TEST_F(SequenceModel, StampsAreIssuedInOrderAndChangesReachStoreAndKeyframe) {
    auto* first = new CGraphicTrackKey();
    auto* second = new CGraphicTrackKey();
    // HasChangedSince compares strictly: an object stamped n has not changed since n, while one
    // stamped n + 1 has.
    const int64_t n = first->changeStamp;
    EXPECT_EQ(second->changeStamp, n + 1);
    EXPECT_FALSE(first->HasChangedSince(n));
    EXPECT_TRUE(second->HasChangedSince(n));

    auto* store = new CKeyFrameStore<CGraphicTrackKey*>();
    gctest::StoreObject(global, Id("sequence_test_store"), store);
    ASSERT_TRUE(AddKeyframe(store, 0, 1, {first}));
    KeyframeBase* keyframe = store->At(0);
    // Both stamps are read after AddKeyframe, so whatever adding the key did to them cannot pass
    // for the change made below.
    const int64_t keyframeBefore = keyframe->changeStamp;
    const int64_t storeBefore = store->changeStamp;
    first->MarkChanged();
    // Asked through the store only, the keyframe's change is still seen.
    EXPECT_TRUE(store->HasChangedSince(storeBefore));
    // Equality, not just a later stamp: the key's own stamp is handed up to its holders, and no
    // fresh one is issued for them.
    EXPECT_EQ(store->changeStamp, first->changeStamp);
    EXPECT_TRUE(keyframe->HasChangedSince(keyframeBefore));
    EXPECT_EQ(keyframe->changeStamp, first->changeStamp);
    EXPECT_FALSE(store->HasChangedSince(store->changeStamp));
    EXPECT_FALSE(keyframe->HasChangedSince(keyframe->changeStamp));
}

TEST_F(SequenceModel, TrackIdsAreNeverReusedAndFreedTracksLeaveTheRegistry) {
    // Ids are checked relative to the next one due, so tracks made before this test do not matter.
    const int32_t start = TrackRegistry_NextId();
    std::vector<CSequenceBaseTrack*> earlier;
    for (int i = 0; i < 41; ++i)
        earlier.push_back(new CSequenceGroupTrack());
    // Some of the earlier ones go before the next is made.
    for (int i = 0; i < 5; ++i)
        earlier[size_t(i)]->Free(false);
    auto* track = new CSequenceGroupTrack();
    // The 41 earlier tracks took start to start + 40. Freeing five of them neither lowers the
    // counter nor offers their ids again.
    EXPECT_EQ(track->id, start + 41);
    EXPECT_EQ(TrackRegistry_Find(start + 41), track);
    EXPECT_EQ(TrackRegistry_Find(start), nullptr);
    track->Free(false);
    EXPECT_EQ(TrackRegistry_Find(start + 41), nullptr);
    // Starts at 5 because tracks 0 to 4 were already freed above.
    for (size_t i = 5; i < earlier.size(); ++i)
        earlier[i]->Free(false);
}

// The whole name has to match apart from case: a missing underscore or an extra letter gives 0, as
// do an empty and a null name.
TEST_F(SequenceModel, BuiltinParameterComesFromTheNameInAnyCase) {
    const struct {
        const char* name;
        int id;
    } cases[] = {{"Position", 14}, {"POSITION", 14},     {"position", 14},       {"image_angle", 19},
                 {"imageangle", 0}, {"", 0},             {nullptr, 0},           {"Blend_Multiply", 10},
                 {"gain", 5},       {"image_blend", 20}, {"positionx", 0}};
    auto* track = new CSequenceRealTrack();
    for (const auto& c : cases) {
        // No case expects 99, so a result of 0 must have been written by the update and cannot be
        // left over from the case before.
        track->builtinParameter = 99;
        track->SetName(c.name);
        track->UpdateBuiltinParameter();
        EXPECT_EQ(track->builtinParameter, c.id) << (c.name ? c.name : "(none)");
    }
    track->Free(false);
}

TEST_F(SequenceModel, VisibilityAndEnablingAddAndRemoveOneTagEach) {
    auto* track = new CSequenceGraphicTrack();
    EXPECT_EQ(track->tags, nullptr);
    track->SetVisible(true);
    EXPECT_EQ(track->tags, nullptr) << "no change, no tag map";
    track->SetVisible(false);
    // Hiding twice must still leave one tag, which the count of 1 below checks.
    track->SetVisible(false);
    ASSERT_NE(track->tags, nullptr);
    EXPECT_EQ(track->tags->Count(), 1);
    EXPECT_FALSE(track->IsVisible());
    EXPECT_TRUE(track->IsEnabled());
    track->SetEnabled(false);
    EXPECT_EQ(track->tags->Count(), 2);
    track->SetVisible(true);
    // Tag 1 is the one that hiding adds. Showing the track removes it and leaves the disabling tag
    // in place.
    EXPECT_FALSE(track->HasTag(1));
    EXPECT_TRUE(track->IsVisible());
    EXPECT_FALSE(track->IsEnabled());
    track->Free(false);
}

TEST_F(SequenceModel, LinksResolveLazilyFollowChainsAndStopAtCycles) {
    auto* third = new CSequenceGraphicTrack();
    auto* second = new CSequenceGraphicTrack();
    auto* first = new CSequenceGraphicTrack();
    // Only the last track of the chain gets keyframes, so a count of 2 read through the first must
    // have come across both links.
    ASSERT_TRUE(AddKeyframe(third->store, 0, 1, {NewKey<CGraphicTrackKey>()}));
    ASSERT_TRUE(AddKeyframe(third->store, 5, 1, {NewKey<CGraphicTrackKey>()}));
    first->AddTag(new TagLink(second->id));
    second->AddTag(new TagLink(third->id));
    EXPECT_EQ(first->GetLinkedKeyframeStore(), third->store);
    EXPECT_EQ(first->GetKeyframeCount(), 2);

    // A link to a track id that is gone before it is first followed reads
    // as no link: the track's own store is used.
    auto* gone = new CSequenceGraphicTrack();
    auto* orphan = new CSequenceGraphicTrack();
    // The link stores only the id and is made while the target still lives. The target is freed
    // before anything follows the link, so the lookup by id finds nothing.
    orphan->AddTag(new TagLink(gone->id));
    gone->Free(false);
    EXPECT_EQ(orphan->GetLinkedTrack(), nullptr);
    EXPECT_EQ(orphan->GetLinkedKeyframeStore(), orphan->store);

    // A cycle ends at its first repeat.
    auto* a = new CSequenceGraphicTrack();
    auto* b = new CSequenceGraphicTrack();
    a->AddTag(new TagLink(b->id));
    b->AddTag(new TagLink(a->id));
    // From a the walk reaches b, whose link leads back to a, already visited, so b is the last.
    EXPECT_EQ(a->LastLinkedTrack(), b);
    for (CSequenceBaseTrack* t : std::vector<CSequenceBaseTrack*>{first, second, third, orphan, a, b})
        t->Free(false);
}

TEST_F(SequenceModel, ColourChannelsAreAlphaRedGreenBlue) {
    // Alpha sits in the top byte and red in the lowest: channel 1 reads 32, channel 2 reads 64 and
    // channel 3 reads 255, giving 1.0. Channels outside 0 to 3 read as 0.
    const uint32_t colour = (128u << 24) | (255u << 16) | (64u << 8) | 32u;
    const double expected[] = {128 / 255.0, 32 / 255.0, 64 / 255.0, 1.0, 0.0, 0.0};
    const int channels[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(Colour_GetChannel(colour, channels[i]), expected[i]) << "channel " << channels[i];
    auto* key = new CColorTrackKey();
    EXPECT_EQ(key->colour, 0xFFFFFFFFu);
    EXPECT_EQ(key->curveIndex, -1);
    EXPECT_EQ(key->embeddedCurve, nullptr);
}

TEST_F(SequenceModel, RegistriesTakeTheLowestFreeSlotAndFindByExactName) {
    std::vector<CSequence*> made;
    for (int i = 0; i < 6; ++i) {
        made.push_back(CSequenceManager::NewSequence());
        EXPECT_EQ(made.back()->id, i);
    }
    // Six sequences sit in eight slots, so index 8, asked for below, is the first one past the
    // end.
    EXPECT_EQ(CSequenceManager::Sequences().capacity, 8);
    made[1]->SetName("twin");
    made[4]->SetName("twin");
    // Slots 1 and 4 share the name and the lower slot wins. Once slot 1 is destroyed, the same
    // search finds slot 4.
    EXPECT_EQ(CSequenceManager::FindSequence("twin"), made[1]);
    EXPECT_EQ(CSequenceManager::FindSequence("Twin"), nullptr);
    CSequenceManager::DestroySequence(made[1]);
    EXPECT_EQ(CSequenceManager::FindSequence("twin"), made[4]);
    CSequenceManager::DestroySequence(made[3]);
    EXPECT_FALSE(Sequence_Exists(3));
    // Slots 1 and 3 are free here and are refilled in ascending order, whichever was freed first.
    // The count is then 6 - 2 + 2 = 6.
    EXPECT_EQ(CSequenceManager::NewSequence()->id, 1);
    EXPECT_EQ(CSequenceManager::NewSequence()->id, 3);
    EXPECT_EQ(CSequenceManager::Sequences().count, 6);
    EXPECT_EQ(CSequenceManager::GetSequence(-1), nullptr);
    EXPECT_EQ(CSequenceManager::GetSequence(8), nullptr);
    // A freed curve whose slot a script emptied first lowers the count once.
    CAnimCurve* curve = AnimCurve_New();
    AnimCurve_New();
    // Empties the slot and takes the count from 2 to 1. PreFree then finds the curve no longer
    // registered and must not subtract again, or the second curve would go uncounted.
    AnimCurve_Remove(curve);
    EXPECT_EQ(AnimCurve_Registry().count, 1);
    curve->PreFree();
    EXPECT_EQ(AnimCurve_Registry().count, 1);
}

TEST_F(SequenceModel, DroppedGraphsAreCollectedOnBothThreads) {
    for (bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "collector thread" : "main thread");
        GC_SetThreadEnabled(thread);
        if (thread) GC_StartThread();
        // Taken after the thread has started and before any graph is built, so the final
        // comparison covers only what this round creates.
        const int liveBefore = g_GCObjectTable.liveCount;
        std::vector<CSequence*> sequences;
        for (int s = 0; s < 20; ++s) {
            CSequence* sequence = CSequenceManager::NewSequence();
            auto* group = new CSequenceGroupTrack();
            auto* real = new CSequenceRealTrack();
            CAnimCurve* owned = AnimCurve_New();
            owned->channels.push_back(seqtest::NewChannel(1, 4, {{0, 0}, {1, 1}}));
            real->AddOwnedCurve(owned);
            auto* key = seqtest::RealKey(1);
            key->embeddedCurveFlag = 1;
            key->embeddedCurve = new CAnimCurve();
            // The embedded curve hangs from the key, the key from the real track's store, and that
            // track from the group and the sequence, so keeping it alive takes marking through
            // every level.
            AddKeyframe(real->store, 0, 5, {key});
            group->PushSubTrack(real);
            sequence->PushTrack(group);
            AddKeyframe(sequence->messageEvents, 2, 0, {NewKey<CMessageEventKey>()});
            sequences.push_back(sequence);
        }
        // Still registered: a collection keeps them.
        GC_CollectAll();
        // With the thread on, the live count is read only after waiting for the collector to
        // finish.
        if (thread) GC_WaitForThread();
        // A loose lower bound: more than 8 objects for each of the 20 sequences, 160 in all.
        EXPECT_GT(g_GCObjectTable.liveCount, liveBefore + 20 * 8);
        for (CSequence* sequence : sequences)
            CSequenceManager::DestroySequence(sequence);
        // The graphs need only be gone after four rounds; a single pass is not required to free
        // everything. The pointers in sequences must not be followed from here on.
        for (int i = 0; i < 4; ++i) {
            GC_CollectAll();
            if (thread) GC_WaitForThread();
        }
        // Exact equality, so a single object left over from any of the 20 graphs fails the test.
        EXPECT_EQ(g_GCObjectTable.liveCount, liveBefore);
        EXPECT_EQ(AnimCurve_Registry().count, 0) << "owned curves leave the registry with their track";
        // The checks in this loop are EXPECTs, which do not return on failure, so a failed count
        // still gets here and stops the thread.
        if (thread) GC_StopThread();
    }
}

} // namespace
