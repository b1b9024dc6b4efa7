// Animation curves: channels sampled once into a polyline (straight,
// centripetal Catmull-Rom or Bezier) and re-sampled only when a point
// changed; evaluation is a bisection over the samples.
#include "render/sequencemodel/SequenceModel.h"

#include "core/base/Console.h"
#include "core/gc/GarbageCollector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kMaxIterations = 1024;
constexpr int kMostStartsASlice = 32;

// Iterations as sampling uses them: a damaged or script-set value must not
// make a channel of no samples or of billions.
int ClampedIterations(int iterations) {
    return std::clamp(iterations, 1, kMaxIterations);
}

struct ControlPoint {
    double x, y;
};

// The control list of the smooth sampling, grown as needed and kept.
std::vector<ControlPoint>& Scratch() {
    static std::vector<ControlPoint> scratch;
    return scratch;
}

double Knot(const ControlPoint& a, const ControlPoint& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    double d = dx * dx + dy * dy;
    if (d == 0) d = 0.0001;
    return std::sqrt(std::sqrt(d));
}

// p * s + q * t per coordinate, rounded to single precision as formed.
ControlPoint Blend(const ControlPoint& p, double s, const ControlPoint& q, double t) {
    return {double(float(p.x * s + q.x * t)), double(float(p.y * s + q.y * t))};
}

} // namespace

CCurvePoint::CCurvePoint() : CSequenceBaseClass(kObjectKindCurvePoint) {
    SequenceScript_Bind(this, SequenceScriptClass::CurvePoint);
}

CAnimCurveChannel::CAnimCurveChannel() : CSequenceBaseClass(kObjectKindAnimCurveChannel) {
    SequenceScript_Bind(this, SequenceScriptClass::CurveChannel);
}

void CAnimCurveChannel::SetName(const char* text) {
    hasName = text != nullptr;
    name = text ? text : "";
}

bool CAnimCurveChannel::NeedsResampleChecked() {
    if (sampleCount == 0) return true;
    if (validatedAt >= SequenceChangeCounter()) return false;
    for (CCurvePoint* point : points)
        if (point && point->HasChangedSince(changeStamp)) {
            validatedAt = SequenceChangeCounter();
            return true;
        }
    validatedAt = SequenceChangeCounter();
    return false;
}

CurveSample* CAnimCurveChannel::AddSample() {
    if (size_t(sampleCount) == samples.size()) samples.resize(samples.empty() ? 1 : samples.size() * 2);
    CurveSample* sample = &samples[size_t(sampleCount++)];
    *sample = CurveSample{};
    return sample;
}

void CAnimCurveChannel::Resample() {
    sampleCount = 0;
    if (type == 1) {
        SampleCatmullRom();
    } else if (type == 2) {
        SampleBezier();
    } else {
        for (CCurvePoint* point : points)
            if (point) *AddSample() = {point->posx, point->value};
    }
    for (CCurvePoint* point : points)
        if (point && point->changeStamp > changeStamp) changeStamp = point->changeStamp;
    BuildLookup();
}

void CAnimCurveChannel::BuildLookup() {
    lookupFor = quickFor = -1;
    lookup.clear();
    segments.clear();
    const int last = sampleCount - 2; // the last sample a segment starts at
    if (last < 1) return;
    const CurveSample* s = samples.data();
    for (int i = 0; i < last; ++i)
        if (!(s[i].x <= s[i + 1].x)) return; // goes back, or not a number
    const float low = s[0].x, high = s[last].x;
    if (!std::isfinite(low) || !std::isfinite(high)) return;
    // Eight slices a segment: a slice then rarely holds two segments'
    // starts, so evaluation's walk forward is almost never needed.
    const int slices = std::min(8 * (last + 1), 4096);
    const float span = high - low;
    const float scale = span > 0 ? float(slices) / span : 0.0f;
    // A span too small to divide by leaves the halving search.
    if (!std::isfinite(scale)) return;
    lookupLow = low;
    lookupScale = scale;
    lookupTop = float(slices - 1);
    // Slices come from the very mapping evaluation uses: a start in an
    // earlier slice is below every x of this one, a start in a later one
    // above it, and only those in the same slice need comparing.
    lookup.resize(size_t(slices));
    int crowd = 0; // the most starts one slice holds
    for (int b = 0, i = 0, j = 0; b < slices; ++b) {
        while (i < last && LookupSliceOf(s[i + 1].x) < b)
            ++i;
        j = std::max(i, j);
        while (j < last && LookupSliceOf(s[j + 1].x) <= b)
            ++j;
        crowd = std::max(crowd, j - i);
        lookup[size_t(b)] = {i, i < last ? s[i + 1].x : std::numeric_limits<float>::infinity()};
    }
    // Starts piled into a slice (positions that hardly move) are walked one
    // by one; past a few dozen, halving is quicker.
    if (crowd > kMostStartsASlice) {
        lookup.clear();
        return;
    }
    lookupFor = sampleCount;
    // At most one start a slice: the comparison with nextX alone finds the
    // segment, and the inline path reads its terms ready-made.
    if (crowd > 1) return;
    segments.resize(size_t(last) + 1);
    for (int k = 0; k <= last; ++k) {
        const CurveSample &a = s[k], &b = s[k + 1];
        segments[size_t(k)] = {double(b.x - a.x), double(a.y), double(b.y - a.y), a.x};
    }
    quickFor = sampleCount;
}

