// The script view of the sequence model, read and written through the
// variable access compiled code uses: class names and prototypes, the
// array-valued properties (checked whole before anything changes), the
// clamps and console lines of scalar writes, evaluation-node colours and
// matrices, and the keyframe side (channels, colours, curves, events).
#include "SequenceTestSupport.h"

#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/services/BuiltinVariables.h"
#include "core/value/ValueConversion.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "sequences/ScriptViewSupport.h"
#include "sequences/SequencePlayback.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/services/Layers.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace viewtest {

using namespace seqtest;

// Built-in names are looked up first, and any result from 0 up counts as found. Every other name
// goes to the allocating lookup, which hands out an id on first use, so a test can name a property
// without declaring it.
int PropertyId(const char* name) {
    const int builtin = Variable_BuiltIn_Find(name);
    return builtin >= 0 ? builtin : Code_Variable_FindAlloc(nullptr, name);
}

RValue Num(double x) {
    return objtest::Real(x);
}
RValue Obj(KXObjectBase* object) {
    return objtest::Object(object);
}

// Script arrays of values, released at the end of the test.
class ArrayPool {
public:
    // Before the collector's teardown frees what is left.
    void Release() {
        // Drops the pool's hold on each array. Clearing the list afterwards means a second call
        // finds nothing left to free.
        for (RValue& v : values)
            v.Free();
        values.clear();
    }
    // Builds an array value that the pool and the caller both refer to. The pool's entry is the
    // one that gets freed, in Release, so callers pass the result on and never free it themselves.
    RValue Make(std::vector<RValue> items) {
        RValue v;
        v.flags = 0;
        v.kind = uint32_t(RValueKind::Array);
        v.array = RefArray_Create();
        // An empty list skips the growth and leaves the array as created, with no elements.
        // Several tests write such an array to clear a property.
        if (!items.empty()) v.array->Grow(int64_t(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            v.array->items[i].i64 = 0;
            v.array->items[i].CopyFrom(&items[i]); // strings counted: the caller frees its own
        }
        values.push_back(v);
        return v;
    }
    std::vector<RValue> values;
};

class SequenceScriptView : public SequenceFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, then the script views, so that objects the tests create
        // afterwards get their class names and prototypes.
        SequenceFixture::SetUp();
        SequenceScriptViews_Install();
    }
    void TearDown() override {
        // The arrays go while the objects they refer to still exist. The binder is cleared next,
        // so that it does not outlast this fixture and reach objects made by other tests.
        arrays.Release();
        Sequence_SetScriptClassBinder(nullptr);
        SequenceFixture::TearDown();
    }

    // The property's value (the caller releases it); errors propagate.
    static RValue Read(KXObjectBase* object, const char* name, int index = kVariableNoIndex) {
        RValue out;
        // Starting from undefined gives the result a definite kind even if the access stores
        // nothing, and the helpers below test that kind before they use the value.
        RValue_MakeUndefined(&out);
        Variable_GetValueFromObject(object, PropertyId(name), index, &out, false, false);
        return out;
    }
    static double ReadNum(KXObjectBase* object, const char* name, int index = kVariableNoIndex) {
        RValue v = Read(object, name, index);
        // A value that is not a real becomes -12345, a number no test expects. A wrong kind
        // therefore fails the comparison instead of passing as 0 or as the -1 that many properties
        // give for "none".
        const double x = v.Kind() == RValueKind::Real ? v.real : -12345.0;
        v.Free();
        return x;
    }
    static KXObjectBase* ReadObj(KXObjectBase* object, const char* name, int index = kVariableNoIndex) {
        RValue v = Read(object, name, index);
        // The pointer is borrowed: nothing is freed here and the caller must not free it either. A
        // number, such as the -1 of an unset link, comes back as null.
        return v.Kind() == RValueKind::Object ? v.obj : nullptr;
    }
    static std::vector<KXObjectBase*> ReadObjects(KXObjectBase* object, const char* name) {
        RValue v = Read(object, name);
        std::vector<KXObjectBase*> out;
        // The element pointers are copied out before the array is released. A value that is not an
        // array gives an empty list, the same result as an empty array.
        for (int i = 0; v.Kind() == RValueKind::Array && v.array && i < v.array->length; ++i)
            out.push_back(v.array->items[i].obj);
        v.Free();
        return out;
    }
    static std::vector<double> ReadReals(KXObjectBase* object, const char* name) {
        RValue v = Read(object, name);
        std::vector<double> out;
        for (int i = 0; v.Kind() == RValueKind::Array && v.array && i < v.array->length; ++i)
            out.push_back(v.array->items[i].real);
        v.Free();
        return out;
    }
    static void Write(KXObjectBase* object, const char* name, RValue value, int index = kVariableNoIndex) {
        // The value is passed by address and stays the caller's. Tests that write a string free
        // their own copy afterwards.
        Variable_SetValueOnObject(object, PropertyId(name), index, &value);
    }
    // The message a read or write raised, "" for none.
    template <class F> static std::string ErrorOf(F access) {
        // Only the runtime's own exception is caught; anything else ends the test. An empty result
        // means that no error was raised, not that the value was taken: some writes are ignored
        // silently or answered on the console.
        try {
            access();
        } catch (const KXQVLException& e) {
            return e.Message();
        }
        return "";
    }
    ArrayPool arrays;
};

TEST_F(SequenceScriptView, EveryClassGetsItsNameAndSharedPrototype) {
    // The checks after the loop pick rows by position: 0 is the sequence, 2 the graphic track and
    // 8 the moment key. A row inserted in between shifts them, so add new ones at the end.
    const struct {
        KXObjectBase* object;
        const char* className;
        const char* prototypeName;
    } cases[] = {
        {CSequenceManager::NewSequence(), "Sequence", "SequencePrototype"},
        {CSequenceManager::NewInstance(), "SequenceInstance", "SequenceInstancePrototype"},
        {SequenceTrack_New(kTrackGraphic), "SequenceTrack", "SequenceTrackPrototype"},
        {SequenceTrack_New(kTrackClipMask), "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype"},
        {SequenceTrack_New(kTrackColour), "SequenceColourTrack", "SequenceColourPrototype"},
        {SequenceTrack_New(kTrackReal), "SequenceRealTrack", "SequenceRealTrackPrototype"},
        {new TrackEvalNode(), "SequenceEvalNode", "SequenceEvalNodePrototype"},
        {new Keyframe<CRealTrackKey*>(), "SequenceKeyframe", "SequenceKeyframePrototype"},
        {new CMomentEventKey(), "SequenceKeyframeData", "SequenceKeyframeDataPrototype"},
        {new CColorTrackKey(), "SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype"},
        {new CStringTrackKey(), "SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype"},
    };
    for (const auto& c : cases) {
        // An assertion rather than an expectation, because the prototype is dereferenced two lines
        // further down.
        ASSERT_NE(c.object->prototype, nullptr) << c.className;
        EXPECT_STREQ(c.object->className, c.className);
        EXPECT_STREQ(c.object->prototype->className, c.prototypeName);
    }
    // One prototype per class, shared by every object of it.
    EXPECT_EQ(SequenceTrack_New(kTrackAudio)->prototype, cases[2].object->prototype);
    // Stores are plain objects with their own accessor.
    IKeyframeStore* store = SequenceTrack_New(kTrackBool)->GetKeyframeStore();
    // The slot is looked up on the store itself, not on a prototype, which is where the store
    // differs from the classes in the table.
    EXPECT_STREQ(store->className, "SequenceKeyframeStore");
    EXPECT_NE(store->FindSlot(PropertyId("keyframes")), nullptr);
    // The moment key's own event property, and the sequence's event slots.
    EXPECT_EQ(ReadNum(cases[8].object, "event"), -1);
    // An event slot that was never set reads as -1, for the sequence as for the moment key above.
    EXPECT_EQ(ReadNum(cases[0].object, "event_broadcast_message"), -1);
}

