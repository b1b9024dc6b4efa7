// Parameter tracks (real and colour): point lists built from their keys,
// read stepped or linearly; the image index of sprite-frames tracks; and
// the application of a track's parameter sub-tracks to a node's values.
#include "render/sequence/SequenceModel.h"

#include "core/base/Console.h"

#include <algorithm>
#include <cmath>

namespace {

// Sibling lists are walked this far at most (a damaged list cannot hang).
constexpr int kMaxSiblings = 1 << 16;

// Ties a built-in parameter id to the track type that may supply it and to the bits it sets:
// groupBits go into parameterMask, spriteBit into propertyMask.
struct ParameterRow {
    int id;
    int32_t groupBits;
    int32_t spriteBit;
    int kind; // kTrackReal or kTrackColour
};

// groupBits has bit 1 << id for each id that writes the same value: 8 and 19 share 0x80100, 10 and
// 20 share 0x100400, so applying one marks both. The non-zero spriteBit values equal the kEvalNode
// flags for image speed, image index, width and height.
const ParameterRow kParameterRows[] = {
    {5, 0x20, 0, kTrackReal},           {6, 0x40, 0, kTrackReal},          {7, 0x80, 0, kTrackReal},
    {8, 0x80100, 0, kTrackReal},        {19, 0x80100, 0, kTrackReal},      {9, 0x200, 0, kTrackColour},
    {10, 0x100400, 0, kTrackColour},    {20, 0x100400, 0, kTrackColour},   {14, 0x4000, 0, kTrackReal},
    {15, 0x8000, 0, kTrackReal},        {16, 0x10000, 0, kTrackReal},      {17, 0x20000, 4, kTrackReal},
    {18, 0x40000, 8, kTrackReal},       {22, 0x400000, 0x10, kTrackReal},  {23, 0x800000, 0x20, kTrackReal},
};

const ParameterRow* FindRow(int id) {
    for (const ParameterRow& row : kParameterRows)
        if (row.id == id) return &row;
    return nullptr;
}

// The lowest byte comes first: 0x80FF gives 1.0 in out[0] and about 0.502 in out[1].
void Unpack(uint32_t colour, float out[4]) {
    for (int c = 0; c < 4; ++c)
        out[c] = float((colour >> (8 * c)) & 0xFFu) / 255.0f;
}

uint32_t PackByte(float value) {
    const float scaled = value * 255.0f;
    // The negated test sends NaN to 0 as well, before the cast. Fractions are cut off, so 0.5
    // gives 127.
    if (!(scaled > 0)) return 0;
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}

} // namespace

// --- Point lists -----------------------------------------------------------------------------

bool CSequenceParameterTrack::KeyframesChangedSince(int64_t stamp) {
    return store && store->HasChangedSince(stamp);
}

// -1 when there is no store; SampleChannel takes the larger stamp, so this cannot lower the one it
// holds.
int64_t CSequenceParameterTrack::GetKeyframesChangeStamp() const {
    return store ? store->changeStamp : -1;
}

// A count of -1 marks a channel that was not built, 0 one that was started but has no points. Both
// vectors grow together so that one index fits both.
void CSequenceParameterTrack::StartChannel(int channel) {
    if (int(pointCounts.size()) <= channel) {
        pointCounts.resize(size_t(channel) + 1, -1);
        points.resize(size_t(channel) + 1);
    }
    pointCounts[size_t(channel)] = 0;
    points[size_t(channel)].clear();
}

// StartChannel must have run for the channel, as the index is not checked. The pointer is good
// only until the next add, which may move the list.
ChannelPoint* CSequenceParameterTrack::AddChannelPoint(int channel) {
    std::vector<ChannelPoint>& list = points[size_t(channel)];
    list.push_back(ChannelPoint{});
    pointCounts[size_t(channel)] = int32_t(list.size());
    return &list.back();
}

