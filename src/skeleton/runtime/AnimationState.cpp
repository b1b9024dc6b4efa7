// Tracks, cross-fades and listener events of an animation state.
#include "skeleton/runtime/AnimationState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace skeleton {

namespace {

// Asks for the cache lines of [p, p + bytes) ahead of use. Posing many
// skeletons in turn meets each one's state cold, and the walks over it would
// otherwise wait on one new line after another.
void Prefetch(const void* p, size_t bytes, bool forWrite) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(p) + bytes;
    for (uintptr_t a = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63); a < end; a += 64) {
        if (forWrite)
            __builtin_prefetch(reinterpret_cast<const void*>(a), 1);
        else
            __builtin_prefetch(reinterpret_cast<const void*>(a), 0);
    }
}

} // namespace

void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration) {
    if (!from || !to || !std::isfinite(duration)) return;
    mixes[{from, to}] = std::max(0.0f, duration);
}

bool AnimationStateData::SetMixByName(const std::string& from, const std::string& to, float duration) {
    const Animation* a = skeletonData->FindAnimation(from);
    const Animation* b = skeletonData->FindAnimation(to);
    if (!a || !b) return false;
    SetMix(a, b, duration);
    return true;
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const {
    auto it = mixes.find({from, to});
    return it == mixes.end() ? defaultMix : it->second;
}

AnimationState::~AnimationState() {
    // Entries still owned are let go without telling a listener that may be
    // half torn down with its owner.
    m_pending.clear();
}

void AnimationState::Queue(EventType type, const std::shared_ptr<TrackEntry>& entry, const Event* event) {
    m_pending.push_back({type, entry, event});
}

void AnimationState::Drain() {
    if (m_draining) return;
    m_draining = true;
    // The listener may set animations, which queues more; take them in turn.
    for (size_t i = 0; i < m_pending.size(); ++i) {
        Pending p = m_pending[i];
        if (listener) listener(*this, p.type, p.entry.get(), p.event);
    }
    m_pending.clear();
    m_draining = false;
}

void AnimationState::EndEntry(const std::shared_ptr<TrackEntry>& entry) {
    if (!entry) return;
    if (entry->mixingFrom) EndEntry(entry->mixingFrom);
    entry->mixingFrom.reset();
    Queue(EventType::End, entry);
    Queue(EventType::Dispose, entry);
}

TrackEntry* AnimationState::SetAnimation(int track, const Animation* animation, bool loop) {
    if (!animation || track < 0 || track >= kMaxTracks) return nullptr;
    if (static_cast<size_t>(track) >= m_tracks.size()) m_tracks.resize(static_cast<size_t>(track) + 1);
    std::shared_ptr<TrackEntry> previous = m_tracks[static_cast<size_t>(track)];
    auto entry = std::make_shared<TrackEntry>();
    entry->animation = animation;
    entry->trackIndex = track;
    entry->loop = loop;
    if (previous) {
        Queue(EventType::Interrupt, previous);
        entry->mixDuration = m_data->GetMix(previous->animation, animation);
        // One level of cross-fade: what the previous entry was fading from ends now.
        if (previous->mixingFrom) EndEntry(previous->mixingFrom);
        previous->mixingFrom.reset();
        if (entry->mixDuration > 0) {
            entry->mixingFrom = previous;
            std::unordered_set<uint32_t> from, to;
            for (const Timeline& t : previous->animation->timelines) from.insert(Timeline_PropertyId(t));
            for (const Timeline& t : animation->timelines) to.insert(Timeline_PropertyId(t));
            entry->shared.clear();
            for (const Timeline& t : animation->timelines) entry->shared.push_back(from.count(Timeline_PropertyId(t)) ? 1 : 0);
            previous->shared.clear();
            for (const Timeline& t : previous->animation->timelines)
                previous->shared.push_back(to.count(Timeline_PropertyId(t)) ? 1 : 0);
        } else {
            EndEntry(previous);
        }
    }
    m_tracks[static_cast<size_t>(track)] = entry;
    if (track == 0 && trackZeroChanged) trackZeroChanged();
    Queue(EventType::Start, entry);
    Drain();
    return entry.get();
}

void AnimationState::ClearTrack(int track) {
    if (track < 0 || static_cast<size_t>(track) >= m_tracks.size()) return;
    std::shared_ptr<TrackEntry> entry = std::move(m_tracks[static_cast<size_t>(track)]);
    m_tracks[static_cast<size_t>(track)].reset();
    if (!entry) return;
    if (track == 0 && trackZeroChanged) trackZeroChanged();
    EndEntry(entry);
    Drain();
}

void AnimationState::Update(float delta) {
    if (!std::isfinite(delta)) return;
    for (const std::shared_ptr<TrackEntry>& entry : m_tracks) {
        if (!entry) continue;
        const float before = entry->trackTime;
        entry->trackTime += delta;
        const float d = entry->animation->duration;
        if (d > 0 && delta > 0) {
            const bool complete = entry->loop ? std::floor(entry->trackTime / d) > std::floor(before / d)
                                              : before < d && entry->trackTime >= d;
            if (complete) Queue(EventType::Complete, entry);
        }
        Prefetch(entry->shared.data(), entry->shared.size(), false);
        if (TrackEntry* from = entry->mixingFrom.get()) {
            Prefetch(from->shared.data(), from->shared.size(), false);
            from->trackTime += delta;
            entry->mixTime += delta;
            if (entry->mixTime >= entry->mixDuration) {
                const std::shared_ptr<TrackEntry> ended = std::move(entry->mixingFrom);
                entry->mixingFrom.reset();
                entry->shared.clear();
                EndEntry(ended);
            }
        }
    }
    Drain();
}

void AnimationState::ApplyEntry(TrackEntry& e, Skeleton& skeleton, float alpha, bool base, bool fireEvents,
                                bool mixingOut) {
    const Animation& anim = *e.animation;
    m_events.clear();
    const std::vector<uint8_t>* modes = nullptr;
    if (!e.shared.empty() && e.shared.size() == anim.timelines.size()) {
        // Fading in, shared properties blend over the older entry's values;
        // fading out, they stay at full weight for the newer entry to blend
        // over. The others fade from or to the setup pose.
        const size_t n = e.shared.size();
        m_modes.resize(n);
        const uint8_t* shared = e.shared.data();
        uint8_t* out = m_modes.data();
        const uint8_t sharedMode = mixingOut ? kModeSetupFull : kModeCurrent;
        static_assert(kModeSetup == 0);
        // Eight flags a step: each byte folded to 1 when set, then times the
        // mode (a byte loop here showed in profiles of posing mixed skeletons).
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t f;
            std::memcpy(&f, shared + i, 8);
            f |= f >> 4;
            f |= f >> 2;
            f |= f >> 1;
            f = (f & 0x0101010101010101u) * sharedMode;
            std::memcpy(out + i, &f, 8);
        }
        for (; i < n; ++i) out[i] = shared[i] ? sharedMode : kModeSetup;
        modes = &m_modes;
    }
    const float time = e.trackTime, last = e.trackLast;
    Animation_Apply(anim, skeleton, last, time, e.loop, fireEvents ? &m_events : nullptr, alpha,
                    base ? MixBlend::Setup : MixBlend::Current, modes);
    e.trackLast = time;
    for (const Event* ev : m_events) Queue(EventType::Event, m_tracks[static_cast<size_t>(e.trackIndex)], ev);
}

bool AnimationState::Apply(Skeleton& skeleton) {
    // The bones are written here, and the slots and draw order read when the
    // caller draws.
    Prefetch(skeleton.bones.data(), skeleton.bones.size() * sizeof(Bone), true);
    Prefetch(skeleton.slots.data(), skeleton.slots.size() * sizeof(Slot), false);
    Prefetch(skeleton.drawOrder.data(), skeleton.drawOrder.size() * sizeof(Slot*), false);
    bool applied = false;
    for (const std::shared_ptr<TrackEntry>& entry : m_tracks) {
        if (!entry) continue;
        applied = true;
        const bool base = entry->trackIndex == 0;
        float alpha = 1;
        // Not a shared_ptr copy: nothing ends an entry until the queue drains.
        if (TrackEntry* from = entry->mixingFrom.get()) {
            alpha = entry->mixDuration > 0 ? std::min(1.0f, entry->mixTime / entry->mixDuration) : 1;
            ApplyEntry(*from, skeleton, 1 - alpha, base, false, true);
        }
        ApplyEntry(*entry, skeleton, alpha, base, true, false);
    }
    Drain();
    return applied;
}

} // namespace skeleton
