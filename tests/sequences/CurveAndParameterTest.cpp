// Animation-curve sampling and evaluation, parameter tracks' point lists,
// sprite-frame image indexes and the parameter sub-tracks written into an
// evaluation node.
#include "sequences/SequenceTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using objtest::Id;

using seqtest::AddKeyframe;
using seqtest::ColourKey;
using seqtest::NewChannel;
using seqtest::NewCurve;
using seqtest::NewKey;
using seqtest::RealKey;
using seqtest::SequenceFixture;

// Checks how animation curves are sampled and read back, and how keyframed tracks turn into values
// on an evaluation node. The curve tests build a channel, resample it and compare Evaluate with
// worked numbers or with a plain linear search over the samples. The parameter tests put keyframes
// on real, colour and sprite-frame tracks and evaluate them at a head position, then hang named
// sub-tracks on a parent and apply them to an EvalNodeValues. That struct is passed again from
// call to call, because its latched mask decides what a later call may overwrite. Edits to a
// stored point or key are followed by MarkChanged, so that the next evaluation rebuilds what was
// derived from it.
class Curves : public SequenceFixture {};
class Parameters : public SequenceFixture {
protected:
    // A parameter sub-track of parent with a name-given parameter.
    template <class T> T* Sub(CSequenceBaseTrack* parent, const char* name, bool applyOnce = false) {
        // The name has to be set before UpdateBuiltinParameter, which works the parameter out from
        // it. PushSubTrack puts the new track at the head, so sub-tracks are walked in the reverse
        // of the order in which a test makes them.
        auto* track = new T();
        track->SetName(name);
        track->UpdateBuiltinParameter();
        track->applyOnce = applyOnce ? 1 : 0;
        track->interpolation = 1;
        parent->PushSubTrack(track);
        return track;
    }
    // Stored in a variable of global so that the collector can reach it and its sub-tracks. A
    // second call within one test stores into the same variable, replacing the earlier parent.
    CSequenceBaseTrack* Parent() {
        auto* parent = new CSequenceGraphicTrack();
        gctest::StoreObject(global, Id("parameter_test_parent"), parent);
        return parent;
    }
};

TEST_F(Curves, LinearChannelInterpolatesAndClamps) {
    CAnimCurveChannel* channel = NewChannel(0, 16, {{0, 0}, {1, 10}});
    NewCurve(channel);
    // Positions outside 0 to 1 are clamped first, so -1 reads the first point's 0 and 2 reads the
    // last point's 10; 0.25 lies a quarter of the way from 0 to 10, hence 2.5.
    const std::pair<float, double> cases[] = {{0.25f, 2.5}, {-1, 0}, {2, 10}, {1, 10}, {0.5f, 5}};
    for (auto [x, y] : cases)
        EXPECT_DOUBLE_EQ(channel->Evaluate(x), y) << x;
}

TEST_F(Curves, SmoothAndBezierSampleCountsAndShapes) {
    CAnimCurveChannel* smooth = NewChannel(1, 16, {{0, 0}, {1, 1}});
    smooth->Resample();
    // A smooth channel takes its iteration count in samples per segment, plus one closing sample:
    // 1 segment * 16 + 1 = 17, which puts sample 8 exactly halfway.
    ASSERT_EQ(smooth->sampleCount, 17);
    EXPECT_FLOAT_EQ(smooth->samples[8].x, 0.5f);
    EXPECT_FLOAT_EQ(smooth->samples[8].y, 0.5f);
    EXPECT_NEAR(smooth->Evaluate(0.5f), 0.5, 1e-6);

    CAnimCurveChannel* peak = NewChannel(1, 4, {{0, 0}, {0.5f, 10}, {1, 0}});
    peak->Resample();
    // Two segments of 4 steps plus the closing sample make 9. Sample 4 falls on the middle point,
    // and because the points are symmetric about 0.5, sample i must mirror sample 8 - i.
    ASSERT_EQ(peak->sampleCount, 9);
    EXPECT_FLOAT_EQ(peak->samples[4].x, 0.5f);
    EXPECT_FLOAT_EQ(peak->samples[4].y, 10);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(peak->samples[size_t(i)].x, 1 - peak->samples[size_t(8 - i)].x, 1e-5) << i;
        EXPECT_NEAR(peak->samples[size_t(i)].y, peak->samples[size_t(8 - i)].y, 1e-4) << i;
    }

    // Zero handles: the Bezier channel is the polyline through its points.
    CAnimCurveChannel* bezier = NewChannel(2, 4, {{0, 0}, {0.5f, 10}, {1, 4}});
    CAnimCurveChannel* line = NewChannel(0, 4, {{0, 0}, {0.5f, 10}, {1, 4}});
    bezier->Resample();
    // A Bezier segment gets twice the iteration count: 2 segments * 2 * 4 + 1 = 17, where a smooth
    // channel of the same points would have 9.
    EXPECT_EQ(bezier->sampleCount, 17);
    // The step 0.0625 is 1/16 and exact in binary, so the sum reaches 1.0 without drift and the
    // last position is compared too.
    for (float x = 0; x <= 1.0f; x += 0.0625f)
        EXPECT_NEAR(bezier->Evaluate(x), line->Evaluate(x), 1e-4) << x;
}