void CSequenceParameterTrack::BuildFromKeys(int c, float length, bool colour) {
    StartChannel(c);
    IKeyframeStore* keys = GetLinkedKeyframeStore();
    // Tested after StartChannel, so a missing store or one of the wrong type leaves an empty
    // channel instead of old points. The casts to key types further down rely on this match.
    if (!keys || keys->keyType != (colour ? kTrackColour : kTrackReal)) return;
    // A stretched last key reaches one frame past the sequence: length 60 gives 61.
    const float end = length + 1.0f;
    for (int k = 0; k < keys->count; ++k) {
        KeyframeBase* keyframe = keys->keyframes[size_t(k)];
        if (!keyframe) continue;
        CTrackKeyBase* found = keyframe->KeyFor(c);
        // A keyframe without a key for this channel lends its first key.
        if (!found) found = keyframe->FirstKey();
        if (!found) continue;
        auto* key = static_cast<CCurveKeyBase*>(found);
        const bool last = k + 1 >= keys->count;
        const float position = keyframe->frame;
        const float nextPosition = last ? 0.0f : keys->keyframes[size_t(k) + 1]->frame;
        if (key->UsesCurve()) {
            float span = keyframe->length;
            if (keyframe->stretch) {
                if (last) {
                    if (end <= 0) continue;
                    span = end - position;
                } else if (nextPosition - position > keyframe->length) {
                    // A stretched curve is only ever widened to the next keyframe; if that comes
                    // sooner, the key's own length stands.
                    span = nextPosition - position;
                }
            }
            CAnimCurve* curve = key->Curve();
            if (!curve) {
                g_DebugConsole->Output("Could not find anim curve.\n");
                continue;
            }
            const int channels = int(curve->channels.size());
            // A curve with fewer channels repeats its last one: channel 3 read from a
            // single-channel curve uses channel 0.
            const int used = c < channels ? c : channels - 1;
            CAnimCurveChannel::AppendSamplesToTrack(curve, this, used, c, position, span,
                                                    colour ? 0.003921569f : 1.0f);
            continue;
        }
        const float value = colour ? float(Colour_GetChannel(static_cast<CColorTrackKey*>(key)->colour, c))
                                   : static_cast<CRealTrackKey*>(key)->value;
        *AddChannelPoint(c) = {position, value};
        // A held value ends one frame early for colour. With stretched keys at 10 and 20, a real
        // track gets its hold point at 20, the same x as the next key, which makes a clean jump; a
        // colour track gets it at 19 and can blend over the last frame.
        const float holdShift = colour ? 1.0f : 0.0f;
        if (!keyframe->stretch) {
            if (keyframe->length > 1) *AddChannelPoint(c) = {position + keyframe->length - holdShift, value};
        } else if (!last) {
            if (nextPosition > position + 1) *AddChannelPoint(c) = {nextPosition - holdShift, value};
        } else if (end - position > 1) {
            *AddChannelPoint(c) = {end, value};
        }
    }
}

// Returns false, with out untouched, for a negative channel or one without points. Outside the
// points the first or last value is held.
bool CSequenceParameterTrack::SampleChannel(int c, float x, float length, float* out) {
    if (c < 0) return false;
    const int channelCount = int(pointCounts.size());
    bool build = c >= channelCount || pointCounts[size_t(c)] <= 0;
    // The store is asked about changes only once the shared change counter has moved since the
    // last check, which keeps repeated reads cheap.
    if (!build && validatedAt < SequenceChangeCounter()) {
        build = KeyframesChangedSince(changeStamp);
        validatedAt = SequenceChangeCounter();
    }
    if (build) {
        // One stamp covers the whole track, so channels built earlier are rebuilt along with the
        // one asked for; otherwise the new stamp would hide that their points are out of date.
        const int upto = std::max(channelCount, c + 1);
        for (int i = 0; i < upto; ++i)
            if (i == c || i >= channelCount || pointCounts[size_t(i)] != -1) BuildChannelPoints(i, length);
        changeStamp = std::max(changeStamp, GetKeyframesChangeStamp());
    }
    // Taken only after the build, which may resize points and move the lists.
    const std::vector<ChannelPoint>& list = points[size_t(c)];
    const int n = pointCounts[size_t(c)];
    if (n <= 0) return false;
    if (x < list[0].x) {
        *out = list[0].y;
        return true;
    }
    if (x > list[size_t(n) - 1].x) {
        *out = list[size_t(n) - 1].y;
        return true;
    }
    // Finds the last point at or before x; of points sharing an x, the later wins. The midpoint
    // rounds up because with lo 0 and hi 1 a midpoint of 0 would repeat forever.
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (list[size_t(mid)].x <= x)
            lo = mid;
        else
            hi = mid - 1;
    }
    const int k = lo;
    // Mode 1 blends towards the next point: between (10, 2) and (20, 6), x 15 gives 4. Other modes
    // keep the value of the point found.
    if (interpolation == 1 && k + 1 < n) {
        const float width = list[size_t(k) + 1].x - list[size_t(k)].x;
        const float g = width > 0 ? (x - list[size_t(k)].x) / width : 0.0f;
        *out = (1 - g) * list[size_t(k)].y + g * list[size_t(k) + 1].y;
    } else {
        *out = list[size_t(k)].y;
    }
    return true;
}

