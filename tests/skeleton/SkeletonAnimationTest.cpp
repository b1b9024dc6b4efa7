// Curves, slot timelines, mixing and listener events of the animation state.
#include "SkeletonFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace skeleton_test {
namespace {

// The members are destroyed from the last to the first, so the state goes before the state data it
// was created from, and the skeleton before its data. Keep this order when adding a member.
struct Posed {
    std::unique_ptr<SkeletonData> data;
    std::unique_ptr<Skeleton> skeleton;
    std::unique_ptr<AnimationStateData> stateData;
    std::unique_ptr<AnimationState> state;
};

// JSON that does not load gives a Posed whose pointers are all null, so each caller asserts on
// data before it touches the rest. Moving the result leaves the pointed-to objects where they are,
// and references among them stay valid.
Posed Make(const std::string& json) {
    Posed p;
    p.data = LoadJson(json);
    if (!p.data) return p;
    ISkeletonRuntime& rt = SkeletonRuntime_Get();
    p.skeleton = rt.CreateSkeleton(*p.data);
    p.stateData = rt.CreateStateData(*p.data);
    p.state = rt.CreateState(*p.stateData);
    return p;
}

// A timeline's value i at a time, as the pose takes them all at once.
float ValueOf(const Timeline& t, float time, int i) {
    // ValuesAt gets a buffer for all of the timeline's values, not just the one asked for. The
    // index must lie below valueCount; nothing here checks it.
    std::vector<float> values(size_t(t.valueCount));
    t.ValuesAt(time, values.data());
    return values[size_t(i)];
}

// One bone with setup rotation 10 and two keys, 0 at time 0 and 100 at time 2. The curve goes into
// the first key as raw JSON, so a word needs its own quotes while a Bezier curve is a bare array;
// an empty string leaves the key linear.
std::string RotateJson(const std::string& curve) {
    return R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root", "rotation": 10}],
      "animations": {"a": {"bones": {"b": {"rotate": [{"time": 0, "value": 0)" +
           (curve.empty() ? std::string() : ", \"curve\": " + curve) + R"(}, {"time": 2, "value": 100}]}}}}})";
}

TEST(SkeletonAnimation, CurvesShapeTheValueBetweenKeys) {
    // Control times at a third and two thirds make time linear in the curve
    // parameter, so the value is the cubic of the control values at t / 2.
    auto cubic = [](float cy1, float cy2, float s) {
        // The first key's value is 0, so the (1 - s) cubed term drops out. With both controls at
        // 150, s = 0.5 gives 56.25 + 56.25 + 12.5 = 125, above the last key's 100, which is the
        // overshoot case.
        return 3 * (1 - s) * (1 - s) * s * cy1 + 3 * (1 - s) * s * s * cy2 + s * s * s * 100;
    };
    struct Case {
        const char* name;
        std::string curve;
        // The expected number is the timeline's value alone; the bone's setup rotation of 10 is
        // added when it is compared.
        float time, expected;
    };
    // A stepped key holds its value right up to the next one: still 0 at 1.99, then 100 at exactly
    // 2. Linear at 0.5 is a quarter of the way, hence 25.
    const Case cases[] = {
        {"linear", "", 0.5f, 25},
        {"stepped early", "\"stepped\"", 0.5f, 0},
        {"stepped late", "\"stepped\"", 1.99f, 0},
        {"stepped at the key", "\"stepped\"", 2.0f, 100},
        {"bezier ease in", "[0.6667, 0, 1.3333, 0]", 0.5f, cubic(0, 0, 0.25f)},
        {"bezier ease in, late", "[0.6667, 0, 1.3333, 0]", 1.5f, cubic(0, 0, 0.75f)},
        {"bezier overshoot", "[0.6667, 150, 1.3333, 150]", 1.0f, cubic(150, 150, 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Posed p = Make(RotateJson(c.curve));
        ASSERT_TRUE(p.data);
        const Animation* a = p.data->FindAnimation("a");
        ASSERT_TRUE(a);
        EXPECT_FLOAT_EQ(a->duration, 2);
        Animation_Apply(*a, *p.skeleton, -1, c.time, false, nullptr, 1, MixBlend::Setup);
        // The control times 0.6667 and 1.3333 are only near the thirds the cubic assumes, so this
        // comparison needs a tolerance where others in these tests are exact.
        EXPECT_NEAR(p.skeleton->bones[1].rotation, 10 + c.expected, 0.05f);
    }
}

TEST(SkeletonAnimation, PosingGivesEachTimelinesOwnValueAtAnyTime) {
    // Twelve rotate keys (more than a short walk covers) of every curve, a
    // translate with two keys at one time, and a scale of one key.
    std::string rotate;
    // Keys run from 0.25 to 3.0 in quarter seconds. The curve goes by k % 3 (linear, stepped,
    // Bezier) and the values jump about: -25, 12, -1 for the first three. The Bezier shape itself
    // is not judged here, only that the pose and ValuesAt agree on it.
    for (int k = 0; k < 12; ++k) {
        const char* curves[3] = {"", R"(, "curve": "stepped")", R"(, "curve": [0.1, 5, 0.2, -5])"};
        rotate += std::string(k ? "," : "") + "{\"time\": " + std::to_string(0.25 + 0.25 * k) +
                  ", \"value\": " + std::to_string((k * 37) % 50 - 25) + curves[k % 3] + "}";
    }
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root", "rotation": 10,
      "x": 1, "y": 2, "scaleX": 1.5}], "animations": {"a": {"bones": {"b": {"rotate": [)" + rotate +
                             R"(], "translate": [{"time": 0.5, "x": 3, "y": 1}, {"time": 1, "x": 7, "y": -2},
        {"time": 1, "x": 9, "y": 4}, {"time": 2, "x": 5, "y": 0}], "scale": [{"time": 1.2, "x": 2}]}}}}})";
    Posed p = Make(json);
    ASSERT_TRUE(p.data);
    const Animation* a = p.data->FindAnimation("a");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->timelines.size(), 3u);
    const float alpha = 0.75f;
    // Works from the setup pose, as MixBlend::Setup does: a scale key of 2 on the setup scale of
    // 1.5 aims at 3, and alpha 0.75 leaves 2.625.
    auto mix = [&](float setup, float target) { return setup + (target - setup) * alpha; };
    // Two times before any key, several exactly on a key, the doubled key time 1 and a moment
    // after it, and two times past the last key at 3.
    const float times[] = {0, 0.2f, 0.25f, 0.3f, 0.5f, 0.6f, 1, 1.0001f, 1.2f, 1.37f, 2, 2.3f, 3, 3.1f, 9};
    for (const float time : times) {
        SCOPED_TRACE(time);
        Skeleton& skel = *p.skeleton;
        // Starts each time afresh, so that no pose carries over to the next one.
        skel.SetToSetupPose();
        Animation_Apply(*a, skel, -1, time, false, nullptr, alpha, MixBlend::Setup);
        const Bone& b = skel.bones[1];
        const BoneData& s = *b.data;
        // What each timeline in turn leaves, from its own value at the time;
        // before its first key a timeline puts the bone back in setup pose.
        float rotation = s.rotation, x = s.x, y = s.y, scaleX = s.scaleX, scaleY = s.scaleY;
        for (const Timeline& t : a->timelines) {
            if (time < t.times[0]) {
                // The whole bone is put back, not only the timeline's own field, so the order of
                // the list matters. At time 1 the scale, first keyed at 1.2, undoes whatever
                // timelines listed before it have written.
                rotation = s.rotation, x = s.x, y = s.y, scaleX = s.scaleX, scaleY = s.scaleY;
                continue;
            }
            switch (t.kind) {
            case TimelineKind::Rotate: rotation = mix(s.rotation, s.rotation + ValueOf(t, time, 0)); break;
            case TimelineKind::Translate:
                x = mix(s.x, s.x + ValueOf(t, time, 0));
                y = mix(s.y, s.y + ValueOf(t, time, 1));
                break;
            case TimelineKind::Scale:
                // Scale multiplies the setup value, while rotation and translation are added to
                // it.
                scaleX = mix(s.scaleX, s.scaleX * ValueOf(t, time, 0));
                scaleY = mix(s.scaleY, s.scaleY * ValueOf(t, time, 1));
                break;
            default: ADD_FAILURE() << "unexpected timeline";
            }
        }
        // Exact equality on floats: the expected value has to be computed with the same operations
        // in the same order. Rewriting mix into an algebraically equal form could round
        // differently and fail here.
        EXPECT_EQ(b.rotation, rotation);
        EXPECT_EQ(b.x, x);
        EXPECT_EQ(b.y, y);
        EXPECT_EQ(b.scaleX, scaleX);
        EXPECT_EQ(b.scaleY, scaleY);
    }
}

TEST(SkeletonAnimation, TimelinesSharingKeyTimesMixFromAnyPoseAsTheirOwnValuesSay) {
    // Bones b1..b4 rotate on one set of key times, b5 on the same count of
    // other times (keyed later: before its first key at first), b6 on more
    // keys; translates share times of their own, two keys at one time among
    // them. Rotations far from the current pose take the short way round
    // across whole turns.
    const char* rotateShared = R"([{"time": 0, "value": -200}, {"time": 0.5, "value": 170}, {"time": 1, "value": 400}])";
    const char* rotateLate = R"([{"time": 0.3, "value": 90}, {"time": 0.5, "value": -90}, {"time": 1, "value": 10}])";
    const char* rotateMore =
        R"([{"time": 0, "value": 5}, {"time": 0.25, "value": 185}, {"time": 0.5, "value": -175}, {"time": 1, "value": 0}])";
    const char* translate =
        R"([{"time": 0, "x": 1, "y": -2}, {"time": 0.5, "x": 3}, {"time": 0.5, "x": -4, "y": 7}, {"time": 1, "x": 9, "y": 4}])";
    std::string bones = R"({"name": "root"})", timelines;
    // Setup rotations run from -90 for b1 to 160 for b6 in steps of 50, and x equals the bone's
    // number, so a value written to the wrong bone shows up.
    for (int i = 1; i <= 6; ++i) {
        const std::string n = "b" + std::to_string(i);
        bones += R"(, {"name": ")" + n + R"(", "parent": "root", "rotation": )" + std::to_string(i * 50 - 140) +
                 R"(, "x": )" + std::to_string(i) + "}";
        const char* rotate = i == 5 ? rotateLate : (i == 6 ? rotateMore : rotateShared);
        timelines += std::string(i > 1 ? ", " : "") + "\"" + n + "\": {\"rotate\": " + rotate +
                     (i % 2 ? std::string(", \"translate\": ") + translate : std::string()) + "}";
    }
    Posed p = Make(R"({"bones": [)" + bones + R"(], "animations": {"a": {"bones": {)" + timelines + "}}}}");
    ASSERT_TRUE(p.data);
    const Animation& a = *p.data->FindAnimation("a");
    ASSERT_EQ(a.timelines.size(), 9u);

    struct Case {
        float time, alpha, start; // start: every bone's rotation before the apply
        MixBlend blend;
    };
    // Start angles sit on and around the half turn and at whole turns away from the setup pose.
    // The times fall before b5's first key at 0.3, on the doubled translate key at 0.5 and past
    // the last key at 1.
    const Case cases[] = {
        {0.1f, 0.5f, 0, MixBlend::Current},    {0.3f, 0.25f, -170, MixBlend::Current},
        {0.5f, 1, 180, MixBlend::Current},     {0.75f, 0.75f, -180, MixBlend::Current},
        {0.99f, 0.1f, 720, MixBlend::Current}, {1.5f, 0.5f, -1e-3f, MixBlend::Current},
        {0.2f, 0.6f, 33, MixBlend::Setup},     {0.6f, 1, -400, MixBlend::Setup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " alpha " << c.alpha << " from " << c.start);
        Skeleton& skel = *p.skeleton;
        skel.SetToSetupPose();
        // Only the rotation is moved off the setup pose; x and y still start from it.
        for (Bone& b : skel.bones) b.rotation = c.start;
        // The expected pose, one timeline at a time from its own value; an
        // angle from the current pose goes the short way round.
        struct Pose {
            float rotation, x, y;
        };
        std::vector<Pose> expected;
        // Taken from the skeleton after the start angles are set, because MixBlend::Current mixes
        // from whatever the bone holds at that moment.
        for (const Bone& b : skel.bones) expected.push_back({b.rotation, b.x, b.y});
        for (const Timeline& t : a.timelines) {
            Pose& e = expected[static_cast<size_t>(t.target)];
            const BoneData& s = p.data->bones[static_cast<size_t>(t.target)];
            if (c.time < t.times[0]) {
                // Before its first key a timeline resets its bone under Setup and changes nothing
                // under Current. At 0.2 with Setup, b5 goes back to rotation 110 and x 5.
                if (c.blend == MixBlend::Setup) e = {s.rotation, s.x, s.y};
                continue;
            }
            auto mix = [&](float current, float setup, float target) {
                return c.blend == MixBlend::Setup ? setup + (target - setup) * c.alpha
                                                  : current + (target - current) * c.alpha;
            };
            if (t.kind == TimelineKind::Rotate) {
                const float target = s.rotation + ValueOf(t, c.time, 0);
                if (c.blend == MixBlend::Setup) {
                    e.rotation = mix(e.rotation, s.rotation, target);
                } else {
                    float diff = target - e.rotation;
                    // Brings the difference into -180 up to but not including 180. From 720 at
                    // time 0.99, b1's target is about 305.4: the difference of -414.6 becomes
                    // -54.6, and alpha 0.1 leaves about 714.5. A difference of exactly 180 turns
                    // into -180.
                    diff -= 360 * std::floor((diff + 180) / 360);
                    e.rotation = e.rotation + diff * c.alpha;
                }
            } else {
                e.x = mix(e.x, s.x, s.x + ValueOf(t, c.time, 0));
                e.y = mix(e.y, s.y, s.y + ValueOf(t, c.time, 1));
            }
        }
        Animation_Apply(a, skel, -1, c.time, false, nullptr, c.alpha, c.blend);
        for (size_t i = 0; i < skel.bones.size(); ++i) {
            SCOPED_TRACE(skel.bones[i].data->name);
            EXPECT_EQ(skel.bones[i].rotation, expected[i].rotation);
            EXPECT_EQ(skel.bones[i].x, expected[i].x);
            EXPECT_EQ(skel.bones[i].y, expected[i].y);
        }
    }
}

// Bone fields as each bone timeline in turn leaves them from its own value at
// time: the order the timelines are listed in, one at a time.
struct LocalPose {
    float rotation, x, y, scaleX, scaleY;
};

// The reference that the runtime's pose is compared with. The caller fills pose with one entry per
// bone, in bone order, holding the fields before the apply; they are changed in place. When modes
// is given it needs an entry for each timeline and replaces blend altogether.
void PoseOneAtATime(const Animation& a, const SkeletonData& d, std::vector<LocalPose>& pose, float time, float alpha,
                    MixBlend blend, const std::vector<uint8_t>* modes) {
    for (size_t i = 0; i < a.timelines.size(); ++i) {
        const Timeline& t = a.timelines[i];
        // Relies on the order of the enumerators: kinds after ShearY, such as the slot colour used
        // below, are not bone fields. A timeline without keys is passed over because its first
        // time is read further down.
        if (t.kind > TimelineKind::ShearY || t.times.empty()) continue;
        float w = alpha;
        MixBlend b = blend;
        if (modes) {
            // kModeSetupFull ignores alpha and applies the timeline in full. kModeCurrent mixes
            // from the bone's present fields, and any other mode mixes from the setup pose.
            w = (*modes)[i] == kModeSetupFull ? 1.0f : alpha;
            b = (*modes)[i] == kModeCurrent ? MixBlend::Current : MixBlend::Setup;
        }
        const BoneData& s = d.bones[static_cast<size_t>(t.target)];
        LocalPose& e = pose[static_cast<size_t>(t.target)];
        if (time < t.times[0]) {
            // Resets all five fields, so a timeline listed later can undo an earlier one on the
            // same bone.
            if (b == MixBlend::Setup) e = {s.rotation, s.x, s.y, s.scaleX, s.scaleY};
            continue;
        }
        auto mix = [&](float current, float setup, float target) {
            return b == MixBlend::Setup ? setup + (target - setup) * w : current + (target - current) * w;
        };
        switch (t.kind) {
        case TimelineKind::Rotate: {
            const float target = s.rotation + ValueOf(t, time, 0);
            if (b == MixBlend::Setup) {
                e.rotation = mix(e.rotation, s.rotation, target);
            } else {
                float diff = target - e.rotation;
                diff -= 360 * std::floor((diff + 180) / 360);
                e.rotation = e.rotation + diff * w;
            }
            break;
        }
        case TimelineKind::Translate:
            e.x = mix(e.x, s.x, s.x + ValueOf(t, time, 0));
            e.y = mix(e.y, s.y, s.y + ValueOf(t, time, 1));
            break;
        case TimelineKind::Scale:
            e.scaleX = mix(e.scaleX, s.scaleX, s.scaleX * ValueOf(t, time, 0));
            e.scaleY = mix(e.scaleY, s.scaleY, s.scaleY * ValueOf(t, time, 1));
            break;
        // Shear passes the filter above but has no case, since LocalPose holds no shear. An
        // animation that uses it fails here instead of being compared wrongly.
        default: ADD_FAILURE() << "unexpected timeline"; break;
        }
    }
}

TEST(SkeletonAnimation, ManyBonesOnSharedKeyTimesPoseAsTheirTimelinesOneAtATime) {
    // Eleven rotates on one set of key times (lanes of four and a part), the
    // first four all straight, the others mixing straight, stepped and Bezier
    // keys; translates on the odd bones sharing times with two keys at one
    // time; a rotate on times of its own, a scale and a slot colour among
    // them. Regions on some bones show the vertices that follow.
    constexpr int kBones = 11;
    auto rotateKeys = [](int bone) {
        const float times[4] = {0, 0.5f, 1, 1.5f};
        std::string keys;
        for (int k = 0; k < 4; ++k) {
            // From bone 5 on the curve changes with both bone and key. Bone 5 has Bezier, linear,
            // stepped and Bezier keys, bone 6 starts with a linear one, so neighbouring bones need
            // different curves at the same time.
            const int kind = bone <= 4 ? 0 : (bone + k) % 3;
            const char* curve =
                kind == 1 ? R"(, "curve": "stepped")" : (kind == 2 ? R"(, "curve": [0.1, 30, 0.3, -40])" : "");
            keys += std::string(k ? ", " : "") + "{\"time\": " + std::to_string(times[k]) +
                    ", \"value\": " + std::to_string((bone * 53 + k * 97) % 400 - 200) + curve + "}";
        }
        return "[" + keys + "]";
    };
    auto translateKeys = [](int bone) {
        // Bones 1, 5 and 9 curve the stretch from 0.5 to 1, with four numbers for x and four for
        // y. The curve sits on the second of the two keys at 0.5, as that is the one the stretch
        // starts from.
        const char* curve = bone % 4 == 1 ? R"(, "curve": [0.6, 1, 0.8, 2, 0.6, -3, 0.9, 5])" : "";
        return std::string(R"([{"time": 0.25, "x": 1, "y": -2}, {"time": 0.5, "x": )") + std::to_string(bone) +
               R"(}, {"time": 0.5, "x": -4, "y": 7)" + curve + R"(}, {"time": 1, "x": 9, "y": )" +
               std::to_string(-bone) + "}]";
    };
    std::string bones = R"({"name": "root"})", timelines, slots, attachments;
    for (int i = 1; i <= kBones; ++i) {
        const std::string n = "b" + std::to_string(i);
        // Each bone hangs from bone i / 2, so b2 and b3 hang from b1, and b4 and b5 from b2. A
        // wrong local value therefore also shows in the world transforms of the bones below.
        bones += R"(, {"name": ")" + n + R"(", "parent": ")" + (i > 1 ? "b" + std::to_string(i / 2) : "root") +
                 R"(", "rotation": )" + std::to_string(i * 37 % 180 - 90) + R"(, "x": )" + std::to_string(i) +
                 R"(, "y": )" + std::to_string(i % 3) + "}";
        timelines += std::string(i > 1 ? ", " : "") + "\"" + n + "\": {\"rotate\": " + rotateKeys(i);
        if (i % 2) timelines += ", \"translate\": " + translateKeys(i);
        if (i == 6) timelines += R"(, "scale": [{"time": 0.1, "x": 2, "y": 0.5}, {"time": 1, "x": 1}])";
        timelines += "}";
        // Bones 3, 6 and 9 get a slot with a region: the three slots asserted in the loop over the
        // cases.
        if (i % 3 == 0) {
            slots += std::string(slots.empty() ? "" : ", ") + R"({"name": "s)" + n + R"(", "bone": ")" + n +
                     R"(", "attachment": "part"})";
            attachments += std::string(attachments.empty() ? "" : ", ") + R"("s)" + n +
                           R"(": {"part": {"width": 32, "height": 16, "rotation": 10}})";
        }
    }
    timelines += R"(, "root": {"rotate": [{"time": 0.05, "value": 30}, {"time": 0.7, "value": -60}]})";
    const std::string json = R"({"bones": [)" + bones + R"(], "slots": [)" + slots +
                             R"(], "skins": [{"name": "default", "attachments": {)" + attachments +
                             R"(}}], "animations": {"a": {"bones": {)" + timelines +
                             R"(}, "slots": {"sb3": {"rgba": [{"time": 0, "color": "ff000080"},
                               {"time": 1, "color": "00ff00ff"}]}}}}})";
    auto atlas = LoadAtlas("page.png\nsize: 256, 256\npart\n  xy: 0, 0\n  size: 32, 16\n");
    ASSERT_TRUE(atlas);
    auto data = LoadJson(json, atlas.get());
    ASSERT_TRUE(data);
    const Animation& a = *data->FindAnimation("a");
    // Eleven rotates and six translates, then the scale on b6, the root's rotate and the slot
    // colour: twenty in all.
    ASSERT_EQ(a.timelines.size(), static_cast<size_t>(kBones + (kBones + 1) / 2 + 3));
    // The same animation with a second rotate of one bone: order matters then.
    Animation twice = a;
    // Runs over the original while the copy grows, so push_back cannot invalidate the iteration.
    for (const Timeline& t : a.timelines)
        if (t.kind == TimelineKind::Rotate && t.target == 5) {
            twice.timelines.push_back(t);
            // The root is bone 0, so index 2 is b2. It now has two rotates, its own and a copy of
            // b5's, and the later one mixes from what the earlier one left.
            twice.timelines.back().target = 2;
        }

    struct Case {
        const Animation* animation;
        float time, alpha, start; // start: every bone's rotation before the apply
        MixBlend blend;
        int modes; // 0: none; < 0: every timeline mode -1 - modes; else timeline i mode (i + modes) % 3
    };
    // A modes value of 1 gives the timelines 1, 2, 0, 1 and so on, while -1, -2 and -3 give all of
    // them mode 0, 1 or 2. The alpha of 1e-6 and the start of 359 leave differences that only an
    // exact comparison catches.
    const Case cases[] = {
        {&a, 0.75f, 0.5f, 0, MixBlend::Setup, 0},      {&a, 0.3f, 0.25f, -170, MixBlend::Current, 0},
        {&a, 0.5f, 1, 180, MixBlend::Current, 0},      {&a, 1.2f, 0.75f, 720, MixBlend::Current, 0},
        {&a, 2, 0.1f, -1e-3f, MixBlend::Setup, 0},     {&a, 0.62f, 0.5f, -400, MixBlend::Current, 1},
        {&a, 1.45f, 0.3f, 90, MixBlend::Setup, 2},     {&a, 0.99f, 1e-6f, 359, MixBlend::Current, 3},
        {&a, 0.26f, 0.9f, 33, MixBlend::Setup, 1},     {&a, 0.1f, 0.5f, 10, MixBlend::Setup, 2},
        {&a, 0.2f, 0.5f, 10, MixBlend::Current, 0},    {&twice, 0.75f, 0.5f, 50, MixBlend::Current, 0},
        {&twice, 1.1f, 0.6f, -50, MixBlend::Setup, 1},  {&a, 0.8f, 0.4f, 200, MixBlend::Current, -1},
        {&a, 1.3f, 0.7f, -190, MixBlend::Setup, -2},   {&a, 0.55f, 0.2f, 45, MixBlend::Current, -3},
    };
    ISkeletonRuntime& rt = SkeletonRuntime_Get();
    // skel is posed by the runtime; plain receives the expected fields directly and serves for
    // comparing what is derived from them.
    auto skel = rt.CreateSkeleton(*data);
    auto plain = rt.CreateSkeleton(*data);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.animation == &a ? "" : "twice, ") << "time " << c.time << " alpha "
                                        << c.alpha << " from " << c.start << " modes " << c.modes);
        std::vector<uint8_t> modes;
        for (size_t i = 0; c.modes && i < c.animation->timelines.size(); ++i)
            modes.push_back(static_cast<uint8_t>(c.modes < 0 ? -1 - c.modes : (static_cast<int>(i) + c.modes) % 3));
        // Null asks for the blend of the case, while a vector sets the mode of each timeline. The
        // vector outlives both calls that read it.
        const std::vector<uint8_t>* modesOrNull = c.modes ? &modes : nullptr;
        skel->SetToSetupPose();
        // x leaves the setup pose as well, so under Current a translate has to mix from a value
        // that differs from the setup one.
        for (Bone& b : skel->bones) b.rotation = c.start, b.x = c.start / 7;
        std::vector<LocalPose> expected;
        for (const Bone& b : skel->bones) expected.push_back({b.rotation, b.x, b.y, b.scaleX, b.scaleY});
        PoseOneAtATime(*c.animation, *data, expected, c.time, c.alpha, c.blend, modesOrNull);
        Animation_Apply(*c.animation, *skel, -1, c.time, false, nullptr, c.alpha, c.blend, modesOrNull);
        for (size_t i = 0; i < skel->bones.size(); ++i) {
            SCOPED_TRACE(skel->bones[i].data->name);
            const Bone& b = skel->bones[i];
            EXPECT_EQ(b.rotation, expected[i].rotation);
            EXPECT_EQ(b.x, expected[i].x);
            EXPECT_EQ(b.y, expected[i].y);
            EXPECT_EQ(b.scaleX, expected[i].scaleX);
            EXPECT_EQ(b.scaleY, expected[i].scaleY);
            Bone& q = plain->bones[i];
            // Clears what the previous case left, including local fields that are not among the
            // five written next.
            q.SetToSetupPose();
            q.rotation = expected[i].rotation, q.x = expected[i].x, q.y = expected[i].y;
            q.scaleX = expected[i].scaleX, q.scaleY = expected[i].scaleY;
        }
        // Both skeletons now hold the same compared fields, so a difference in the world
        // transforms would come from some other local field that the apply has changed.
        skel->UpdateWorldTransform();
        plain->UpdateWorldTransform();
        for (size_t i = 0; i < skel->bones.size(); ++i) {
            SCOPED_TRACE(skel->bones[i].data->name);
            const Bone &b = skel->bones[i], &q = plain->bones[i];
            EXPECT_EQ(b.a, q.a);
            EXPECT_EQ(b.b, q.b);
            EXPECT_EQ(b.c, q.c);
            EXPECT_EQ(b.d, q.d);
            EXPECT_EQ(b.worldX, q.worldX);
            EXPECT_EQ(b.worldY, q.worldY);
        }
        ASSERT_EQ(skel->slots.size(), 3u);
        for (size_t s = 0; s < skel->slots.size(); ++s) {
            // The cast holds because each slot's setup attachment is the region "part" and no
            // timeline here changes attachments. A region gives four corners of x and y, hence
            // eight floats.
            const auto* region = static_cast<const RegionAttachment*>(skel->slots[s].attachment);
            ASSERT_TRUE(region);
            float got[8], want[8];
            region->ComputeWorldVertices(*skel->slots[s].bone, got, 0, 2);
            region->ComputeWorldVertices(*plain->slots[s].bone, want, 0, 2);
            for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], want[k]) << "slot " << s << " float " << k;
        }
    }
    // The cases above went both ways: side by side where every bone timeline
    // writes its own fields, one at a time where one is written twice.
    EXPECT_FALSE(a.groups.empty());
    EXPECT_TRUE(twice.groups.empty());
}

