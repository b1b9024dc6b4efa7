// Timeline evaluation (linear, stepped and Bezier keys) and applying an
// animation's timelines to a skeleton with a mix weight.
#include "skeleton/runtime/AnimationState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace skeleton {

int Timeline::FrameAt(float time) const {
    const auto it = std::upper_bound(times.begin(), times.end(), time);
    return std::max(0, static_cast<int>(it - times.begin()) - 1);
}

namespace {

float CubicAt(float p0, float p1, float p2, float p3, float s) {
    const float r = 1 - s;
    return r * r * r * p0 + 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s * p3;
}

// Straight from v0 to v1 over a span, `into` it; v1 for a span of no length.
[[gnu::always_inline]] inline float LinearOver(float span, float into, float v0, float v1) {
    return span > 0 ? v0 + (v1 - v0) * into / span : v1;
}

// Straight from v0 at t0 to v1 at t1.
float LinearAt(float t0, float t1, float time, float v0, float v1) {
    return LinearOver(t1 - t0, time - t0, v0, v1);
}

// The value of channel i of frame f at time, between v0 and v1.
float CurveAt(const Timeline& t, int f, int i, float time, float v0, float v1) {
    const float t0 = t.times[static_cast<size_t>(f)], t1 = t.times[static_cast<size_t>(f) + 1];
    switch (t.curves[static_cast<size_t>(f)]) {
    case Timeline::Stepped:
        return v0;
    case Timeline::Bezier: {
        const float* c = &t.bezier[(static_cast<size_t>(f) * static_cast<size_t>(t.valueCount) +
                                    static_cast<size_t>(i)) * 4];
        // Time along the curve grows with s (control times are clamped to the
        // key span on load), so halving finds s for the time.
        float lo = 0, hi = 1;
        for (int k = 0; k < 20; ++k) {
            const float mid = (lo + hi) * 0.5f;
            if (CubicAt(t0, c[0], c[2], t1, mid) < time)
                lo = mid;
            else
                hi = mid;
        }
        return CubicAt(v0, c[1], c[3], v1, (lo + hi) * 0.5f);
    }
    default:
        break;
    }
    return LinearAt(t0, t1, time, v0, v1);
}

} // namespace

void Timeline::ValuesAt(float time, float* out) const {
    const int f = FrameAt(time);
    for (int i = 0; i < valueCount; ++i) out[i] = ValueAtFrame(f, time, i);
}

float Timeline::ValueAtFrame(int f, float time, int i) const {
    const size_t n = static_cast<size_t>(valueCount);
    const float v0 = values[static_cast<size_t>(f) * n + static_cast<size_t>(i)];
    if (f + 1 >= FrameCount()) return v0;
    return CurveAt(*this, f, i, time, v0, values[(static_cast<size_t>(f) + 1) * n + static_cast<size_t>(i)]);
}

uint32_t Timeline_PropertyId(const Timeline& t) {
    uint32_t group = 0;
    switch (t.kind) {
    case TimelineKind::Rotate: group = 0; break;
    case TimelineKind::Translate: case TimelineKind::TranslateX: case TimelineKind::TranslateY: group = 1; break;
    case TimelineKind::Scale: case TimelineKind::ScaleX: case TimelineKind::ScaleY: group = 2; break;
    case TimelineKind::Shear: case TimelineKind::ShearX: case TimelineKind::ShearY: group = 3; break;
    case TimelineKind::Attachment: group = 4; break;
    case TimelineKind::Rgba: case TimelineKind::Rgb: case TimelineKind::Alpha: group = 5; break;
    case TimelineKind::Rgba2: case TimelineKind::Rgb2: group = 6; break;
    case TimelineKind::Deform: group = 7; break;
    case TimelineKind::DrawOrder: group = 8; break;
    case TimelineKind::Event: group = 9; break;
    }
    return group << 24 | (static_cast<uint32_t>(t.target) & 0xFFFFFF);
}