TEST_F(SequenceScriptView, TrackListWritesCheckEveryElementFirst) {
    CSequenceBaseTrack* group = SequenceTrack_New(kTrackGroup);
    CSequenceBaseTrack* a = SequenceTrack_New(kTrackGraphic);
    CSequenceBaseTrack* b = SequenceTrack_New(kTrackReal);
    CSequenceBaseTrack* c = SequenceTrack_New(kTrackGroup);
    auto* keyframe = new Keyframe<CRealTrackKey*>();

    // The write replaces the whole list and links each track to its new parent. Element reads
    // follow the order written, so index 2 is the third track.
    Write(group, "tracks", arrays.Make({Obj(a), Obj(b), Obj(c)}));
    EXPECT_EQ(ReadObjects(group, "tracks"), (std::vector<KXObjectBase*>{a, b, c}));
    EXPECT_EQ(a->parent, group);
    EXPECT_EQ(ReadObj(group, "tracks", 2), c);

    // Each row is one write that must leave the list as it was. In the later rows a good element
    // may come before the bad one, which shows that nothing is applied until all entries have
    // passed. The last row expects no message: a value that is no array is ignored without an
    // error.
    const struct {
        const char* what;
        RValue value;
        int index;
        const char* message;
    } refused[] = {
        {"indexed", Obj(a), 0, "Can't currently set an individual element of the tracks property"},
        {"a keyframe", arrays.Make({Obj(a), Obj(keyframe)}), kVariableNoIndex,
         "Entry 1 in array passed to tracks property is not a track"},
        {"the track itself", arrays.Make({Obj(group)}), kVariableNoIndex,
         "Entry 0 in array passed to tracks property is not a track"},
        {"a track twice", arrays.Make({Obj(b), Obj(b)}), kVariableNoIndex,
         "Entry 1 in array passed to tracks property is not a track"},
        {"not an array", Num(5), kVariableNoIndex, ""},
    };
    for (const auto& r : refused) {
        // The message and the list are checked separately, since a write could raise the right
        // error and still have changed something.
        EXPECT_EQ(ErrorOf([&] { Write(group, "tracks", r.value, r.index); }), r.message) << r.what;
        EXPECT_EQ(ReadObjects(group, "tracks"), (std::vector<KXObjectBase*>{a, b, c})) << r.what;
    }
    // An ancestor below the track would close a loop: refused too.
    Write(c, "tracks", arrays.Make({}));
    // At this point c is still a sub-track of group, so taking group as its own sub-track would
    // make each contain the other. The empty write just before succeeds, which shows that c does
    // accept lists.
    EXPECT_EQ(ErrorOf([&] { Write(c, "tracks", arrays.Make({Obj(group)})); }),
              "Entry 0 in array passed to tracks property is not a track");
    // With three elements the valid indices are 0 to 2, so an index equal to the length is already
    // refused.
    EXPECT_EQ(ErrorOf([&] { Read(group, "tracks", 3); }), "trying to access index 3 from an array with 3 elements");

    Write(group, "tracks", arrays.Make({}));
    EXPECT_TRUE(ReadObjects(group, "tracks").empty());
}

