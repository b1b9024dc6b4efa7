// World transforms, weighted meshes and inheritance modes of posed skeletons.
#include "SkeletonFixture.h"

#include <algorithm>
#include <iterator>

namespace skeleton_test {
namespace {

// Poses small skeletons parsed from inline JSON and compares the resulting numbers with values
// worked out by hand. A test parses the text into data, makes a skeleton from that data, updates
// its world transforms and only then reads bones or vertices. Where an animation plays, the state
// is advanced, applied to the skeleton, and the world transforms are updated again. Slots point at
// attachments owned by the data's skins, so the data has to stay alive as long as the skeleton.
const char* const kArm = R"({
  "skeleton": {"spine": "4.0.64", "fps": 30},
  "bones": [
    {"name": "root"},
    {"name": "upper", "parent": "root", "x": 5, "y": 2, "rotation": 30, "length": 10},
    {"name": "lower", "parent": "upper", "x": 10, "rotation": 45, "length": 8},
    {"name": "hand", "parent": "lower", "x": 8}
  ],
  "animations": {
    "bend": {"bones": {"upper": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 60}]}}}
  }
})";

// The hand's world position for an upper-arm rotation, composed by hand.
void ExpectHandAt(const Skeleton& s, float upperDeg) {
    // Rotations add up along the chain, so the lower bone points at the upper angle plus its own
    // 45. At 30 degrees the angles are 30 and 75, which puts the hand near (15.73, 14.73).
    const float a1 = Rad(upperDeg), a2 = Rad(upperDeg + 45);
    const float hx = 5 + 10 * std::cos(a1) + 8 * std::cos(a2);
    const float hy = 2 + 10 * std::sin(a1) + 8 * std::sin(a2);
    EXPECT_NEAR(s.bones[3].worldX, hx, 1e-4);
    EXPECT_NEAR(s.bones[3].worldY, hy, 1e-4);
    EXPECT_NEAR(s.bones[3].WorldRotationX(), upperDeg + 45, 1e-3);
    // The chain only rotates and translates, so any stretch here would mean scale leaked into the
    // matrices.
    EXPECT_NEAR(s.bones[2].WorldScaleX(), 1, 1e-5);
}

TEST(SkeletonPose, ThreeBoneArmAtSetupAndHalfWayThroughARotation) {
    auto data = LoadJson(kArm);
    ASSERT_TRUE(data);
    ISkeletonRuntime& rt = SkeletonRuntime_Get();
    auto skel = rt.CreateSkeleton(*data);
    skel->UpdateWorldTransform();
    ExpectHandAt(*skel, 30);

    auto stateData = rt.CreateStateData(*data);
    auto state = rt.CreateState(*stateData);
    ASSERT_TRUE(state->SetAnimation(0, data->FindAnimation("bend"), true));
    // Half a second into a key pair running from 0 to 60 gives 30. Rotate keys are offsets from
    // the setup pose, so the upper bone ends at 30 + 30 = 60 degrees.
    state->Update(0.5f);
    state->Apply(*skel);
    // Applying the state changes the local pose; the world values checked next still need this
    // second pass.
    skel->UpdateWorldTransform();
    ExpectHandAt(*skel, 60);
}

TEST(SkeletonPose, SkeletonPositionScaleAndYDownMoveTheRoot) {
    auto data = LoadJson(kArm);
    ASSERT_TRUE(data);
    Skeleton s(data.get());
    s.x = 100, s.y = 50, s.scaleX = 2, s.yDown = true;
    s.UpdateWorldTransform();
    // y-down mirrors y: the upper bone at (5, 2) lands at (100 + 10, 50 - 2).
    EXPECT_NEAR(s.bones[1].worldX, 110, 1e-4);
    EXPECT_NEAR(s.bones[1].worldY, 48, 1e-4);
    // The doubled x scale bends the angle as well as y-down flipping it: the axis (0.866, 0.5)
    // becomes (1.732, -0.5), about -16.1 degrees and not -30.
    EXPECT_NEAR(s.bones[1].WorldRotationX(), -std::atan2(std::sin(Rad(30)), 2 * std::cos(Rad(30))) * 180 / kPi,
                1e-3);
}

TEST(SkeletonPose, InheritanceModesUnderARotatedScaledParent) {
    struct Case {
        const char* mode;
        float rotation, scale;
    };
    // The expected columns show what is inherited from a parent turned by 90 and scaled by 2: a
    // rotation of 0 or a scale of 1 means the mode drops that part.
    const Case cases[] = {
        {"normal", 90, 2},
        {"onlyTranslation", 0, 1},
        {"noRotationOrReflection", 0, 2},
        {"noScale", 90, 1},
        {"noScaleOrReflection", 90, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string json = std::string(R"({"bones": [{"name": "root", "rotation": 90, "scaleX": 2, "scaleY": 2},
            {"name": "child", "parent": "root", "x": 3, "transform": ")") + c.mode + R"("}]})";
        auto data = LoadJson(json);
        ASSERT_TRUE(data);
        Skeleton s(data.get());
        s.UpdateWorldTransform();
        const Bone& child = s.bones[1];
        EXPECT_NEAR(child.WorldRotationX(), c.rotation, 1e-3);
        EXPECT_NEAR(child.WorldScaleX(), c.scale, 1e-4);
        // Every mode keeps the parent's transform of the position.
        EXPECT_NEAR(child.worldX, 0, 1e-4);
        // The child's x of 3 is doubled to 6 and turned a quarter, so it lands on the y axis at
        // (0, 6).
        EXPECT_NEAR(child.worldY, 6, 1e-4);
    }
}

