// The SEQN and ACRV chunks read from files the builder makes: ids by entry,
// event keyframes, track order and models, keys of every type, embedded and
// owned curves, event functions, and damaged chunks refused.
#include "assets/support/LoaderTestSupport.h"

#include "SequenceWriter.h"

#include <algorithm>
#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/sprite/SpriteSequence.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/VariableSlot.h"
#include "sequences/SequenceChunk.h"
#include "sequences/SequencesInstall.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "world/room/Room.h"
#include "world/services/RoomServices.h"

namespace {

using namespace databuilder;
using loadertest::LoaderFixture;

// Builds data files in memory and loads them through the real loader, so the tests see what the
// chunk readers leave in the registries.
class SequenceChunk : public LoaderFixture {
protected:
    // The sequence area is installed after the base fixture is ready and before a test loads its
    // file.
    void SetUp() override {
        LoaderFixture::SetUp();
        Sequences_Install();
    }
    // Sequences are freed before the base fixture is torn down, and the class binder is cleared
    // because it would otherwise outlive this test.
    void TearDown() override {
        Sequence_FreeAll();
        // Later tests' objects stay plain unless they install the views.
        Sequence_SetScriptClassBinder(nullptr);
        LoaderFixture::TearDown();
    }
    // Puts the curve and sequence chunks after the header and the strings last. An empty optional
    // becomes an entry with offset 0, which still takes up its id. On false, DataFile_LastError
    // holds the reason.
    bool LoadWith(const std::vector<std::optional<CurveFields>>& curves,
                  const std::vector<std::optional<SequenceFields>>& sequences) {
        DataFileBuilder file;
        AddHeader(file, loadertest::Header());
        AddAnimCurves(file, curves);
        AddSequences(file, sequences);
        file.StringChunk();
        return Load(file);
    }
};

// Makes a curve with one channel that rises from 0 at position 0 to the given value at 1.
// Evaluating it at p therefore gives p times that value, which makes the expected numbers easy to
// check.
CurveFields LinearCurve(const std::string& name, float to) {
    CurveFields curve;
    curve.name = name;
    CurveChannelFields channel;
    channel.name = "x";
    channel.points = {{0, 0, 0, 0, 0, 0}, {1, to, 0, 0, 0, 0}};
    curve.channels = {channel};
    return curve;
}

// Fills in only the type and name; the other fields keep their defaults until a test sets them.
SequenceTrackFields TrackOf(int type, const std::string& name) {
    SequenceTrackFields t;
    t.type = type;
    t.name = name;
    return t;
}

// An entry's place in its list becomes its id. Both lists hold a gap and a repeated name, to show
// that gaps keep their ids and that a repeated name finds the lowest one.
TEST_F(SequenceChunk, CurvesAndSequencesAreFoundByIdAndName) {
    SequenceFields banner;
    banner.name = "seq_banner";
    SequenceFields second;
    second.name = "seq_twin";
    SequenceFields third = second;
    ASSERT_TRUE(LoadWith({LinearCurve("ac_one", 10), std::nullopt, LinearCurve("ac_one", 20)},
                         {banner, std::nullopt, second, third}))
        << DataFile_LastError();
    EXPECT_EQ(AnimCurve_Registry().count, 3);
    EXPECT_EQ(AnimCurve_FindIndex("ac_one"), 0);
    ASSERT_NE(AnimCurve_Get(2), nullptr);
    EXPECT_TRUE(AnimCurve_Get(2)->fromDataFile);
    EXPECT_EQ(AnimCurve_Get(1)->channels.size(), 0u) << "offset 0 keeps a curve with its defaults";
    // The second "ac_one" rises to 20, so a quarter of the way along it gives 5; the first one
    // would give 2.5.
    EXPECT_DOUBLE_EQ(AnimCurve_Get(2)->channels[0]->Evaluate(0.25f), 5);

    // Index 1 is the gap, and it too must yield a sequence that has its id and counts as read from
    // the data file.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(CSequenceManager::GetSequence(i), nullptr) << i;
        EXPECT_EQ(CSequenceManager::GetSequence(i)->id, i);
        EXPECT_TRUE(CSequenceManager::GetSequence(i)->fromDataFile);
    }
    EXPECT_EQ(CSequenceManager::FindSequence("seq_banner"), CSequenceManager::GetSequence(0));
    EXPECT_EQ(CSequenceManager::FindSequence("seq_twin"), CSequenceManager::GetSequence(2));
    // A gap has no name at all: the pointer is null, not an empty string, so code that compares
    // names must allow for it.
    EXPECT_EQ(CSequenceManager::GetSequence(1)->Name(), nullptr);
    EXPECT_EQ(Sequence_DataFileCount(), 4);
    // The lower twin gone, the name finds the other; a new sequence takes
    // the freed slot, the lowest empty one.
    CSequence* upperTwin = CSequenceManager::GetSequence(3);
    // Destroying index 2 tests two things at once: the lookup by name must move on to index 3, and
    // slot 2 must become free for the next new sequence.
    CSequenceManager::DestroySequence(CSequenceManager::GetSequence(2));
    EXPECT_EQ(CSequenceManager::FindSequence("seq_twin"), upperTwin);
    EXPECT_EQ(CSequenceManager::NewSequence()->id, 2);
}