TEST_F(SequenceScriptView, CurvesChannelsAndPointsReadAndWriteThroughTheirPrototypes) {
    auto* curve = new CAnimCurve();
    auto* channel = new CAnimCurveChannel();
    auto* other = new CAnimCurveChannel();
    auto* p0 = new CCurvePoint();
    auto* p1 = new CCurvePoint();
    const struct {
        KXObjectBase* object;
        const char* className;
        const char* prototypeName;
    } classes[] = {
        {curve, "AnimationCurve", "AnimationCurvePrototype"},
        {channel, "AnimationCurveChannel", "AnimationCurveChannelPrototype"},
        {p0, "CurvePoint", "CurvePointPrototype"},
    };
    for (const auto& c : classes) {
        ASSERT_NE(c.object->prototype, nullptr) << c.className;
        EXPECT_STREQ(c.object->className, c.className);
        EXPECT_STREQ(c.object->prototype->className, c.prototypeName);
    }

    // A linear channel through (0, 0) and (1, 10), written whole.
    Write(p1, "posx", Num(1));
    // Only the second point is written; the first keeps the position and value it was created
    // with, which serve as (0, 0).
    Write(p1, "value", Num(10));
    Write(channel, "points", arrays.Make({Obj(p0), Obj(p1)}));
    EXPECT_EQ(ReadObjects(channel, "points"), (std::vector<KXObjectBase*>{p0, p1}));
    EXPECT_EQ(ReadObj(channel, "points", 1), p1);
    // A quarter of the way from 0 to 10 is 2.5. This call also leaves the channel sampled, which
    // the next check needs: it shows that a later write to a point is not hidden by old samples.
    EXPECT_DOUBLE_EQ(channel->Evaluate(0.25f), 2.5);
    // A point's write re-samples at the next use.
    Write(p1, "value", Num(20));
    EXPECT_DOUBLE_EQ(ReadNum(p1, "value"), 20);
    // The end value is now 20, so a quarter of the way gives 5. Stale samples would still give
    // 2.5.
    EXPECT_DOUBLE_EQ(channel->Evaluate(0.25f), 5);
    // Type and iterations drop the samples.
    Write(channel, "iterations", Num(4));
    EXPECT_EQ(channel->sampleCount, 0);
    EXPECT_EQ(ReadNum(channel, "iterations"), 4);
    Write(channel, "type", Num(2));
    EXPECT_EQ(ReadNum(channel, "type"), 2);
    // Samples are built on use, not on the write. After the writes above the count stays 0 until
    // this evaluation, which takes up the new type and the new iteration count together.
    channel->Evaluate(0.5f);
    EXPECT_EQ(channel->sampleCount, 9) << "one Bezier segment of 4 iterations, both ends";

    // The name is text, so a number written to it is converted, and 7 reads back as the string
    // "7".
    Write(curve, "name", Num(7));
    RValue name = Read(curve, "name");
    EXPECT_EQ(std::string(RValue_GetCString(&name)), "7");
    name.Free();
    Write(curve, "channels", arrays.Make({Obj(channel), Obj(other)}));
    EXPECT_EQ(ReadObjects(curve, "channels"), (std::vector<KXObjectBase*>{channel, other}));

    // One table covers both owners: a curve takes only channels and a channel only points. Neither
    // accepts a single element by index, and a plain number is again ignored without a message.
    const struct {
        KXObjectBase* object;
        const char* property;
        RValue value;
        int index;
        const char* message;
    } refused[] = {
        {curve, "channels", arrays.Make({Obj(p0)}), kVariableNoIndex,
         "Entry 0 in array passed to channels property is not an animation curve channel"},
        {curve, "channels", Obj(other), 0,
         "Can't currently set an individual element of the channels property"},
        {curve, "channels", Num(3), kVariableNoIndex, ""},
        {channel, "points", arrays.Make({Obj(p0), Obj(channel)}), kVariableNoIndex,
         "Entry 1 in array passed to points property is not a point"},
        {channel, "points", Obj(p0), 1, "Can't currently set an individual element of the points property"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(ErrorOf([&] { Write(r.object, r.property, r.value, r.index); }), r.message) << r.property;
    }
    EXPECT_EQ(ReadObjects(curve, "channels"), (std::vector<KXObjectBase*>{channel, other})) << "kept";
    EXPECT_EQ(ReadObjects(channel, "points"), (std::vector<KXObjectBase*>{p0, p1})) << "kept";
    // The wording differs from the index error of a track list, so the expected text belongs to
    // this property and cannot be shared between the tests.
    EXPECT_EQ(ErrorOf([&] { Read(curve, "channels", 2); }),
              "Trying to access entry 2 in an array with 2 elements");
    // A scalar property refuses any index, even 0.
    EXPECT_EQ(ErrorOf([&] { Read(p0, "posx", 0); }), "trying to index a property which is not an array");
}

// Evaluation keeps a plan of a track's parameter sub-tracks: every script
// write to a key, a keyframe or a sub-track after an evaluation shows in the
// next one, as it does when the sub-tracks are read directly.
TEST_F(SequenceScriptView, ScriptWritesAfterAnEvaluationReachTheNextOne) {
    CSequenceBaseTrack* parent = SequenceTrack_New(kTrackGroup);
    // Stored in the global object, the parent stays reachable for the collector while the test
    // runs.
    gctest::StoreObject(global, Id("view_test_parent"), parent);
    CSequenceBaseTrack* position = SequenceTrack_New(kTrackReal);
    position->SetName("position");
    // Must follow SetName: which parameter the track drives is worked out from its name.
    position->UpdateBuiltinParameter();
    static_cast<CSequenceRealTrack*>(position)->interpolation = 1;
    parent->PushSubTrack(position);
    CRealTrackKey* start = RealKey(0, 0);
    // The second argument of each key is its channel: channel 0 drives x and channel 1 drives y.
    // Between frames 0 and 10, x runs from 0 to 100 and y from 0 to 50.
    ASSERT_TRUE(AddKeyframe(position->store, 0, 1, {start, RealKey(0, 1)}));
    ASSERT_TRUE(AddKeyframe(position->store, 10, 1, {RealKey(100, 0), RealKey(50, 1)}));
    KeyframeBase* last = position->store->At(1);

    EvalNodeValues planned, direct;
    // Runs both ways of evaluating at the same head position, each into its own values, and
    // requires equal results. The two structures are kept between calls, so a value left over from
    // an earlier call would show as well.
    auto evaluate = [&](float head) {
        TrackEvalNode::ApplyParameterTracks(parent, head, 20, &planned, -1);
        TrackEvalNode::ApplyParameterTracksDirect(parent, head, 20, &direct, -1);
        EXPECT_EQ(planned.x, direct.x);
        EXPECT_EQ(planned.y, direct.y);
        EXPECT_EQ(planned.parameterMask, direct.parameterMask);
    };
    evaluate(5);
    evaluate(5); // the second from the plan
    // Frame 5 is halfway between 0 and 10, which gives x = 50 and y = 25.
    EXPECT_FLOAT_EQ(planned.x, 50);
    EXPECT_FLOAT_EQ(planned.y, 25);

    Write(start, "value", Num(40)); // a key
    evaluate(5);
    // The x key at frame 0 is now 40, so halfway to 100 is 40 + 60 / 2 = 70. A plan holding the
    // old key value would still answer 50.
    EXPECT_FLOAT_EQ(planned.x, 70);
    Write(last, "frame", Num(15)); // a keyframe
    evaluate(5);
    // With the last keyframe moved from 10 to 15, frame 5 is one third of the way: x = 40 + 60 / 3
    // = 60 and y = 50 / 3.
    EXPECT_FLOAT_EQ(planned.x, 40 + 60 / 3.0f);
    EXPECT_FLOAT_EQ(planned.y, 50 / 3.0f);
    Write(position, "interpolation", Num(0)); // the sub-track
    evaluate(5);
    // Without interpolation the keyframe at or before the head holds its value, so x is the 40 of
    // frame 0.
    EXPECT_FLOAT_EQ(planned.x, 40);
    Write(position, "enabled", Num(0));
    // Both are seeded with a value that no key gives. A disabled sub-track must leave x alone and
    // its mask bit clear, so -1 has to survive the evaluation.
    planned.x = direct.x = -1;
    evaluate(5);
    EXPECT_EQ(planned.parameterMask & 0x4000, 0);
    EXPECT_FLOAT_EQ(planned.x, -1);
    // Enabling the sub-track again makes no difference once it has left the parent's list. A plan
    // that still held it would set its bit, so the whole mask must be 0.
    Write(parent, "tracks", arrays.Make({})); // the parent's list
    Write(position, "enabled", Num(1));
    evaluate(5);
    EXPECT_EQ(planned.parameterMask, 0);
}

TEST_F(SequenceScriptView, SequenceTracksReadBackReversedAndEventStoresTakeKeyframesOnly) {
    CSequence* sequence = CSequenceManager::NewSequence();
    CSequenceBaseTrack* a = SequenceTrack_New(kTrackGraphic);
    CSequenceBaseTrack* b = SequenceTrack_New(kTrackAudio);
    Write(sequence, "tracks", arrays.Make({Obj(a), Obj(b)}));
    // The array went in as a, b and comes out as b, a. Code that reads the list and writes it back
    // therefore turns the order round. A plain track's list, tested above, keeps its order.
    EXPECT_EQ(ReadObjects(sequence, "tracks"), (std::vector<KXObjectBase*>{b, a}));

    auto* early = new Keyframe<CMessageEventKey*>();
    auto* late = new Keyframe<CMessageEventKey*>();
    // The frames are set so that sorting would show: the keyframe at 9 is written before the one
    // at 2 and must stay first.
    early->frame = 2;
    late->frame = 9;
    // Array order is kept: no sorting.
    Write(sequence, "messageEventKeyframes", arrays.Make({Obj(late), Obj(early)}));
    EXPECT_EQ(ReadObjects(sequence, "messageEventKeyframes"), (std::vector<KXObjectBase*>{late, early}));
    // Of a sequence's own properties only "tracks" reads one element.
    for (const char* whole : {"messageEventKeyframes", "momentKeyframes", "name"})
        EXPECT_EQ(ErrorOf([&] { Read(sequence, whole, 0); }), "trying to index a property which is not an array")
            << whole;
    // The index counts in the order the whole list reads, b then a, so element 1 is the track that
    // was written first.
    EXPECT_EQ(ReadObj(sequence, "tracks", 1), a);
    EXPECT_EQ(ErrorOf([&] { Write(sequence, "momentKeyframes", arrays.Make({Obj(a)})); }),
              "Invalid value found in keyframe array passed to keyframes property");
    // Nothing was stored before the refused write, so the list must still be empty and not hold
    // the track.
    EXPECT_TRUE(ReadObjects(sequence, "momentKeyframes").empty());
}

TEST_F(SequenceScriptView, ScalarWritesClampOrPrintAndKeepTheOldValue) {
    CSequence* sequence = CSequenceManager::NewSequence();
    sequence->length = 60;
    CSequenceInstance* instance = CSequenceManager::NewInstance();
    // Ties the instance to the sequence, whose length of 60 is the upper limit for the head
    // position below.
    instance->sequenceIndex = sequence->id;

    // The rows run in order on the same two objects, and some depend on earlier ones. The rows for
    // the head position need the length of 60, so they come before the row that cuts it to 0. The
    // refused loop modes 3 and -1 read back the 2 set just before them. A direction of 0 or -0.5
    // becomes -1, while a negative speed scale is kept.
    const struct {
        KXObjectBase* object;
        const char* property;
        double written;
        double read;
    } cases[] = {
        {instance, "headPosition", -3, 0},  {instance, "headPosition", 75, 60},   {instance, "headPosition", 12.5, 12.5},
        {instance, "headDirection", -0.5, -1}, {instance, "headDirection", 0, -1}, {instance, "volume", -1, 0},
        {instance, "speedScale", -2, -2},   {sequence, "volume", -2, 0},          {sequence, "length", -5, 0},
        {sequence, "loopmode", 2, 2},       {sequence, "loopmode", 3, 2},         {sequence, "loopmode", -1, 2},
    };
    for (const auto& c : cases) {
        Write(c.object, c.property, Num(c.written));
        EXPECT_EQ(ReadNum(c.object, c.property), c.read) << c.property << " = " << c.written;
    }
    // Writing the head position moves the last head position too, so both hold the 12.5 of the
    // final write.
    EXPECT_EQ(instance->lastHeadPosition, 12.5f);
    EXPECT_EQ(DebugLines(), "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"
                            "Trying to set loopmode property of sequence to out-of-bounds value -1.000000\n");

    // The helper returns the log itself, and lines pile up in it. Clearing it lets the next
    // comparison cover only what follows.
    DebugLines().clear();
    CSequenceBaseTrack* real = SequenceTrack_New(kTrackReal);
    Write(real, "interpolation", Num(1));
    // A real track takes 1 but not 2: the write prints a line, raises nothing and leaves the 1 in
    // place.
    Write(real, "interpolation", Num(2));
    EXPECT_EQ(ReadNum(real, "interpolation"), 1);
    EXPECT_EQ(DebugLines(), "Trying to set interpolation property of track to out-of-bounds value 2.000000\n");

    EXPECT_EQ(ErrorOf([&] { Read(real, "type", 0); }), "trying to index a property which is not an array");
    // A property that cannot be written raises an error, unlike the out-of-range values above,
    // which only print.
    EXPECT_EQ(ErrorOf([&] { Write(instance, "paused", Num(1)); }), "Unable to set property");
}

TEST_F(SequenceScriptView, InstanceSequenceWritesReportOnTheConsoleOnly) {
    CSequence* first = CSequenceManager::NewSequence();
    CSequence* second = CSequenceManager::NewSequence();
    CSequenceInstance* instance = CSequenceManager::NewInstance();
    instance->sequenceIndex = first->id;
    EXPECT_EQ(ReadObj(instance, "sequence"), first);

    // No sequence has the id 7, yet the script goes on: the refusal shows on the console alone.
    // The same holds for an object of the wrong class in the next write.
    EXPECT_EQ(ErrorOf([&] { Write(instance, "sequence", Num(7)); }), "");
    EXPECT_EQ(ErrorOf([&] { Write(instance, "sequence", Obj(SequenceTrack_New(kTrackGroup))); }), "");
    EXPECT_EQ(instance->sequenceIndex, first->id);
    Write(instance, "sequence", Obj(second));
    EXPECT_EQ(ReadObj(instance, "sequence"), second);
    // The accepted write prints a line too. Its ID 1 is that of the second sequence, so the text
    // holds only while ids are given out in order from the start of the test.
    EXPECT_EQ(DebugLines(), "sequence property - specified sequence does not exist\n"
                            "sequence property - specified object is not a sequence\n"
                            "setting sequence ID 1!!!\n");
    // A held index without a sequence reads as the number.
    instance->sequenceIndex = 9;
    // Nothing can be resolved for index 9, so the getter falls back to the bare number instead of
    // an object or an error.
    EXPECT_EQ(ReadNum(instance, "sequence"), 9);
}

TEST_F(SequenceScriptView, TrackFlagsNamesAndLinks) {
    CSequenceBaseTrack* track = SequenceTrack_New(kTrackReal);
    Write(track, "visible", Num(0));
    Write(track, "enabled", Num(0));
    EXPECT_EQ(ReadNum(track, "visible"), 0);
    EXPECT_FALSE(track->IsEnabled());
    Write(track, "visible", Num(1));
    EXPECT_TRUE(track->IsVisible());

    // The test frees its string right after the write, so the checks that follow rely on the track
    // having kept the name for itself.
    RValue name = objtest::String("Rotation");
    Write(track, "name", name);
    name.Free();
    // The script write also updates the parameter. When SetName is called directly, that takes a
    // separate call to UpdateBuiltinParameter.
    EXPECT_EQ(ReadNum(track, "subType"), 8); // the built-in parameter follows the name

    // A linked track reads the keyframes of the end of its chain.
    CSequenceBaseTrack* target = SequenceTrack_New(kTrackReal);
    AddKeyframe(target->GetKeyframeStore(), 4, 1, {RealKey(3)});
    // The keyframe was added to the target only. Once the tag links the two, reading the keyframes
    // of this track must return the target's keyframe, not its own empty store.
    track->AddTag(new TagLink(target->id));
    EXPECT_EQ(ReadNum(track, "linked"), 1);
    EXPECT_EQ(ReadObj(track, "linkedTrack"), target);
    EXPECT_EQ(ReadObjects(track, "keyframes"), (std::vector<KXObjectBase*>{target->GetKeyframeStore()->At(0)}));
    // A group track has no keyframe store: reading gives -1, while a write raises an error, even
    // with an empty array.
    EXPECT_EQ(ReadNum(SequenceTrack_New(kTrackGroup), "keyframes"), -1);
    EXPECT_EQ(ErrorOf([&] { Write(SequenceTrack_New(kTrackGroup), "keyframes", arrays.Make({})); }),
              "Track data is corrupted");
}

TEST_F(SequenceScriptView, ClipMaskTracksTakeOnlyTheirOwnKinds) {
    auto* clip = static_cast<CSequenceClipMaskTrack*>(SequenceTrack_New(kTrackClipMask));
    CSequenceBaseTrack* mask = SequenceTrack_New(kTrackClipMaskMask);
    CSequenceBaseTrack* subject = SequenceTrack_New(kTrackClipMaskSubject);
    Write(clip, "mask", Obj(mask));
    Write(clip, "subject", Obj(subject));
    EXPECT_EQ(ReadObj(clip, "subject"), subject);
    EXPECT_EQ(ReadObj(clip, "mask"), mask);
    // A real track object of the neighbouring kind is refused just as a number is. The subject
    // read afterwards is still the one set first.
    EXPECT_EQ(ErrorOf([&] { Write(clip, "subject", Obj(mask)); }),
              "Attempting to set subject track to an invalid value");
    EXPECT_EQ(ErrorOf([&] { Write(clip, "mask", Num(3)); }), "Attempting to set mask track to an invalid value");
    EXPECT_EQ(ReadObj(clip, "subject"), subject);
    // Shared track properties work through the derived prototype too.
    EXPECT_EQ(ReadNum(clip, "type"), kTrackClipMask);
}

TEST_F(SequenceScriptView, NodeColoursReadAlphaFirstAndIndexInStoredOrder) {
    auto* node = new TrackEvalNode();
    // Alpha byte 128, blue 255: red 0, green 0, blue 1, alpha 128/255.
    Write(node, "colormultiply", Num(double(int32_t(0x80FF0000u))));
    EXPECT_EQ(ReadReals(node, "colourmultiply"), (std::vector<double>{double(128.0f / 255.0f), 0, 0, 1}));
    // Single reads use the stored order of red, green, blue, alpha, while the whole array starts
    // with alpha. Blue is therefore index 2 here but the fourth element of the array above.
    EXPECT_EQ(ReadNum(node, "colormultiply", 0), 0);
    EXPECT_EQ(ReadNum(node, "colormultiply", 2), 1);
    EXPECT_EQ(node->parameterMask, 0x100400);
    // The add pair is separate.
    EXPECT_EQ(ReadReals(node, "coloradd"), (std::vector<double>{0, 0, 0, 0}));
    // Alpha 0.5 comes first, then red 0.25, green 0 and blue 1. Both spellings name the same
    // property, so the write through one reads back through the other.
    Write(node, "colouradd", arrays.Make({Num(0.5), Num(0.25), Num(0), Num(1)}));
    EXPECT_EQ(ReadReals(node, "coloradd"), (std::vector<double>{0.5, 0.25, 0, 1}));
    EXPECT_EQ(node->coloradd[0], 0.25f); // stored red first
    EXPECT_EQ(ErrorOf([&] { Write(node, "coloradd", arrays.Make({Num(1), Num(1), Num(1)})); }),
              "Invalid array passed to colorAdd property");
    EXPECT_EQ(ErrorOf([&] { Write(node, "colormultiply", Num(1), 4); }),
              "Trying to access index 4 from an array with 4 elements");
    // An index of -1 is a real index and out of range; it does not stand for "no index", which is
    // kVariableNoIndex.
    EXPECT_EQ(ErrorOf([&] { Read(node, "colormultiply", -1); }),
              "trying to access index -1 from an array with 4 elements");
}

TEST_F(SequenceScriptView, NodeTransformWritesRebuildTheMatrix) {
    auto* node = new TrackEvalNode();
    // Position is written before the origin here and after it in the second node. Both must come
    // out right, so each write has to rebuild the matrix from all the parts, not add to the last
    // one.
    Write(node, "posx", Num(10));
    Write(node, "posy", Num(20));
    Write(node, "xorigin", Num(5));
    // Worked by hand: a point moves by minus the origin, then by the position
    // (row vectors, the translation in the last row).
    const std::vector<double> moved = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 20, 0, 1};
    // The x translation is 10 - 5 = 5. The y origin was never written and counts as 0, so y stays
    // at 20.
    EXPECT_EQ(ReadReals(node, "matrix"), moved);
    EXPECT_EQ(node->propertyMask, 1);

    // Scaled about its origin (5, 4) by (2, 3), then placed at (10, 20): the
    // origin lands on the position, so the translation is 10 - 5 x 2, 20 - 4 x 3.
    auto* scaled = new TrackEvalNode();
    Write(scaled, "xorigin", Num(5));
    Write(scaled, "yorigin", Num(4));
    Write(scaled, "scalex", Num(2));
    Write(scaled, "scaley", Num(3));
    Write(scaled, "posx", Num(10));
    Write(scaled, "posy", Num(20));
    const std::vector<double> scaledMatrix = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 8, 0, 1};
    // The translation is 10 - 5 x 2 = 0 and 20 - 4 x 3 = 8. Leaving the origin unscaled would give
    // 5 and 16 instead.
    EXPECT_EQ(ReadReals(scaled, "matrix"), scaledMatrix);

    EXPECT_EQ(ErrorOf([&] { Write(node, "matrix", arrays.Make({Num(1), Num(2), Num(3)})); }),
              "Invalid array passed to matrix property");
    // Unlike the object lists, the matrix takes single elements. Index 15 is the last of the 16,
    // and the read of 16 below is refused.
    Write(node, "matrix", Num(7), 15);
    EXPECT_EQ(node->matrix.m[15], 7.0f);
    EXPECT_EQ(node->parameterMask, 0x8c100);
    EXPECT_EQ(ErrorOf([&] { Read(node, "matrix", 16); }), "trying to access index 16 from an array with 16 elements");
}

