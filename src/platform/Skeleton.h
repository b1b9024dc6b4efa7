#pragma once
// Skeletal animation of skeleton sprites as the rest of the runtime sees it:
// the sprite's skeleton data (made from the record's JSON, atlas and page
// blocks, or from files) and each instance's animation state. The skeleton
// area implements both and replaces the runtime's entries; without it
// nothing loads and every caller answers its default.

#include <cstdint>
#include <string>
#include <vector>

struct SkeletonTextureBlock {
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

class CInstance;
class CSkeletonSprite;

const char* Skeleton_LastError();
void Skeleton_SetLastError(const char* text);

// Where and how a skeleton is posed: frame is an image index.
struct SkeletonPose {
    float frame = 0, x = 0, y = 0, xscale = 1, yscale = 1, angle = 0;
};

// One instance's animation state (tracks, skin, attachments, bones, slots).
// Names are UTF-8; list and map arguments are ds_list and ds_map ids.
class CSkeletonInstance {
public:
    virtual ~CSkeletonInstance() = default;

    // Track 0, looping.
    virtual bool SetAnimation(const char* name) = 0;
    virtual bool SetAnimationOnTrack(const char* name, int track) = 0;
    // Wrapped at the animation's frame count.
    virtual void SetAnimationFrame(int track, float frame) = 0;
    // 0 when the track plays nothing.
    virtual float GetAnimationFrame(int track) = 0;
    // The track's animation length in frames at the sprite's rate (sprite -1: none).
    virtual float GetAnimationFrameCount(int sprite, int track) = 0;
    // The image index of the last pose; rescaled with image_index.
    virtual float GetLastFrame() = 0;
    virtual void SetLastFrame(float frame) = 0;
    // None when the track plays nothing.
    virtual const char* GetAnimationName(int track) = 0;
    virtual void SetMix(const char* from, const char* to, float duration) = 0;
    virtual void ClearTrack(int track) = 0;
    virtual float GetAnimationDuration(const char* name) = 0;
    virtual int GetAnimationFrames(const char* name) = 0;
    // The frames at which the event fires; none leaves frames empty.
    virtual void GetEventFrames(const char* animation, const char* event, std::vector<float>* frames) = 0;

    virtual void SetSkin(const char* name) = 0;
    virtual const char* GetSkinName() = 0;
    virtual const char* GetAttachmentName(const char* slot) = 0;
    virtual bool FindAttachment(const char* slot, const char* name) = 0;
    // name none clears the slot.
    virtual void SetAttachment(const char* slot, const char* name) = 0;
    // A region attachment from one frame of a bitmap sprite.
    virtual bool CreateAttachmentFromSprite(const char* name, int sprite, int frame, float xoffset,
                                            float yoffset, float xscale, float yscale, float rotation,
                                            uint32_t colour, float alpha) = 0;

    // The map is cleared and filled; false when the bone is missing.
    virtual bool GetBoneData(const char* bone, int map) = 0;
    virtual bool SetBoneData(const char* bone, int map) = 0;
    virtual bool GetBoneState(const char* bone, int map) = 0;
    virtual bool SetBoneState(const char* bone, int map) = 0;

    virtual void SetSlotColour(const char* slot, uint32_t colour) = 0;
    virtual void SetSlotAlpha(const char* slot, float alpha) = 0;
    virtual uint32_t GetSlotColour(const char* slot) = 0;
    virtual float GetSlotAlpha(const char* slot) = 0;
    // One ds_map per slot, added to the list.
    virtual void FillSlotData(int list) = 0;

    // Poses at the image index; with an instance its animation-update event
    // runs (sprite -1: the instance's).
    virtual void UpdatePose(const SkeletonPose& pose, CInstance* instance, int sprite) = 0;
    // The instance's copy of another state.
    virtual void CopyFrom(CSkeletonInstance* source) = 0;
    // The sprite data the state was made from.
    virtual const CSkeletonSprite* Sprite() const = 0;

