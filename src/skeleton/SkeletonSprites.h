#pragma once
// Skeleton sprites over our skeleton runtime: the sprite's shared skeleton
// data with its atlas (`CSkeletonSprite`) and each instance's pose and
// animation state (`CSkeletonInstance`). Main thread only.

#include "platform/Skeleton.h"
#include "skeleton/runtime/SkeletonRuntime.h"

#include <memory>
#include <string>
#include <vector>

class CSprite;

namespace skeleton_glue {

class SkeletonSprite;

// Frames per second of skeleton time: the room speed outside layer mode
// (30 without a room), else the game speed.
double Skeleton_FrameRate();
// The rate a sprite's animations play at: in layer mode its playback speed
// unless it counts frames per game frame; Skeleton_FrameRate otherwise.
double Skeleton_FrameRateFor(const CSprite* sprite);

// Page images the next atlas made from the data file takes, in page order.
// None pending: pages are read from files.
struct SkeletonPendingPages {
    std::vector<SkeletonTextureBlock> pages;
    size_t next = 0;
};
SkeletonPendingPages& Skeleton_PendingPages();

// Disposes of an atlas; its page textures are freed only while
// Skeleton_FreeingAtlas is set (the sprite's own atlas).
void Skeleton_DisposeAtlas(std::unique_ptr<skeleton::Atlas>& atlas);
inline bool Skeleton_FreeingAtlas = false;

// Appends a new map {"name", "bone", "attachment" or "(none)"} to the list.
void Skeleton_AddSlotMap(int list, const std::string& slot, const std::string& bone,
                         const std::string& attachment);

class SkeletonInstance final : public CSkeletonInstance {
public:
    explicit SkeletonInstance(SkeletonSprite* sprite);
    ~SkeletonInstance() override;
    SkeletonInstance(const SkeletonInstance&) = delete;
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;

    void Init(const skeleton::SkeletonData* data);

    // --- Animation ---
    bool SetAnimation(const char* name) override;
    bool SetAnimationOnTrack(const char* name, int track) override;
    void SetAnimationFrame(int track, float frame) override;
    float GetAnimationFrame(int track) override;
    float GetAnimationFrameCount(int sprite, int track) override;
    float GetLastFrame() override { return m_lastFrame; }
    void SetLastFrame(float frame) override { m_lastFrame = frame; }
    const char* GetAnimationName(int track) override;
    void SetMix(const char* from, const char* to, float duration) override;
    void ClearTrack(int track) override;
    float GetAnimationDuration(const char* name) override;
    int GetAnimationFrames(const char* name) override;
    void GetEventFrames(const char* animation, const char* event, std::vector<float>* frames) override;
    void UpdatePose(const SkeletonPose& pose, CInstance* instance, int sprite) override;
    void UpdatePoseAtTime(float seconds, const SkeletonPose& pose);
    // Sets the first animation again on track 0 (a draw without a name).
    void RestartFirstAnimation();

    // --- Skins, attachments, bones, slots ---
    void SetSkin(const char* name) override;
    const char* GetSkinName() override;
    const char* GetAttachmentName(const char* slot) override;
    bool FindAttachment(const char* slot, const char* name) override;
    void SetAttachment(const char* slot, const char* name) override { SetAttachment(slot, name, false); }
    void SetAttachment(const char* slot, const char* name, bool createdOnly);
    bool CreateAttachmentFromSprite(const char* name, int sprite, int frame, float xoffset, float yoffset,
                                    float xscale, float yscale, float rotation, uint32_t colour,
                                    float alpha) override;
    void AddRegionAttachment(const std::string& name, const std::string& pageName, int texture, int width,
                             int height, float u, float v, float u2, float v2, float x, float y, float scaleX,
                             float scaleY, float rotation, const skeleton::Color& colour);
    bool GetBoneData(const char* bone, int map) override;
    bool SetBoneData(const char* bone, int map) override;
    bool GetBoneState(const char* bone, int map) override;
    bool SetBoneState(const char* bone, int map) override;
    void SetSlotColour(const char* slot, uint32_t colour) override;
    void SetSlotAlpha(const char* slot, float alpha) override;
    uint32_t GetSlotColour(const char* slot) override;
    float GetSlotAlpha(const char* slot) override;
    void FillSlotData(int list) override;
    void CopyFrom(CSkeletonInstance* source) override;
    const CSkeletonSprite* Sprite() const override;

    // --- Bounds and collision ---
    bool GetBoundingBox(int box[4], const SkeletonPose& pose) override;
    bool GetMinMax(float minMax[4]) override;
    int GetBoundsCount() override;
    bool GetBoundsShape(int index, std::string* name, std::vector<float>* points) override;
    bool CollisionPoint(const SkeletonPose& pose, float px, float py) override;
    bool CollisionLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2) override;
    bool CollisionRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2) override;
    bool CollisionEllipse(const SkeletonPose& pose, int left, int top, int right, int bottom) override;
    bool CollisionSkeleton(const SkeletonPose& pose, CSkeletonInstance* other,
                           const SkeletonPose& otherPose) override;
    bool CollisionSpriteMask(const SkeletonPose& pose, int sprite, const int rect[4],
                             const SkeletonPose& otherPose) override;

    void OnAnimationEvent(int track, skeleton::EventType type, const skeleton::Event* event);

    skeleton::Skeleton* GetSkeleton() { return m_skeleton.get(); }
    skeleton::SkeletonBounds* Bounds() { return m_bounds.get(); }
    skeleton::AnimationState* State() { return m_state.get(); }
    skeleton::AnimationStateData* StateData() { return m_stateData.get(); }
    size_t CreatedCount() const { return m_createdAttachments.size(); }
    const skeleton::SkeletonData* Data() const { return m_data; }
    SkeletonSprite* Owner() const { return m_sprite; }
    const skeleton::Animation* CurrentAnimation() const { return m_currentAnimation; }

