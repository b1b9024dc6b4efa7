#pragma once
// Records of the skeleton runtime: atlas pages and regions, the shared
// skeleton data (bones, slots, skins, attachments, events, animations) and a
// posed skeleton. Fields are public because the sprite glue reads and writes
// them directly (setup values, local transforms, colours, attachments).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skeleton {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    void Set(float red, float green, float blue, float alpha) {
        r = red, g = green, b = blue, a = alpha;
    }
    void Clamp();
};

// --- Atlas -----------------------------------------------------------------------

struct AtlasPage {
    std::string name;
    int width = 0, height = 0;
    int texture = -1; // renderer texture id, set by whoever loads the page
    bool premultipliedAlpha = false;
};

struct AtlasRegion {
    std::string name;
    int page = 0; // index into Atlas::pages
    int x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    float offsetX = 0, offsetY = 0;
    int originalWidth = 0, originalHeight = 0;
    int degrees = 0; // 0 or 90: stored turned a quarter turn clockwise
    int index = -1;
};

struct Atlas {
    std::vector<AtlasPage> pages;
    std::vector<AtlasRegion> regions;
    const AtlasRegion* FindRegion(const std::string& name) const;
    // Recomputes the regions' u, v, u2, v2 from the page sizes.
    void UpdateUVs();
};

// --- Attachments -----------------------------------------------------------------

enum class AttachmentType : int { Region = 0, BoundingBox, Mesh, LinkedMesh, Path, Point, Clipping };

struct Bone;
struct Slot;

// Four floats worked on side by side.
using Lanes4 = float __attribute__((vector_size(16)));

// A region's corners in world space, BL, TL, TR, BR a lane each.
struct RegionCorners {
    Lanes4 x, y;
};

struct Attachment {
    AttachmentType type;
    std::string name;
    explicit Attachment(AttachmentType t, std::string n) : type(t), name(std::move(n)) {}
    virtual ~Attachment() = default;
};

struct RegionAttachment : Attachment {
    std::string path;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    Color color;
    const Atlas* atlas = nullptr;
    const AtlasRegion* region = nullptr;
    float offset[8] = {}; // corner positions in bone space: BL, TL, TR, BR
    float uvs[8] = {};
    explicit RegionAttachment(std::string n) : Attachment(AttachmentType::Region, std::move(n)) {}
    // Call after changing the placement, size or region.
    void UpdateOffset();
    void SetRegion(const Atlas* owner, const AtlasRegion* r);
    // Four x, y pairs, stride floats apart.
    void ComputeWorldVertices(const Bone& bone, float* out, int offset, int stride) const;
    // Inline: a caller writing vertices takes the corners in registers.
    RegionCorners WorldCorners(const Bone& bone) const;
};

// Vertices either relative to the slot's bone, or weighted: for each vertex
// a bone count n then n (bone index, x, y, weight) entries in bones/vertices.
struct VertexAttachment : Attachment {
    std::vector<int> bones;      // empty when unweighted
    std::vector<float> vertices; // x, y pairs (unweighted) or x, y, weight triples
    int worldVerticesLength = 0; // floats of world output (2 per vertex)
    using Attachment::Attachment;
    // Uses the slot's deform when it belongs to this attachment.
    void ComputeWorldVertices(const Slot& slot, int start, int count, float* out, int offset, int stride) const;
};

struct MeshAttachment : VertexAttachment {
    std::string path;
    Color color;
    std::vector<float> regionUVs;
    std::vector<float> uvs;
    std::vector<uint16_t> triangles;
    int hullLength = 0;
    float width = 0, height = 0;
    const Atlas* atlas = nullptr;
    const AtlasRegion* region = nullptr;
    explicit MeshAttachment(std::string n) : VertexAttachment(AttachmentType::Mesh, std::move(n)) {}
    void UpdateUVs();
};

struct BoundingBoxAttachment : VertexAttachment {
    Color color;
    explicit BoundingBoxAttachment(std::string n) : VertexAttachment(AttachmentType::BoundingBox, std::move(n)) {}
};