void CAnimCurveChannel::SampleCatmullRom() {
    const int n = int(points.size());
    for (CCurvePoint* point : points)
        if (!point) return;
    if (n < 2) {
        g_DebugConsole->Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required");
        return;
    }
    const int iterations = ClampedIterations(this->iterations);
    float vmin = 3.4028235e38f, vmax = 1.1754944e-38f;
    for (const CCurvePoint* point : points) {
        if (!(vmin < point->value)) vmin = point->value;
        if (!(vmax > point->value)) vmax = point->value;
    }
    float range = vmax - vmin;
    if (!(range > 1)) range = 1;
    std::vector<ControlPoint>& s = Scratch();
    if (s.size() < size_t(n) + 2) s.resize(size_t(n) + 2);
    for (int k = 0; k < n; ++k)
        s[size_t(k) + 1] = {points[size_t(k)]->posx, double((points[size_t(k)]->value - vmin) / range)};
    s[0] = s[1];
    s[size_t(n) + 1] = s[size_t(n)];
    for (int i = 0; i + 1 < n; ++i) {
        const ControlPoint &p0 = s[size_t(i)], &p1 = s[size_t(i) + 1], &p2 = s[size_t(i) + 2],
                           &p3 = s[size_t(i) + 3];
        const double t0 = 0, t1 = t0 + Knot(p0, p1), t2 = t1 + Knot(p1, p2), t3 = t2 + Knot(p2, p3);
        const double h = (t2 - t1) / iterations;
        float q = float(p1.x);
        for (int j = 0; j < iterations; ++j) {
            const double t = t1 + j * h;
            const ControlPoint a1 = Blend(p0, (t1 - t) / (t1 - t0), p1, (t - t0) / (t1 - t0));
            const ControlPoint a2 = Blend(p1, (t2 - t) / (t2 - t1), p2, (t - t1) / (t2 - t1));
            const ControlPoint a3 = Blend(p2, (t3 - t) / (t3 - t2), p3, (t - t2) / (t3 - t2));
            const ControlPoint b1 = Blend(a1, (t2 - t) / (t2 - t0), a2, (t - t0) / (t2 - t0));
            const ControlPoint b2 = Blend(a2, (t3 - t) / (t3 - t1), a3, (t - t1) / (t3 - t1));
            const double cx = b1.x * ((t2 - t) / (t2 - t1)) + b2.x * ((t - t1) / (t2 - t1));
            const double cy = b1.y * ((t2 - t) / (t2 - t1)) + b2.y * ((t - t1) / (t2 - t1));
            // Samples never go back and never pass the segment's end.
            float x = float(cx);
            if (x < q) x = q;
            if (x < float(p2.x))
                q = x;
            else
                x = q = float(p2.x);
            *AddSample() = {x, float(cy * range + vmin)};
        }
    }
    *AddSample() = {points.back()->posx, points.back()->value};
}