TEST_F(SequenceChunk, EventKeyframesSnapToTheEndAndHaveNoLength) {
    SequenceFields s;
    s.length = 60;
    EventKeyframeFields near, far, moment;
    // This lies 0.0001 before the end and is moved to exactly 60, while far, at 0.0003 before it,
    // stays where it is. The two positions bracket the snapping tolerance.
    near.position = 60 - 0.0001f;
    // Written only to show that it is dropped: an event keyframe reads back with length 0.
    near.length = 7;
    near.messages = {{0, {"first", "second"}}};
    far.position = 60 - 0.0003f;
    far.messages = {{2, {"late"}}};
    moment.position = 10;
    moment.moments = {{0, "unknown_function"}};
    s.messages = {near, far};
    s.moments = {moment};
    ASSERT_TRUE(LoadWith({}, {s})) << DataFile_LastError();
    const CSequence* sequence = CSequenceManager::GetSequence(0);
    ASSERT_EQ(sequence->messageEvents->GetKeyframeCount(), 2);
    // The keyframe with the lower frame comes first in the store, although the file lists near
    // before far.
    EXPECT_EQ(sequence->messageEvents->At(0)->frame, 60 - 0.0003f);
    EXPECT_EQ(sequence->messageEvents->At(1)->frame, 60.0f);
    EXPECT_EQ(sequence->messageEvents->At(1)->length, 0.0f);
    auto* messages = static_cast<CMessageEventKey*>(sequence->messageEvents->At(1)->FirstKey());
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(messages->messages, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(sequence->moments->GetKeyframeCount(), 1);
    auto* moment0 = static_cast<CMomentEventKey*>(sequence->moments->At(0)->FirstKey());
    // Loading only stores the function's name. Turning it into a function is a separate step, so
    // the name is still there at this point.
    EXPECT_EQ(moment0->eventName, "unknown_function");
    // The call returns true although this name cannot be resolved; an unknown function is not a
    // failure of the whole step.
    ASSERT_TRUE(Sequence_ResolveEventFunctions());
    EXPECT_FALSE(moment0->hasEventName) << "a name that does not resolve is dropped";
    // Scripts see the unresolved event as the number -1 in its slot, so the slot must exist even
    // when nothing is bound.
    RValue* event = moment0->FindSlotByName("event");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->real, -1);
}