TEST(SkeletonAnimation, MixCrossFadesSharedPropertiesAndFadesTheRestToSetup) {
    const char* json = R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root", "rotation": 10, "x": 1}],
      "animations": {
        "walk": {"bones": {"b": {"rotate": [{"value": 20}], "translate": [{"x": 10, "y": 4}]}}},
        "run": {"bones": {"b": {"rotate": [{"value": 80}], "scale": [{"x": 3, "y": 1}]}}}
      }})";
    Posed p = Make(json);
    ASSERT_TRUE(p.data);
    // Has to come before "run" is set: the new entry takes its mix duration from the state data,
    // as the check on mixDuration shows.
    p.stateData->SetMixByName("walk", "run", 0.2f);
    p.state->SetAnimation(0, p.data->FindAnimation("walk"), true);
    p.state->Update(0.05f);
    p.state->Apply(*p.skeleton);
    // "walk" is not dropped at this point; it goes on as the entry that "run" mixes from until the
    // duration has passed.
    TrackEntry* run = p.state->SetAnimation(0, p.data->FindAnimation("run"), true);
    ASSERT_TRUE(run);
    EXPECT_FLOAT_EQ(run->mixDuration, 0.2f);

    p.state->Update(0.1f); // half-way
    p.state->Apply(*p.skeleton);
    // A reference into the skeleton, so the checks after the second Apply read the new pose
    // through it.
    const Bone& b = p.skeleton->bones[1];
    // 60 is half-way between walk's 30 and run's 90, with no dip towards the setup rotation of 10.
    EXPECT_NEAR(b.rotation, 10 + 20 + (80 - 20) * 0.5f, 1e-3); // both key it: cross-fade
    EXPECT_NEAR(b.x, 1 + 10 * 0.5f, 1e-4);                      // walk only: towards setup
    EXPECT_NEAR(b.y, 4 * 0.5f, 1e-4);
    EXPECT_NEAR(b.scaleX, 1 + (3 - 1) * 0.5f, 1e-4);            // run only: from setup

    p.state->Update(0.1f); // mix done
    p.state->Apply(*p.skeleton);
    // Two updates of 0.1 use up the 0.2 of the mix, after which the old entry is let go and run's
    // values stand in full.
    EXPECT_EQ(p.state->GetCurrent(0)->mixingFrom, nullptr);
    EXPECT_NEAR(b.rotation, 90, 1e-3);
    EXPECT_NEAR(b.scaleX, 3, 1e-4);
}