void CAnimCurveChannel::SampleBezier() {
    const int n = int(points.size());
    for (CCurvePoint* point : points)
        if (!point) return;
    if (n < 2) {
        g_DebugConsole->Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required");
        return;
    }
    const int iterations = ClampedIterations(this->iterations);
    const float step = 1.0f / float(2 * iterations);
    for (int i = 0; i + 1 < n; ++i) {
        const CCurvePoint &a = *points[size_t(i)], &b = *points[size_t(i) + 1];
        const float c1x = a.posx + a.outX, c1y = a.value + a.outY;
        const float c2x = b.posx + b.inX, c2y = b.value + b.inY;
        for (int j = 0; j < 2 * iterations; ++j) {
            const float u = float(j) * step, v = 1.0f - u;
            const float w0 = v * v * v, w1 = 3.0f * v * v * u, w2 = 3.0f * v * u * u, w3 = u * u * u;
            *AddSample() = {w0 * a.posx + w1 * c1x + w2 * c2x + w3 * b.posx,
                            w0 * a.value + w1 * c1y + w2 * c2y + w3 * b.value};
        }
    }
    *AddSample() = {points.back()->posx, points.back()->value};
}

double CAnimCurveChannel::EvaluateChecked(float x) {
    // Re-sampling leaves the stamp the newest of the points': the counter's
    // current value is the stamp the next point change gets.
    if (NeedsResample()) Resample();
    if (sampleCount == 0) return points.size() == 1 && points[0] ? points[0]->value : 0.0;
    if (sampleCount == 1) return samples[0].y;
    x = std::clamp(x, 0.0f, 1.0f);
    // The last sample at or before x among all but the final one (the first
    // when none is).
    const CurveSample* base = samples.data();
    int mid = 0;
    if (lookupFor == sampleCount) {
        // Starts in earlier slices lie below x, so only the slice's own are
        // compared.
        const LookupSlice& slice = lookup[size_t(LookupSliceOf(x))];
        mid = slice.start;
        while (mid < sampleCount - 2 && base[mid + 1].x <= x)
            ++mid;
    } else {
        // Halving without branches.
        for (int len = sampleCount - 1; len > 1;) {
            const int half = len / 2;
            mid = base[mid + half].x <= x ? mid + half : mid;
            len -= half;
        }
    }
    const CurveSample& a = base[mid];
    const CurveSample& b = base[mid + 1];
    if (a.x == b.x) return a.y;
    return double(a.y) + double(x - a.x) / double(b.x - a.x) * double(b.y - a.y);
}

void CAnimCurveChannel::AppendSamplesToTrack(CAnimCurve* curve, CSequenceParameterTrack* track, int channelIndex,
                                             int trackChannel, float offset, float scale, float valueScale) {
    if (!curve || channelIndex < 0 || channelIndex >= int(curve->channels.size())) return;
    CAnimCurveChannel* channel = curve->channels[size_t(channelIndex)];
    if (!channel) return;
    if (channel->NeedsResample()) channel->Resample();
    for (int i = 0; i < channel->sampleCount; ++i) {
        ChannelPoint* point = track->AddChannelPoint(trackChannel);
        point->x = channel->samples[size_t(i)].x * scale + offset;
        point->y = channel->samples[size_t(i)].y * valueScale;
    }
}

void CAnimCurveChannel::UpdateChangeStamp() {
    for (CCurvePoint* point : points)
        if (point && point->HasChangedSince(changeStamp)) {
            Resample();
            return;
        }
}

bool CAnimCurveChannel::Mark(uint32_t* markBits, int bitCount) {
    if (!CSequenceBaseClass::Mark(markBits, bitCount)) return false;
    for (CCurvePoint* point : points)
        if (point) GC_MarkObjectGray(point, false);
    return true;
}

CAnimCurve::CAnimCurve() : CSequenceBaseClass(kObjectKindAnimCurve) {
    SequenceScript_Bind(this, SequenceScriptClass::Curve);
}

void CAnimCurve::SetName(const char* text) {
    hasName = text != nullptr;
    name = text ? text : "";
}

void CAnimCurve::UpdateChangeStamp() {
    const int64_t s0 = changeStamp;
    for (CAnimCurveChannel* channel : channels)
        Aggregate(channel, s0);
}

bool CAnimCurve::Mark(uint32_t* markBits, int bitCount) {
    if (!CSequenceBaseClass::Mark(markBits, bitCount)) return false;
    for (CAnimCurveChannel* channel : channels)
        if (channel) GC_MarkObjectGray(channel, false);
    return true;
}

void CAnimCurve::PreFree() {
    // Lowers the registry's count only when the curve still held a slot.
    AnimCurve_Registry().Remove(this);
    CSequenceBaseClass::PreFree();
}

void CAnimCurve::Free(bool keepMap) {
    AnimCurve_Registry().Remove(this);
    CSequenceBaseClass::Free(keepMap);
}