TEST_F(Curves, TooFewPointsWarnAndEvaluateToTheOnlyPoint) {
    CAnimCurveChannel* one = NewChannel(2, 4, {{0.3f, 7}});
    // With a single point there is no segment to interpolate on: the point's value comes back
    // whatever x is, and a warning goes to the debug output.
    EXPECT_DOUBLE_EQ(one->Evaluate(0.9f), 7);
    EXPECT_NE(seqtest::DebugLines().find("Cannot evaluate bezier animation curve, a minimum of 2 points"),
              std::string::npos);
    // With no points at all the result is 0.
    EXPECT_DOUBLE_EQ(NewChannel(0, 4, {})->Evaluate(0.5f), 0);
    // A damaged iteration count is clamped, not taken as billions or none.
    CAnimCurveChannel* wild = NewChannel(1, 0x7FFFFFFF, {{0, 0}, {1, 1}});
    wild->Resample();
    // The upper bound is 1024 iterations: 1 segment * 1024 + 1 samples.
    EXPECT_EQ(wild->sampleCount, 1025);
    CAnimCurveChannel* none = NewChannel(2, -5, {{0, 0}, {1, 1}});
    none->Resample();
    // The lower bound is 1 iteration, which a Bezier segment doubles: 1 * 2 * 1 + 1 = 3.
    EXPECT_EQ(none->sampleCount, 3);
}

TEST_F(Curves, ResamplesOnlyWhenAPointChanged) {
    CAnimCurveChannel* channel = NewChannel(0, 4, {{0, 0}, {1, 10}});
    EXPECT_DOUBLE_EQ(channel->Evaluate(0.5f), 5);
    // The first Evaluate built the samples, so nothing is pending until a point is marked.
    EXPECT_FALSE(channel->NeedsResample());
    channel->samples[0].y = 100; // a re-sample would put it back
    EXPECT_DOUBLE_EQ(channel->Evaluate(0.0f), 100);
    channel->points[1]->value = 20;
    channel->points[1]->MarkChanged();
    // The line now runs from 0 to 20, so its middle is 10. The planted 100 must also be gone at
    // position 0, which shows that the whole sample list was rebuilt and not just the end that
    // changed.
    EXPECT_DOUBLE_EQ(channel->Evaluate(0.5f), 10);
    EXPECT_DOUBLE_EQ(channel->Evaluate(0.0f), 0);
}