void CSequenceRealTrack::BuildChannelPoints(int channel, float length) {
    BuildFromKeys(channel, length, false);
}

void CSequenceColorTrack::BuildChannelPoints(int channel, float length) {
    BuildFromKeys(channel, length, true);
}

namespace {
// The parameter track a track's links lead to, when it is of that type.
CSequenceParameterTrack* LinkedParameterTrack(CSequenceParameterTrack* track, int type) {
    // The const is cast away because SampleChannel builds and stores points in the track it reads.
    auto* last = const_cast<CSequenceBaseTrack*>(track->LastLinkedTrack());
    return last->type == type ? static_cast<CSequenceParameterTrack*>(last) : nullptr;
}
} // namespace

// The enabled test looks at this track, not at the one its links lead to. Points and interpolation
// belong to that last track, so all tracks linked to it share one set of points.
bool CSequenceRealTrack::EvaluateChannel(int channel, float position, float length, float* out) {
    if (!IsEnabled()) return false;
    CSequenceParameterTrack* source = LinkedParameterTrack(this, kTrackReal);
    if (!source || source->GetKeyframeCount() == 0) return false;
    return source->SampleChannel(channel, position, length, out);
}

bool CSequenceColorTrack::EvaluateChannel(int channel, float position, float length, float* out) {
    if (!IsEnabled()) return false;
    CSequenceParameterTrack* source = LinkedParameterTrack(this, kTrackColour);
    if (!source || source->GetKeyframeCount() == 0) return false;
    return source->SampleChannel(channel, position, length, out);
}

// All four channels must give a value; if one fails, the caller's colour is left as it was.
bool CSequenceColorTrack::EvaluateColour(float position, float length, uint32_t* colour) {
    // Channel 0 goes to the top byte and channels 1 to 3 to the bytes from the lowest up: 1, 0.5,
    // 0, 1 packs to 0xFFFF007F.
    static const int shifts[4] = {24, 0, 8, 16};
    uint32_t word = 0;
    for (int c = 0; c < 4; ++c) {
        float value = 0;
        if (!EvaluateChannel(c, position, length, &value)) return false;
        word |= PackByte(value) << shifts[c];
    }
    *colour = word;
    return true;
}

// --- Sprite frames ---------------------------------------------------------------------------

float CSequenceSpriteFramesTrack::EvaluateImageIndex(float x) const {
    const IKeyframeStore* keys = GetLinkedKeyframeStore();
    if (!keys) return -1.0f;
    KeyframeBase* a = nullptr;
    KeyframeBase* b = nullptr;
    keys->FindKeyframeAndNext(x, &a, &b);
    auto* keyA = a ? static_cast<CSpriteFramesTrackKey*>(a->FirstKey()) : nullptr;
    auto* keyB = b ? static_cast<CSpriteFramesTrackKey*>(b->FirstKey()) : nullptr;
    // With no key at x, the next key's image is used if there is one, else -1.
    if (!keyA) return keyB ? float(keyB->imageIndex) : -1.0f;
    // Blends by position between the two keys: image 2 at frame 10 and image 6 at 20 give 4 at
    // frame 15. Equal frames are kept out as they would divide by zero.
    if (keyB && b->frame != a->frame)
        return float(keyA->imageIndex) +
               (x - a->frame) / (b->frame - a->frame) * float(keyB->imageIndex - keyA->imageIndex);
    // Without a next key to blend to, the index gains one over the key's length: image 3 at frame
    // 10 with length 5 gives 3.4 at frame 12.
    const float d = a->length != 0 ? a->length : 1.0f;
    return float(keyA->imageIndex) + (x - a->frame) / d;
}