struct ClippingAttachment : VertexAttachment {
    int endSlot = -1;
    Color color;
    explicit ClippingAttachment(std::string n) : VertexAttachment(AttachmentType::Clipping, std::move(n)) {}
};

// --- Setup data ------------------------------------------------------------------

enum class Inherit : uint8_t { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };
enum class BlendMode : uint8_t { Normal = 0, Additive = 1, Multiply = 2, Screen = 3 };

struct BoneData {
    int index = 0;
    std::string name;
    int parent = -1;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    Inherit inherit = Inherit::Normal;
};

struct SlotData {
    int index = 0;
    std::string name;
    int bone = 0;
    Color color;
    Color dark{0, 0, 0, 1};
    bool hasDark = false;
    std::string attachmentName; // empty: none
    BlendMode blendMode = BlendMode::Normal;
};

struct Skin {
    std::string name;
    // (slot index, attachment name) -> attachment, in name order.
    std::map<std::pair<int, std::string>, std::unique_ptr<Attachment>> attachments;
    Attachment* GetAttachment(int slot, const std::string& name) const;
};

struct EventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Event {
    const EventData* data = nullptr;
    float time = 0;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

enum class TimelineKind : uint8_t {
    Rotate, Translate, TranslateX, TranslateY, Scale, ScaleX, ScaleY, Shear, ShearX, ShearY,
    Attachment, Rgba, Rgb, Alpha, Rgba2, Rgb2, Deform, DrawOrder, Event
};

// One keyed property. Curve timelines keep valueCount values per frame and
// per frame a curve: linear, stepped, or one Bezier per value whose control
// points (time, value) are absolute.
struct Timeline {
    enum Curve : uint8_t { Linear = 0, Stepped = 1, Bezier = 2 };
    TimelineKind kind = TimelineKind::Rotate;
    int target = 0; // bone index, or slot index for slot timelines
    int valueCount = 1;
    std::vector<float> times;
    std::vector<float> values;     // frames x valueCount
    std::vector<uint8_t> curves;   // per frame
    std::vector<float> bezier;     // frames x valueCount x 4
    std::vector<std::string> names;              // attachment: per frame ("" none)
    const VertexAttachment* deformed = nullptr;  // deform: the mesh or box keyed
    std::vector<std::vector<float>> deforms;     // deform: full vertex offsets per frame
    std::vector<std::vector<int>> drawOrders;    // draw order: per frame (empty: setup)
    std::vector<skeleton::Event> events;         // events: in time order

    int FrameCount() const { return static_cast<int>(times.size()); }
    // Index of the last frame at or before time (times[0] <= time).
    int FrameAt(float time) const;
    // All values at time (valueCount floats).
    void ValuesAt(float time, float* out) const;
    float ValueAtFrame(int frame, float time, int i) const;
};

// A bone timeline packed for applying: its times at `times` and its values at
// `values` in the animation's planData, its curves at `curves` in planCurves.
// Timelines whose times are the same bits share one copy of them and, for the
// first kTimesShared such copies, a number (timesShared) under which applying
// keeps the frame found in them. Not packed: applied from the timeline itself.
struct TimelinePlan {
    static constexpr int kTimesShared = 16;
    TimelineKind kind = TimelineKind::Rotate;
    uint8_t valueCount = 1;
    bool packed = false;
    int8_t timesShared = -1;
    int32_t target = 0;
    int32_t frames = 0;
    int32_t times = 0;
    int32_t values = 0;
    int32_t curves = 0;
};

// Packed rotate or translate timelines of one copy of key times, mixed side
// by side: their values at `values` in planData, frame after frame, each
// frame's values of all lanes together (x lanes, then y lanes); their curves
// at `curves` in planCurves the same way. `lanes` counts the timelines, whose
// indices and bones lie at `members` in planLanes; the arrays are padded to
// `padded`, a whole number of kLanes, by repeating the last timeline.
struct TimelineGroup {
    static constexpr int kLanes = 4;
    TimelineKind kind = TimelineKind::Rotate;
    int8_t timesShared = 0;
    int32_t lanes = 0;
    int32_t padded = 0;
    int32_t frames = 0;
    int32_t times = 0;
    int32_t values = 0;
    int32_t curves = 0;
    int32_t members = 0;
};

struct TimelineLane {
    int32_t timeline = -1;
    int32_t bone = 0;
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
    // Made on the first apply (again when the timeline count changes): the
    // timelines' own vectors lie all over the heap, and posing many
    // skeletons walks every one per frame.
    mutable std::vector<TimelinePlan> plan;
    mutable std::vector<float> planData;
    mutable std::vector<uint8_t> planCurves;
    // When no two bone timelines write one property of a bone, the bone
    // timelines can be applied in any order once every one is past its
    // first key (from groupedFrom on): then the timelines at planRest are
    // applied one at a time and the groups after them. No groups: always
    // one at a time, in order.
    mutable std::vector<TimelineGroup> groups;
    mutable std::vector<TimelineLane> planLanes;
    mutable std::vector<int32_t> planRest;
    mutable float groupedFrom = 0;
};

struct SkeletonData {
    std::string name, version, hash;
    float x = 0, y = 0, width = 0, height = 0, fps = 30;
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* defaultSkin = nullptr;
    std::vector<std::unique_ptr<EventData>> events;
    std::vector<Animation> animations;
    int ignoredConstraints = 0; // IK, transform and path constraints read but not applied