// Evaluation reads the segment of the last sample at or before x (the
// first when none is): with repeated positions, outside the samples' span,
// on every sample and between each two. Positions that go back are searched
// without the slice table.
TEST_F(Curves, EvaluationReadsTheSegmentOfTheLastSampleAtOrBeforeX) {
    // The inputs cover a steep step between 0.3 and 0.31, a vertical jump at 0.5, and a channel
    // whose points start at 0.2 and stop at 0.8, with two repeated positions.
    CAnimCurveChannel* channels[] = {
        NewChannel(2, 16, {{0, 0}, {0.3f, 10}, {0.31f, -4}, {0.9f, 2}, {1, 1}}),
        NewChannel(1, 8, {{0, 5}, {0.5f, 5}, {0.5f, 9}, {1, 0}}),
        NewChannel(0, 4, {{0.2f, 1}, {0.2f, 3}, {0.4f, 3}, {0.4f, 8}, {0.8f, 2}}),
    };
    for (CAnimCurveChannel* channel : channels) {
        channel->Resample();
        const int n = channel->sampleCount;
        const CurveSample* s = channel->samples.data();
        for (int i = 0; i + 1 < n; ++i)
            ASSERT_LE(s[i].x, s[i + 1].x) << channel->type;
        // lookupFor holds the sample count the slice table was built for, or -1 when the samples
        // cannot be indexed that way.
        EXPECT_EQ(channel->lookupFor, n) << channel->type;
        std::vector<float> xs = {-1.0f, 2.0f};
        for (int i = 0; i < n; ++i) {
            xs.push_back(s[i].x);
            if (i + 1 < n) xs.push_back(0.5f * (s[i].x + s[i + 1].x));
        }
        // Multiples of 1/1024 are exact floats, so this grid also lands on positions such as 0.5
        // without rounding.
        for (int i = 0; i <= 1024; ++i)
            xs.push_back(float(i) / 1024.0f);
        for (float x : xs) {
            const float at = std::clamp(x, 0.0f, 1.0f);
            // The reference search is a plain scan. It stops at n - 2 so that sample k + 1 exists;
            // a position before the first sample keeps k at 0, and one past the last sample uses
            // the final segment and extends its line.
            int k = 0;
            for (int i = 0; i + 1 < n; ++i)
                if (s[i].x <= at) k = i;
            const CurveSample &a = s[k], &b = s[k + 1];
            // Two samples at one position would divide by zero, so the earlier one's value is
            // taken. The differences are formed in float and then widened to double; the exact
            // comparison below holds only while Evaluate rounds in the same order.
            const double expected =
                a.x == b.x ? a.y : double(a.y) + double(at - a.x) / double(b.x - a.x) * double(b.y - a.y);
            EXPECT_EQ(channel->Evaluate(x), expected) << channel->type << " at " << x;
        }
    }
    CAnimCurveChannel* loops = NewChannel(2, 8, {{0, 0}, {1, 1}});
    // Handles pulled far past each other make the curve's x run forward, back and forward again,
    // so the samples are not in order.
    loops->points[0]->outX = 2;
    loops->points[1]->inX = -2;
    loops->Resample();
    EXPECT_EQ(loops->lookupFor, -1);
    // Positions a denormal apart: slices that narrow cannot be indexed by
    // scaling, so the halving search answers, at every x.
    CAnimCurveChannel* narrow = NewChannel(0, 4, {{0, 1}, {1e-44f, 2}, {2e-44f, 3}, {1, 4}});
    narrow->Resample();
    EXPECT_EQ(narrow->lookupFor, -1);
    EXPECT_EQ(narrow->Evaluate(0), 1.0);
    EXPECT_EQ(narrow->Evaluate(1e-44f), 2.0);
    EXPECT_EQ(narrow->Evaluate(1), 4.0);
}

TEST_F(Parameters, RealTrackHoldsEachKeyOverItsLength) {
    auto* track = new CSequenceRealTrack();
    gctest::StoreObject(global, Id("parameter_test_track"), track);
    track->interpolation = 1;
    auto* first = RealKey(0);
    // A key of length 1 gives one point, so the points are (0, 0) and (10, 10), and position 5
    // reads 5.
    ASSERT_TRUE(AddKeyframe(track->store, 0, 1, {first}));
    ASSERT_TRUE(AddKeyframe(track->store, 10, 1, {RealKey(10)}));
    float v = -1;
    ASSERT_TRUE(track->EvaluateChannel(0, 5, 30, &v));
    EXPECT_FLOAT_EQ(v, 5);
    // A longer first key holds its value, then the value jumps over the gap.
    track->store->At(0)->length = 5;
    track->store->At(0)->MarkChanged();
    // The first key now adds a hold point at frame + length: (0, 0), (5, 0), (10, 10). Position
    // 7.5 is halfway through the gap from 5 to 10, so it reads 5, and the point count is 3.
    ASSERT_TRUE(track->EvaluateChannel(0, 7.5f, 30, &v));
    EXPECT_FLOAT_EQ(v, 5);
    EXPECT_EQ(track->pointCounts[0], 3);
    // Step interpolation: the last point at or before the position.
    track->interpolation = 0;
    // Changing the interpolation needs no MarkChanged: the points stay the same and are merely
    // read differently. At 9.99 the last point is the hold point at 5, whose value is 0.
    ASSERT_TRUE(track->EvaluateChannel(0, 10, 30, &v));
    EXPECT_FLOAT_EQ(v, 10);
    ASSERT_TRUE(track->EvaluateChannel(0, 9.99f, 30, &v));
    EXPECT_FLOAT_EQ(v, 0);
    // Disabled: no value; enabled again without a rebuild.
    track->SetEnabled(false);
    EXPECT_FALSE(track->EvaluateChannel(0, 5, 30, &v));
    track->SetEnabled(true);
    EXPECT_TRUE(track->EvaluateChannel(0, 5, 30, &v));
}