// --- Applying parameter sub-tracks -----------------------------------------------------------

void TrackEvalNode::ApplyParameterTracks(CSequenceBaseTrack* track, float head, float length,
                                         EvalNodeValues* v, int32_t allowed) {
    // Parameter 16 cannot stay latched: its origin is zeroed on each call just below, so a
    // sub-track skipped by a latch would leave it at 0.
    allowed &= ~(1 << 16);
    v->latchedMask &= allowed;
    int32_t latched = v->latchedMask;
    v->xorigin = v->yorigin = 0;
    v->parameterMask = 0;
    // Only the low eight bits are rebuilt by this pass; higher property bits survive.
    v->propertyMask &= ~0xFF;
    int walked = 0;
    for (CSequenceBaseTrack* s = track ? track->firstSubTrack : nullptr; s && walked < kMaxSiblings;
         s = s->next, ++walked) {
        if (s->type < kTrackReal || s->type > kTrackString || !s->IsEnabled()) continue;
        const int p = s->builtinParameter;
        // Keeps the shift below within the 32 bits of the masks.
        if (p < 0 || p > 31) continue;
        const int32_t bit = int32_t(1u << p);
        if (s->applyOnce) {
            // Latched by an earlier call or an earlier sibling: the value already in v stands.
            if (latched & bit) continue;
            if (!(v->parameterMask & bit)) latched |= bit;
        } else {
            // A sub-track that applies every time clears the latch, so an apply-once track can act
            // again later.
            latched &= ~bit;
        }
        const ParameterRow* row = FindRow(p);
        if (!row) continue;
        // An apply-once track gives way to an earlier sibling of its group: after parameter 19 was
        // applied, one for 8 is skipped.
        if (s->applyOnce && (v->parameterMask & row->groupBits)) continue;
        // Bool and string sub-tracks, and a track of the other kind, give nothing.
        if (s->type != row->kind) continue;
        if (row->kind == kTrackColour) {
            auto* colourTrack = static_cast<CSequenceColorTrack*>(s);
            // The neutral colour, nothing added or multiplied by white, is what gets written if
            // the track gives no value.
            uint32_t colour = p == 9 ? 0u : 0xFFFFFFFFu;
            colourTrack->EvaluateColour(head, length, &colour);
            Unpack(colour, p == 9 ? v->coloradd : v->colormultiply);
        } else {
            auto* real = static_cast<CSequenceRealTrack*>(s);
            float c0 = 0, c1 = 0;
            const bool has0 = real->EvaluateChannel(0, head, length, &c0);
            const bool has1 = (p == 14 || p == 15 || p == 16) && real->EvaluateChannel(1, head, length, &c1);
            float* first = nullptr;
            float* second = nullptr;
            switch (p) {
            case 5: first = &v->gain; break;
            case 6: first = &v->pitch; break;
            case 7: first = &v->falloff; break;
            case 8:
            case 19: first = &v->rotation; break;
            case 14: first = &v->x, second = &v->y; break;
            case 15: first = &v->xscale, second = &v->yscale; break;
            case 16: first = &v->xorigin, second = &v->yorigin; break;
            case 17: first = &v->imagespeed; break;
            case 18: first = &v->imageindex; break;
            case 22: first = &v->width; break;
            case 23: first = &v->height; break;
            default: break;
            }
            // Unlike colour, a real value that could not be read leaves the field as it was.
            if (first && has0) *first = c0;
            if (second && has1) *second = c1;
        }
        // Set even when no value was read: an enabled sub-track of the right kind that gets this
        // far is enough.
        v->parameterMask |= row->groupBits;
        v->propertyMask |= row->spriteBit;
    }
    v->latchedMask = latched & allowed;
}