TEST(SkeletonAnimation, MixOfManyTimelinesKeepsEachOnesOwnFade) {
    // More timelines than the mix modes are worked out at once, keyed in
    // both animations or only in one in an irregular pattern.
    constexpr int kBones = 21;
    // Bones 1, 4, 7, 8, 10, 13, 16 and 19 are left to walk alone. The extra 8 breaks the rhythm of
    // three, so a mode worked out for the wrong neighbour gives a wrong angle.
    auto both = [](int i) { return i % 3 != 1 && i != 8; };
    std::string bones = R"({"name": "root"})", walk, run;
    for (int i = 0; i < kBones; ++i) {
        const std::string n = "b" + std::to_string(i);
        bones += R"(, {"name": ")" + n + R"(", "parent": "root", "rotation": )" + std::to_string(i) + "}";
        walk += std::string(i ? ", " : "") + "\"" + n + R"(": {"rotate": [{"value": 20}]})";
        if (both(i)) run += std::string(run.empty() ? "" : ", ") + "\"" + n + R"(": {"rotate": [{"value": 80}]})";
    }
    Posed p = Make(R"({"bones": [)" + bones + R"(], "animations": {"walk": {"bones": {)" + walk +
                   R"(}}, "run": {"bones": {)" + run + "}}}}");
    ASSERT_TRUE(p.data);
    p.stateData->SetMixByName("walk", "run", 0.2f);
    p.state->SetAnimation(0, p.data->FindAnimation("walk"), true);
    p.state->Update(0.05f);
    p.state->Apply(*p.skeleton);
    p.state->SetAnimation(0, p.data->FindAnimation("run"), true);
    p.state->Update(0.1f); // half-way
    p.state->Apply(*p.skeleton);
    for (int i = 0; i < kBones; ++i) {
        SCOPED_TRACE(i);
        const float setup = static_cast<float>(i);
        // Both: cross-fade from walk's value; walk only: towards the setup pose.
        const float expected = both(i) ? setup + 20 + (80 - 20) * 0.5f : setup + 20 * 0.5f;
        // The root takes index 0, which shifts each bone up by one.
        EXPECT_NEAR(p.skeleton->bones[static_cast<size_t>(i) + 1].rotation, expected, 1e-3);
    }
}