TEST_F(SequenceChunk, TracksOfEveryModelKeepTheirKeysInReversedOrder) {
    SequenceFields s;
    s.name = "every";
    // Type 12 is left out. The types are written in rising order, so the reversal on loading can
    // be read straight from the numbers.
    const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14};
    for (int type : types) {
        SequenceTrackFields t = TrackOf(type, "t" + std::to_string(type));
        SequenceKeyframeFields k;
        k.position = 2;
        k.length = 3;
        SequenceKeyFields key;
        key.channel = 1;
        // Each key record gets the same fields, and each type takes what it needs: a graphic key
        // takes 7 as its sprite, an audio key takes 8 as its emitter and 9 as its playback mode.
        key.ints = {7, 8, 9};
        key.value = 2.5f;
        key.colour = 0x80FF0000u;
        key.text = "words";
        // The embedded curve is added beside the plain value, and both must survive: value stays
        // 2.5 while the curve gives 2 halfway to 4.
        if (type == 3) key.embedded = LinearCurve("", 4);
        k.keys = {key};
        t.keyframes = {k};
        s.tracks.push_back(t);
    }
    // Here an empty entry yields no curve, so one owned curve remains. In the curve chunk the same
    // gap would have kept a default curve.
    s.tracks[2].ownedCurves = {LinearCurve("owned", 1), std::nullopt};
    // Kinds 1 and 2, both with value 0, leave the track neither visible nor enabled. Kind 5 is
    // unknown and is skipped without failing the load.
    s.tracks[2].tags = {{1, 0}, {2, 0}, {5, 0}};
    // Sub-tracks are reversed as well: "scale" ends up first and "position", which is given
    // parameter 14, last.
    s.tracks[0].subTracks = {TrackOf(3, "position"), TrackOf(3, "scale")};
    s.tracks[0].subTracks[0].parameter = 14;
    ASSERT_TRUE(LoadWith({}, {s})) << DataFile_LastError();
    const CSequence* sequence = CSequenceManager::GetSequence(0);
    std::vector<int> order;
    for (const CSequenceBaseTrack* t = sequence->firstTrack; t; t = t->next)
        order.push_back(t->type);
    EXPECT_EQ(order, (std::vector<int>{14, 13, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

    // The reversal puts the file's first track at the end, so the checks below start from type 1
    // and step back through previous to types 2, 3 and 4.
    const CSequenceBaseTrack* graphic = sequence->lastTrack;
    ASSERT_EQ(graphic->type, kTrackGraphic);
    ASSERT_NE(graphic->firstSubTrack, nullptr);
    EXPECT_STREQ(graphic->firstSubTrack->Name(), "scale");
    EXPECT_EQ(graphic->lastSubTrack->builtinParameter, 14);
    EXPECT_EQ(graphic->firstSubTrack->parent, graphic);
    // The key was written on channel 1, so it has to be asked for by that channel.
    auto* sprite = static_cast<CGraphicTrackKey*>(graphic->store->At(0)->KeyFor(1));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->spriteIndex, 7);
    EXPECT_EQ(graphic->store->At(0)->length, 3);

    const CSequenceBaseTrack* real = graphic->previous->previous;
    ASSERT_EQ(real->type, kTrackReal);
    EXPECT_FALSE(real->IsVisible());
    EXPECT_FALSE(real->IsEnabled());
    EXPECT_EQ(real->tags->Count(), 2) << "unknown tag kinds make no tag";
    ASSERT_EQ(real->ownedCurves.size(), 1u);
    // A curve owned by a track is also entered in the curve registry, like one from the curve
    // chunk.
    EXPECT_TRUE(AnimCurve_IsRegistered(real->ownedCurves[0]));
    auto* value = static_cast<CRealTrackKey*>(real->store->At(0)->FirstKey());
    EXPECT_EQ(value->value, 2.5f);
    ASSERT_NE(value->embeddedCurve, nullptr);
    EXPECT_DOUBLE_EQ(value->embeddedCurve->channels[0]->Evaluate(0.5f), 2);

    auto* audio = static_cast<CAudioTrackKey*>(graphic->previous->store->At(0)->FirstKey());
    EXPECT_EQ(audio->emitterIndex, 8);
    EXPECT_EQ(audio->playbackMode, 9);
    auto* colour = static_cast<CColorTrackKey*>(real->previous->store->At(0)->FirstKey());
    EXPECT_EQ(colour->colour, 0x80FF0000u);
    // Seven steps from type 14 pass 13, 11, 10, 9, 8 and 7 and arrive at type 6, the string track.
    // Adding a type to the list above changes this count.
    auto* text = static_cast<CStringTrackKey*>(sequence->firstTrack->next->next->next->next->next->next->next
                                                   ->store->At(0)
                                                   ->FirstKey());
    EXPECT_EQ(text->value, "words");
    EXPECT_EQ(sequence->firstTrack->next->next->next->store, nullptr) << "clip-mask parts hold no keys";
}

TEST_F(SequenceChunk, EventFunctionIdsOutsideTheTableBindNothing) {
    // Only this name is registered, so the entry that names no_such_function has nothing to
    // resolve to.
    Builtin_RegisterRow({"sequence_test_event", [](RValue*, CInstance*, CInstance*, int, RValue*) {}, 0});
    SequenceFields s;
    s.eventFunctions = {{7, "sequence_test_event"}, {9, "sequence_test_event"}, {-1, "sequence_test_event"},
                        {3, ""}, {4, "no_such_function"}};
    ASSERT_TRUE(LoadWith({}, {s})) << DataFile_LastError();
    CSequence* sequence = CSequenceManager::GetSequence(0);
    // Five entries are written but the count is 4, and of the ids checked below only 7 and 9 are
    // in the table. The count must not be taken for the number of functions bound.
    EXPECT_EQ(sequence->eventFunctionCount, 4);
    EXPECT_TRUE(sequence->eventFunctions.Contains(7));
    EXPECT_TRUE(sequence->eventFunctions.Contains(9));
    EXPECT_FALSE(sequence->eventFunctions.Contains(4));
    EXPECT_FALSE(sequence->eventFunctions.Contains(-1));
    // Only after this step do the script slots show the outcome: the broadcast slot holds a
    // function object, while event_step, which got no function, holds a number.
    ASSERT_TRUE(Sequence_ResolveEventFunctions());
    const RValue* broadcast = sequence->FindSlotByName("event_broadcast_message");
    ASSERT_NE(broadcast, nullptr);
    EXPECT_EQ(broadcast->Kind(), RValueKind::Object);
    const RValue* step = sequence->FindSlotByName("event_step");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Kind(), RValueKind::Real);
}

