// Parameter tracks (real and colour): point lists built from their keys,
// read stepped or linearly; the image index of sprite-frames tracks; and
// the application of a track's parameter sub-tracks to a node's values.
#include "render/sequencemodel/SequenceModel.h"

#include "core/base/Console.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Sibling lists are walked this far at most (a damaged list cannot hang).
constexpr int kMaxSiblings = 1 << 16;

// One known value of a sub-track's builtinParameter. The walk over sub-tracks and the parameter
// plans both take a parameter's kind and mask bits from here, so the two ways agree.
struct ParameterRow {
    int id;
    // ORed into parameterMask once the sub-track is applied. It includes 1 << id, which PassLatch
    // tests. Ids that write the same value share their bits: 8 and 19 both carry 0x80100, which is
    // bits 8 and 19, so either one marks both as given.
    int32_t groupBits;
    // ORed into propertyMask. It must stay within the low eight bits, the part StartApply clears
    // before each application.
    int32_t spriteBit;
    int kind; // kTrackReal or kTrackColour
};

const ParameterRow kParameterRows[] = {
    {5, 0x20, 0, kTrackReal},           {6, 0x40, 0, kTrackReal},          {7, 0x80, 0, kTrackReal},
    {8, 0x80100, 0, kTrackReal},        {19, 0x80100, 0, kTrackReal},      {9, 0x200, 0, kTrackColour},
    {10, 0x100400, 0, kTrackColour},    {20, 0x100400, 0, kTrackColour},   {14, 0x4000, 0, kTrackReal},
    {15, 0x8000, 0, kTrackReal},        {16, 0x10000, 0, kTrackReal},      {17, 0x20000, 4, kTrackReal},
    {18, 0x40000, 8, kTrackReal},       {22, 0x400000, 0x10, kTrackReal},  {23, 0x800000, 0x20, kTrackReal},
};

// Null for an id without a row, such as 11. Callers skip such a sub-track, but only after it has
// passed the latch.
const ParameterRow* FindRow(int id) {
    for (const ParameterRow& row : kParameterRows)
        if (row.id == id) return &row;
    return nullptr;
}

// Byte b as b / 255, looked up rather than divided on every evaluation.
struct ByteFractions {
    float value[256];
    // The array is value-initialised because a constexpr constructor may have to leave no member
    // uninitialised; the table can then be computed at compile time.
    constexpr ByteFractions() : value() {
        for (int b = 0; b < 256; ++b)
            value[b] = float(b) / 255.0f;
    }
};
constexpr ByteFractions kByteFractions;

// The lowest byte goes to out[0] and the highest to out[3]: 0xFF000080 gives 128/255, 0, 0, 1.
void Unpack(uint32_t colour, float out[4]) {
    for (int c = 0; c < 4; ++c)
        out[c] = kByteFractions.value[(colour >> (8 * c)) & 0xFFu];
}

// Truncates rather than rounds: 0.5 becomes 127.5 and then 127. Values outside 0 to 1 are held at
// 0 or 255.
uint32_t PackByte(float value) {
    const float scaled = value * 255.0f;
    // Written as a negated test so that NaN also gives 0; converting NaN or a negative float to
    // uint32_t is undefined.
    if (!(scaled > 0)) return 0;
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}

// Where x falls in a point list of n > 0 points: held at the first before
// it and at the last after it, stepped or linear between.
struct PointSegment {
    int k;
    float g;
    // True only when point k + 1 exists, which lets ReadSegment read it without another bounds
    // test.
    bool linear;
};
// The points must be in ascending order of x, and n must be above 0, since the first and last
// points are read at once.
inline PointSegment FindSegment(const ChannelPoint* list, int n, float x, int interpolation) {
    if (x < list[0].x) return {0, 0, false};
    if (x > list[n - 1].x) return {n - 1, 0, false};
    // Finds the last point whose x is not above the given one. Mid rounds up so that lo = mid
    // makes progress when two points are left. With points at 0, 10, 10, 20 and x = 10, mid is 2
    // and lo becomes 2, then mid is 3 and hi becomes 2: the later of the two points at 10 wins.
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (list[mid].x <= x)
            lo = mid;
        else
            hi = mid - 1;
    }
    const int k = lo;
    // Any interpolation other than 1 is stepped. When x lies exactly on the last point there is no
    // next one, and that point's value is read as it is.
    if (interpolation == 1 && k + 1 < n) {
        const float width = list[k + 1].x - list[k].x;
        return {k, width > 0 ? (x - list[k].x) / width : 0.0f, true};
    }
    return {k, 0, false};
}