namespace {

float MixTo(float current, float setup, float target, float alpha, MixBlend blend) {
    return blend == MixBlend::Setup ? setup + (target - setup) * alpha : current + (target - current) * alpha;
}

float MixAngle(float current, float setup, float target, float alpha, MixBlend blend) {
    if (blend == MixBlend::Setup) return setup + (target - setup) * alpha;
    float diff = target - current;
    // The short way round. Within half a turn already, the floor is +0 and
    // taking 360 times it away leaves diff as it is: no division needed.
    const float turns = diff + 180;
    if (!(turns >= 0 && turns < 360)) diff -= 360 * std::floor(turns / 360);
    return current + diff * alpha;
}

void MixColor(Color& c, const Color& setup, float r, float g, float b, float a, bool withAlpha, float alpha,
              MixBlend blend) {
    c.r = MixTo(c.r, setup.r, r, alpha, blend);
    c.g = MixTo(c.g, setup.g, g, alpha, blend);
    c.b = MixTo(c.b, setup.b, b, alpha, blend);
    if (withAlpha) c.a = MixTo(c.a, setup.a, a, alpha, blend);
}

void ApplyDeform(const Timeline& t, Slot& slot, float time, float alpha, MixBlend blend) {
    const VertexAttachment* att = t.deformed;
    if (slot.attachment != att || t.deforms.empty()) return;
    const size_t n = t.deforms[0].size();
    // Unweighted deforms hold positions, weighted ones offsets.
    const bool weighted = !att->bones.empty();
    auto setupAt = [&](size_t i) { return weighted ? 0.0f : att->vertices[i]; };
    if (slot.deform.size() != n) {
        slot.deform.resize(n);
        for (size_t i = 0; i < n; ++i) slot.deform[i] = setupAt(i);
    }
    std::vector<float>& out = slot.deform;
    if (time < t.times[0]) {
        if (blend == MixBlend::Setup)
            for (size_t i = 0; i < n; ++i) out[i] = setupAt(i);
        return;
    }
    const int f = t.FrameAt(time);
    const std::vector<float>& a = t.deforms[static_cast<size_t>(f)];
    const bool last = f + 1 >= t.FrameCount();
    const float p = last ? 0 : CurveAt(t, f, 0, time, 0, 1);
    const std::vector<float>& b = last ? a : t.deforms[static_cast<size_t>(f) + 1];
    for (size_t i = 0; i < n; ++i) {
        const float target = a[i] + (b[i] - a[i]) * p;
        out[i] = MixTo(out[i], setupAt(i), target, alpha, blend);
    }
}

bool IsBoneKind(TimelineKind kind) {
    return kind <= TimelineKind::ShearY;
}

// Mixes a bone timeline's values (v1 only for the two-value kinds) into the bone.
// Inlined: a call per timeline cost more than the mixing.
[[gnu::always_inline]] inline void MixBone(TimelineKind kind, Bone& bone, float v0, float v1, float alpha, MixBlend blend) {
    const BoneData& s = *bone.data;
    switch (kind) {
    case TimelineKind::Rotate: bone.rotation = MixAngle(bone.rotation, s.rotation, s.rotation + v0, alpha, blend); break;
    case TimelineKind::Translate:
        bone.x = MixTo(bone.x, s.x, s.x + v0, alpha, blend);
        bone.y = MixTo(bone.y, s.y, s.y + v1, alpha, blend);
        break;
    case TimelineKind::TranslateX: bone.x = MixTo(bone.x, s.x, s.x + v0, alpha, blend); break;
    case TimelineKind::TranslateY: bone.y = MixTo(bone.y, s.y, s.y + v0, alpha, blend); break;
    case TimelineKind::Scale:
        bone.scaleX = MixTo(bone.scaleX, s.scaleX, s.scaleX * v0, alpha, blend);
        bone.scaleY = MixTo(bone.scaleY, s.scaleY, s.scaleY * v1, alpha, blend);
        break;
    case TimelineKind::ScaleX: bone.scaleX = MixTo(bone.scaleX, s.scaleX, s.scaleX * v0, alpha, blend); break;
    case TimelineKind::ScaleY: bone.scaleY = MixTo(bone.scaleY, s.scaleY, s.scaleY * v0, alpha, blend); break;
    case TimelineKind::Shear:
        bone.shearX = MixTo(bone.shearX, s.shearX, s.shearX + v0, alpha, blend);
        bone.shearY = MixTo(bone.shearY, s.shearY, s.shearY + v1, alpha, blend);
        break;
    case TimelineKind::ShearX: bone.shearX = MixTo(bone.shearX, s.shearX, s.shearX + v0, alpha, blend); break;
    default: bone.shearY = MixTo(bone.shearY, s.shearY, s.shearY + v0, alpha, blend); break;
    }
}

void ApplyTimeline(const Timeline& t, Skeleton& skel, float time, float alpha, MixBlend blend) {
    const size_t target = static_cast<size_t>(t.target);
    switch (t.kind) {
    case TimelineKind::Rotate: case TimelineKind::Translate: case TimelineKind::TranslateX:
    case TimelineKind::TranslateY: case TimelineKind::Scale: case TimelineKind::ScaleX:
    case TimelineKind::ScaleY: case TimelineKind::Shear: case TimelineKind::ShearX: case TimelineKind::ShearY: {
        Bone& bone = skel.bones[target];
        if (time < t.times[0]) {
            if (blend == MixBlend::Setup) bone.SetToSetupPose();
            return;
        }
        const int f = t.FrameAt(time);
        const float v0 = t.ValueAtFrame(f, time, 0);
        const float v1 = t.valueCount > 1 ? t.ValueAtFrame(f, time, 1) : 0.0f;
        MixBone(t.kind, bone, v0, v1, alpha, blend);
        return;
    }
    case TimelineKind::Rgba: case TimelineKind::Rgb: case TimelineKind::Alpha: case TimelineKind::Rgba2:
    case TimelineKind::Rgb2: {
        Slot& slot = skel.slots[target];
        const SlotData& s = *slot.data;
        if (time < t.times[0]) {
            if (blend == MixBlend::Setup) slot.color = s.color, slot.dark = s.dark;
            return;
        }
        float v[7];
        t.ValuesAt(time, v);
        switch (t.kind) {
        case TimelineKind::Rgba: MixColor(slot.color, s.color, v[0], v[1], v[2], v[3], true, alpha, blend); break;
        case TimelineKind::Rgb: MixColor(slot.color, s.color, v[0], v[1], v[2], 0, false, alpha, blend); break;
        case TimelineKind::Alpha: slot.color.a = MixTo(slot.color.a, s.color.a, v[0], alpha, blend); break;
        case TimelineKind::Rgba2:
            MixColor(slot.color, s.color, v[0], v[1], v[2], v[3], true, alpha, blend);
            MixColor(slot.dark, s.dark, v[4], v[5], v[6], 0, false, alpha, blend);
            break;
        default:
            MixColor(slot.color, s.color, v[0], v[1], v[2], 0, false, alpha, blend);
            MixColor(slot.dark, s.dark, v[3], v[4], v[5], 0, false, alpha, blend);
            break;
        }
        slot.color.Clamp();
        slot.dark.Clamp();
        return;
    }
    case TimelineKind::Attachment: {
        Slot& slot = skel.slots[target];
        const std::string* name = nullptr;
        if (time < t.times[0]) {
            if (blend != MixBlend::Setup) return;
            name = &slot.data->attachmentName;
        } else {
            name = &t.names[static_cast<size_t>(t.FrameAt(time))];
        }
        slot.SetAttachment(name->empty() ? nullptr : skel.GetAttachment(t.target, *name));
        return;
    }
    case TimelineKind::Deform:
        ApplyDeform(t, skel.slots[target], time, alpha, blend);
        return;
    case TimelineKind::DrawOrder: {
        const std::vector<int>* order = nullptr;
        if (time >= t.times[0]) order = &t.drawOrders[static_cast<size_t>(t.FrameAt(time))];
        else if (blend != MixBlend::Setup) return;
        for (size_t i = 0; i < skel.slots.size(); ++i)
            skel.drawOrder[i] = &skel.slots[order && !order->empty() ? static_cast<size_t>((*order)[i]) : i];
        return;
    }
    case TimelineKind::Event:
        return;
    }
}

void CollectEvents(const Timeline& t, float lastTime, float time, std::vector<const Event*>* out) {
    for (const Event& e : t.events)
        if (e.time > lastTime && e.time <= time) out->push_back(&e);
}

// The frame found in each shared copy of times (-1: not yet): an animation's
// bone timelines mostly share their key times, and the walk would find it again.
// With the frame, the span to the next key and the time into it, which
// LinearAt would work out again for each timeline.
struct FrameCache {
    int frame[TimelinePlan::kTimesShared];
    float span[TimelinePlan::kTimesShared], into[TimelinePlan::kTimesShared];
    FrameCache() { std::fill(std::begin(frame), std::end(frame), -1); }
};

// What applying packed timelines reads, taken out of their vectors once an
// apply: read through the vectors, they were loaded again for each timeline.
struct PackedView {
    const float* data;
    const uint8_t* curves;
    Bone* bones;
};

// The frame of n packed times at or before time, the span to the next key
// and the time into it; false before the first key. Kept under the times'
// shared number when they have one.
[[gnu::always_inline]] inline bool FindFrame(const float* times, int n, int shared, float time, FrameCache& cache,
                                             int& f, float& span, float& into) {
    f = shared >= 0 ? cache.frame[shared] : -1;
    span = 0, into = 0;
    if (f >= 0) {
        span = cache.span[shared], into = cache.into[shared];
        return true;
    }
    if (time < times[0]) return false;
    f = 0;
    if (n <= 8) {
        // Few keys: a walk is cheaper than halving, and finds the same
        // frame in times that never go back.
        while (f + 1 < n && times[f + 1] <= time) ++f;
    } else {
        f = std::max(0, static_cast<int>(std::upper_bound(times, times + n, time) - times) - 1);
    }
    if (f + 1 < n) span = times[f + 1] - times[f], into = time - times[f];
    // Kept only past the first key, so a kept frame also says time is there.
    if (shared >= 0) {
        cache.frame[shared] = f;
        cache.span[shared] = span, cache.into[shared] = into;
    }
    return true;
}

// kind and vc are the plan's; inlined where they are constants, the kind's
// mixing and the value count's branches fold away.

[[gnu::always_inline]] inline void ApplyPacked(const PackedView& a, const TimelinePlan& p, const Timeline& t,
                                               float time, float alpha, MixBlend blend, FrameCache& cache,
                                               TimelineKind kind, int vc) {
    Bone& bone = a.bones[static_cast<size_t>(p.target)];
    int f;
    float span, into;
    if (!FindFrame(a.data + p.times, p.frames, p.timesShared, time, cache, f, span, into)) {
        if (blend == MixBlend::Setup) bone.SetToSetupPose();
        return;
    }
    const int n = p.frames;
    // The values as ValueAtFrame gives them.
    const float* values = a.data + p.values + f * vc;
    float v0 = values[0], v1 = vc > 1 ? values[1] : 0.0f;
    if (f + 1 < n) {
        const uint8_t curve = a.curves[static_cast<size_t>(p.curves + f)];
        if (curve == Timeline::Bezier) {
            v0 = t.ValueAtFrame(f, time, 0);
            if (vc > 1) v1 = t.ValueAtFrame(f, time, 1);
        } else if (curve != Timeline::Stepped) {
            // From the span and the time into it found with the frame.
            const float* next = values + vc;
            v0 = LinearOver(span, into, v0, next[0]);
            if (vc > 1) v1 = LinearOver(span, into, v1, next[1]);
        }
    }
    MixBone(kind, bone, v0, v1, alpha, blend);
}

using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
static_assert(TimelineGroup::kLanes == 4 && sizeof(Floats) == 4 * sizeof(float));
static_assert(Timeline::Linear == 0);

[[gnu::always_inline]] inline Floats LoadFloats(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline Floats Splat(float v) {
    return Floats{v, v, v, v};
}

// Channel c of four lanes at frame f where their curves are not all
// straight, as ValueAtFrame gives each.
[[gnu::noinline]] Floats MixedCurvesAt(const Animation& an, const TimelineLane* lanes, Floats v, Floats n,
                                       const uint8_t* curves, float span, float into, int f, float time, int c) {
    float out[4];
    for (int l = 0; l < 4; ++l) {
        out[l] = v[l];
        if (curves[l] == Timeline::Bezier)
            out[l] = an.timelines[static_cast<size_t>(lanes[l].timeline)].ValueAtFrame(f, time, c);
        else if (curves[l] != Timeline::Stepped)
            out[l] = LinearOver(span, into, v[l], n[l]);
    }
    return LoadFloats(out);
}

// Channel c of four lanes at frame f: where all four are straight, the same
// operations per lane as LinearOver.
[[gnu::always_inline]] inline Floats LanesAt(const Animation& an, const TimelineLane* lanes, const float* at,
                                             const float* next, const uint8_t* curves, bool last, float span,
                                             float into, int f, float time, int c) {
    const Floats v = LoadFloats(at);
    if (last) return v;
    const Floats n = LoadFloats(next);
    uint32_t kinds;
    std::memcpy(&kinds, curves, sizeof kinds);
    if (kinds != 0) return MixedCurvesAt(an, lanes, v, n, curves, span, into, f, time, c);
    return span > 0 ? v + (n - v) * Splat(into) / Splat(span) : n;
}

// MixAngle's turn for lanes from the current pose outside half a turn.
[[gnu::noinline]] Floats WrapTurns(Floats diff, Floats turns, Ints wrap) {
    float out[4];
    for (int l = 0; l < 4; ++l) out[l] = wrap[l] ? diff[l] - 360 * std::floor(turns[l] / 360) : diff[l];
    return LoadFloats(out);
}

[[gnu::always_inline]] inline bool AnyLane(Ints m) {
    uint64_t w[2];
    std::memcpy(w, &m, sizeof w);
    return (w[0] | w[1]) != 0;
}

// Applies a group's timelines four lanes at a time (every one is past its
// first key): bone fields are gathered a lane at a time, as the bones lie a
// line apart; values, curves and mixing are worked side by side. Padding
// lanes repeat the last timeline, storing the same value twice.
template <TimelineKind kKind>
void ApplyGroup(const Animation& an, const TimelineGroup& g, const PackedView& view, float time, float alpha,
                MixBlend blend, const uint8_t* modeOf, FrameCache& cache) {
    int f;
    float span, into;
    if (!FindFrame(view.data + g.times, g.frames, g.timesShared, time, cache, f, span, into)) return;
    constexpr size_t vc = kKind == TimelineKind::Rotate ? 1 : 2;
    const size_t padded = static_cast<size_t>(g.padded);
    const bool last = f + 1 >= g.frames;
    const float* at = view.data + g.values + static_cast<size_t>(f) * vc * padded;
    const float* next = at + vc * padded;
    const uint8_t* curves = view.curves + g.curves + static_cast<size_t>(f) * padded;
    const TimelineLane* lanes = an.planLanes.data() + g.members;
    Bone* bones = view.bones;
    const Floats uniformAlpha = Splat(alpha);
    const int32_t c = blend == MixBlend::Current ? -1 : 0;
    const Ints uniformCurrent = {c, c, c, c};
    for (size_t j = 0; j < padded; j += 4) {
        const TimelineLane* ln = lanes + j;
        Bone& b0 = bones[static_cast<size_t>(ln[0].bone)];
        Bone& b1 = bones[static_cast<size_t>(ln[1].bone)];
        Bone& b2 = bones[static_cast<size_t>(ln[2].bone)];
        Bone& b3 = bones[static_cast<size_t>(ln[3].bone)];
        Floats a = uniformAlpha;
        Ints current = uniformCurrent;
        if (modeOf) {
            const uint8_t m0 = modeOf[ln[0].timeline], m1 = modeOf[ln[1].timeline];
            const uint8_t m2 = modeOf[ln[2].timeline], m3 = modeOf[ln[3].timeline];
            a = Floats{m0 == kModeSetupFull ? 1.0f : alpha, m1 == kModeSetupFull ? 1.0f : alpha,
                       m2 == kModeSetupFull ? 1.0f : alpha, m3 == kModeSetupFull ? 1.0f : alpha};
            current = Ints{m0 == kModeCurrent ? -1 : 0, m1 == kModeCurrent ? -1 : 0, m2 == kModeCurrent ? -1 : 0,
                           m3 == kModeCurrent ? -1 : 0};
        }
        if constexpr (kKind == TimelineKind::Rotate) {
            const Floats v = LanesAt(an, ln, at + j, next + j, curves + j, last, span, into, f, time, 0);
            const Floats now = {b0.rotation, b1.rotation, b2.rotation, b3.rotation};
            const Floats setup = {b0.data->rotation, b1.data->rotation, b2.data->rotation, b3.data->rotation};
            const Floats target = setup + v;
            Floats diff = target - now;
            const Floats turns = diff + Splat(180);
            const Ints wrap = current & ~((turns >= Splat(0)) & (turns < Splat(360)));
            if (AnyLane(wrap)) diff = WrapTurns(diff, turns, wrap);
            const Floats out = current ? now + diff * a : setup + (target - setup) * a;
            b0.rotation = out[0], b1.rotation = out[1], b2.rotation = out[2], b3.rotation = out[3];
        } else {
            const Floats vx = LanesAt(an, ln, at + j, next + j, curves + j, last, span, into, f, time, 0);
            const Floats vy =
                LanesAt(an, ln, at + padded + j, next + padded + j, curves + j, last, span, into, f, time, 1);
            const Floats nowX = {b0.x, b1.x, b2.x, b3.x}, nowY = {b0.y, b1.y, b2.y, b3.y};
            const Floats setupX = {b0.data->x, b1.data->x, b2.data->x, b3.data->x};
            const Floats setupY = {b0.data->y, b1.data->y, b2.data->y, b3.data->y};
            const Floats baseX = current ? nowX : setupX, baseY = current ? nowY : setupY;
            const Floats x = baseX + (setupX + vx - baseX) * a;
            const Floats y = baseY + (setupY + vy - baseY) * a;
            b0.x = x[0], b1.x = x[1], b2.x = x[2], b3.x = x[3];
            b0.y = y[0], b1.y = y[1], b2.y = y[2], b3.y = y[3];
        }
    }
}

// Whether the n bytes at p are all the first one, eight at a time.
bool AllSame(const uint8_t* p, size_t n) {
    if (n == 0) return true;
    const uint64_t first = p[0] * 0x0101010101010101u;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w != first) return false;
    }
    for (; i < n; ++i)
        if (p[i] != p[0]) return false;
    return true;
}

