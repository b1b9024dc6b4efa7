/*
 * Finds the keys a sequence head covers or crosses, brings a head that ran past an end back by the
 * loop mode, and passes look-ups and drawing on to the functions a player installed. The service
 * table, the object stack and the instance drawer are function-local statics without locking,
 * shared by all callers and created on first use. Sprite look-up and drawing fall back to the
 * sprite registry, while sequence and instance look-ups give null until installed.
 * Sequence_GetKeyRange takes a head already wrapped, because it recognises a wrap only by the head
 * lying behind its previous position.
 */
#include "render/sequence/SequenceModel.h"

#include "assets/sprite/NineSlice.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<const void*>& SequenceModel_Stack() {
    static std::vector<const void*> stack;
    return stack;
}

SequenceServices& SequenceModel_Services() {
    static SequenceServices services;
    return services;
}

// Returns a reference to the static pointer, so one accessor serves both the setter and the draw
// call.
void (*&SequenceModel_InstanceDrawer())(int) {
    static void (*drawer)(int) = nullptr;
    return drawer;
}

bool SequenceModel_SpriteFacts(int index, SequenceSpriteFacts* out) {
    if (!Sprite_Exists(index)) return false;
    const CSprite* sprite = Sprite_Get(index);
    out->frameCount = sprite->FrameCount();
    out->width = sprite->Width();
    out->height = sprite->Height();
    out->originX = float(sprite->OriginX());
    out->originY = float(sprite->OriginY());
    out->speed = sprite->PlaybackSpeed();
    out->speedType = sprite->SpeedType();
    out->nineSlice = sprite->NineSlice() && sprite->NineSlice()->enabled;
    return true;
}

void SequenceModel_DrawSprite(int index, int image, float x, float y, float xscale, float yscale,
                              uint32_t colour, float alpha) {
    if (Sprite_Exists(index))
        Sprite_Get(index)->DrawExt(float(image), x, y, xscale, yscale, 0.0f, colour, alpha);
}

// Links are followed this far at most.
constexpr int kSequenceModel_MaxLinks = 64;

} // namespace

const KeyframeChannelEntry* KeyframeChannelMap::Next() {
    while (m_at < m_key.channels.size()) {
        // m_at moves past the entry before the test, so the next call resumes after the one
        // returned. The pointer leads into the key's own vector and lasts only as long as that
        // stays unchanged.
        const KeyframeChannelEntry& entry = m_key.channels[m_at++];
        if (entry.value >= 0) return &entry;
    }
    return nullptr;
}

int CKeyFrameStore::GetKeyIndexAt(float head, float sequenceLength) const {
    const int count = int(keys.size());
    for (int i = 0; i < count; ++i) {
        const float start = keys[i].frame;
        const float end = start + GetKeyLength(i, sequenceLength);
        if (head >= start && head < end) return i;
    }
    // The half-open test above misses a head exactly at the sequence length. The last key takes it
    // even when it ended earlier: with length 60 and a last key at 50 lasting 5, head 60 finds it
    // but head 57 gives -1.
    if (count > 0 && head == sequenceLength && head >= keys[count - 1].frame) return count - 1;
    return -1;
}

float CKeyFrameStore::GetKeyLength(int index, float sequenceLength) const {
    if (index < 0 || index >= int(keys.size())) return 0;
    const Keyframe& key = keys[size_t(index)];
    if (!key.stretch) return key.length;
    // A stretched key ignores its stored length: with keys at 10 and 25 the first lasts 15 frames.
    const float end = index + 1 < int(keys.size()) ? keys[size_t(index) + 1].frame : sequenceLength;
    return end - key.frame;
}

const Keyframe* CKeyFrameStore::GetKeyframeAt(float position, float sequenceLength) const {
    const int index = FindKeyframeIndex(position, sequenceLength);
    return index < 0 ? nullptr : &keys[size_t(index)];
}

const CKeyFrameStore* CSequenceBaseTrack::GetLinkedKeyframeStore() const {
    const CSequenceBaseTrack* track = this;
    for (int i = 0; i < kSequenceModel_MaxLinks && track->link; ++i)
        track = track->link;
    return &track->keys;
}

void SequenceStack_Push(const void* object) {
    SequenceModel_Stack().push_back(object);
}

void SequenceStack_Pop() {
    if (!SequenceModel_Stack().empty()) SequenceModel_Stack().pop_back();
}

std::vector<const void*> SequenceStack_Copy() {
    return SequenceModel_Stack();
}

int SequenceStack_Depth() {
    return int(SequenceModel_Stack().size());
}