TEST_F(SequenceChunk, ASpritesOwnSequenceIsReadWholeAndGivesItsOrigin) {
    DataFileBuilder file;
    HeaderFields header = loadertest::Header();
    header.majorVersion = 2;
    AddHeader(file, header);
    SpritesFields sprites;
    sprites.newMode = true;
    SpriteFields s;
    s.name = "spr_own";
    s.versioned = true;
    s.version = 2;
    s.originX = 3;
    s.originY = 1;
    s.speed = 12.5f;
    // The sequence's origin, 7 and 5, differs from the sprite's 3 and 1, so the checks can tell
    // which of them is used.
    s.sequence = SpriteSequenceFields{7, 5};
    // A copy of the first sprite without the sequence. It must fall back to its own origin, so its
    // x stays 3.
    SpriteFields plain = s;
    plain.name = "spr_plain";
    plain.sequence.reset();
    sprites.sprites = {s, plain};
    AddSprites(file, sprites);
    file.StringChunk();
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    const CSprite* own = Sprite_Get(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->OriginX(), 7);
    EXPECT_EQ(own->OriginY(), 5);
    ASSERT_NE(own->Sequence(), nullptr);
    const auto* sequence = static_cast<const CSequence*>(own->Sequence()->sequence);
    ASSERT_NE(sequence, nullptr);
    // The sequence takes its name from the sprite, and its playback speed from the sprite's 12.5.
    EXPECT_STREQ(sequence->Name(), "spr_own");
    EXPECT_FLOAT_EQ(sequence->playbackSpeed, 12.5f);
    ASSERT_NE(sequence->firstTrack, nullptr);
    EXPECT_EQ(sequence->firstTrack->type, kTrackSpriteFrames);
    // The service looks up a sequence by sprite index and gives null for the sprite that has none.
    EXPECT_EQ(Sequence_Services().spriteSequence(0), sequence);
    EXPECT_EQ(Sequence_Services().spriteSequence(1), nullptr);
    EXPECT_EQ(Sprite_Get(1)->OriginX(), 3);
    EXPECT_EQ(CSequenceManager::Sequences().count, 0) << "a sprite's sequence is not registered";
}

// A sprite with its own sequence plays at the sequence's speed: the speed
// built-ins read and write the sequence; a sprite without one keeps its own.
TEST_F(SequenceChunk, TheSpeedBuiltinsOfASpriteWithASequenceUseTheSequence) {
    DataFileBuilder file;
    HeaderFields header = loadertest::Header();
    header.majorVersion = 2;
    AddHeader(file, header);
    SpritesFields sprites;
    SpriteFields s;
    s.name = "spr_own";
    s.versioned = true;
    s.version = 2;
    s.speed = 12.5f;
    s.sequence = SpriteSequenceFields{0, 0};
    SpriteFields plain = s;
    plain.name = "spr_plain";
    plain.sequence.reset();
    sprites.sprites = {s, plain};
    AddSprites(file, sprites);
    file.StringChunk();
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    auto* sequence = static_cast<CSequence*>(Sprite_Get(0)->Sequence()->sequence);
    ASSERT_NE(sequence, nullptr);
    // Changed after loading so that it no longer matches the sprite's 12.5. A getter that read the
    // sprite's own speed would now give the wrong number.
    sequence->playbackSpeed = 40.0f;
    sequence->playbackSpeedType = 1;
    EXPECT_EQ(restest::Num(F_SpriteGetSpeed, {restest::R(0)}), 40.0);
    EXPECT_EQ(restest::Num(F_SpriteGetSpeedType, {restest::R(0)}), 1.0);
    EXPECT_EQ(restest::Num(F_SpriteGetSpeed, {restest::R(1)}), 12.5);
    // Sets speed 8 and type 0 in one call; both must arrive in the sequence, replacing 40 and 1.
    restest::Num(F_SpriteSetSpeed, {restest::R(0), restest::R(8), restest::R(0)});
    EXPECT_FLOAT_EQ(sequence->playbackSpeed, 8.0f);
    EXPECT_EQ(sequence->playbackSpeedType, 0);
    EXPECT_FLOAT_EQ(Sprite_Get(0)->PlaybackSpeed(), 8.0f);
    EXPECT_EQ(restest::Num(F_SpriteGetSpeed, {restest::R(0)}), 8.0);
}

