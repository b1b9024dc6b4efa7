// The sequence built-ins once the sequence area installed them: argument
// counts, sequences by object, name and index, the IDE's sequences kept
// from scripts, the clamps of the setters, tracks by id, keyframes as maps
// and the creators' type tables.
#include "sequences/SequenceTestSupport.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"

namespace builtintest {

using restest::Num;
using restest::R;
using restest::Raised;
using restest::S;
using seqtest::Row;

// Wraps an object as the script value a built-in would receive, so that a test can address the
// same sequence or track by object as well as by id.
RValue Ob(KXObjectBase* object) {
    return gctest::ObjectValue(object);
}

// Runs routines through Invoke and turns the returned script value into something a test can
// compare directly.
class SequenceBuiltins : public seqtest::SequenceRowsFixture {
protected:
    // The numbers are copied into the vector before the returned value is freed, so the result
    // does not depend on the script array any more.
    static std::vector<double> Array(BuiltinRoutine routine, std::vector<RValue> args) {
        RValue r = misctest::Invoke(routine, "test", std::move(args));
        std::vector<double> values = restest::Reals(r);
        r.Free();
        return values;
    }
    // A result that is not an object, such as a -1, comes back as nullptr. The value is not freed
    // here, because the caller goes on using the object it points to.
    static KXObjectBase* Object(BuiltinRoutine routine, std::vector<RValue> args) {
        RValue r = misctest::Invoke(routine, "test", std::move(args));
        return r.Kind() == RValueKind::Object ? r.obj : nullptr;
    }
};

// Texts are compared whole, and the creators' texts spell the name without its first underscore,
// as in sequencetrack_new(). Not each row has a wrong count: three zeros get override_object past
// its count check to the instance check, and "intro" and 0 name nothing because this test makes no
// sequence.
TEST_F(SequenceBuiltins, WrongCountsRaiseTheirTexts) {
    const struct {
        const char* name;
        BuiltinRoutine routine;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"sequence_destroy", Row("sequence_destroy"), {}, "sequence_destroy() - requires a sequence ID or object"},
        {"sequence_exists", Row("sequence_exists"), {R(1), R(2)}, "sequence_exists() - requires a sequence ID or struct"},
        {"sequence_get", Row("sequence_get"), {}, "sequence_get() - requires a sequence ID"},
        {"sequence_name", Row("sequence_name"), {R(0)}, "sequence_name() - wrong number of arguments"},
        {"sequence_fps", Row("sequence_fps"), {R(0)}, "sequence_fps() - wrong number of arguments"},
        {"sequence_track_get_keyframe", Row("sequence_track_get_keyframe"), {R(0)},
         "sequence_track_get_keyframe() - wrong number of arguments"},
        {"sequence_instance_override_object", Row("sequence_instance_override_object"), {R(0)},
         "sequence_instance_override_object() - wrong number of arguments"},
        {"sequence_instance_override_object", Row("sequence_instance_override_object"), {R(0), R(0), R(0)},
         "sequence_instance_override_object() - specified sequence instance is not valid"},
        {"sequence_track_new", Row("sequence_track_new"), {}, "sequencetrack_new() - requires a type parameter"},
        {"sequence_keyframe_new", Row("sequence_keyframe_new"), {}, "sequencekeyframe_new() - requires a type parameter"},
        {"sequence_keyframedata_new", Row("sequence_keyframedata_new"), {},
         "sequencekeyframedata_new() - requires a type parameter"},
        {"sequence_get", Row("sequence_get"), {S("intro")}, "sequence_get() - specified sequence not valid"},
        {"sequence_destroy", Row("sequence_destroy"), {R(0)}, "sequence_destroy() - specified sequence not valid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Raised(c.routine, c.name, c.args), c.message) << c.name;
}

// The creators accept different types: 15 is refused for a track but made as key data, while 11 is
// made as a track but refused as key data. A change to one table must not be carried over to the
// others unchecked.
TEST_F(SequenceBuiltins, CreatorsFollowTheirTypeTables) {
    const struct {
        BuiltinRoutine routine;
        double type;
        const char* message; // "" when made
        // Zero marks a row that must raise, so it doubles as the signal to skip the object checks.
        int kind;
    } cases[] = {
        {Row("sequence_track_new"), 12, "Unsupported track type", 0},
        {Row("sequence_track_new"), 15, "Unsupported track type", 0},
        {Row("sequence_keyframe_new"), 8, "Unsupported keyframe type", 0},
        {Row("sequence_keyframe_new"), 0, "Unsupported keyframe type", 0},
        {Row("sequence_keyframedata_new"), 11, "Unsupported keyframe type", 0},
        {Row("sequence_track_new"), 11, "", kObjectKindSequenceTrack},
        {Row("sequence_track_new"), 14, "", kObjectKindSequenceTrack},
        {Row("sequence_keyframe_new"), 16, "", kObjectKindKeyframe},
        {Row("sequence_keyframedata_new"), 15, "", kObjectKindTrackKey},
    };
    for (const auto& c : cases) {
        // Raised already runs the creator once, and an empty text means it did not raise. The call
        // to Object below runs it again, so a row that succeeds makes two objects.
        EXPECT_EQ(Raised(c.routine, "creator", {R(c.type)}), c.message) << c.type;
        if (c.kind == 0) continue;
        KXObjectBase* made = Object(c.routine, {R(c.type)});
        ASSERT_NE(made, nullptr) << c.type;
        EXPECT_EQ(made->objectKind, c.kind) << c.type;
    }
    // A new track has to be in the registry under its own id at once, since the other track
    // built-ins are called with that id.
    auto* track = static_cast<CSequenceBaseTrack*>(Object(Row("sequence_track_new"), {R(13)}));
    EXPECT_EQ(track->type, kTrackSpriteFrames);
    EXPECT_EQ(TrackRegistry_Find(track->id), track);
    // Key data of type 15 is a message key, and it starts with an empty message list.
    auto* key = static_cast<CMessageEventKey*>(Object(Row("sequence_keyframedata_new"), {R(15)}));
    EXPECT_TRUE(key->messages.empty());
}

// The same sequence is reached by name, by id and by object in turn, so each setter and its getter
// must resolve all these forms to one sequence.
TEST_F(SequenceBuiltins, SequencesByNameIndexAndObject) {
    CSequence* fromFile = CSequenceManager::NewSequence();
    fromFile->SetName("intro");
    // Set by hand to stand for a sequence read from the data file; this flag is what makes
    // sequence_destroy refuse it below.
    fromFile->fromDataFile = 1;
    EXPECT_EQ(Object(Row("sequence_get"), {S("intro")}), fromFile);
    EXPECT_EQ(Object(Row("sequence_get"), {R(fromFile->id)}), fromFile);
    EXPECT_EQ(Raised(Row("sequence_destroy"), "sequence_destroy", {S("intro")}),
              "sequence_destroy() - can't delete a sequence created in the IDE");

    auto* made = static_cast<CSequence*>(Object(Row("sequence_create"), {}));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Num(Row("sequence_exists"), {Ob(made)}), 1);
    EXPECT_EQ(Raised(Row("sequence_destroy"), "sequence_destroy", {Ob(made)}), "");
    // The object is passed again after its destruction: sequence_exists answers 0 for it instead
    // of raising, and the other sequence is untouched.
    EXPECT_EQ(Num(Row("sequence_exists"), {Ob(made)}), 0);
    EXPECT_EQ(Num(Row("sequence_exists"), {R(fromFile->id)}), 1);

    // A negative speed is clamped, so -5 reads back as 0.
    Num(Row("sequence_fps"), {R(fromFile->id), R(-5)});
    EXPECT_EQ(Num(Row("sequence_get_fps"), {R(fromFile->id)}), 0);
    // Lengths lose their fraction: 2.7 is stored as 2, and 0.5 below as 0, so the setter does not
    // enforce a minimum of one frame.
    Num(Row("sequence_length"), {R(fromFile->id), R(2.7)});
    EXPECT_EQ(Num(Row("sequence_get_length"), {R(fromFile->id)}), 2);
    Num(Row("sequence_length"), {R(fromFile->id), R(0.5)});
    EXPECT_EQ(Num(Row("sequence_get_length"), {R(fromFile->id)}), 0);
    // The loop mode is not clamped: 7 is stored and read back as it is.
    Num(Row("sequence_loopmode"), {Ob(fromFile), R(7)});
    EXPECT_EQ(Num(Row("sequence_get_loopmode"), {S("intro")}), 7);
    // The old name is used to find the sequence and the new one replaces it, so the next read goes
    // by id.
    Num(Row("sequence_name"), {S("intro"), S("outro")});
    EXPECT_EQ(restest::Str(Row("sequence_get_name"), {R(fromFile->id)}), "outro");
    // No sequence has id 9. The getter answers -1 here, whereas sequence_get raises for a sequence
    // it cannot find.
    EXPECT_EQ(Num(Row("sequence_get_name"), {R(9)}), -1);
}

TEST_F(SequenceBuiltins, TracksKeyframesAndCurvesByTrackId) {
    CSequence* sequence = CSequenceManager::NewSequence();
    CSequenceBaseTrack* strings = SequenceTrack_New(kTrackString);
    CSequenceBaseTrack* nested = SequenceTrack_New(kTrackSequence);
    CSequenceBaseTrack* group = SequenceTrack_New(kTrackGroup);
    sequence->PushTrack(strings);
    sequence->PushTrack(nested);
    group->PushSubTrack(strings);
    // Tracks are listed with the last one pushed first: nested was pushed after strings and comes
    // before it.
    EXPECT_EQ(Array(Row("sequence_get_tracks"), {R(sequence->id)}), (std::vector<double>{double(nested->id), double(strings->id)}));
    EXPECT_EQ(Array(Row("sequence_track_get_tracks"), {R(group->id)}), (std::vector<double>{double(strings->id)}));

    auto* text = seqtest::NewKey<CStringTrackKey>();
    text->value = "hello";
    text->hasValue = true;
    seqtest::AddKeyframe(strings->GetKeyframeStore(), 3, 2, {text});
    auto* inner = seqtest::NewKey<CSequenceTrackKey>();
    inner->sequence = 4;
    seqtest::AddKeyframe(nested->GetKeyframeStore(), 0, 1, {inner});

    // The built-in returns the id of a new map, which has to be looked up before its entries can
    // be read.
    const int stringMap = int(Num(Row("sequence_track_get_keyframe"), {R(strings->id), R(0)}));
    CDS_Map* map = DS_GetMap(stringMap);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 5);
    RValue key = S("value");
    const DsMapNode* value = map->Find(&key);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(misctest::Text(value->value), "hello");
    CDS_Map* sequenceMap = DS_GetMap(int(Num(Row("sequence_track_get_keyframe"), {Ob(nested), R(0)})));
    ASSERT_NE(sequenceMap, nullptr);
    EXPECT_EQ(sequenceMap->Size(), 5);
    // The entry that holds the content is named after the track type: "value" for a string,
    // "sequence_index" for a nested sequence. Both maps have five entries.
    RValue index = S("sequence_index");
    EXPECT_EQ(sequenceMap->Find(&index)->value.real, 4);

