#include "script/builtins/MathDirect.h"

#include "core/base/Random.h"
#include "core/value/MathEpsilon.h"
#include "core/value/NumberConversion.h"

#include <cmath>

namespace {

constexpr double kDirectPi = 3.141592653589793;
constexpr float kPiSingle = 3.1415927f;

// v, or its integer part when its fraction is below 0.0001 in size.
float SnapNearInteger(float v) {
    const float whole = std::trunc(v);
    const float fraction = v - whole;
    return std::fabs(fraction) < 0.0001f ? whole : v;
}

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr uint64_t kSpan2To63 = uint64_t(1) << 63;

// One word low, the next word's low 31 bits high.
uint64_t Draw63() {
    const uint64_t low = Random_Next();
    const uint64_t high = Random_Next() & 0x7FFFFFFFu;
    return (high << 32) | low;
}

// A 63-bit draw modulo span; 0 stands for a span of 2^64 and gives the draw.
uint64_t Draw63Below(uint64_t span) {
    const uint64_t r = Draw63();
    return span == 0 ? r : r % span;
}

} // namespace

RValue* Math_Choose(RValue* result, int n, RValue** values) {
    if (n <= 0 || !values) {
        result->Free();
        result->kind = static_cast<uint32_t>(RValueKind::Real);
        result->flags = 0;
        result->real = 0.0;
        return result;
    }
    int index = static_cast<int>(Random_Int(n));
    if (index > n - 1) index = n - 1;
    // Assign copies before it releases, so a result among the values is safe.
    return result->Assign(values[index]);
}

double Math_DegToRad(double x) {
    return x * kDirectPi / 180.0;
}

double Math_Random(double x) {
    return Random_Real(1.0) * x;
}

double Math_RandomRange(double a, double b) {
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    return lo + Random_Real(1.0) * (hi - lo);
}

double Math_IRandom(int64_t n) {
    // The bound goes through a double, as the compiled form computes it.
    if (n < 0) return static_cast<double>(Random_Int64(Double_ToInt64Truncated(static_cast<double>(n) - 1.0)));
    // Near the top the bound rounds to 2^63, which no int64 holds: the span
    // stays unsigned so the draw keeps its sign.
    const double bound = static_cast<double>(n) + 1.0;
    const uint64_t span = bound >= kTwoTo63 ? kSpan2To63 : static_cast<uint64_t>(bound);
    return static_cast<double>(Draw63Below(span));
}

double Math_IRandomRange(int64_t a, int64_t b) {
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    // Wrapping 64-bit arithmetic; the full range wraps to a span of 0. A span
    // of 2^63 or more is no int64, so it stays unsigned: the 63-bit draw
    // then lies below it and lo plus the draw within [lo, hi].
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1u;
    const uint64_t draw = Draw63Below(span);
    return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(lo) + draw));
}

float Math_LengthdirX(float length, float direction) {
    const float a = direction * kPiSingle / 180.0f;
    const float v = length * static_cast<float>(std::cos(static_cast<double>(a)));
    return SnapNearInteger(v);
}

float Math_LengthdirY(float length, float direction) {
    const float a = direction * kPiSingle / 180.0f;
    const float v = length * -static_cast<float>(std::sin(static_cast<double>(a)));
    return SnapNearInteger(v);
}

float Math_PointDirection(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    const float a =
        static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx))) * 180.0f / kPiSingle;
    return a <= 0.0f ? -a : 360.0f - a;
}

int64_t Random_Int64(int64_t n) {
    const uint64_t r = Draw63();
    // 0 stands for a span of 2^64 (a wrapped full range): the draw itself.
    if (n == 0) return static_cast<int64_t>(r);
    // |n| in unsigned arithmetic, so INT64_MIN has a magnitude too.
    const uint64_t magnitude = n < 0 ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t m = r % magnitude;
    return n < 0 ? static_cast<int64_t>(0u - m) : static_cast<int64_t>(m);
}