TEST_F(SequenceChunk, ARoomsSequenceListBecomesASequenceLayerOfUnbuiltElements) {
    // The layer area has to be installed too, since the room's sequences are turned into layer
    // elements.
    Layers_Install();
    ASSERT_TRUE(LoadWith({}, {SequenceFields{}, SequenceFields{}, std::nullopt, SequenceFields{}}))
        << DataFile_LastError();
    RoomModel room;
    RoomRecordList list;
    list.present = true;
    // -1 and 9 name no sequence; 2 is the one read from offset 0.
    list.records = {3, uint32_t(-1), 9, 0, 2};
    Sequence_AddRoomSequences(&room, list);
    CLayer* layer = Layer_FindByName(&room, "Sequence");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->depth, 0);
    std::vector<int> indexes;
    for (const auto& element : layer->elements) {
        EXPECT_EQ(element->type, kElementSequence);
        // The element only records which sequence it is to play. It has no instance yet and is
        // marked as not built, so code that walks such a layer must expect -1 here.
        EXPECT_EQ(element->sequenceInstance, -1);
        EXPECT_FALSE(element->built);
        indexes.push_back(element->sequenceIndex);
    }
    // Sorted before the comparison, because the order of the elements within the layer is not part
    // of what is tested.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<int>{0, 2, 3}));

    // The list is still marked present but has no records, and then no layer is made.
    RoomModel empty;
    list.records.clear();
    Sequence_AddRoomSequences(&empty, list);
    EXPECT_EQ(Layer_FindByName(&empty, "Sequence"), nullptr);
}

TEST_F(SequenceChunk, DamagedChunksAreRefused) {
    struct Case {
        const char* name;
        // Each case damages a fresh sequence, so one case cannot affect the next.
        std::function<void(SequenceFields&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"an unknown track model",
         [](SequenceFields& s) {
             s.tracks = {TrackOf(1, "x")};
             s.tracks[0].modelOverride = "QVWobbleTrack";
         },
         "unknown track model \"QVWobbleTrack\""},
        {"tracks nested past the cap",
         [](SequenceFields& s) {
             SequenceTrackFields t = TrackOf(11, "deep");
             // Each pass wraps the chain in one more track, so 70 passes around the first track
             // give 71 levels, past the cap of 64.
             for (int i = 0; i < 70; ++i) {
                 SequenceTrackFields outer = TrackOf(11, "deep");
                 outer.subTracks = {t};
                 t = outer;
             }
             s.tracks = {t};
         },
         "tracks nest deeper than 64"},
    };
    for (const Case& c : cases) {
        SequenceFields s;
        c.damage(s);
        EXPECT_FALSE(LoadWith({}, {s})) << c.name;
        EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos) << c.name << ": " << DataFile_LastError();
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the message begins with the prefix.
        EXPECT_EQ(DataFile_LastError().rfind("corrupt data file: ", 0), 0u) << c.name;
    }

    // Counts that outgrow the file, and texts outside it.
    DataFileBuilder file;
    AddHeader(file, loadertest::Header());
    // The chunk is written by hand because the field structures cannot express a text offset
    // outside the file. Its one entry points to the label "bad", where the name offset follows.
    Blob& b = file.Chunk("SEQN");
    b.U32(1);
    b.U32(1);
    b.Ref("bad");
    b.Label("bad");
    b.U32(0x7FFFFFF0); // name outside the file
    file.StringChunk();
    EXPECT_FALSE(Load(file));
    EXPECT_NE(DataFile_LastError().find("sequence name's text lies outside the file"), std::string::npos)
        << DataFile_LastError();

    DataFileBuilder list;
    AddHeader(list, loadertest::Header());
    Blob& l = list.Chunk("ACRV");
    l.U32(1);
    // No entry follows this count, so the list has to be refused by comparing its size with the
    // chunk's.
    l.U32(1000000); // entries past the chunk
    list.StringChunk();
    EXPECT_FALSE(Load(list));
    EXPECT_NE(DataFile_LastError().find("curve list does not fit its chunk"), std::string::npos)
        << DataFile_LastError();
}

} // namespace