    // With one keyframe only index 0 is valid. Both -1 and 1 give -1 and no map, as does index 0
    // on the group, which has no keyframes.
    EXPECT_EQ(Num(Row("sequence_track_get_keyframe"), {R(strings->id), R(-1)}), -1);
    EXPECT_EQ(Num(Row("sequence_track_get_keyframe"), {R(strings->id), R(1)}), -1);
    EXPECT_EQ(Num(Row("sequence_track_get_keyframe"), {R(group->id), R(0)}), -1);
    EXPECT_EQ(Num(Row("sequence_track_get_numkeyframes"), {R(strings->id)}), 1);
    EXPECT_EQ(restest::Str(Row("sequence_track_get_name"), {R(group->id)}), "");
    EXPECT_EQ(Num(Row("sequence_track_get_type"), {Ob(group)}), kTrackGroup);

    // Owned curves are listed in the order they were added, unlike tracks, so ids is compared
    // without reversing it.
    CSequenceBaseTrack* real = SequenceTrack_New(kTrackReal);
    std::vector<double> ids;
    for (int i = 0; i < 3; ++i) {
        CAnimCurve* curve = AnimCurve_New();
        real->AddOwnedCurve(curve);
        ids.push_back(curve->id);
    }
    EXPECT_EQ(Array(Row("sequence_track_get_animcurves"), {R(real->id)}), ids);
}