// Where times of these bits already lie in planData, and their number; -1
// when not among those shared. Copies are compared in full, so NaN never
// matches and -0 stays apart from +0.
std::pair<int32_t, int> FindSharedTimes(const Animation& a, const std::vector<std::pair<int32_t, size_t>>& shared,
                                        const std::vector<float>& times) {
    for (size_t i = 0; i < shared.size(); ++i) {
        const auto [at, count] = shared[i];
        if (count == times.size() && std::memcmp(a.planData.data() + at, times.data(), count * sizeof(float)) == 0)
            return {at, static_cast<int>(i)};
    }
    return {-1, -1};
}

// The fields of a bone that a timeline of this kind writes, a bit each.
unsigned BoneFields(TimelineKind kind) {
    switch (kind) {
    case TimelineKind::Rotate: return 1;
    case TimelineKind::Translate: return 2 | 4;
    case TimelineKind::TranslateX: return 2;
    case TimelineKind::TranslateY: return 4;
    case TimelineKind::Scale: return 8 | 16;
    case TimelineKind::ScaleX: return 8;
    case TimelineKind::ScaleY: return 16;
    case TimelineKind::Shear: return 32 | 64;
    case TimelineKind::ShearX: return 32;
    case TimelineKind::ShearY: return 64;
    default: return 0;
    }
}

