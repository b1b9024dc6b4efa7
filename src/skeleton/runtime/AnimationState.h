#pragma once
// Applying animations to a skeleton, and the animation state: tracks of
// looping or one-shot entries, cross-fades between animations on a track by
// mix durations, and a listener told of starts, ends, completions and events.

#include "skeleton/runtime/SkeletonModel.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace skeleton {

// Setup: the value mixes from the setup pose; Current: from the pose as it is.
enum class MixBlend : uint8_t { Setup, Current };

// Per-timeline modes of Animation_Apply.
constexpr uint8_t kModeSetup = 0;     // from the setup pose, at the mix weight
constexpr uint8_t kModeCurrent = 1;   // from the current pose, at the mix weight
constexpr uint8_t kModeSetupFull = 2; // from the setup pose, at full weight

// Poses the skeleton at time (seconds, wrapped when looping) and collects the
// events keyed in (lastTime, time], across the wrap when looping. modes, when
// given, holds one mode per timeline and overrides blend and alpha.
void Animation_Apply(const Animation& animation, Skeleton& skeleton, float lastTime, float time, bool loop,
                     std::vector<const Event*>* events, float alpha, MixBlend blend,
                     const std::vector<uint8_t>* modes = nullptr);

// The property a timeline keys; timelines of two animations that share one
// are cross-faded into each other instead of out to the setup pose.
uint32_t Timeline_PropertyId(const Timeline& timeline);

struct AnimationStateData {
    const SkeletonData* skeletonData = nullptr;
    float defaultMix = 0;
    std::map<std::pair<const Animation*, const Animation*>, float> mixes;

    explicit AnimationStateData(const SkeletonData* data) : skeletonData(data) {}
    void SetMix(const Animation* from, const Animation* to, float duration);
    // False when either name matches no animation.
    bool SetMixByName(const std::string& from, const std::string& to, float duration);
    float GetMix(const Animation* from, const Animation* to) const;
};

enum class EventType : int { Start = 0, Interrupt = 1, End = 2, Complete = 3, Dispose = 4, Event = 5 };

struct TrackEntry {
    const Animation* animation = nullptr;
    int trackIndex = 0;
    bool loop = false;
    float trackTime = 0;
    float trackLast = -1; // track time at the last apply; -1 before the first
    float mixTime = 0, mixDuration = 0;
    std::shared_ptr<TrackEntry> mixingFrom;
    // Per timeline of this entry's animation: whether the other side of the
    // mix keys the same property.
    std::vector<uint8_t> shared;
    void* userData = nullptr;
};

class AnimationState {
public:
    using Listener = std::function<void(AnimationState& state, EventType type, TrackEntry* entry, const Event* event)>;

    explicit AnimationState(const AnimationStateData* data) : m_data(data) {}
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;
    ~AnimationState();

    // Replaces the track's entry; mixes from it when the state data has a mix.
    TrackEntry* SetAnimation(int track, const Animation* animation, bool loop);
    void ClearTrack(int track);
    // Advances every track by delta seconds.
    void Update(float delta);
    // Poses the skeleton from the tracks in order; false when no track plays.
    bool Apply(Skeleton& skeleton);
    // Inline: drawing asks for track 0 at every pose.
    TrackEntry* GetCurrent(int track) const {
        return track >= 0 && static_cast<size_t>(track) < m_tracks.size() ? m_tracks[static_cast<size_t>(track)].get()
                                                                          : nullptr;
    }
    int TrackCount() const { return static_cast<int>(m_tracks.size()); }
    const AnimationStateData* Data() const { return m_data; }

    Listener listener;
    void* rendererObject = nullptr;
    // Called at once whenever track 0's entry is replaced or cleared, so an
    // owner can keep what it works out from that entry's animation.
    std::function<void()> trackZeroChanged;

    // Caps what a script can ask for.
    static constexpr int kMaxTracks = 1024;

private:
    struct Pending {
        EventType type;
        std::shared_ptr<TrackEntry> entry;
        const Event* event;
    };
    void Queue(EventType type, const std::shared_ptr<TrackEntry>& entry, const Event* event = nullptr);
    void Drain();
    void EndEntry(const std::shared_ptr<TrackEntry>& entry);
    void ApplyEntry(TrackEntry& entry, Skeleton& skeleton, float alpha, bool base, bool fireEvents,
                    bool mixingOut);

    const AnimationStateData* m_data;
    std::vector<std::shared_ptr<TrackEntry>> m_tracks;
    std::vector<Pending> m_pending;
    std::vector<const Event*> m_events;
    std::vector<uint8_t> m_modes;
    bool m_draining = false;
};

} // namespace skeleton
