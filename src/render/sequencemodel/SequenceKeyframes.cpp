// Keyframe stores: insertion in frame order, the keyframe covering a head
// position, and the keyframes a head crossed under each loop mode.
#include "render/sequencemodel/SequenceModel.h"

#include "core/gc/GarbageCollector.h"

#include <algorithm>

IKeyframeStore::IKeyframeStore(int type) : CSequenceBaseClass(kObjectKindKeyframeStore), keyType(type) {
    className = "SequenceKeyframeStore";
    SequenceScript_Bind(this, SequenceScriptClass::KeyframeStore);
}

// Refuses a taken frame before anything is made or moved, and otherwise keeps the list ascending
// by frame, which the bisections below rely on.
bool IKeyframeStore::InsertKeyframe(float frame, float length, bool stretch, bool disabled,
                                    KeyChannelMap* channels) {
    for (int i = 0; i < count; ++i)
        if (keyframes[size_t(i)]->frame == frame) return false;
    KeyframeBase* keyframe = NewKeyframe();
    keyframe->frame = frame;
    keyframe->length = length;
    keyframe->stretch = stretch ? 1 : 0;
    keyframe->disabled = disabled ? 1 : 0;
    if (channels) {
        // The keyframe takes the map's entries; the caller's map ends empty.
        for (int i = 0; i < channels->Capacity(); ++i) {
            const auto& entry = channels->EntryAt(i);
            if (entry.hash <= 0) continue;
            keyframe->channels.Insert(entry.key, entry.value);
            GC_WriteBarrier(keyframe, entry.value);
        }
        channels->Clear();
    }
    ++count;
    if (count > capacity) {
        capacity = capacity == 0 ? 1 : capacity * 2;
        keyframes.reserve(size_t(capacity));
    }
    // count already includes the new keyframe while the list does not, so count - 1 entries are
    // walked. With frames 0, 10 and 20 and a new one at 15, at stops at 2, in front of 20.
    int at = 0;
    while (at < count - 1 && !(keyframes[size_t(at)]->frame > frame))
        ++at;
    keyframes.insert(keyframes.begin() + at, keyframe);
    GC_WriteBarrier(this, keyframe);
    // A real key can name a registered curve by index instead of holding a pointer, so the curve
    // is looked up here to get its own barrier.
    if (keyType == kTrackReal)
        for (int i = 0; i < keyframe->channels.Capacity(); ++i) {
            const auto& entry = keyframe->channels.EntryAt(i);
            if (entry.hash <= 0 || !entry.value) continue;
            if (CAnimCurve* curve = AnimCurve_Get(static_cast<CRealTrackKey*>(entry.value)->curveIndex))
                GC_WriteBarrier(this, curve);
        }
    keyframe->MarkChanged();
    MarkChanged();
    return true;
}

void IKeyframeStore::SetKeyframes(const std::vector<KeyframeBase*>& list) {
    keyframes = list;
    count = int(list.size());
    while (capacity < count)
        capacity = capacity == 0 ? 1 : capacity * 2;
    for (KeyframeBase* keyframe : list)
        GC_WriteBarrier(this, keyframe);
    MarkChanged();
}

// The span is half open: frame 10 with length 5 covers 10 up to but not including 15. A stretched
// keyframe runs to the next one's frame, and the last one so far on that it has no practical end.
bool IKeyframeStore::Covers(int index, float position) const {
    const KeyframeBase* k = keyframes[size_t(index)];
    double span = k->length;
    if (k->stretch) span = index + 1 < count ? double(keyframes[size_t(index) + 1]->frame) - k->frame : 2147483648.0;
    return k->frame <= position && double(position) < double(k->frame) + span;
}

// Halves the list until a keyframe covers the position or the interval cannot shrink. With frames
// 0, 10, 20 and 30 and position 5, mid goes 2, 1, 0 and index 0 comes back untested, so callers
// must ask Covers again. They also rule out an empty store first.
int IKeyframeStore::CoveringSearch(float position) const {
    int lo = 0, hi = count, mid = count / 2;
    if (count > 1)
        for (;;) {
            if (Covers(mid, position)) return mid;
            if (keyframes[size_t(mid)]->frame > position)
                hi = mid;
            else
                lo = mid;
            mid = (lo + hi) / 2;
            if (mid == lo) break;
        }
    return mid;
}

int IKeyframeStore::FindKeyframeIndex(float position, float end) const {
    if (count == 0) return -1;
    const int mid = CoveringSearch(position);
    if (Covers(mid, position)) return mid;
    const KeyframeBase* k = keyframes[size_t(mid)];
    // A head standing exactly at the end is in a last keyframe ending there.
    if (mid == count - 1 && position == end && !k->stretch && k->frame + k->length == end) return mid;
    return -1;
}

// Neither pointer is written when no keyframe covers the position, and next is left alone at the
// last keyframe, so callers must set both beforehand.
void IKeyframeStore::FindKeyframeAndNext(float position, KeyframeBase** covering, KeyframeBase** next) const {
    if (count == 0) return;
    const int mid = CoveringSearch(position);
    if (!Covers(mid, position)) return;
    *covering = keyframes[size_t(mid)];
    if (mid + 1 < count) *next = keyframes[size_t(mid) + 1];
}