TEST_F(Parameters, ColourTrackHoldsToOneFrameBeforeTheNextKey) {
    auto* track = new CSequenceColorTrack();
    gctest::StoreObject(global, Id("parameter_test_track"), track);
    track->interpolation = 1;
    // Channel 0 of a colour track is the top byte scaled to 0..1, so these two keys run alpha from
    // 0 to 1.
    ASSERT_TRUE(AddKeyframe(track->store, 0, 5, {ColourKey(0x00FFFFFFu)}));
    ASSERT_TRUE(AddKeyframe(track->store, 10, 1, {ColourKey(0xFFFFFFFFu)}));
    float alpha = -1;
    ASSERT_TRUE(track->EvaluateChannel(0, 4, 30, &alpha));
    EXPECT_FLOAT_EQ(alpha, 0);
    // A colour key's hold point sits at frame + length - 1, here 0 + 5 - 1 = 4, one frame earlier
    // than a real key's. Position 7 is then (7 - 4) / (10 - 4) = 0.5.
    ASSERT_TRUE(track->EvaluateChannel(0, 7, 30, &alpha));
    EXPECT_NEAR(alpha, 0.5, 1e-6) << "blends from the hold point at 4 to 10";
    uint32_t colour = 0;
    ASSERT_TRUE(track->EvaluateColour(10, 30, &colour));
    EXPECT_EQ(colour, 0xFFFFFFFFu);
}

TEST_F(Parameters, MissingCurveIsReportedAndOtherKeysStillBuild) {
    // Ten curves are made so that index 2 below finds one while index 12 finds none.
    for (int i = 0; i < 10; ++i)
        NewCurve(NewChannel(0, 4, {{0, 0}, {1, 1}}));
    auto* track = new CSequenceRealTrack();
    gctest::StoreObject(global, Id("parameter_test_track"), track);
    track->interpolation = 1;
    auto* curved = RealKey(3);
    curved->curveIndex = 12;
    ASSERT_TRUE(AddKeyframe(track->store, 0, 4, {curved}));
    auto* viaCurve = RealKey(0);
    viaCurve->curveIndex = 2;
    ASSERT_TRUE(AddKeyframe(track->store, 10, 4, {viaCurve}));
    float v = -1;
    // The second key spans frames 10 to 14, so position 12 is (12 - 10) / 4 = 0.5 along a curve
    // that returns its own x. The first key's missing curve must not stop this one from being
    // built.
    ASSERT_TRUE(track->EvaluateChannel(0, 12, 30, &v));
    EXPECT_FLOAT_EQ(v, 0.5f) << "the curve over the keyframe's length";
    EXPECT_NE(seqtest::DebugLines().find("Could not find anim curve.\n"), std::string::npos);
}

TEST_F(Parameters, SpriteFramesAdvanceOverTheKeyLength) {
    auto* track = new CSequenceSpriteFramesTrack();
    gctest::StoreObject(global, Id("parameter_test_track"), track);
    auto* key = NewKey<CSpriteFramesTrackKey>();
    key->imageIndex = 2;
    ASSERT_TRUE(AddKeyframe(track->store, 4, 8, {key}));
    // The index moves on by the fraction of the key already played: 2 + (8 - 4) / 8 = 2.5. Before
    // the key starts there is no image, which is reported as -1.
    EXPECT_FLOAT_EQ(track->EvaluateImageIndex(8), 2.5f);
    EXPECT_FLOAT_EQ(track->EvaluateImageIndex(1), -1);
}