TEST_F(SequenceScriptView, NodeAssetPropertiesAnswerOnlyForTheirTrackType) {
    auto* node = new TrackEvalNode();
    node->track = SequenceTrack_New(kTrackGraphic);
    node->asset = 3;
    // The node has one asset field, and the type of its track decides which property shows it. On
    // a graphic track the sprite index gives 3, while the instance and the emitter give their own
    // values for "none", -4 and -1.
    EXPECT_EQ(ReadNum(node, "spriteIndex"), 3);
    EXPECT_EQ(ReadNum(node, "instanceID"), -4);
    EXPECT_EQ(ReadNum(node, "emitterIndex"), -1);
    EXPECT_EQ(ReadObj(node, "track"), node->track);
    EXPECT_EQ(ReadNum(node, "parent"), -1);
}

TEST_F(SequenceScriptView, KeyframeChannelsSortWholeAndKeepTheLaterDuplicate) {
    auto* keyframe = new Keyframe<CRealTrackKey*>();
    CRealTrackKey* three = RealKey(3, 3);
    CRealTrackKey* zero = RealKey(0, 0);
    CRealTrackKey* one = RealKey(1, 1);
    Write(keyframe, "channels", arrays.Make({Obj(three), Obj(zero), Obj(one)}));
    // The keys were written with channels 3, 0, 1 and read back by ascending channel number, so
    // the array order does not matter here as it does for keyframe lists.
    EXPECT_EQ(ReadObjects(keyframe, "channels"), (std::vector<KXObjectBase*>{zero, one, three}));

    CRealTrackKey* again = RealKey(9, 1);
    // Both keys claim channel 1, and the later one wins. The keys of channels 0 and 3 from the
    // first write are gone as well, since a write replaces the whole map.
    Write(keyframe, "channels", arrays.Make({Obj(one), Obj(again)}));
    EXPECT_EQ(ReadObjects(keyframe, "channels"), (std::vector<KXObjectBase*>{again}));

    // A new channel number does not move the key in the map.
    Write(again, "channel", Num(5));
    // The map keeps the number each key was filed under when the list was written. The key is
    // still found under 1 and not under 5, although its own channel property now says 5.
    EXPECT_EQ(keyframe->KeyFor(1), again);
    EXPECT_EQ(keyframe->KeyFor(5), nullptr);

    EXPECT_EQ(ErrorOf([&] { Write(keyframe, "channels", arrays.Make({Obj(zero), Num(2)})); }),
              "Entry 1 in array passed to channels property is not an keyframe channel");
    // The first entry of the refused array was a good key, but it must not have replaced anything.
    EXPECT_EQ(keyframe->KeyFor(1), again);
    // The frame changes in place: the store keeps its order.
    CSequenceBaseTrack* track = SequenceTrack_New(kTrackReal);
    AddKeyframe(track->GetKeyframeStore(), 1, 1, {RealKey(0)});
    AddKeyframe(track->GetKeyframeStore(), 5, 1, {RealKey(0)});
    KeyframeBase* first = track->GetKeyframeStore()->At(0);
    // Frame 9 lies after the second keyframe's 5, so sorting would swap the two. The keyframe must
    // stay at index 0.
    Write(first, "frame", Num(9));
    EXPECT_EQ(track->GetKeyframeStore()->At(0), first);
    EXPECT_EQ(ReadNum(first, "frame"), 9);
}