TEST(SkeletonAnimation, WithoutAMixTheNewAnimationTakesOverAtOnce) {
    Posed p = Make(RotateJson(""));
    ASSERT_TRUE(p.data);
    p.state->SetAnimation(0, p.data->FindAnimation("a"), true);
    p.state->Update(1);
    // Setting the same animation again still makes a new entry: its time starts at 0, not at the
    // second already played, and with no mix set nothing is kept to fade from.
    TrackEntry* again = p.state->SetAnimation(0, p.data->FindAnimation("a"), false);
    EXPECT_FLOAT_EQ(again->mixDuration, 0);
    EXPECT_EQ(again->mixingFrom, nullptr);
    EXPECT_FLOAT_EQ(again->trackTime, 0);
}

// Holds copies of what the listener was given, so that it can be checked after the run without
// keeping pointers to entries or events.
struct Heard {
    EventType type;
    int track;
    std::string name;
    int intValue;
};

TEST(SkeletonAnimation, EventsFireOncePerLoopAcrossTheWrap) {
    struct Case {
        float eventTime, step;
        int steps, expected;
    };
    // One-second loop run to just short of three seconds.
    const Case cases[] = {{0.25f, 0.1f, 29, 3}, {0.25f, 0.7f, 4, 3}, {0.0f, 0.1f, 29, 3}, {0.95f, 0.3f, 9, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "event at " << c.eventTime << " step " << c.step);
        const std::string json = R"({"bones": [{"name": "root"}], "events": {"hit": {"int": 7}},
          "animations": {"a": {"bones": {"root": {"rotate": [{"time": 0}, {"time": 1, "value": 10}]}},
            "events": [{"time": )" + std::to_string(c.eventTime) + R"(, "name": "hit"}]}}})";
        Posed p = Make(json);
        ASSERT_TRUE(p.data);
        std::vector<Heard> heard;
        p.state->listener = [&](AnimationState&, EventType type, TrackEntry* entry, const Event* e) {
            // An entry or event may be missing from a call, so both are tested before use; -1
            // marks a call without a track.
            heard.push_back({type, entry ? entry->trackIndex : -1, e && e->data ? e->data->name : "", e ? e->intValue : 0});
        };
        // Uses track 1 with track 0 left empty, so the track number checked below cannot be right
        // by default.
        p.state->SetAnimation(1, p.data->FindAnimation("a"), true);
        // Applied once before any time has passed: the event at time 0 is due in this first apply,
        // and without it that case would fall short of three.
        p.state->Apply(*p.skeleton);
        for (int i = 0; i < c.steps; ++i) {
            p.state->Update(c.step);
            p.state->Apply(*p.skeleton);
        }
        int events = 0, completes = 0;
        for (const Heard& h : heard) {
            if (h.type == EventType::Event) {
                ++events;
                EXPECT_EQ(h.name, "hit");
                EXPECT_EQ(h.track, 1);
                EXPECT_EQ(h.intValue, 7);
            }
            if (h.type == EventType::Complete) ++completes;
        }
        EXPECT_EQ(events, c.expected);
        // The cast cuts 2.9 down to 2: a loop counts as complete only when its end has been
        // reached.
        EXPECT_EQ(completes, static_cast<int>(c.step * static_cast<float>(c.steps)));
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front().type, EventType::Start);
    }
}