TEST_F(Parameters, PositionIsWrittenEveryTimeUnlessLatched) {
    for (bool once : {false, true}) {
        SCOPED_TRACE(once ? "apply once" : "every time");
        CSequenceBaseTrack* parent = Parent();
        auto* position = Sub<CSequenceRealTrack>(parent, "position", once);
        // Channel 0 carries x and channel 1 carries y; one sub-track writes both.
        ASSERT_TRUE(AddKeyframe(position->store, 0, 1, {RealKey(10, 0), RealKey(20, 1)}));
        ASSERT_TRUE(AddKeyframe(position->store, 50, 1, {RealKey(30, 0), RealKey(40, 1)}));
        EvalNodeValues values;
        // The last argument is the mask of parameters the parent allows; -1 allows every bit.
        TrackEvalNode::ApplyParameterTracks(parent, 0, 60, &values, -1);
        EXPECT_FLOAT_EQ(values.x, 10);
        EXPECT_FLOAT_EQ(values.y, 20);
        // Position is parameter 14, and its bit is 1 << 14 = 0x4000.
        EXPECT_EQ(values.parameterMask, 0x4000);
        EXPECT_EQ(values.latchedMask & 0x4000, once ? 0x4000 : 0);
        values.x = 99; // a script's change
        TrackEvalNode::ApplyParameterTracks(parent, 50, 60, &values, -1);
        EXPECT_FLOAT_EQ(values.x, once ? 99 : 30);
        // The latch goes when the parent stops allowing the bit.
        TrackEvalNode::ApplyParameterTracks(parent, 50, 60, &values, ~0x4000);
        // With the bit withdrawn for one call the latch is dropped, so this call writes the key's
        // 30 even in the apply-once pass, replacing the 99.
        TrackEvalNode::ApplyParameterTracks(parent, 50, 60, &values, -1);
        EXPECT_FLOAT_EQ(values.x, 30);
    }
}

TEST_F(Parameters, LaterSiblingsWinColoursUnpackAndGainNeedsARealTrack) {
    CSequenceBaseTrack* parent = Parent();
    // Pushed to the head, so "image_angle" ends first and "rotation" last.
    auto* rotation = Sub<CSequenceRealTrack>(parent, "rotation");
    AddKeyframe(rotation->store, 0, 1, {RealKey(45)});
    auto* angle = Sub<CSequenceRealTrack>(parent, "image_angle");
    AddKeyframe(angle->store, 0, 1, {RealKey(90)});
    auto* multiply = Sub<CSequenceColorTrack>(parent, "blend_multiply");
    // The unpacked array runs from the low byte to the top one: 255 in bits 16 to 23 becomes
    // element 2 = 1, and 128 in the top byte becomes element 3 = 128/255.
    AddKeyframe(multiply->store, 0, 1, {ColourKey((128u << 24) | (255u << 16))});
    Sub<CSequenceColorTrack>(parent, "blend_add"); // no keyframes: no value
    auto* gainColour = Sub<CSequenceColorTrack>(parent, "gain");
    AddKeyframe(gainColour->store, 0, 1, {ColourKey(0)});
    auto* disabled = Sub<CSequenceRealTrack>(parent, "pitch");
    AddKeyframe(disabled->store, 0, 1, {RealKey(3)});
    disabled->SetEnabled(false);
    EvalNodeValues values;
    // A leftover value with no sub-track behind it: the call has to put it back to its default of
    // 0.
    values.xorigin = 5;
    TrackEvalNode::ApplyParameterTracks(parent, 0, 60, &values, -1);
    EXPECT_FLOAT_EQ(values.rotation, 45);
    EXPECT_FLOAT_EQ(values.colormultiply[0], 0);
    EXPECT_FLOAT_EQ(values.colormultiply[1], 0);
    EXPECT_FLOAT_EQ(values.colormultiply[2], 1);
    EXPECT_FLOAT_EQ(values.colormultiply[3], 128 / 255.0f);
    EXPECT_FLOAT_EQ(values.coloradd[3], 0) << "no keyframes: add stays 0";
    EXPECT_EQ(values.parameterMask & 0x200, 0x200);
    EXPECT_FLOAT_EQ(values.gain, 1) << "a colour track named gain writes nothing";
    EXPECT_FLOAT_EQ(values.pitch, 1);
    EXPECT_EQ(values.parameterMask & 0x60, 0);
    EXPECT_FLOAT_EQ(values.xorigin, 0);

    // Added after the parent was already applied once, so the plan it keeps has to notice the new
    // sub-track. The colour track of the same name is still walked later, yet must not disturb the
    // 0.25.
    auto* gain = Sub<CSequenceRealTrack>(parent, "gain");
    AddKeyframe(gain->store, 0, 1, {RealKey(0.25f)});
    TrackEvalNode::ApplyParameterTracks(parent, 0, 60, &values, -1);
    EXPECT_FLOAT_EQ(values.gain, 0.25f);
}