TEST_F(SequenceScriptView, ColourAndRealKeysDropTheirCurveOnValueWrites) {
    CAnimCurve* registered = NewCurve(NewChannel(0, 16, {{0, 0}, {1, 1}}));
    CColorTrackKey* colour = ColourKey(0x80FF0000u);
    // Alpha first, element 0 too.
    EXPECT_EQ(ReadReals(colour, "colour"), (std::vector<double>{double(128.0f / 255.0f), 0, 0, 1}));
    // Element 0 is alpha for a colour key. On an evaluation node, index 0 of a colour is red, so
    // the two index rules must not be mixed up.
    EXPECT_EQ(ReadNum(colour, "color", 0), double(128.0f / 255.0f));

    // A curve can be given by its id, and the property then reads back as the curve object.
    Write(colour, "curve", Num(registered->id));
    EXPECT_EQ(ReadObj(colour, "curve"), registered);
    Write(colour, "colour", arrays.Make({Num(1), Num(0), Num(0.5), Num(0)}));
    // From the top byte down the order is alpha, blue, green, red. Alpha 1 gives FF, and green 0.5
    // x 255 = 127.5 is cut to 127, or 7F, not rounded up.
    EXPECT_EQ(colour->colour, 0xFF007F00u);
    // Writing a colour removes the curve, which reads as -1 again. Otherwise the curve would go on
    // driving the key in place of the new colour.
    EXPECT_EQ(ReadNum(colour, "curve"), -1);
    EXPECT_EQ(ErrorOf([&] { Write(colour, "color", arrays.Make({Num(1), Num(1), Num(1)})); }),
              "Invalid array passed to color property");

    CRealTrackKey* real = RealKey(2);
    auto* own = new CAnimCurve(); // in no registry slot: embedded
    // A curve object needs no id to be accepted: the key holds on to this one itself and reads it
    // back.
    Write(real, "curve", Obj(own));
    EXPECT_EQ(ReadObj(real, "curve"), own);
    // No curve is registered under this id. The write raises an error and the embedded curve stays
    // in place.
    EXPECT_EQ(ErrorOf([&] { Write(real, "curve", Num(registered->id + 4)); }),
              "Invalid curve passed to curve property of keyframe channel");
    EXPECT_EQ(ReadObj(real, "curve"), own);
    Write(real, "value", Num(6));
    EXPECT_EQ(ReadNum(real, "value"), 6);
    EXPECT_EQ(ReadNum(real, "curve"), -1);
}