TEST(SkeletonAnimation, SlotTimelinesSetColourAttachmentAndDrawOrder) {
    const char* json = R"({"bones": [{"name": "root"}],
      "slots": [{"name": "s0", "bone": "root", "attachment": "one", "dark": "000000"},
                {"name": "s1", "bone": "root", "dark": "000000"}, {"name": "s2", "bone": "root"}],
      "skins": [{"name": "default", "attachments": {"s0": {
        "one": {"type": "boundingbox", "vertexCount": 3, "vertices": [0,0, 1,0, 0,1]},
        "two": {"type": "boundingbox", "vertexCount": 3, "vertices": [0,0, 2,0, 0,2]}}}}],
      "animations": {"a": {
        "slots": {"s0": {
          "rgba": [{"time": 0, "color": "ff000000"}, {"time": 1, "color": "0000ffff"}],
          "attachment": [{"time": 0.5, "name": "two"}, {"time": 0.8, "name": null}]},
          "s1": {"rgb2": [{"time": 0, "light": "ffffff", "dark": "000000"}, {"time": 1, "light": "808080", "dark": "ff8000"}]}},
        "drawOrder": [{"time": 0.5, "offsets": [{"slot": "s0", "offset": 2}]}]
      }}})";
    Posed p = Make(json);
    ASSERT_TRUE(p.data);
    const Animation& a = *p.data->FindAnimation("a");
    Skeleton& s = *p.skeleton;
    // Drawing order is a list of pointers into slots, so reordering it leaves the slots in place
    // and this reference stays good.
    Slot& s0 = s.slots[0];
    // A quarter of the way between the colour keys. The attachment and drawing order are first
    // keyed at 0.5, so both still show the setup pose.
    Animation_Apply(a, s, -1, 0.25f, false, nullptr, 1, MixBlend::Setup);
    EXPECT_NEAR(s0.color.r, 0.75f, 1e-4);
    EXPECT_NEAR(s0.color.b, 0.25f, 1e-4);
    EXPECT_NEAR(s0.color.a, 0.25f, 1e-4);
    EXPECT_NEAR(s.slots[1].dark.r, 0.25f, 1e-4);
    // Dark green runs from 0 to hex 80, which is 128 of 255, and a quarter of that is reached
    // here. The light colour falls from 1 towards the same 128 / 255.
    EXPECT_NEAR(s.slots[1].dark.g, 0.25f * 128 / 255, 1e-4);
    EXPECT_NEAR(s.slots[1].color.g, 1 - 0.25f * (1 - 128.0f / 255), 1e-4);
    EXPECT_EQ(s0.attachment->name, "one");
    EXPECT_EQ(s.drawOrder[0], &s.slots[0]);

    Animation_Apply(a, s, 0.25f, 0.6f, false, nullptr, 1, MixBlend::Setup);
    EXPECT_EQ(s0.attachment->name, "two");
    ASSERT_EQ(s.drawOrder.size(), 3u);
    // An offset of 2 moves s0 from place 0 to place 2, and the other two slots close up in their
    // old order.
    EXPECT_EQ(s.drawOrder[0], &s.slots[1]);
    EXPECT_EQ(s.drawOrder[1], &s.slots[2]);
    EXPECT_EQ(s.drawOrder[2], &s.slots[0]);

    Animation_Apply(a, s, 0.6f, 0.9f, false, nullptr, 1, MixBlend::Setup);
    // A key whose name is null empties the slot; it does not fall back to the setup attachment.
    EXPECT_EQ(s0.attachment, nullptr);
    // One call brings back both the drawing order and the attachments.
    s.SetSlotsToSetupPose();
    EXPECT_EQ(s.drawOrder[0], &s.slots[0]);
    EXPECT_EQ(s0.attachment->name, "one");
}

