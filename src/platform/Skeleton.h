#pragma once
// Skeletal animation data of skeleton sprites: made from the record's JSON,
// atlas and texture blocks. The null back end loads nothing until a real
// skeleton layer is added.

#include <cstdint>
#include <string>
#include <vector>

struct SkeletonTextureBlock {
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

struct SkeletonData;

// None when the data cannot be loaded (Skeleton_LastError says why).
SkeletonData* Skeleton_Create(const uint8_t* json, uint32_t jsonLength, const uint8_t* atlas,
                              uint32_t atlasLength, const SkeletonTextureBlock* textures, int textureCount);
void Skeleton_Free(SkeletonData* data);
const char* Skeleton_LastError();
void Skeleton_SetLastError(const char* text);

// --- Animation state and skeleton sprites -------------------------------------------
// What the skeleton built-ins call. The skeleton layer implements both and
// installs the two look-ups; while nothing is installed no instance has a
// skeleton state and no sprite has skeleton data, and every built-in answers
// its default.

class CInstance;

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
    virtual int GetAnimationFrame(int track) = 0;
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

// The look-ups the skeleton layer installs. instanceState makes the state on
// first use when the instance's sprite is a skeleton sprite; none otherwise.
struct SkeletonRuntimeHooks {
    CSkeletonInstance* (*instanceState)(CInstance* instance) = nullptr;
    CSkeletonSprite* (*spriteData)(int spriteIndex) = nullptr;
};

inline SkeletonRuntimeHooks& SkeletonRuntime_Hooks() {
    static SkeletonRuntimeHooks hooks;
    return hooks;
}
// Null hooks put the null back end back.
inline void SkeletonRuntime_Install(const SkeletonRuntimeHooks& hooks) {
    SkeletonRuntime_Hooks() = hooks;
}
inline CSkeletonInstance* Skeleton_InstanceState(CInstance* instance) {
    const SkeletonRuntimeHooks& h = SkeletonRuntime_Hooks();
    return instance && h.instanceState ? h.instanceState(instance) : nullptr;
}
inline CSkeletonSprite* Skeleton_SpriteData(int spriteIndex) {
    const SkeletonRuntimeHooks& h = SkeletonRuntime_Hooks();
    return h.spriteData ? h.spriteData(spriteIndex) : nullptr;
}

// Lets skeleton drawing use the slots' blend modes; off at start.
inline bool Skeleton_BlendModes = false;