// Kept apart from the search so that a segment found for one channel can also read other channels
// with points at the same positions.
float ReadSegment(const ChannelPoint* list, const PointSegment& at) {
    return at.linear ? (1 - at.g) * list[at.k].y + at.g * list[at.k + 1].y : list[at.k].y;
}

float ReadPoints(const ChannelPoint* list, int n, float x, int interpolation) {
    return ReadSegment(list, FindSegment(list, n, x, interpolation));
}

} // namespace

// --- Point lists -----------------------------------------------------------------------------

bool CSequenceParameterTrack::KeyframesChangedSince(int64_t stamp) {
    return store && store->HasChangedSince(stamp);
}

// The -1 for a track without a store loses against any larger stamp in PrepareChannel's max.
int64_t CSequenceParameterTrack::GetKeyframesChangeStamp() const {
    return store ? store->changeStamp : -1;
}

// A count of -1 means the channel was never started, 0 that it was started and has no points.
// Starting channel 3 on a new track leaves the counts -1, -1, -1, 0, and a later rebuild passes
// over channels still at -1 unless they are asked for.
void CSequenceParameterTrack::StartChannel(int channel) {
    if (int(pointCounts.size()) <= channel) {
        pointCounts.resize(size_t(channel) + 1, -1);
        points.resize(size_t(channel) + 1);
    }
    pointCounts[size_t(channel)] = 0;
    points[size_t(channel)].clear();
    // Parameter plans hold copies of the points.
    SequenceModel_NoteChange();
}

// The channel must have been started. The pointer holds only until the next point is added to the
// channel, because the list may move as it grows.
ChannelPoint* CSequenceParameterTrack::AddChannelPoint(int channel) {
    std::vector<ChannelPoint>& list = points[size_t(channel)];
    list.push_back(ChannelPoint{});
    pointCounts[size_t(channel)] = int32_t(list.size());
    return &list.back();
}

// Turns the linked store's keys into points for channel c. A plain key gives a point at its
// position and, if it is held for more than one frame, a second with the same value where the hold
// ends. A key with a curve gives the curve's samples over its span instead.
void CSequenceParameterTrack::BuildFromKeys(int c, float length, bool colour) {
    // Started before the store is looked at, so a missing or mismatched store leaves an empty
    // channel rather than the old points.
    StartChannel(c);
    IKeyframeStore* keys = GetLinkedKeyframeStore();
    // The key type must match because the keys are cast below without a further check.
    if (!keys || keys->keyType != (colour ? kTrackColour : kTrackReal)) return;
    // A stretched last key reaches one frame past the length: with length 60 its hold ends at 61.
    const float end = length + 1.0f;
    for (int k = 0; k < keys->count; ++k) {
        KeyframeBase* keyframe = keys->keyframes[size_t(k)];
        if (!keyframe) continue;
        CTrackKeyBase* found = keyframe->KeyFor(c);
        // A keyframe without a key for this channel falls back on its first key. For colours one
        // key can so serve all four channels, as channel c is picked out of its colour word below.
        if (!found) found = keyframe->FirstKey();
        if (!found) continue;
        auto* key = static_cast<CCurveKeyBase*>(found);
        const bool last = k + 1 >= keys->count;
        const float position = keyframe->frame;
        const float nextPosition = last ? 0.0f : keys->keyframes[size_t(k) + 1]->frame;
        if (key->UsesCurve()) {
            // The curve covers the keyframe's own length unless it is stretched. Then it runs to
            // the next keyframe if that is further away, or to the end for the last one.
            float span = keyframe->length;
            if (keyframe->stretch) {
                if (last) {
                    if (end <= 0) continue;
                    span = end - position;
                } else if (nextPosition - position > keyframe->length) {
                    span = nextPosition - position;
                }
            }
            CAnimCurve* curve = key->Curve();
            if (!curve) {
                g_DebugConsole->Output("Could not find anim curve.\n");
                continue;
            }
            const int channels = int(curve->channels.size());
            // A curve with fewer channels than asked for lends its last: with one channel, c = 3
            // reads channel 0. The samples are still stored under c.
            const int used = c < channels ? c : channels - 1;
            // The factor for colours is about 1/255, as colour channels are kept as fractions that
            // PackByte multiplies by 255 again.
            CAnimCurveChannel::AppendSamplesToTrack(curve, this, used, c, position, span,
                                                    colour ? 0.003921569f : 1.0f);
            continue;
        }
        const float value = colour ? float(Colour_GetChannel(static_cast<CColorTrackKey*>(key)->colour, c))
                                   : static_cast<CRealTrackKey*>(key)->value;
        *AddChannelPoint(c) = {position, value};
        // Where a colour hold ends one frame early, linear reading blends over that last frame; a
        // real value jumps. For stretched keys at 0 and 10, a colour gets points at 0, 9 and 10
        // and is halfway across at 9.5. A real track gets 0, 10 and 10, keeps the old value at 9.5
        // and takes the new one at 10.
        const float holdShift = colour ? 1.0f : 0.0f;
        if (!keyframe->stretch) {
            // A key of length 1 or less needs no second point; for a colour of length 1 it would
            // fall on the first.
            if (keyframe->length > 1) *AddChannelPoint(c) = {position + keyframe->length - holdShift, value};
        } else if (!last) {
            if (nextPosition > position + 1) *AddChannelPoint(c) = {nextPosition - holdShift, value};
        } else if (end - position > 1) {
            *AddChannelPoint(c) = {end, value};
        }
    }
}

