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
    const double bound = n < 0 ? static_cast<double>(n) - 1.0 : static_cast<double>(n) + 1.0;
    return static_cast<double>(Random_Int64(Double_ToInt64Truncated(bound)));
}

double Math_IRandomRange(int64_t a, int64_t b) {
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    // Wrapping 64-bit arithmetic; the full range wraps to a span of 0.
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1u;
    const int64_t draw = Random_Int64(static_cast<int64_t>(span));
    return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(lo) + static_cast<uint64_t>(draw)));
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
    const uint64_t low = Random_Next();
    const uint64_t high = Random_Next() & 0x7FFFFFFFu;
    const uint64_t r = (high << 32) | low;
    // 0 stands for a span of 2^64 (a wrapped full range): the draw itself.
    if (n == 0) return static_cast<int64_t>(r);
    // |n| in unsigned arithmetic, so INT64_MIN has a magnitude too.
    const uint64_t magnitude = n < 0 ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t m = r % magnitude;
    return n < 0 ? static_cast<int64_t>(0u - m) : static_cast<int64_t>(m);
}