// Groups the packed rotates and translates by their shared key times (see
// Animation::groups). A bone timeline reads and writes only its own fields
// of its bone once past its first key, so when no field is written twice,
// their order does not change the pose.
void Animation_Group(const Animation& a) {
    a.groups.clear();
    a.planLanes.clear();
    a.planRest.clear();
    a.groupedFrom = 0;
    std::vector<unsigned> written;
    float from = -INFINITY;
    for (const TimelinePlan& p : a.plan) {
        if (!IsBoneKind(p.kind) || p.frames == 0) continue;
        if (!p.packed || p.target < 0 || p.target >= (1 << 20)) return;
        const size_t bone = static_cast<size_t>(p.target);
        if (written.size() <= bone) written.resize(bone + 1);
        const unsigned fields = BoneFields(p.kind);
        if (written[bone] & fields) return;
        written[bone] |= fields;
        from = std::max(from, a.planData[static_cast<size_t>(p.times)]);
    }
    constexpr int kLanes = TimelineGroup::kLanes;
    std::vector<bool> grouped(a.plan.size());
    for (const TimelineKind kind : {TimelineKind::Rotate, TimelineKind::Translate}) {
        const int vc = kind == TimelineKind::Rotate ? 1 : 2;
        for (int shared = 0; shared < TimelinePlan::kTimesShared; ++shared) {
            std::vector<size_t> members;
            for (size_t i = 0; i < a.plan.size(); ++i) {
                const TimelinePlan& p = a.plan[i];
                if (p.packed && p.kind == kind && p.valueCount == vc && p.timesShared == shared) members.push_back(i);
            }
            if (members.size() < 2) continue;
            const TimelinePlan& first = a.plan[members[0]];
            TimelineGroup g;
            g.kind = kind;
            g.timesShared = static_cast<int8_t>(shared);
            g.lanes = static_cast<int32_t>(members.size());
            g.padded = (g.lanes + kLanes - 1) / kLanes * kLanes;
            g.frames = first.frames;
            g.times = first.times;
            g.values = static_cast<int32_t>(a.planData.size());
            g.curves = static_cast<int32_t>(a.planCurves.size());
            g.members = static_cast<int32_t>(a.planLanes.size());
            // Padding lanes repeat the last timeline.
            auto last = [&](int l) { return static_cast<size_t>(std::min(l, g.lanes - 1)); };
            for (int f = 0; f < g.frames; ++f) {
                for (int c = 0; c < vc; ++c)
                    for (int l = 0; l < g.padded; ++l) {
                        const TimelinePlan& p = a.plan[members[last(l)]];
                        a.planData.push_back(a.planData[static_cast<size_t>(p.values + f * vc + c)]);
                    }
                for (int l = 0; l < g.padded; ++l)
                    a.planCurves.push_back(a.planCurves[static_cast<size_t>(a.plan[members[last(l)]].curves + f)]);
            }
            for (int l = 0; l < g.padded; ++l) {
                const size_t i = members[last(l)];
                a.planLanes.push_back({static_cast<int32_t>(i), a.plan[i].target});
                grouped[i] = true;
            }
            a.groups.push_back(g);
        }
    }
    for (size_t i = 0; i < a.plan.size(); ++i)
        if (!grouped[i]) a.planRest.push_back(static_cast<int32_t>(i));
    a.groupedFrom = from;
}