TEST_F(SequenceScriptView, SequenceAndMessageKeysRefuseBadValues) {
    auto* key = new CSequenceTrackKey();
    CSequence* sequence = CSequenceManager::NewSequence();
    Write(key, "sequence", Obj(sequence));
    EXPECT_EQ(ReadObj(key, "sequence"), sequence);
    // A key raises an error for an unknown sequence, whereas an instance given the same number
    // only prints a line. The stored id does not change.
    EXPECT_EQ(ErrorOf([&] { Write(key, "sequence", Num(7)); }),
              "Invalid sequence passed to sequence property of keyframe channel");
    EXPECT_EQ(key->sequence, sequence->id);

    auto* message = new CMessageEventKey();
    RValue hello = objtest::String("hello");
    RValue there = objtest::String("there");
    Write(message, "events", arrays.Make({hello, there}));
    // The messages are kept as strings of their own, in the order written.
    EXPECT_EQ(message->messages, (std::vector<std::string>{"hello", "there"}));
    // The good first entry must not get through alone. The size stays 2, so the old messages are
    // all still there.
    EXPECT_EQ(ErrorOf([&] { Write(message, "events", arrays.Make({hello, Num(3)})); }),
              "Entry 1 in array passed to events property is not a string");
    EXPECT_EQ(message->messages.size(), 2u);
    EXPECT_EQ(ErrorOf([&] { Read(message, "events", 2); }), "Trying to access entry 2 in an array with 2 elements");
    EXPECT_EQ(ErrorOf([&] { Write(message, "events", hello, 0); }),
              "Can't currently set an individual element of the events property");
    // The arrays above hold their own counted copies, so the test frees its two strings only now,
    // after their last use.
    hello.Free();
    there.Free();
}

TEST_F(SequenceScriptView, StoresHoldExactlyTheWrittenKeyframes) {
    CSequenceBaseTrack* track = SequenceTrack_New(kTrackBool);
    IKeyframeStore* store = track->GetKeyframeStore();
    auto* a = new Keyframe<CBoolTrackKey*>();
    auto* b = new Keyframe<CBoolTrackKey*>();
    // The same keyframe appears twice and both entries stay, in the order written, so the count is
    // 3. Track lists refuse a repeated object and channel maps merge repeated numbers; stores do
    // neither.
    Write(store, "keyframes", arrays.Make({Obj(a), Obj(b), Obj(a)}));
    EXPECT_EQ(store->count, 3);
    EXPECT_EQ(ReadObj(store, "keyframes", 1), b);
    EXPECT_EQ(ErrorOf([&] { Write(store, "keyframes", Obj(a), 0); }),
              "Can't currently set an individual element of the keyframes property");
    // The write goes through the track this time and reaches the same store, whose count shows
    // that the refused array changed nothing.
    EXPECT_EQ(ErrorOf([&] { Write(track, "keyframes", arrays.Make({Obj(track)})); }),
              "Invalid value found in keyframe array passed to keyframes property");
    EXPECT_EQ(store->count, 3);
}

// A room with one sequence element, for the instance's element id.
class SequenceScriptViewRoom : public SequenceScriptView {
protected:
    void SetUp() override {
        // The base fixture installs the script views before the layers and the playback. The room
        // becomes current last, once everything that works on it is in place.
        SequenceScriptView::SetUp();
        Layers_Install();
        SequencePlayback_Install();
        Room_SetCurrent(&room);
    }
    void TearDown() override {
        // Taken apart from the outside in: the room stops being current, then its layers go, and
        // the sequences are torn down last.
        Room_SetCurrent(nullptr);
        Layer_ReleaseStore(&room);
        SequenceScriptView::TearDown();
    }
    RoomModel room;
};

TEST_F(SequenceScriptViewRoom, ElementIdFindsThePlayingElement) {
    CSequence* sequence = CSequenceManager::NewSequence();
    sequence->length = 10;
    CLayer* layer = Layer_Create(&room, 0, "Assets");
    std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSequence);
    e->sequenceIndex = sequence->id;
    // Adding the element also gives it a sequence instance, so the element must already carry its
    // sequence id. The unique pointer is moved away here, which is why the element is looked up
    // again by id.
    const int id = Layer_AddElement(&room, layer, std::move(e), true);
    CLayerElement* element = Layer_FindElement(&room, id, nullptr);
    CSequenceInstance* instance = CSequenceManager::GetInstance(element->sequenceInstance);
    ASSERT_NE(instance, nullptr);
    // Clearing the stored id forces the read to search the room for the element that plays this
    // instance. The search result is then kept in the instance, as the second check shows.
    instance->elementId = -1;
    EXPECT_EQ(ReadNum(instance, "elementID"), id);
    EXPECT_EQ(instance->elementId, id);
    // An instance that no element plays finds nothing and reads -1.
    EXPECT_EQ(ReadNum(CSequenceManager::NewInstance(), "elementID"), -1);
}