    // The box of the pose's collision shapes (left, top, right, bottom);
    // false before a pose found any.
    virtual bool GetBoundingBox(int box[4], const SkeletonPose& pose) = 0;
    virtual bool CollisionPoint(const SkeletonPose& pose, float px, float py) = 0;
    virtual bool CollisionLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2) = 0;
    virtual bool CollisionRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2) = 0;
    virtual bool CollisionEllipse(const SkeletonPose& pose, int left, int top, int right, int bottom) = 0;
    virtual bool CollisionSkeleton(const SkeletonPose& pose, CSkeletonInstance* other,
                                   const SkeletonPose& otherPose) = 0;
    // Against another sprite's precise mask at its placement, within rect
    // (left, top, right, bottom).
    virtual bool CollisionSpriteMask(const SkeletonPose& pose, int sprite, const int rect[4],
                                     const SkeletonPose& otherPose) = 0;

    // minMax: min x, min y, max x, max y.
    virtual bool GetMinMax(float minMax[4]) = 0;
    virtual int GetBoundsCount() = 0;
    // points: x, y pairs. False when index is out of range.
    virtual bool GetBoundsShape(int index, std::string* name, std::vector<float>* points) = 0;

    // Drawing the skeleton also outlines its collision shapes.
    bool drawCollision = false;
};

// The skeleton data of one skeleton sprite.
class CSkeletonSprite {
public:
    virtual ~CSkeletonSprite() = default;

    virtual bool IsLoaded() const = 0;
    virtual int GetPageCount() const = 0;
    // Page n's texture id (the first page's beyond the last); -1 without pages.
    virtual int GetPageTexture(int n) const = 0;
    // Length of the first animation in seconds (0 without one).
    virtual float FirstAnimationDuration() const = 0;
    // The first animation's length in frames at the sprite's rate: what a
    // fresh instance state plays on track 0 (0 without animations).
    virtual float FirstAnimationFrames(int sprite) const = 0;

    // Sprite drawing: Skeleton_CurrentInstance's own state when it has one.
    virtual void Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha) = 0;
    virtual void DrawAnimation(const char* animation, const char* skin, int frame, float x, float y,
                               float xscale, float yscale, float rotation, uint32_t colour, float alpha,
                               CInstance* owner) = 0;
    // time in seconds.
    virtual void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                          float yscale, float rotation, uint32_t colour, float alpha) = 0;
    virtual void DrawCollision(const char* animation, int frame, float x, float y, float xscale, float yscale,
                               float rotation, uint32_t colour, int sprite) = 0;
    virtual void DrawInstance(CSkeletonInstance* state, const char* animation, const char* skin, int frame,
                              float x, float y, float xscale, float yscale, float rotation, uint32_t colour,
                              float alpha) = 0;

    // Add names to a ds_list.
    virtual void ListAnimations(int list) = 0;
    virtual void ListSkins(int list) = 0;
    virtual void ListBones(int list) = 0;
    virtual void ListSlots(int list) = 0;
    // One ds_map per slot of the default pose.
    virtual void FillSlotData(int list) = 0;
    // The slots of the instance's pose found at (x, y), added to the list.
    virtual void FindSkeletonSlots(CSkeletonInstance* state, float x, float y, int list) = 0;
};

// A pose update raises game events (the animation update and animation
// events), and there a game may drop the very state or skeleton sprite that
// the update, and the draw or query around it, go on using: by a new
// sprite or object, or by deleting the sprite. While any such work is under
// way, what is dropped is kept and deleted when the outermost work ends.
inline int Skeleton_WorkDepth = 0;
inline bool Skeleton_RetiredPending = false;
void Skeleton_DeleteRetired();
class SkeletonWorkScope {
public:
    SkeletonWorkScope() { ++Skeleton_WorkDepth; }
    ~SkeletonWorkScope() {
        if (--Skeleton_WorkDepth == 0 && Skeleton_RetiredPending) Skeleton_DeleteRetired();
    }
    SkeletonWorkScope(const SkeletonWorkScope&) = delete;
    SkeletonWorkScope& operator=(const SkeletonWorkScope&) = delete;
};
// Each deletes now, or when the skeleton work under way ends.
void Skeleton_FreeState(CSkeletonInstance* state);
void Skeleton_Free(CSkeletonSprite* sprite);
// What holds sprite data frees it through Skeleton_Free.
struct SkeletonSpriteRelease {
    void operator()(CSkeletonSprite* sprite) const { Skeleton_Free(sprite); }
};