double IKeyframeStore::GetKeyframeLength(int index, float end) const {
    if (index < 0 || index >= count) return 0.0;
    const KeyframeBase* k = keyframes[size_t(index)];
    if (!k->stretch) return k->length;
    const float until = index + 1 < count ? keyframes[size_t(index) + 1]->frame : end;
    // A stretched keyframe is reported one frame short of the next start: frame 10 followed by 25
    // gives 14.
    return double(until) - double(k->frame) - 1.0;
}

int IKeyframeStore::Bisect(float position, bool inclusive) const {
    // The largest index whose frame is below (or at) the position; 0 when none.
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const float f = keyframes[size_t(mid)]->frame;
        if (f < position || (inclusive && f == position))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 ? lo - 1 : 0;
}

// Going forward, a keyframe starting exactly at hi is left out, since the next step begins there
// and picks it up; going backward, the same holds for one ending exactly at lo. includeEnds lifts
// this at length and at 0 respectively.
bool IKeyframeStore::RangeBetween(float from, float to, int* first, int* last, float direction, bool includeEnds,
                                  float length) const {
    if (count == 0) return false;
    const float lo = std::min(from, to), hi = std::max(from, to);
    const bool down = from > to;
    bool endAtLo, startAtHi;
    if (direction > 0) {
        endAtLo = true;
        startAtHi = includeEnds && hi == length;
    } else {
        startAtHi = true;
        endAtLo = includeEnds && lo == 0;
    }
    const float firstFrame = keyframes[0]->frame;
    if (firstFrame > hi || (firstFrame == hi && !startAtHi)) return false;
    const KeyframeBase* final = keyframes[size_t(count) - 1];
    if (!final->stretch) {
        const float e = final->frame + final->length;
        if (lo > e || (e == lo && !endAtLo)) return false;
    }
    int f = Bisect(lo, true);
    const float e = keyframes[size_t(f)]->frame + keyframes[size_t(f)]->length;
    // The keyframe at or before lo may have ended before the head got there. With keyframes 0 to 5
    // and 20 to 25 and a head going from 8 to 12, f moves on to 1 while l is 0: the head stayed in
    // a gap.
    if (lo > e || (e == lo && !endAtLo)) ++f;
    const int l = Bisect(hi, startAtHi);
    if (l < f) return false;
    *first = down ? l : f;
    *last = down ? f : l;
    return true;
}

bool IKeyframeStore::GetKeyframeRanges(int loopMode, float inverseStep, float length, float from, float to,
                                       float d, int first[2], int last[2], bool includeEnds, bool wrapped) {
    // RangeBetween writes nothing when it finds nothing, so -1 has to be in place first. The
    // second range can be filled while the first stays -1.
    first[0] = last[0] = first[1] = last[1] = -1;
    bool any = false;
    auto span = [&](int r, float a, float b, float dir, bool ends, float len) {
        if (RangeBetween(a, b, &first[r], &last[r], dir, ends, len)) any = true;
    };
    switch (loopMode) {
    case 0:
        span(0, from, to, d, includeEnds, length);
        break;
    case 1:
        // A wrapped step is split at the end: with length 60, going forward from 55 to 5 is read
        // as 55 to 60, then 0 to 5. A direction of 0 counts as backward.
        if (d > 0) {
            if (!wrapped && from <= to) {
                span(0, from, to, d, includeEnds, length);
            } else {
                if (!(includeEnds && from == length)) span(0, from, length, d, includeEnds, length);
                span(1, 0, to, d, includeEnds, length);
            }
        } else {
            if (!wrapped && to <= from) {
                span(0, from, to, d, includeEnds, length);
            } else {
                if (!(includeEnds && from == 0)) span(0, from, 0, d, includeEnds, length);
                span(1, length, to, d, includeEnds, length);
            }
        }
        break;
    case 2: {
        // A turn can leave the head further on than before, so a move shorter than one step also
        // counts as a turn. With inverseStep 0.25 the step is 4: forward from 1 to 3 covers only
        // 2, below 3.96, and is read as 1 back to 0, then 0 to 3.
        const float s = inverseStep > 0 ? 1.0f / inverseStep : 0.0f;
        if (d > 0) {
            if (!wrapped && from <= to && 0.99f * s <= to - from) {
                span(0, from, to, d, false, -1.0f);
            } else {
                if (!(includeEnds && from <= 0)) span(0, from, 0, -d, false, -1.0f);
                span(1, 0, to, d, includeEnds, length);
            }
        } else {
            if (!wrapped && to <= from && 0.99f * s <= from - to) {
                span(0, from, to, d, false, -1.0f);
            } else {
                if (!(includeEnds && from >= length)) span(0, from, length, -d, false, -1.0f);
                span(1, length, to, d, includeEnds, length);
            }
        }
        break;
    }
    default:
        return false;
    }
    return any;
}

bool IKeyframeStore::Mark(uint32_t* markBits, int bitCount) {
    if (!CSequenceBaseClass::Mark(markBits, bitCount)) return false;
    for (KeyframeBase* keyframe : keyframes)
        if (keyframe) GC_MarkObjectGray(keyframe, false);
    return true;
}

void IKeyframeStore::UpdateChangeStamp() {
    // Each keyframe is compared with the stamp from before the loop, not with one that an earlier
    // keyframe has just raised.
    const int64_t s0 = changeStamp;
    for (KeyframeBase* keyframe : keyframes)
        Aggregate(keyframe, s0);
}