// Brings channel c up to date and returns its point count. Reading points before this call could
// see an unbuilt or outdated list.
int CSequenceParameterTrack::PrepareChannel(int c, float length) {
    const int channelCount = int(pointCounts.size());
    // An empty channel counts as unbuilt, so it is built again on every call until its keys give a
    // point.
    bool build = c >= channelCount || pointCounts[size_t(c)] <= 0;
    // The keys are asked about changes at most once per value of the change counter; further
    // samples in between cost only this comparison.
    if (!build && validatedAt < SequenceChangeCounter()) {
        build = KeyframesChangedSince(changeStamp);
        validatedAt = SequenceChangeCounter();
    }
    if (build) {
        const int upto = std::max(channelCount, c + 1);
        // Channels already started are rebuilt together because they share one changeStamp; one
        // left out would pass for current afterwards. With one channel present and c = 3, channels
        // 1, 2 and 3 are built, and channel 0 as well if it was started.
        for (int i = 0; i < upto; ++i)
            if (i == c || i >= channelCount || pointCounts[size_t(i)] != -1) BuildChannelPoints(i, length);
        changeStamp = std::max(changeStamp, GetKeyframesChangeStamp());
    }
    return pointCounts[size_t(c)];
}

// On false, out is left untouched, so a caller's default or earlier value survives.
bool CSequenceParameterTrack::SampleChannel(int c, float x, float length, float* out) {
    if (c < 0) return false;
    const int n = PrepareChannel(c, length);
    if (n <= 0) return false;
    *out = ReadPoints(points[size_t(c)].data(), n, x, interpolation);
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
CSequenceParameterTrack* LinkedParameterTrack(CSequenceBaseTrack* track, int type) {
    // The const is cast away because sampling may build points inside the linked track.
    auto* last = const_cast<CSequenceBaseTrack*>(track->LastLinkedTrack());
    // The type is tested before the cast, and a link that leads to another kind of track gives
    // null, which callers treat as having no value.
    return last->type == type ? static_cast<CSequenceParameterTrack*>(last) : nullptr;
}
} // namespace