// --- Flat track plans against the walk over the track objects -------------------------------

// A parameter sub-track named after its parameter, linear, with one real key
// per channel at each frame.
CSequenceBaseTrack* RealParameter(const char* name, std::vector<std::pair<float, std::vector<float>>> keys) {
    CSequenceBaseTrack* track = SequenceTrack_New(kTrackReal);
    track->SetName(name);
    // Without this call the track would carry the name but not drive the parameter.
    track->UpdateBuiltinParameter();
    static_cast<CSequenceRealTrack*>(track)->interpolation = 1;
    // A value's position in the list is its channel, so {30, {30, -15}} puts 30 on channel 0 and
    // -15 on channel 1 at frame 30. An empty list leaves the track without keyframes, for a caller
    // that adds its own.
    for (auto& [frame, values] : keys) {
        std::vector<CTrackKeyBase*> channelKeys;
        for (size_t c = 0; c < values.size(); ++c)
            channelKeys.push_back(RealKey(values[c], int(c)));
        AddKeyframe(track->store, frame, 1, channelKeys);
    }
    return track;
}

CSequenceBaseTrack* ColourParameter(const char* name, std::vector<std::pair<float, uint32_t>> keys) {
    CSequenceBaseTrack* track = SequenceTrack_New(kTrackColour);
    track->SetName(name);
    track->UpdateBuiltinParameter();
    static_cast<CSequenceColorTrack*>(track)->interpolation = 1;
    // A colour is one packed value, so each keyframe needs a single key where a position needs
    // two.
    for (auto [frame, colour] : keys)
        AddKeyframe(track->store, frame, 1, {ColourKey(colour)});
    return track;
}

// A track of the type holding the sub-tracks in the order given.
CSequenceBaseTrack* Holding(int type, std::vector<CSequenceBaseTrack*> subTracks) {
    CSequenceBaseTrack* track = SequenceTrack_New(type);
    // Each push puts the new track ahead of those already there. Going backwards through the list
    // therefore leaves the tracks in the order given.
    for (auto it = subTracks.rbegin(); it != subTracks.rend(); ++it)
        track->PushSubTrack(*it);
    return track;
}

void SetTracks(CSequence* sequence, std::vector<CSequenceBaseTrack*> tracks) {
    // Pushed backwards for the same reason as in Holding, so that the first track given is the
    // first in the sequence.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
        sequence->PushTrack(*it);
}

CSequence* PlayedSequence(float length) {
    CSequence* sequence = CSequenceManager::NewSequence();
    sequence->length = length;
    sequence->loopMode = 1;
    sequence->playbackSpeedType = 1;
    sequence->playbackSpeed = 3;
    return sequence;
}

// Every node below first, depth first: its values byte for byte, its asset
// and voice (a sequence track's: whether it names the nested sequence, as
// ids differ from run to run), its track's type and its nested sequence's
// length.
void RecordNodes(const TrackEvalNode* first, std::vector<unsigned char>* out, int depth = 0) {
    // The depth limit ends the recursion however deep the tree goes, which matters because one
    // case below nests a sequence inside itself.
    for (const TrackEvalNode* node = first; node && depth < 80; node = node->next) {
        auto append = [&](const void* data, size_t size) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            out->insert(out->end(), bytes, bytes + size);
        };
        // Takes only the values part of the node, not its pointers, which would differ between two
        // runs. Comparing raw bytes is stricter than comparing numbers: 0 and -0 count as
        // different.
        append(static_cast<const EvalNodeValues*>(node), sizeof(EvalNodeValues));
        const int32_t voice = node->nested ? int32_t(node->voice == node->nested->id) : node->voice;
        const int32_t facts[3] = {node->asset, voice, node->track ? node->track->type : -1};
        append(facts, sizeof facts);
        // A length of -1 marks a node without a nested sequence. Recording the length also brings
        // out a script write to it between steps.
        const float nestedLength = node->nested ? node->nested->length : -1.0f;
        append(&nestedLength, sizeof nestedLength);
        RecordNodes(node->firstChild, out, depth + 1);
    }
}