    int FindBone(const std::string& name) const;
    int FindSlot(const std::string& name) const;
    Skin* FindSkin(const std::string& name) const;
    const Animation* FindAnimation(const std::string& name) const;
    const EventData* FindEvent(const std::string& name) const;
};

// --- Posed skeleton --------------------------------------------------------------

struct Skeleton;

// One cache line a bone: posing reads and writes all of it, and a skeleton's
// bones are met cold when many are posed in turn.
struct alignas(64) Bone {
    const BoneData* data = nullptr;
    int parent = -1;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;

    void SetToSetupPose();
    float WorldRotationX() const;
    float WorldRotationY() const;
    float WorldScaleX() const;
    float WorldScaleY() const;
};

inline RegionCorners RegionAttachment::WorldCorners(const Bone& bone) const {
    Lanes4 lo, hi;
    __builtin_memcpy(&lo, offset, sizeof lo);
    __builtin_memcpy(&hi, offset + 4, sizeof hi);
    const Lanes4 ox = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
    const Lanes4 oy = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
    // Lane by lane the same operations in the same order as one corner at a time.
    return {ox * bone.a + oy * bone.b + bone.worldX, ox * bone.c + oy * bone.d + bone.worldY};
}

struct Slot {
    // What drawing a slot reads first, side by side.
    Bone* bone = nullptr;
    Attachment* attachment = nullptr;
    const SlotData* data = nullptr;
    Skeleton* skeleton = nullptr;
    Color color;
    Color dark{0, 0, 0, 1};
    bool hasDark = false;
    std::vector<float> deform; // vertex offsets of the current vertex attachment

    void SetAttachment(Attachment* a);
    void SetToSetupPose();
};

struct Skeleton {
    const SkeletonData* data = nullptr;
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    std::vector<Slot*> drawOrder;
    Skin* skin = nullptr;
    Color color;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;
    bool yDown = false; // world y grows downwards (screen coordinates)

    explicit Skeleton(const SkeletonData* d);
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    Bone* RootBone() { return bones.empty() ? nullptr : &bones[0]; }
    void UpdateWorldTransform();
    void SetToSetupPose();
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    // Null sets no skin. Slots showing the old skin's attachments get the new
    // skin's of the same name; without an old skin, the setup attachments.
    void SetSkin(Skin* newSkin);
    bool SetSkinByName(const std::string& name);
    // Current skin, then the default skin.
    Attachment* GetAttachment(int slot, const std::string& name) const;
    Bone* FindBone(const std::string& name);
    Slot* FindSlot(const std::string& name);
    int FindSlotIndex(const std::string& name) const;
};

} // namespace skeleton