// The parameter plan a track keeps (its sub-tracks' points copied side by
// side) gives bit for bit what reading the sub-tracks themselves gives: a
// table of sub-track kinds, interpolations, curve types, stretched and
// latched keys, a link, a disabled and a mistyped sub-track, walked by both
// paths over the same heads with the latches carried from call to call.
TEST_F(Parameters, ThePlanAgreesBitForBitWithTheSubTracks) {
    CSequenceBaseTrack* parent = Parent();
    auto* position = Sub<CSequenceRealTrack>(parent, "position");
    ASSERT_TRUE(AddKeyframe(position->store, 0, 1, {RealKey(10, 0), RealKey(20, 1)}));
    ASSERT_TRUE(AddKeyframe(position->store, 12.5f, 4, {RealKey(-3.75f, 0), RealKey(7, 1)}, true));
    ASSERT_TRUE(AddKeyframe(position->store, 40, 6, {RealKey(0.1f, 0), RealKey(1e6f, 1)}));
    auto* stepped = Sub<CSequenceRealTrack>(parent, "rotation");
    stepped->interpolation = 0;
    ASSERT_TRUE(AddKeyframe(stepped->store, 0, 5, {RealKey(45)}));
    ASSERT_TRUE(AddKeyframe(stepped->store, 20, 5, {RealKey(-90)}, true));
    auto* multiply = Sub<CSequenceColorTrack>(parent, "blend_multiply");
    ASSERT_TRUE(AddKeyframe(multiply->store, 0, 1, {ColourKey(0xFF8040C0u)}));
    ASSERT_TRUE(AddKeyframe(multiply->store, 30, 1, {ColourKey(0x10FF0001u)}, true));
    auto* add = Sub<CSequenceColorTrack>(parent, "blend_add", true);
    ASSERT_TRUE(AddKeyframe(add->store, 5, 10, {ColourKey(0x80808080u)}));
    // Curve-keyed scale: linear, smooth and Bezier curves, one per keyframe.
    auto* scale = Sub<CSequenceRealTrack>(parent, "scale");
    const float frames[3] = {0, 20, 41};
    for (int type = 0; type < 3; ++type) {
        // Channel types are paired as type and 2 - type, so the keyframes combine linear with
        // Bezier, smooth with smooth, and Bezier with linear.
        CAnimCurve* curve = NewCurve(NewChannel(type, 8, {{0, 0.5f}, {0.3f, 2}, {0.7f, -1}, {1, 3}}));
        curve->channels.push_back(NewChannel(2 - type, 5, {{0, 1}, {0.5f, 4}, {1, 0}}));
        auto* x = RealKey(0, 0);
        auto* y = RealKey(0, 1);
        x->curveIndex = y->curveIndex = curve->id;
        ASSERT_TRUE(AddKeyframe(scale->store, frames[type], 15, {x, y}, type == 2));
    }
    // Image index read through a link to a track outside the parent.
    auto* linked = new CSequenceRealTrack();
    gctest::StoreObject(global, Id("parameter_test_linked"), linked);
    linked->interpolation = 1;
    ASSERT_TRUE(AddKeyframe(linked->store, 0, 1, {RealKey(0)}));
    ASSERT_TRUE(AddKeyframe(linked->store, 60, 1, {RealKey(12)}));
    // This sub-track has no keyframes of its own; its values come through the link: 0 at frame 0
    // rising to 12 at frame 60.
    auto* index = Sub<CSequenceRealTrack>(parent, "image_index");
    index->AddTag(new TagLink(linked->id));
    auto* disabled = Sub<CSequenceRealTrack>(parent, "gain");
    ASSERT_TRUE(AddKeyframe(disabled->store, 0, 1, {RealKey(3)}));
    disabled->SetEnabled(false);
    auto* mistyped = Sub<CSequenceColorTrack>(parent, "pitch");
    ASSERT_TRUE(AddKeyframe(mistyped->store, 0, 1, {ColourKey(0)}));
    auto* speed = Sub<CSequenceRealTrack>(parent, "image_speed", true);
    ASSERT_TRUE(AddKeyframe(speed->store, 0, 60, {RealKey(2.5f)}));

    // The heads lie before the start, on key frames, between them, on the end at 60 and past it,
    // then jump back to 0. Their order matters, since latches set by one call affect the next.
    const float heads[] = {-1, 0, 0.5f, 3.25f, 10, 12.5f, 16.4f, 29.999f, 30, 45.5f, 59.9f, 60, 61, 0};
    // At heads 0.5 and 12.5 one bit is withdrawn for a single call and allowed again on the next,
    // so both paths must release and retake in step.
    const int32_t alloweds[] = {-1, -1, ~0x200, -1, -1, ~0x20000, -1, -1, -1, -1, -1, -1, -1, -1};
    EvalNodeValues planned, direct;
    for (size_t i = 0; i < std::size(heads); ++i) {
        TrackEvalNode::ApplyParameterTracks(parent, heads[i], 60, &planned, alloweds[i]);
        TrackEvalNode::ApplyParameterTracksDirect(parent, heads[i], 60, &direct, alloweds[i]);
        // The whole struct is compared, parameter and latch masks included, so a rounding
        // difference or a stray bit fails even where the visible values look equal.
        EXPECT_EQ(std::memcmp(&planned, &direct, sizeof planned), 0)
            << "head " << heads[i] << ": x " << planned.x << "/" << direct.x << ", y " << planned.y << "/"
            << direct.y << ", rotation " << planned.rotation << "/" << direct.rotation << ", xscale "
            << planned.xscale << "/" << direct.xscale << ", image index " << planned.imageindex << "/"
            << direct.imageindex;
    }
    // The values are really there (the walk is not vacuous).
    EXPECT_EQ(planned.parameterMask & 0x4000, 0x4000);
    EXPECT_FLOAT_EQ(planned.imageindex, 0);
    // Head 30 is halfway along the linked track, giving 6. The stepped rotation key at 20 is
    // stretched, so its -90 still applies there.
    TrackEvalNode::ApplyParameterTracks(parent, 30, 60, &planned, -1);
    EXPECT_FLOAT_EQ(planned.imageindex, 6);
    EXPECT_FLOAT_EQ(planned.rotation, -90);
}