const std::vector<TimelinePlan>& Animation_Plan(const Animation& a) {
    if (a.plan.size() == a.timelines.size()) return a.plan;
    a.plan.clear();
    a.planData.clear();
    a.planCurves.clear();
    std::vector<std::pair<int32_t, size_t>> sharedTimes;
    for (const Timeline& t : a.timelines) {
        TimelinePlan p;
        p.kind = t.kind;
        p.target = t.target;
        p.frames = t.FrameCount();
        p.valueCount = static_cast<uint8_t>(std::clamp(t.valueCount, 0, 255));
        // Only bone timelines of whole keys, in order, without NaN: the walk
        // over them finds what halving finds.
        bool ok = IsBoneKind(t.kind) && p.frames > 0 && (t.valueCount == 1 || t.valueCount == 2) &&
                  t.values.size() == t.times.size() * static_cast<size_t>(t.valueCount) &&
                  t.curves.size() >= t.times.size();
        for (size_t f = 0; ok && f < t.times.size(); ++f)
            ok = t.times[f] == t.times[f] && (f == 0 || t.times[f - 1] <= t.times[f]);
        if (ok) {
            p.packed = true;
            const auto [at, number] = FindSharedTimes(a, sharedTimes, t.times);
            p.times = at;
            p.timesShared = static_cast<int8_t>(number);
            if (at < 0) {
                p.times = static_cast<int32_t>(a.planData.size());
                a.planData.insert(a.planData.end(), t.times.begin(), t.times.end());
                if (sharedTimes.size() < TimelinePlan::kTimesShared) {
                    p.timesShared = static_cast<int8_t>(sharedTimes.size());
                    sharedTimes.push_back({p.times, t.times.size()});
                }
            }
            p.values = static_cast<int32_t>(a.planData.size());
            p.curves = static_cast<int32_t>(a.planCurves.size());
            a.planData.insert(a.planData.end(), t.values.begin(), t.values.end());
            a.planCurves.insert(a.planCurves.end(), t.curves.begin(), t.curves.begin() + p.frames);
        }
        a.plan.push_back(p);
    }
    Animation_Group(a);
    return a.plan;
}

} // namespace