// The null back end's bodies (platform/null/Skeleton.cpp): nothing loads
// ("not available"), no instance has a state and no sprite has data.
CSkeletonInstance* SkeletonDefault_InstanceState(CInstance* instance);
CSkeletonSprite* SkeletonDefault_SpriteData(int spriteIndex);
CSkeletonSprite* SkeletonDefault_Create(const uint8_t* json, uint32_t jsonLength, const uint8_t* atlas,
                                        uint32_t atlasLength, const SkeletonTextureBlock* textures,
                                        int textureCount);
CSkeletonSprite* SkeletonDefault_LoadFile(const char* path);

// The entries the skeleton area replaces when it installs; each answers
// with the null back end's body until then. instanceState makes the state
// on first use when the instance's sprite is a skeleton sprite.
struct SkeletonRuntimeHooks {
    CSkeletonInstance* (*instanceState)(CInstance* instance) = SkeletonDefault_InstanceState;
    CSkeletonSprite* (*spriteData)(int spriteIndex) = SkeletonDefault_SpriteData;
    CSkeletonSprite* (*create)(const uint8_t* json, uint32_t jsonLength, const uint8_t* atlas,
                               uint32_t atlasLength, const SkeletonTextureBlock* textures,
                               int textureCount) = SkeletonDefault_Create;
    CSkeletonSprite* (*loadFile)(const char* path) = SkeletonDefault_LoadFile;
};

inline SkeletonRuntimeHooks& SkeletonRuntime_Hooks() {
    static SkeletonRuntimeHooks hooks;
    return hooks;
}
// An entry given as null keeps the null back end's body, so {} puts the
// null back end back.
inline void SkeletonRuntime_Install(const SkeletonRuntimeHooks& hooks) {
    const SkeletonRuntimeHooks defaults;
    SkeletonRuntimeHooks& installed = SkeletonRuntime_Hooks();
    installed.instanceState = hooks.instanceState ? hooks.instanceState : defaults.instanceState;
    installed.spriteData = hooks.spriteData ? hooks.spriteData : defaults.spriteData;
    installed.create = hooks.create ? hooks.create : defaults.create;
    installed.loadFile = hooks.loadFile ? hooks.loadFile : defaults.loadFile;
}

// None when the data cannot be loaded (Skeleton_LastError says why).
inline CSkeletonSprite* Skeleton_Create(const uint8_t* json, uint32_t jsonLength, const uint8_t* atlas,
                                        uint32_t atlasLength, const SkeletonTextureBlock* textures,
                                        int textureCount) {
    return SkeletonRuntime_Hooks().create(json, jsonLength, atlas, atlasLength, textures, textureCount);
}
// A ".json" skeleton file with its ".atlas" beside it; none when it does not load.
inline CSkeletonSprite* Skeleton_LoadFile(const char* path) {
    return SkeletonRuntime_Hooks().loadFile(path);
}
inline CSkeletonInstance* Skeleton_InstanceState(CInstance* instance) {
    return instance ? SkeletonRuntime_Hooks().instanceState(instance) : nullptr;
}
inline CSkeletonSprite* Skeleton_SpriteData(int spriteIndex) {
    return SkeletonRuntime_Hooks().spriteData(spriteIndex);
}

// Lets skeleton drawing use the slots' blend modes; off at start.
inline bool Skeleton_BlendModes = false;

// The instance whose own skeleton state drawing, box queries and animation
// events use; callers set it around one instance's draw or test and restore it.
inline CInstance* Skeleton_CurrentInstance = nullptr;
class SkeletonCurrentInstanceScope {
public:
    explicit SkeletonCurrentInstanceScope(CInstance* instance) : m_saved(Skeleton_CurrentInstance) {
        Skeleton_CurrentInstance = instance;
    }
    ~SkeletonCurrentInstanceScope() { Skeleton_CurrentInstance = m_saved; }
    SkeletonCurrentInstanceScope(const SkeletonCurrentInstanceScope&) = delete;
    SkeletonCurrentInstanceScope& operator=(const SkeletonCurrentInstanceScope&) = delete;

private:
    CInstance* m_saved;
};