// A curve key whose curve is gone has no points to copy: it is read through
// the sub-track every time, message and all, as before the plan.
TEST_F(Parameters, AKeyWithoutPointsIsReadThroughTheSubTrackEachTime) {
    CSequenceBaseTrack* parent = Parent();
    auto* rotation = Sub<CSequenceRealTrack>(parent, "rotation");
    auto* lost = RealKey(7);
    lost->curveIndex = 999;
    ASSERT_TRUE(AddKeyframe(rotation->store, 0, 10, {lost}));
    EvalNodeValues planned, direct;
    for (int pass = 0; pass < 2; ++pass) {
        // Cleared on each pass, because the exact match below wants one message per call: none
        // swallowed by the plan on the second pass, and none repeated.
        seqtest::DebugLines().clear();
        TrackEvalNode::ApplyParameterTracks(parent, 3, 60, &planned, -1);
        EXPECT_EQ(seqtest::DebugLines(), "Could not find anim curve.\n") << "pass " << pass;
    }
    TrackEvalNode::ApplyParameterTracksDirect(parent, 3, 60, &direct, -1);
    EXPECT_EQ(std::memcmp(&planned, &direct, sizeof planned), 0);
    // The sub-track still marks its two bits, although its key yielded no points.
    EXPECT_EQ(planned.parameterMask & 0x80100, 0x80100);
}

} // namespace