void Animation_Apply(const Animation& animation, Skeleton& skeleton, float lastTime, float time, bool loop,
                     std::vector<const Event*>* events, float alpha, MixBlend blend,
                     const std::vector<uint8_t>* modes) {
    bool wrapped = false;
    if (loop && animation.duration > 0) {
        wrapped = std::floor(time / animation.duration) > std::floor(lastTime / animation.duration) && lastTime >= 0;
        time = std::fmod(time, animation.duration);
        if (lastTime > 0) lastTime = std::fmod(lastTime, animation.duration);
    }
    const TimelinePlan* plan = Animation_Plan(animation).data();
    // A time that is not a number takes the timelines' own halving search.
    const bool packedOk = time == time;
    const size_t n = animation.timelines.size();
    const Timeline* timelines = animation.timelines.data();
    const uint8_t* modeOf = modes ? modes->data() : nullptr;
    if (modeOf && modes->size() >= n && AllSame(modeOf, n)) {
        // One mode for every timeline (a cross-fade of animations keying the
        // same properties): the same alpha and blend for all, worked out once.
        const uint8_t m = n ? modeOf[0] : kModeSetup;
        alpha = m == kModeSetupFull ? 1.0f : alpha;
        blend = m == kModeCurrent ? MixBlend::Current : MixBlend::Setup;
        modeOf = nullptr;
    }
    const PackedView view{animation.planData.data(), animation.planCurves.data(), skeleton.bones.data()};
    FrameCache frames;
    auto applyOne = [&](size_t i) __attribute__((always_inline)) {
        const TimelinePlan& p = plan[i];
        if (p.frames == 0) return;
        // The plan's kind, not the timeline's: the timelines are large records
        // and reading each one's kind ran through a cache's worth of them.
        if (p.kind == TimelineKind::Event) {
            if (!events) return;
            const Timeline& t = timelines[i];
            if (wrapped) {
                CollectEvents(t, lastTime, animation.duration, events);
                CollectEvents(t, -1, time, events);
            } else {
                CollectEvents(t, lastTime, time, events);
            }
            return;
        }
        float a = alpha;
        MixBlend b = blend;
        if (modeOf) {
            const uint8_t m = modeOf[i];
            a = m == kModeSetupFull ? 1.0f : alpha;
            b = m == kModeCurrent ? MixBlend::Current : MixBlend::Setup;
        }
        const Timeline& t = timelines[i];
        if (!p.packed || !packedOk)
            ApplyTimeline(t, skeleton, time, a, b);
        // The kinds most animations are made of, each with its own copy.
        else if (p.kind == TimelineKind::Rotate && p.valueCount == 1)
            ApplyPacked(view, p, t, time, a, b, frames, TimelineKind::Rotate, 1);
        else if (p.kind == TimelineKind::Translate && p.valueCount == 2)
            ApplyPacked(view, p, t, time, a, b, frames, TimelineKind::Translate, 2);
        else
            ApplyPacked(view, p, t, time, a, b, frames, p.kind, p.valueCount);
    };
    if (packedOk && !animation.groups.empty() && time >= animation.groupedFrom) {
        for (const int32_t i : animation.planRest) applyOne(static_cast<size_t>(i));
        for (const TimelineGroup& g : animation.groups) {
            if (g.kind == TimelineKind::Rotate)
                ApplyGroup<TimelineKind::Rotate>(animation, g, view, time, alpha, blend, modeOf, frames);
            else
                ApplyGroup<TimelineKind::Translate>(animation, g, view, time, alpha, blend, modeOf, frames);
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) applyOne(i);
}

} // namespace skeleton