void Sequence_InstallServices(const SequenceServices& services) {
    SequenceServices& s = SequenceModel_Services();
    // The whole table is replaced, so a null field also drops a function installed earlier; only
    // the two sprite fields are refilled.
    s = services;
    if (!s.spriteFacts) s.spriteFacts = SequenceModel_SpriteFacts;
    if (!s.drawSprite) s.drawSprite = SequenceModel_DrawSprite;
}

const SequenceServices& Sequence_Services() {
    SequenceServices& s = SequenceModel_Services();
    // Repeated here because the table may be read before anything was installed.
    if (!s.spriteFacts) s.spriteFacts = SequenceModel_SpriteFacts;
    if (!s.drawSprite) s.drawSprite = SequenceModel_DrawSprite;
    return s;
}

void Sequence_SetInstanceDrawer(void (*drawInstance)(int id)) {
    SequenceModel_InstanceDrawer() = drawInstance;
}

void Sequence_DrawInstance(int id) {
    if (auto drawer = SequenceModel_InstanceDrawer()) drawer(id);
}

CSequenceInstance* CSequenceManager_GetInstance(int id) {
    const SequenceServices& s = Sequence_Services();
    return s.getInstance ? s.getInstance(id) : nullptr;
}

const CSequence* CSequenceManager_GetSequence(int index) {
    const SequenceServices& s = Sequence_Services();
    return s.getSequence ? s.getSequence(index) : nullptr;
}

void Sequence_WrapHeadPosition(const CSequence& sequence, float* head, float* direction, bool* endPassed) {
    *endPassed = false;
    const float length = sequence.length;
    // Written as !(length > 0) so that a NaN length is caught too; endPassed stays false on this
    // path.
    if (!std::isfinite(*head) || !(length > 0)) {
        *head = 0;
        return;
    }
    // Both ends count as inside, so a head exactly at the length is not wrapped yet.
    if (*head >= 0 && *head <= length) return;
    *endPassed = true;
    switch (sequence.playback) {
    case 1: // loop
        *head = std::fmod(*head, length);
        // fmod keeps the sign: with length 60, head -5 stays -5 and becomes 55 here.
        if (*head < 0) *head += length;
        break;
    case 2: { // ping-pong: a period of two lengths, the second run backwards
        float t = std::fmod(*head, 2 * length);
        if (t < 0) t += 2 * length;
        // With length 60, head 70 folds to 50 and the direction turns. Head 130 gives 10 with the
        // direction kept, as its two turns cancel out.
        if (t > length) {
            t = 2 * length - t;
            *direction = -*direction;
        }
        *head = t;
        break;
    }
    default: // once
        *head = std::clamp(*head, 0.0f, length);
        break;
    }
}

int Sequence_GetKeyRange(float head, float previousHead, float direction, const CSequenceBaseTrack& track,
                         const CSequence& sequence, int ranges[2][2]) {
    const CKeyFrameStore& store = *track.GetLinkedKeyframeStore();
    const int count = int(store.keys.size());
    // Keys overlapping [lo, hi] as one index range.
    auto overlapping = [&](float lo, float hi, int out[2]) {
        out[0] = -1;
        out[1] = -1;
        for (int i = 0; i < count; ++i) {
            const float start = store.keys[size_t(i)].frame;
            const float end = start + store.GetKeyLength(i, sequence.length);
            // A key that ended exactly at lo is left out, one that starts exactly at hi is
            // included.
            if (end > lo && start <= hi) {
                if (out[0] < 0) out[0] = i;
                out[1] = i;
            }
        }
        return out[0] >= 0;
    };
    // A head that went against its direction wrapped round an end.
    const bool wrapped = (direction > 0 && head < previousHead) || (direction < 0 && head > previousHead);
    int n = 0;
    if (!wrapped) {
        // n is also the row to fill: a stretch without keys leaves it as it is, so the next
        // stretch reuses that row.
        n += overlapping(std::min(head, previousHead), std::max(head, previousHead), ranges[n]) ? 1 : 0;
    } else if (direction > 0) {
        // Going forward from 55 to 5 in a sequence of 60 crosses [55, 60] and then [0, 5],
        // reported in that order.
        n += overlapping(previousHead, sequence.length, ranges[n]) ? 1 : 0;
        n += overlapping(0, head, ranges[n]) ? 1 : 0;
    } else {
        n += overlapping(0, previousHead, ranges[n]) ? 1 : 0;
        n += overlapping(head, sequence.length, ranges[n]) ? 1 : 0;
    }
    return n;
}