private:
    friend class SkeletonSprite;
    // Lets go of everything made from the sprite's data, which is going:
    // the state answers as one of no skeleton from then on.
    void ForgetSprite();
    // Points of the bounds box frame scanned by the ellipse and mask tests.
    template <typename Test>
    bool ScanBox(const SkeletonPose& pose, int left, int top, int right, int bottom, Test&& test);
    // The current animation's frame count at the default rate.
    float TrackZeroFrames(const CSprite* sprite);
    bool SetOnTrackZero(const skeleton::Animation* animation);

    SkeletonSprite* m_sprite;
    size_t m_stateSlot = 0; // the state's place in m_sprite's list of states
    float m_lastFrame = 0;
    struct WrappedFrame {
        float frame = 0, frames = -1, wrapped = 0;
        double quotient = -1; // frame's whole count of frames; -1: none
    } m_wrapped;
    // Track 0's animation length, kept until the state says track 0 changed.
    struct TrackZero {
        bool known = false;
        bool playing = false;
        float duration = 0;
    } m_trackZero;
    int m_direction = 0;
    bool m_frameSet = false;
    bool m_posed = false; // a fresh state has no world pose or bounds to reuse
    float m_baseScaleX = 1, m_baseScaleY = 1;
    std::vector<std::unique_ptr<skeleton::RegionAttachment>> m_createdAttachments;
    std::vector<std::unique_ptr<skeleton::Atlas>> m_createdAtlases;
    std::unique_ptr<skeleton::Skeleton> m_skeleton;
    std::unique_ptr<skeleton::SkeletonBounds> m_bounds;
    const skeleton::Animation* m_currentAnimation = nullptr;
    std::unique_ptr<skeleton::AnimationState> m_state;
    std::unique_ptr<skeleton::AnimationStateData> m_stateData;
    const skeleton::SkeletonData* m_data = nullptr;
};

class SkeletonSprite final : public CSkeletonSprite {
public:
    SkeletonSprite() = default;
    ~SkeletonSprite() override { Free(); }
    SkeletonSprite(const SkeletonSprite&) = delete;
    SkeletonSprite& operator=(const SkeletonSprite&) = delete;

    // The data-file forms: json and atlas are scrambled copies this unscrambles.
    bool LoadFromData(std::string json, std::string atlas, const SkeletonTextureBlock* pages, int count);
    bool LoadFromFile(const char* path);
    bool LoadFromFiles(const std::string& folder, const std::string& name);
    void Free();

    bool IsLoaded() const override { return m_atlas && m_data; }
    int GetPageCount() const override;
    int GetPageTexture(int n) const override;
    float FirstAnimationDuration() const override;
    float FirstAnimationFrames(int sprite) const override;
    const skeleton::SkeletonData* Data() const { return m_data.get(); }
    const skeleton::Atlas* GetAtlas() const { return m_atlas.get(); }
    // The states made from this data: freeing it empties each of them, so
    // none is left pointing into it.
    void AddState(SkeletonInstance* state);
    void RemoveState(SkeletonInstance* state);

    // --- Drawing ---
    void Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha) override;
    void DrawAnimation(const char* animation, const char* skin, int frame, float x, float y, float xscale,
                       float yscale, float rotation, uint32_t colour, float alpha, CInstance* owner) override;
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                  float yscale, float rotation, uint32_t colour, float alpha) override;
    void DrawCollision(const char* animation, int frame, float x, float y, float xscale, float yscale,
                       float rotation, uint32_t colour, int sprite) override;
    void DrawInstance(CSkeletonInstance* state, const char* animation, const char* skin, int frame, float x,
                      float y, float xscale, float yscale, float rotation, uint32_t colour,
                      float alpha) override;
    void DrawSkeleton(skeleton::Skeleton& skeleton, uint32_t colour, float alpha);

    // --- Lists and queries ---
    void ListAnimations(int list) override;
    void ListSkins(int list) override;
    void ListBones(int list) override;
    void ListSlots(int list) override;
    void FillSlotData(int list) override;
    void FindSkeletonSlots(CSkeletonInstance* state, float x, float y, int list) override;
    // The slots under (px, py), topmost first, after posing; the count.
    int FindSlotsAtPoint(SkeletonInstance* state, const char* animation, const char* skin,
                         const SkeletonPose& pose, float px, float py, int list);

private:
    // Applies a draw's animation and skin names to a state.
    void PrepareState(SkeletonInstance& state, const char* animation, const char* skin);

    std::unique_ptr<skeleton::SkeletonData> m_data;
    std::unique_ptr<skeleton::Atlas> m_atlas;
    std::unique_ptr<skeleton::SkeletonClipping> m_clipper;
    std::vector<SkeletonInstance*> m_states;
};

// Outlines the bounds' box and every polygon.
void Skeleton_DrawBounds(const skeleton::SkeletonBounds& bounds);

} // namespace skeleton_glue