TEST_F(SequenceScriptViewRoom, FlatTrackPlansApplyExactlyWhatTheWalkApplies) {
    // Each case builds its sequence and answers the script writes made
    // before a step.
    using Changes = std::function<void(int step)>;
    struct Case {
        const char* name;
        // The builder runs once for each way of playing. Both runs start from fresh tracks, so
        // script writes made during the first cannot leak into the second.
        std::function<Changes(CSequence*)> build;
    };
    const Case cases[] = {
        {"parameter tracks of every kind",
         [&](CSequence* sequence) -> Changes {
             CAnimCurve* curve = NewCurve(NewChannel(2, 4, {{0, 0}, {0.5f, 1}, {1, 0.25f}}));
             CSequenceBaseTrack* curved = RealParameter("rotation", {});
             // The key's own value is 0 and its rotation comes from the curve, so a path that
             // ignored curves would give a different result.
             auto* key = RealKey(0);
             key->curveIndex = curve->id;
             AddKeyframe(curved->store, 10, 30, {key});
             CSequenceBaseTrack* once = RealParameter("position", {{0, {7, 7}}, {30, {-7, 9}}});
             once->applyOnce = 1;
             // A boolean track with the name of a numeric parameter. The name matches but the key
             // type does not, and both ways must treat it alike.
             CSequenceBaseTrack* wrongKind = SequenceTrack_New(kTrackBool);
             wrongKind->SetName("scale");
             wrongKind->UpdateBuiltinParameter();
             SetTracks(sequence,
                       {Holding(kTrackGroup,
                                {RealParameter("position", {{0, {0, 0}}, {30, {30, -15}}, {50, {10, 5}}}),
                                 RealParameter("rotation", {{0, {0}}, {60, {270}}}),
                                 ColourParameter("blend_multiply", {{0, 0xFFFFFFFFu}, {40, 0x80204080u}}),
                                 RealParameter("scale", {{0, {1, 1}}, {20, {2, 0.5f}}}),
                                 RealParameter("origin", {{0, {4, 2}}})}),
                        Holding(kTrackGroup,
                                {once, curved, wrongKind, RealParameter("image_speed", {{0, {1}}, {60, {0}}}),
                                 RealParameter("image_index", {{5, {2}}, {25, {9}}}),
                                 RealParameter("gain", {{0, {0.5f}}}),
                                 ColourParameter("blend_add", {{0, 0x10203040u}, {59, 0xFF000000u}})}),
                        Holding(kTrackGraphic, {RealParameter("position", {{0, {1, 2}}, {60, {3, 4}}})})});
             return [](int) {};
         }},
        {"nested groups and disabled tracks",
         [&](CSequence* sequence) -> Changes {
             CSequenceBaseTrack* inner =
                 Holding(kTrackGroup, {RealParameter("position", {{0, {0, 0}}, {60, {20, 40}}}),
                                       RealParameter("rotation", {{0, {10}}, {60, {-80}}}),
                                       Holding(kTrackGraphic, {RealParameter("scale", {{0, {1, 1}}, {60, {3, 2}}})})});
             inner->traits = 1;
             // Tracks are disabled at three places: a group inside a group, a single parameter,
             // and a whole top-level track. Leaving one out must not shift the results of its
             // neighbours.
             CSequenceBaseTrack* disabledInside = Holding(kTrackGroup, {RealParameter("position", {{0, {5, 5}}})});
             disabledInside->SetEnabled(false);
             CSequenceBaseTrack* disabledParameter = RealParameter("rotation", {{0, {45}}});
             disabledParameter->SetEnabled(false);
             CSequenceBaseTrack* disabledTop = Holding(kTrackGroup, {RealParameter("position", {{0, {9, 9}}})});
             disabledTop->SetEnabled(false);
             SetTracks(sequence,
                       {Holding(kTrackGroup, {RealParameter("origin", {{0, {2, 3}}, {60, {6, 1}}}), inner,
                                              disabledInside, disabledParameter,
                                              ColourParameter("blend_multiply", {{0, 0x80FFFFFFu}})}),
                        disabledTop,
                        Holding(kTrackGroup, {RealParameter("gain", {{0, {2}}}),
                                              Holding(kTrackGroup, {Holding(kTrackGroup, {})})})});
             return [](int) {};
         }},
        {"nested sequences, one nesting itself",
         [&](CSequence* sequence) -> Changes {
             CSequence* nested = PlayedSequence(20);
             // The nested sequence is given its tracks before the outer one plays it. Its
             // positions change over its own 20 frames, so an error in its local time would show.
             SetTracks(nested, {Holding(kTrackGroup, {RealParameter("position", {{0, {0, 0}}, {20, {40, 10}}})}),
                                Holding(kTrackGroup, {RealParameter("rotation", {{0, {0}}, {20, {90}}})})});
             CSequenceBaseTrack* outerTrack = SequenceTrack_New(kTrackSequence);
             auto* first = NewKey<CSequenceTrackKey>();
             first->sequence = nested->id;
             AddKeyframe(outerTrack->store, 5, 30, {first});
             auto* self = NewKey<CSequenceTrackKey>();
             // From frame 40 on, the track plays the very sequence it belongs to, so evaluation
             // must stop by itself in both ways of running.
             self->sequence = sequence->id;
             AddKeyframe(outerTrack->store, 40, 15, {self});
             outerTrack->PushSubTrack(RealParameter("position", {{0, {100, 0}}, {60, {0, 100}}}));
             SetTracks(sequence, {outerTrack, Holding(kTrackGroup, {RealParameter("scale", {{0, {2, 2}}})})});
             return [nested](int step) {
                 // Cuts the nested length from 20 to 12 while the outer sequence is running. A
                 // plan must not go on using the old length.
                 if (step == 6) Write(nested, "length", Num(12));
             };
         }},
        {"script writes between steps",
         [&](CSequence* sequence) -> Changes {
             CSequenceBaseTrack* position = RealParameter("position", {{0, {0, 0}}, {60, {60, 30}}});
             CSequenceBaseTrack* rotation = RealParameter("rotation", {{0, {0}}, {60, {180}}});
             CSequenceBaseTrack* first = Holding(kTrackGroup, {position, rotation});
             CSequenceBaseTrack* second =
                 Holding(kTrackGroup, {ColourParameter("blend_multiply", {{0, 0xFFFFFFFFu}, {60, 0x00000000u}})});
             CSequenceBaseTrack* later = Holding(kTrackGraphic, {RealParameter("position", {{0, {3, 3}}})});
             SetTracks(sequence, {first, second});
             // This is the channel 0 key of the keyframe at frame 60, whose value is 60 until step
             // 4 sets it to 33.
             CTrackKeyBase* key = position->store->At(1)->FirstKey();
             // Captured by copy, because the builder's local variables are gone by the time the
             // steps run. The test object is needed too, for its array pool.
             return [=, this](int step) {
                 switch (step) {
                 case 2: Write(rotation, "enabled", Num(0)); break;
                 case 4: Write(key, "value", Num(33)); break;
                 // The same two sub-tracks in the opposite order: no key changes, only the list,
                 // and a plan must follow that too.
                 case 5: Write(first, "tracks", arrays.Make({Obj(rotation), Obj(position)})); break;
                 case 6: Write(rotation, "enabled", Num(1)); break;
                 // Reorders the top-level tracks and brings in one that was outside the sequence
                 // until now. The number of tracks changes while the instance is playing.
                 case 7: Write(sequence, "tracks", arrays.Make({Obj(second), Obj(first), Obj(later)})); break;
                 case 8: Write(position, "interpolation", Num(0)); break;
                 case 9: Write(first, "traits", Num(1)); break;
                 case 10: Write(second, "enabled", Num(0)); break;
                 case 12: Write(sequence, "length", Num(30)); break;
                 default: break;
                 }
             };
         }},
    };

    auto play = [&](const Case& c, bool flat) {
        // The switch is global. It is set before anything is built and put back to true at the end
        // of each run, so later tests are not left with the walk.
        SequencePlayback_SetFlatEvaluation(flat);
        CSequence* sequence = PlayedSequence(60);
        const Changes changes = c.build(sequence);
        CLayer* layer = Layer_Create(&room, 0, "Assets");
        std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSequence);
        e->sequenceIndex = sequence->id;
        // An offset and an angle keep the element's own placement from being neutral, so it takes
        // part in the results.
        e->x = 12;
        e->angle = 30;
        const int id = Layer_AddElement(&room, layer, std::move(e), true);
        CSequenceInstance* instance =
            CSequenceManager::GetInstance(Layer_FindElement(&room, id, nullptr)->sequenceInstance);
        std::vector<unsigned char> applied;
        for (int step = 0; step < 25; ++step) {
            // The writes come before the update, so their effect must already show in the nodes
            // recorded for the same step.
            changes(step);
            CSequenceManager::Update(&room);
            RecordNodes(instance->evalTree, &applied);
            // A marker after each step, so that a step without nodes still leaves a byte in the
            // record.
            applied.push_back(0xEE);
        }
        // Shows that each run took the path it was meant to: a plan exists after a flat run and
        // not after a walk. Without this, two runs of the same path would compare equal and prove
        // nothing.
        EXPECT_EQ(sequence->trackPlan != nullptr, flat) << c.name;
        // Removed before the next run, so that its update does not also advance an element left
        // from this one.
        Layer_RemoveElement(&room, id, false, true);
        SequencePlayback_SetFlatEvaluation(true);
        return applied;
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> walked = play(c, false);
        const std::vector<unsigned char> planned = play(c, true);
        // The sizes must match before the comparison, which reads the same number of bytes from
        // both records.
        ASSERT_EQ(planned.size(), walked.size()) << c.name;
        // Guards against two empty records passing as equal. A node adds its values and 16 bytes
        // more, so one node in each of the 25 steps is enough, whereas empty trees would leave 25
        // marker bytes.
        EXPECT_GT(walked.size(), 25 * (sizeof(EvalNodeValues) + 1)) << c.name;
        EXPECT_EQ(std::memcmp(planned.data(), walked.data(), walked.size()), 0) << c.name;
    }
}

} // namespace viewtest