bool CSequenceRealTrack::EvaluateChannel(int channel, float position, float length, float* out) {
    // Only this track's own enabled state is tested; the keys and points come from the track its
    // links lead to, whatever that track's state.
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

bool CSequenceColorTrack::EvaluateColour(float position, float length, uint32_t* colour) {
    // Channel 0 goes to the top byte and channels 1 to 3 to the bytes from the lowest up: values
    // 1, 0.5, 0, 0 give 0xFF00007F.
    static const int shifts[4] = {24, 0, 8, 16};
    uint32_t word = 0;
    for (int c = 0; c < 4; ++c) {
        float value = 0;
        // One channel without a value fails the whole colour, and the caller's word is not
        // written, not even in part.
        if (!EvaluateChannel(c, position, length, &value)) return false;
        word |= PackByte(value) << shifts[c];
    }
    *colour = word;
    return true;
}

// --- Sprite frames ---------------------------------------------------------------------------

float CSequenceSpriteFramesTrack::EvaluateImageIndex(float x) const {
    const IKeyframeStore* keys = GetLinkedKeyframeStore();
    // A result of -1 means that no key gives an image.
    if (!keys) return -1.0f;
    KeyframeBase* a = nullptr;
    KeyframeBase* b = nullptr;
    keys->FindKeyframeAndNext(x, &a, &b);
    auto* keyA = a ? static_cast<CSpriteFramesTrackKey*>(a->FirstKey()) : nullptr;
    auto* keyB = b ? static_cast<CSpriteFramesTrackKey*>(b->FirstKey()) : nullptr;
    // With only a following key, its image is held back to x.
    if (!keyA) return keyB ? float(keyB->imageIndex) : -1.0f;
    // The index moves evenly from one key to the next: image 2 at frame 0 and image 6 at frame 10
    // give 4 at frame 5. Keys on the same frame are left to the case below, as their distance
    // would divide by zero.
    if (keyB && b->frame != a->frame)
        return float(keyA->imageIndex) +
               (x - a->frame) / (b->frame - a->frame) * float(keyB->imageIndex - keyA->imageIndex);
    // Without a usable next key the index advances by one over the key's length: image 3 at frame
    // 10 with length 4 gives 3.5 at frame 12. A length of 0 is taken as 1 to avoid dividing by
    // zero.
    const float d = a->length != 0 ? a->length : 1.0f;
    return float(keyA->imageIndex) + (x - a->frame) / d;
}

// --- Applying parameter sub-tracks -----------------------------------------------------------

namespace {

// The values one sub-track of a row's kind gives, read from the sub-track.
void ApplyFromTrack(CSequenceBaseTrack* s, int p, int kind, float head, float length, EvalNodeValues* v) {
    if (kind == kTrackColour) {
        auto* colourTrack = static_cast<CSequenceColorTrack*>(s);
        // A colour without a value still writes its default, 0 for parameter 9 and all ones for
        // the multiply colour. A real parameter without a value leaves the node's value as it was.
        uint32_t colour = p == 9 ? 0u : 0xFFFFFFFFu;
        colourTrack->EvaluateColour(head, length, &colour);
        Unpack(colour, p == 9 ? v->coloradd : v->colormultiply);
        return;
    }
    auto* real = static_cast<CSequenceRealTrack*>(s);
    float c0 = 0, c1 = 0;
    const bool has0 = real->EvaluateChannel(0, head, length, &c0);
    // Only 14, 15 and 16 write a pair of values, so the second channel is neither built nor read
    // for the others. ChannelsRead must name the same ids.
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
    // Each half of a pair is written on its own; a missing second channel does not hold back the
    // first.
    if (first && has0) *first = c0;
    if (second && has1) *second = c1;
}

// The latch of an apply-once sub-track: false when the parameter is held
// from an earlier evaluation and the sub-track is skipped.
bool PassLatch(bool applyOnce, int32_t bit, int32_t parameterMask, int32_t* latched) {
    // An apply-once sub-track for parameter 14 finds bit 0x4000 clear on its first pass, applies
    // and sets it. On the next pass it is skipped and the node keeps the value. A sub-track
    // without applyOnce clears the bit and so releases the hold.
    if (applyOnce) {
        if (*latched & bit) return false;
        // When an earlier sub-track of this pass has already given the parameter, no latch is set;
        // the caller's test of the row's group bits then skips this one.
        if (!(parameterMask & bit)) *latched |= bit;
    } else {
        *latched &= ~bit;
    }
    return true;
}

// Resets what belongs to a single pass. Parameter 16 is taken out of the allowed latches because
// its two origin values are zeroed here each time: a held latch would skip the sub-track and leave
// them at 0.
void StartApply(EvalNodeValues* v, int32_t* allowed, int32_t* latched) {
    *allowed &= ~(1 << 16);
    // A latch survives from the earlier evaluation only for parameters the caller allows.
    v->latchedMask &= *allowed;
    *latched = v->latchedMask;
    v->xorigin = v->yorigin = 0;
    v->parameterMask = 0;
    // Only the low eight bits, where the rows' sprite bits go, start afresh; the higher ones are
    // kept.
    v->propertyMask &= ~0xFF;
}

} // namespace

// Sub-tracks apply in list order, so a later one overwrites an earlier one unless it is
// apply-once. With a null track only the resets of StartApply take effect.
void TrackEvalNode::ApplyParameterTracksDirect(CSequenceBaseTrack* track, float head, float length,
                                               EvalNodeValues* v, int32_t allowed) {
    int32_t latched = 0;
    StartApply(v, &allowed, &latched);
    int walked = 0;
    for (CSequenceBaseTrack* s = track ? track->firstSubTrack : nullptr; s && walked < kMaxSiblings;
         s = s->next, ++walked) {
        if (s->type < kTrackReal || s->type > kTrackString || !s->IsEnabled()) continue;
        const int p = s->builtinParameter;
        // Keeps the shift below within 32 bits; the unsigned 1 makes bit 31 usable.
        if (p < 0 || p > 31) continue;
        const int32_t bit = int32_t(1u << p);
        // The latch comes before the row and kind tests, so even a sub-track that gives nothing
        // can set or clear it. ApplyEntries keeps the same order, and a change here must be made
        // there too.
        if (!PassLatch(s->applyOnce, bit, v->parameterMask, &latched)) continue;
        const ParameterRow* row = FindRow(p);
        if (!row) continue;
        // An apply-once sub-track gives way to one already applied in its group: 19 is skipped
        // after 8, though its own latch bit was free.
        if (s->applyOnce && (v->parameterMask & row->groupBits)) continue;
        // Bool and string sub-tracks, and a track of the other kind, give nothing.
        if (s->type != row->kind) continue;
        ApplyFromTrack(s, p, row->kind, head, length, v);
        // Marked as given even when the sub-track had no value to write.
        v->parameterMask |= row->groupBits;
        v->propertyMask |= row->spriteBit;
    }
    // Latches set during this pass for parameters that are not allowed are dropped here, so those
    // sub-tracks apply again next time.
    v->latchedMask = latched & allowed;
}

// --- Parameter plans -------------------------------------------------------------------------

// One sub-track as the walk above sees it. The points of the channels it
// reads are copied into the plan's array the first time it is applied (that
// first time goes through the sub-track, building and reporting as always).
struct ParameterPlanEntry {
    CSequenceBaseTrack* track = nullptr;
    CSequenceParameterTrack* source = nullptr; // where its links lead; null: none of its kind
    // The parameter's row; hasRow 0: it has none.
    uint8_t hasRow = 0;
    int32_t kind = 0;
    int32_t groupBits = 0;
    int32_t spriteBit = 0;
    int32_t parameter = 0;
    int32_t bit = 0;
    uint8_t applyOnce = 0;
    uint8_t kindMatches = 0;
    uint8_t hasValues = 0; // a source with keyframes
    // 0 not applied yet; 1 points copied; 2 read through the sub-track every
    // time (a channel without points rebuilds and reports on every read).
    uint8_t state = 0;
    // Every channel's points lie at the same positions: one search serves all.
    uint8_t sharedPositions = 0;
    int32_t interpolation = 0;
    // Offsets into the plan's point array rather than pointers, since the array may move whenever
    // another entry's points are appended.
    uint32_t first[4] = {};
    int32_t count[4] = {};
};

// A track's own plan holds while the change counter equals builtAt and the length is the same.
// Inside a SequenceTrackPlan these two fields stay unused, and the owner's own stamp and length
// decide.
struct ParameterPlan {
    int64_t builtAt = -1;
    float length = 0;
    bool evaluatedSubTracks = false; // a sub-track other than a parameter track

    std::vector<ParameterPlanEntry> entries;
    std::vector<ChannelPoint> points;
};

// The deletion stands here because the type is defined here and must be complete for its vectors
// to be released. Null is accepted.
void ParameterPlan_Free(ParameterPlan* plan) {
    delete plan;
}

namespace {

// Relies on the parameter track types being one unbroken range from kTrackReal to kTrackString.
bool IsParameterTrack(const CSequenceBaseTrack* track) {
    return track->type >= kTrackReal && track->type <= kTrackString;
}

int ChannelsRead(const ParameterPlanEntry& e) {
    const int p = e.parameter;
    return e.kind == kTrackColour ? 4 : (p == 14 || p == 15 || p == 16) ? 2 : 1;
}

// After the entry's first application: its points copied when every channel
// it reads has some.
void CopyPoints(std::vector<ChannelPoint>* planPoints, ParameterPlanEntry* e) {
    e->state = 1;
    // Without keyframes there is nothing to copy, yet state 1 is right: ApplyFromPlan then writes
    // a colour's default and leaves a real value alone.
    if (!e->hasValues) return;
    CSequenceParameterTrack* source = e->source;
    const int channels = ChannelsRead(*e);
    // All channels are tested before the first is copied, so an entry in state 2 leaves no partial
    // copy in the array.
    for (int c = 0; c < channels; ++c)
        if (c >= int(source->pointCounts.size()) || source->pointCounts[size_t(c)] <= 0) {
            e->state = 2;
            return;
        }
    e->interpolation = source->interpolation;
    for (int c = 0; c < channels; ++c) {
        const int n = source->pointCounts[size_t(c)];
        e->first[c] = uint32_t(planPoints->size());
        e->count[c] = n;
        const std::vector<ChannelPoint>& list = source->points[size_t(c)];
        planPoints->insert(planPoints->end(), list.begin(), list.begin() + n);
    }
    e->sharedPositions = 1;
    // Taken after the last insert, which may have moved the array.
    const ChannelPoint* points = planPoints->data();
    for (int c = 1; c < channels && e->sharedPositions; ++c) {
        if (e->count[c] != e->count[0]) e->sharedPositions = 0;
        // Positions are compared bit by bit. A difference such as 0 against -0 merely costs
        // separate searches and does not change the result.
        for (int i = 0; i < e->count[0] && e->sharedPositions; ++i)
            if (std::memcmp(&points[e->first[c] + uint32_t(i)].x, &points[e->first[0] + uint32_t(i)].x,
                            sizeof(float)) != 0)
                e->sharedPositions = 0;
    }
}

// The entries of the track's parameter sub-tracks appended to out; whether
// any sub-track is other than a parameter track.
bool AppendEntries(CSequenceBaseTrack* track, std::vector<ParameterPlanEntry>* out) {
    bool evaluatedSubTracks = false;
    int walked = 0;
    for (CSequenceBaseTrack* s = track->firstSubTrack; s && walked < kMaxSiblings; s = s->next, ++walked) {
        // Disabled sub-tracks count here too, as they do in the walk of HasEvaluatedSubTracks.
        if (!IsParameterTrack(s)) evaluatedSubTracks = true;
        if (!IsParameterTrack(s) || !s->IsEnabled()) continue;
        const int p = s->builtinParameter;
        if (p < 0 || p > 31) continue;
        // The enabled state, parameter, applyOnce and link are fixed in the entry. A change to one
        // of them reaches evaluation only when the entries are built again.
        ParameterPlanEntry e;
        e.track = s;
        e.parameter = p;
        e.bit = int32_t(1u << p);
        e.applyOnce = s->applyOnce;
        // An entry without a row is still kept, because it takes part in the latch when the
        // entries are applied.
        if (const ParameterRow* row = FindRow(p)) {
            e.hasRow = 1;
            e.kind = row->kind;
            e.groupBits = row->groupBits;
            e.spriteBit = row->spriteBit;
            e.kindMatches = s->type == row->kind;
        }
        if (e.kindMatches) {
            e.source = LinkedParameterTrack(s, e.kind);
            e.hasValues = e.source && e.source->GetKeyframeCount() != 0;
        }
        out->push_back(e);
    }
    return evaluatedSubTracks;
}

// Reuses the track's plan object and starts its entries again at state 0, so points are copied
// afresh on their next use.
ParameterPlan* BuildPlan(CSequenceBaseTrack* track, float length) {
    ParameterPlan* plan = track->parameterPlan;
    if (!plan) plan = track->parameterPlan = new ParameterPlan();
    plan->entries.clear();
    plan->points.clear();
    plan->builtAt = SequenceChangeCounter();
    plan->length = length;
    plan->evaluatedSubTracks = AppendEntries(track, &plan->entries);
    return plan;
}

void ApplyFromPlan(const ChannelPoint* points, const ParameterPlanEntry& e, float head, EvalNodeValues* v) {
    const int p = e.parameter;
    if (!e.hasValues) {
        if (e.kind == kTrackColour) Unpack(p == 9 ? 0u : 0xFFFFFFFFu, p == 9 ? v->coloradd : v->colormultiply);
        return;
    }
    // Channel 0's segment is found once and, with shared positions, serves the others: a colour
    // then takes one search instead of four.
    const PointSegment first = FindSegment(points + e.first[0], e.count[0], head, e.interpolation);
    auto read = [&](int c) __attribute__((always_inline)) {
        const ChannelPoint* list = points + e.first[c];
        return ReadSegment(list, c == 0 || e.sharedPositions
                                     ? first
                                     : FindSegment(list, e.count[c], head, e.interpolation));
    };
    if (e.kind == kTrackColour) {
        // Each channel through its byte, as packing the word and unpacking
        // it would give: alpha last, then red, green, blue.
        static const int slots[4] = {3, 0, 1, 2};
        float* out = p == 9 ? v->coloradd : v->colormultiply;
        // Slots match the shifts in EvaluateColour: channel 0, shifted by 24, ends in out[3].
        // Going through the byte keeps the truncation, so 0.5 gives 127/255 and not 0.5.
        for (int c = 0; c < 4; ++c)
            out[slots[c]] = kByteFractions.value[PackByte(read(c))];
        return;
    }
    const float c0 = read(0);
    // The targets must stay the same as in ApplyFromTrack, or a value would move after the first
    // application.
    switch (p) {
    case 5: v->gain = c0; break;
    case 6: v->pitch = c0; break;
    case 7: v->falloff = c0; break;
    case 8:
    case 19: v->rotation = c0; break;
    case 14: v->x = c0, v->y = read(1); break;
    case 15: v->xscale = c0, v->yscale = read(1); break;
    case 16: v->xorigin = c0, v->yorigin = read(1); break;
    case 17: v->imagespeed = c0; break;
    case 18: v->imageindex = c0; break;
    case 22: v->width = c0; break;
    case 23: v->height = c0; break;
    default: break;
    }
}

// The entries [e, end) applied as the walk over the sub-tracks would apply
// them; points copied on first use are appended to points.
void ApplyEntries(ParameterPlanEntry* e, ParameterPlanEntry* end, std::vector<ChannelPoint>* points, float head,
                  float length, EvalNodeValues* v, int32_t allowed) {
    int32_t latched = 0;
    StartApply(v, &allowed, &latched);
    for (; e != end; ++e) {
        if (!PassLatch(e->applyOnce, e->bit, v->parameterMask, &latched)) continue;
        if (!e->hasRow) continue;
        if (e->applyOnce && (v->parameterMask & e->groupBits)) continue;
        if (!e->kindMatches) continue;
        if (e->state == 1) {
            // The array's address is fetched again for each entry, as an earlier one in this loop
            // may have appended points and moved it.
            ApplyFromPlan(points->data(), *e, head, v);
        } else {
            ApplyFromTrack(e->track, e->parameter, e->kind, head, length, v);
            // Copied only after the sub-track was applied, since that is what builds the source's
            // points.
            if (e->state == 0) CopyPoints(points, e);
        }
        v->parameterMask |= e->groupBits;
        v->propertyMask |= e->spriteBit;
    }
    v->latchedMask = latched & allowed;
}

} // namespace

void TrackEvalNode::ApplyParameterTracks(CSequenceBaseTrack* track, float head, float length, EvalNodeValues* v,
                                         int32_t allowed) {
    if (!track) {
        ApplyParameterTracksDirect(track, head, length, v, allowed);
        return;
    }
    ParameterPlan* plan = track->parameterPlan;
    // The length matters because a stretched last key's points reach to length + 1.
    if (!plan || plan->builtAt != SequenceChangeCounter() || plan->length != length)
        plan = BuildPlan(track, length);
    // Both arrays are fetched together rather than one after the other.
    __builtin_prefetch(plan->points.data());
    ParameterPlanEntry* entries = plan->entries.data();
    // Entry pointers stay good throughout, as applying appends to the points only.
    ApplyEntries(entries, entries + plan->entries.size(), &plan->points, head, length, v, allowed);
}

// Applies one flat track's slice of the shared entries. Nothing here tests whether the plan is
// current; it must come from Sequence_GetTrackPlan and not be rebuilt meanwhile.
void TrackEvalNode::ApplyPlannedParameters(SequenceTrackPlan* plan, const SequenceFlatTrack& track, float head,
                                           EvalNodeValues* v, int32_t allowed) {
    ParameterPlanEntry* entries = plan->parameters->entries.data() + track.firstParameter;
    ApplyEntries(entries, entries + track.parameterCount, &plan->parameters->points, head, plan->length, v,
                 allowed);
}

bool TrackEvalNode::HasEvaluatedSubTracks(CSequenceBaseTrack* track) {
    // The length is not compared, since the answer does not depend on it.
    if (const ParameterPlan* plan = track->parameterPlan; plan && plan->builtAt == SequenceChangeCounter())
        return plan->evaluatedSubTracks;
    int walked = 0;
    for (CSequenceBaseTrack* s = track->firstSubTrack; s && walked < kMaxSiblings; s = s->next, ++walked)
        if (!IsParameterTrack(s)) return true;
    return false;
}

// --- Flat track lists ------------------------------------------------------------------------

namespace {

// The evaluated tracks of a sibling list and, below each, those of its
// sub-tracks when any sub-track is other than a parameter track; lists this
// deep and below are never reached by evaluation.
void FlattenTracks(SequenceTrackPlan* plan, CSequenceBaseTrack* first, int depth) {
    if (depth >= kSequenceMaxDepth) return;
    int walked = 0;
    for (CSequenceBaseTrack* track = first; track && walked < kMaxSiblings; track = track->next, ++walked) {
        if (IsParameterTrack(track) || !track->IsEnabled()) continue;
        // The track's index is kept instead of a reference, because the recursion adds tracks and
        // may move the array.
        const size_t at = plan->tracks.size();
        SequenceFlatTrack flat;
        flat.track = track;
        flat.type = track->type;
        flat.firstParameter = uint32_t(plan->parameters->entries.size());
        flat.evaluatedSubTracks = AppendEntries(track, &plan->parameters->entries) ? 1 : 0;
        // The entries of one track lie together because they are all appended before the recursion
        // adds those of its sub-tracks.
        flat.parameterCount = uint32_t(plan->parameters->entries.size()) - flat.firstParameter;
        plan->tracks.push_back(flat);
        if (flat.evaluatedSubTracks) FlattenTracks(plan, track->firstSubTrack, depth + 1);
        // One past the last track below this one, which lets a reader skip the whole branch. For A
        // with sub-tracks B and C, followed by D, the ends are 3, 2, 3 and 4.
        plan->tracks[at].end = uint32_t(plan->tracks.size());
    }
}

} // namespace

SequenceTrackPlan* Sequence_GetTrackPlan(CSequence* sequence) {
    SequenceTrackPlan* plan = sequence->trackPlan;
    if (plan && plan->builtAt == SequenceChangeCounter() && plan->length == sequence->length &&
        plan->firstTrack == sequence->firstTrack) {
        // The three arrays are read from the first track on: fetched together.
        __builtin_prefetch(plan->parameters->entries.data());
        __builtin_prefetch(plan->parameters->points.data());
        __builtin_prefetch(plan->tracks.data());
        return plan;
    }
    // An outdated plan still in use cannot be cleared under its user, so the caller gets null and
    // must do without a plan.
    if (plan && plan->inUse > 0) return nullptr;
    if (!plan) {
        plan = sequence->trackPlan = new SequenceTrackPlan();
        plan->parameters = new ParameterPlan();
    }
    // Clearing the entries and the points together matters: an entry's offsets mean nothing
    // without the points they were made for.
    plan->tracks.clear();
    plan->parameters->entries.clear();
    plan->parameters->points.clear();
    plan->builtAt = SequenceChangeCounter();
    plan->length = sequence->length;
    plan->firstTrack = sequence->firstTrack;
    FlattenTracks(plan, sequence->firstTrack, 0);
    return plan;
}

void SequenceTrackPlan_Free(SequenceTrackPlan* plan) {
    if (!plan) return;
    // The parameter part is owned by the plan and must go first, while the pointer to it can still
    // be read.
    delete plan->parameters;
    delete plan;
}