TEST_F(SequenceBuiltins, ObjectsOfInstanceTracksOnceEachIncludingNestedSequences) {
    CSequence* inner = CSequenceManager::NewSequence();
    CSequenceBaseTrack* innerTrack = SequenceTrack_New(kTrackInstance);
    inner->PushTrack(innerTrack);
    auto* deep = seqtest::NewKey<CInstanceTrackKey>();
    deep->objectIndex = 7;
    seqtest::AddKeyframe(innerTrack->GetKeyframeStore(), 0, 1, {deep});

    CSequence* outer = CSequenceManager::NewSequence();
    CSequenceBaseTrack* instances = SequenceTrack_New(kTrackInstance);
    CSequenceBaseTrack* nesting = SequenceTrack_New(kTrackSequence);
    outer->PushTrack(nesting);
    outer->PushTrack(instances);
    // The keyframe count serves as the next frame, which puts the three keys at frames 0, 1 and 2.
    // The -1 must be left out of the result and the second 3 must not be repeated.
    for (int object : {3, -1, 3}) {
        auto* key = seqtest::NewKey<CInstanceTrackKey>();
        key->objectIndex = object;
        seqtest::AddKeyframe(instances->GetKeyframeStore(), float(instances->GetKeyframeCount()), 1, {key});
    }
    auto* nest = seqtest::NewKey<CSequenceTrackKey>();
    nest->sequence = inner->id;
    seqtest::AddKeyframe(nesting->GetKeyframeStore(), 0, 1, {nest});
    // The track pushed last is visited first, so instances yields 3 before nesting leads into the
    // inner sequence and yields 7.
    EXPECT_EQ(Array(Row("sequence_get_objects"), {Ob(outer)}), (std::vector<double>{3, 7}));
}

} // namespace builtintest