TEST(SkeletonAnimation, DeformMovesMeshVerticesBetweenKeys) {
    const char* json = R"({"bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "m"}],
      "skins": [{"name": "default", "attachments": {"s": {"m": {"type": "mesh",
        "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2], "vertices": [0,0, 10,0, 0,10]}}}}],
      "animations": {"a": {"deform": {"default": {"s": {"m": [
        {"time": 0}, {"time": 1, "offset": 2, "vertices": [4, 6]}]}}}}}})";
    Posed p = Make(json);
    ASSERT_TRUE(p.data);
    Skeleton& s = *p.skeleton;
    // The key's offset of 2 counts floats, not vertices, so 4 and 6 belong to x and y of the
    // second vertex. The key at time 0 has no vertices and stands for no change, which makes
    // half-way 2 and 3.
    Animation_Apply(*p.data->FindAnimation("a"), s, -1, 0.5f, false, nullptr, 1, MixBlend::Setup);
    // World vertices are worked out from the bone's world transform, so it has to be updated
    // first. The root stands at its default pose, which leaves the expected numbers equal to the
    // mesh's own coordinates.
    s.UpdateWorldTransform();
    const auto* mesh = static_cast<const MeshAttachment*>(s.slots[0].attachment);
    float out[6];
    mesh->ComputeWorldVertices(s.slots[0], 0, 6, out, 0, 2);
    EXPECT_NEAR(out[2], 10 + 2, 1e-4);
    EXPECT_NEAR(out[3], 0 + 3, 1e-4);
    // The third vertex lies beyond the two keyed floats and must stay where it was.
    EXPECT_NEAR(out[5], 10, 1e-4);
}

TEST(SkeletonAnimation, ListenerHearsEachEntryStartInterruptEndAndDispose) {
    const char* json = R"({"bones": [{"name": "root"}], "animations": {
      "a": {"bones": {"root": {"rotate": [{"time": 1}]}}}, "b": {"bones": {"root": {"rotate": [{"time": 1}]}}}}})";
    Posed p = Make(json);
    ASSERT_TRUE(p.data);
    std::vector<std::string> heard;
    p.state->listener = [&](AnimationState&, EventType type, TrackEntry* entry, const Event*) {
        // Indexed by the value of EventType, so the names have to follow the order of its
        // enumerators.
        static const char* const kNames[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
        heard.push_back(std::string(kNames[static_cast<int>(type)]) + " " + entry->animation->name);
    };
    // A mix is set for one direction only: b to a fades, while a to b switches at once.
    p.stateData->SetMixByName("b", "a", 0.2f);
    p.state->SetAnimation(0, p.data->FindAnimation("a"), false);
    p.state->SetAnimation(0, p.data->FindAnimation("b"), false); // no mix a -> b
    p.state->SetAnimation(0, p.data->FindAnimation("a"), false); // mixes from b
    // 0.3 is past the 0.2 of the mix, so b ends here. It is also short of a's key at 1, which is
    // why no "complete" is expected.
    p.state->Update(0.3f);                      // the mix ends
    p.state->ClearTrack(0);
    // Without a mix, a is interrupted, ended and disposed before b starts. With one, b is only
    // interrupted when a starts, and its end and dispose wait for the update that finishes the
    // mix. The last two lines come from ClearTrack.
    const std::vector<std::string> expected = {"start a",   "interrupt a", "end a", "dispose a", "start b",
                                               "interrupt b", "start a",   "end b", "dispose b", "end a",
                                               "dispose a"};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(p.state->GetCurrent(0), nullptr);
}

} // namespace
} // namespace skeleton_test