TEST(SkeletonPose, WeightedMeshVerticesBlendTheirBones) {
    // A weighted vertex is written as a bone count, then bone index, x, y and weight for each of
    // those bones. The second row therefore binds one vertex to bone 1 at (4, 0) with 0.25 and to
    // bone 2 at (6, 0) with 0.75.
    const char* json = R"({
      "bones": [{"name": "root"}, {"name": "a", "parent": "root", "x": 10},
                {"name": "b", "parent": "root", "y": 20, "rotation": 90}],
      "slots": [{"name": "skin", "bone": "root", "attachment": "m"}],
      "skins": [{"name": "default", "attachments": {"skin": {"m": {
        "type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "hull": 3,
        "vertices": [1, 1, 1, 2, 1,
                     2, 1, 4, 0, 0.25, 2, 6, 0, 0.75,
                     1, 2, 0, 3, 1]
      }}}}]
    })";
    auto data = LoadJson(json);
    ASSERT_TRUE(data);
    Skeleton s(data.get());
    s.UpdateWorldTransform();
    const auto* mesh = static_cast<const MeshAttachment*>(s.slots[0].attachment);
    ASSERT_TRUE(mesh);
    // Three vertices of two floats make 6, the exact size of the buffer below, so this must hold
    // before anything is written to it.
    ASSERT_EQ(mesh->worldVerticesLength, 6);
    float out[6];
    mesh->ComputeWorldVertices(s.slots[0], 0, 6, out, 0, 2);
    // Bone a: translation (10, 0). Bone b: at (0, 20) turned a quarter: (x, y) -> (-y, x).
    EXPECT_NEAR(out[0], 10 + 1, 1e-4);
    EXPECT_NEAR(out[1], 2, 1e-4);
    // The blend of (14, 0) and (0, 26) at a quarter and three quarters is (3.5, 19.5).
    EXPECT_NEAR(out[2], 0.25f * (10 + 4) + 0.75f * (0 - 0), 1e-4);
    EXPECT_NEAR(out[3], 0.25f * 0 + 0.75f * (20 + 6), 1e-4);
    EXPECT_NEAR(out[4], -3, 1e-4);
    EXPECT_NEAR(out[5], 20, 1e-4);
}

TEST(SkeletonPose, RegionCornersFollowTheBoneAndTheAtlasOffsets) {
    auto atlas = LoadAtlas("page.png\nsize: 64, 64\nhead\n  xy: 0, 0\n  size: 8, 6\n  orig: 10, 10\n  offset: 1, 2\n");
    ASSERT_TRUE(atlas);
    const char* json = R"({
      "bones": [{"name": "root", "x": 100, "y": 50}],
      "slots": [{"name": "s", "bone": "root", "attachment": "head"}],
      "skins": [{"name": "default", "attachments": {"s": {"head": {"width": 20, "height": 20}}}}]
    })";
    // The attachment gives no path, so its own name, head, picks the region out of the atlas.
    auto data = LoadJson(json, atlas.get());
    ASSERT_TRUE(data);
    Skeleton s(data.get());
    s.UpdateWorldTransform();
    const auto* region = static_cast<const RegionAttachment*>(s.slots[0].attachment);
    ASSERT_TRUE(region);
    float v[8];
    region->ComputeWorldVertices(s.bones[0], v, 0, 2);
    // 10x10 original drawn at 20x20 (scale 2): stripped edges put back by the offset.
    EXPECT_NEAR(v[0], 100 - 10 + 1 * 2, 1e-4);
    // The quad is centred on the bone, so its full corner is (90, 40); the offset (1, 2) at scale
    // 2 moves the packed part's corner to (92, 44).
    EXPECT_NEAR(v[1], 50 - 10 + 2 * 2, 1e-4);
    EXPECT_NEAR(v[4], 100 - 10 + (1 + 8) * 2, 1e-4);
    // The opposite corner adds the packed size of 8 by 6 to the offset, giving (108, 56), short of
    // the full quad's (110, 60).
    EXPECT_NEAR(v[5], 50 - 10 + (2 + 6) * 2, 1e-4);
}

TEST(SkeletonPose, SkinChangeSwapsAttachmentsOfTheSameName) {
    const char* json = R"({
      "bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "box"}],
      "skins": [
        {"name": "default"},
        {"name": "red", "attachments": {"s": {"box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0,0, 1,0, 0,1]}}}},
        {"name": "blue", "attachments": {"s": {"box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0,0, 2,0, 0,2]}}}}
      ]
    })";
    auto data = LoadJson(json);
    ASSERT_TRUE(data);
    auto s = SkeletonRuntime_Get().CreateSkeleton(*data);
    EXPECT_EQ(s->slots[0].attachment, nullptr); // the default skin has no box
    ASSERT_TRUE(s->SetSkinByName("red"));
    // Resetting the slots looks up the setup attachment name, box, again, this time with the red
    // skin in place.
    s->SetSlotsToSetupPose();
    EXPECT_EQ(s->slots[0].attachment, data->FindSkin("red")->GetAttachment(0, "box"));
    ASSERT_TRUE(s->SetSkinByName("blue"));
    // No slot reset comes between the skin change and this check, so the change itself has to
    // replace red's box with blue's.
    EXPECT_EQ(s->slots[0].attachment, data->FindSkin("blue")->GetAttachment(0, "box"));
    EXPECT_FALSE(s->SetSkinByName("green"));
    // A failed lookup by name must leave the current skin in place.
    EXPECT_EQ(s->skin->name, "blue");
}

} // namespace
} // namespace skeleton_test
