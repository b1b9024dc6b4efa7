/*
 * Implements the numeric script built-ins: rounding, roots, logarithms, trigonometry in radians
 * and degrees, and small vector geometry. A call reads its arguments by position, computes, and
 * writes its answer with Builtin_SetReal. Sine, cosine, tangent and their inverses pass through
 * Snap, which flattens near-zero values using g_MathEpsilon. F_MathSetEpsilon changes that shared
 * threshold for later calls, and with it the tolerance of the inverse functions' domain check.
 * When a domain check fails, the error is reported and the result is left unwritten.
 */
#include "script/builtins/MathBuiltins.h"

#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/value/MathEpsilon.h"
#include "core/value/NumberConversion.h"
#include "script/builtins/MathDirect.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double kPi = 3.141592653589793;

// The comparison is strict and false for NaN, so NaN passes through unchanged. With an epsilon of
// 0.00001, the sine of pi, about 1.2e-16 in double, becomes exactly 0, while 0.001 is kept.
double Snap(double r) {
    return g_MathEpsilon > std::fabs(r) ? 0.0 : r;
}

double X(int argc, RValue* args) {
    return Arg_GetReal(args, argc, 0);
}

// The clamped argument of arcsin and arccos, or a report when x lies
// outside [-1 - epsilon, 1 + epsilon] (NaN included).
bool InverseDomain(double* x, const char* message) {
    // The range test is negated because comparisons with NaN are false; testing for x outside the
    // range instead would let NaN through.
    if (!(*x >= -1.0 - g_MathEpsilon && *x <= 1.0 + g_MathEpsilon)) {
        Error_ReportText(message);
        return false;
    }
    // Values inside the tolerance are pulled back to the edge, since asin and acos have no real
    // answer beyond it. With an epsilon of 0.00001, 1.000005 becomes 1 and the arcsine is pi/2.
    if (*x < -1.0) *x = -1.0;
    if (*x > 1.0) *x = 1.0;
    return true;
}

constexpr const char* kArcSinError = "Error in function arcsin().";
constexpr const char* kArcCosError = "Error in function arccos().";

// Ties to even, as a 64-bit integer; NaN, infinities and values beyond the
// 64-bit range give 0.
double RoundToEven(double x) {
    // Casting a value that int64_t cannot hold is undefined, so such values leave here. The lower
    // bound, -2^63, is representable and 2^63 is not, hence >= on one side and < on the other.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return 0.0;
    double r = std::floor(x);
    const double rest = x - r;
    // A tie moves up only from an odd floor: 2.5 has floor 2 and stays 2, 3.5 has floor 3 and
    // becomes 4, -2.5 has floor -3 and becomes -2. fmod gives -1 for a negative odd floor, so the
    // test is against 0, not 1.
    if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    if (r >= 9223372036854775808.0) return 0.0;
    // The trip through the integer also turns negative zero into plain 0.
    return static_cast<double>(static_cast<int64_t>(r));
}

// Float operands select the float overload of std::sqrt, so the length has single precision before
// it is widened for the result.
float Length2(float x, float y) {
    return std::sqrt(x * x + y * y);
}
float Length3(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

} // namespace

void F_Abs(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, std::fabs(X(argc, args)));
}
void F_Round(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, RoundToEven(X(argc, args)));
}
// Stays in double throughout, so huge values and infinities come through, where F_Round gives 0.
void F_Floor(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, std::floor(X(argc, args)));
}
void F_Ceil(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, std::ceil(X(argc, args)));
}
void F_Sign(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double x = X(argc, args);
    Builtin_SetReal(result, x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0);
}
void F_Frac(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double x = X(argc, args);
    // trunc cuts toward zero, so the fraction keeps the sign of x: -1.25 gives -0.25.
    Builtin_SetReal(result, x - std::trunc(x));
}
void F_Sqrt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double x = X(argc, args);
    // The negated test sends NaN to the error branch together with negative numbers.
    if (!(x >= 0)) {
        Error_ReportText("Cannot apply sqrt to negative number.");
        return;
    }
    Builtin_SetReal(result, std::sqrt(x));
}
void F_Sqr(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double x = X(argc, args);
    Builtin_SetReal(result, x * x);
}
void F_Exp(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, std::exp(X(argc, args)));
}
// There is no domain check as in F_Sqrt: 0 gives minus infinity and a negative number gives NaN,
// without a report.
void F_Ln(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, std::log(X(argc, args)));
}
void F_Log2(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // A quotient of two rounded logarithms, so its last bits can differ from those of std::log2.
    Builtin_SetReal(result, std::log(X(argc, args)) / std::log(2.0));
}
void F_Log10(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, std::log10(X(argc, args)));
}
void F_Sin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, Snap(std::sin(X(argc, args))));
}
void F_Cos(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Single precision on the way in and out, unlike the direct form.
    const float x = Double_ToFloatRounded(X(argc, args));
    // The cosine itself is evaluated in double. The float nearest to pi/2 is slightly off, giving
    // about -4.4e-8, which Snap clears only if epsilon is larger than that.
    const float r = static_cast<float>(std::cos(static_cast<double>(x)));
    Builtin_SetReal(result, Snap(r));
}
void F_Tan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, Snap(std::tan(X(argc, args))));
}
void F_ArcSin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    double x = X(argc, args);
    if (InverseDomain(&x, kArcSinError)) Builtin_SetReal(result, Snap(std::asin(x)));
}
void F_ArcCos(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    double x = X(argc, args);
    if (InverseDomain(&x, kArcCosError)) Builtin_SetReal(result, Snap(std::acos(x)));
}
void F_ArcTan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, Snap(std::atan(X(argc, args))));
}
// Arguments come as y, then x. atan2 uses both signs to choose the quadrant, so (1, -1) gives
// 3*pi/4, and x = 0 needs no special case.
void F_ArcTan2(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double y = Arg_GetReal(args, argc, 0);
    const double x = Arg_GetReal(args, argc, 1);
    Builtin_SetReal(result, Snap(std::atan2(y, x)));
}
void F_DSin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // 180 degrees becomes the double nearest pi, whose sine is a tiny residue; Snap is what makes
    // it 0.
    Builtin_SetReal(result, Snap(std::sin(X(argc, args) * kPi / 180.0)));
}
void F_DCos(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, Snap(std::cos(X(argc, args) * kPi / 180.0)));
}
void F_DTan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, Snap(std::tan(X(argc, args) * kPi / 180.0)));
}
void F_DArcSin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    double x = X(argc, args);
    // Snap runs after the conversion, so epsilon counts in degrees here but in radians in
    // F_ArcSin.
    if (InverseDomain(&x, kArcSinError)) Builtin_SetReal(result, Snap(std::asin(x) * 180.0 / kPi));
}
void F_DArcCos(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    double x = X(argc, args);
    if (InverseDomain(&x, kArcCosError)) Builtin_SetReal(result, Snap(std::acos(x) * 180.0 / kPi));
}
void F_DArcTan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, Snap(std::atan(X(argc, args)) * 180.0 / kPi));
}
void F_DArcTan2(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double y = Arg_GetReal(args, argc, 0);
    const double x = Arg_GetReal(args, argc, 1);
    Builtin_SetReal(result, Snap(std::atan2(y, x) * 180.0 / kPi));
}
void F_DegToRad(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, Math_DegToRad(X(argc, args)));
}
void F_RadToDeg(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // A plain conversion without Snap, so very small angles survive.
    Builtin_SetReal(result, X(argc, args) * 180.0 / kPi);
}
void F_Power(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double x = Arg_GetReal(args, argc, 0);
    const double n = Arg_GetReal(args, argc, 1);
    Builtin_SetReal(result, std::pow(x, n));
}
// The base comes first: (2, 8) gives 3. A base of 1 has logarithm 0 and so makes the divisor zero.
void F_LogN(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double base = Arg_GetReal(args, argc, 0);
    const double x = Arg_GetReal(args, argc, 1);
    Builtin_SetReal(result, std::log(x) / std::log(base));
}

// Works in single precision from the arguments on. From (1, 2) to (4, 6) the offsets are 3 and 4
// and the distance is 5.
void F_PointDistance(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x1 = Arg_GetFloat(args, argc, 0), y1 = Arg_GetFloat(args, argc, 1);
    const float x2 = Arg_GetFloat(args, argc, 2), y2 = Arg_GetFloat(args, argc, 3);
    Builtin_SetReal(result, Length2(x2 - x1, y2 - y1));
}
// Arguments are grouped by point, so index 3 is the second x, not a second coordinate of the first
// point.
void F_PointDistance3D(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x1 = Arg_GetFloat(args, argc, 0), y1 = Arg_GetFloat(args, argc, 1);
    const float z1 = Arg_GetFloat(args, argc, 2), x2 = Arg_GetFloat(args, argc, 3);
    const float y2 = Arg_GetFloat(args, argc, 4), z2 = Arg_GetFloat(args, argc, 5);
    Builtin_SetReal(result, Length3(x2 - x1, y2 - y1, z2 - z1));
}
void F_PointDirection(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x1 = Arg_GetFloat(args, argc, 0), y1 = Arg_GetFloat(args, argc, 1);
    const float x2 = Arg_GetFloat(args, argc, 2), y2 = Arg_GetFloat(args, argc, 3);
    Builtin_SetReal(result, Math_PointDirection(x1, y1, x2, y2));
}
void F_LengthdirX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float length = Arg_GetFloat(args, argc, 0), direction = Arg_GetFloat(args, argc, 1);
    Builtin_SetReal(result, Math_LengthdirX(length, direction));
}
void F_LengthdirY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float length = Arg_GetFloat(args, argc, 0), direction = Arg_GetFloat(args, argc, 1);
    Builtin_SetReal(result, Math_LengthdirY(length, direction));
}
// Computed in double, whereas the normalised forms below work in float.
void F_DotProduct(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double x1 = Arg_GetReal(args, argc, 0), y1 = Arg_GetReal(args, argc, 1);
    const double x2 = Arg_GetReal(args, argc, 2), y2 = Arg_GetReal(args, argc, 3);
    Builtin_SetReal(result, x1 * x2 + y1 * y2);
}
void F_DotProduct3D(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double x1 = Arg_GetReal(args, argc, 0), y1 = Arg_GetReal(args, argc, 1);
    const double z1 = Arg_GetReal(args, argc, 2), x2 = Arg_GetReal(args, argc, 3);
    const double y2 = Arg_GetReal(args, argc, 4), z2 = Arg_GetReal(args, argc, 5);
    Builtin_SetReal(result, x1 * x2 + y1 * y2 + z1 * z2);
}
void F_DotProductNormalised(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x1 = Arg_GetFloat(args, argc, 0), y1 = Arg_GetFloat(args, argc, 1);
    const float x2 = Arg_GetFloat(args, argc, 2), y2 = Arg_GetFloat(args, argc, 3);
    const float dot = x1 * x2 + y1 * y2;
    // Dividing by both lengths leaves the cosine of the angle between the vectors: (3, 4) and (4,
    // 3) give 24 / (5 * 5) = 0.96. A zero vector makes this 0 / 0, which is NaN.
    Builtin_SetReal(result, dot / (Length2(x2, y2) * Length2(x1, y1)));
}
void F_DotProduct3DNormalised(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x1 = Arg_GetFloat(args, argc, 0), y1 = Arg_GetFloat(args, argc, 1);
    const float z1 = Arg_GetFloat(args, argc, 2), x2 = Arg_GetFloat(args, argc, 3);
    const float y2 = Arg_GetFloat(args, argc, 4), z2 = Arg_GetFloat(args, argc, 5);
    const float dot = x1 * x2 + y1 * y2 + z1 * z2;
    Builtin_SetReal(result, dot / (Length3(x2, y2, z2) * Length3(x1, y1, z1)));
}
void F_AngleDifference(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Both angles are read although the registered count is 1.
    const float a = Arg_GetFloat(args, argc, 0);
    const float b = Arg_GetFloat(args, argc, 1);
    const float d = a - b;
    // fmod keeps the sign of d, so the inner value lies between -360 and 360; adding 540 makes it
    // positive before the second fmod. The result falls in [-180, 180): for 10 and 350, -340
    // becomes 200 and then 20, while a difference of exactly 180 comes out as -180.
    Builtin_SetReal(result, std::fmod(std::fmod(d, 360.0f) + 540.0f, 360.0f) - 180.0f);
}

void F_MathSetEpsilon(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const double e = X(argc, args);
    // Values outside [0, 1), and NaN, leave the old epsilon in place. Zero is replaced by a tiny
    // positive number, because Snap's strict comparison would never succeed with 0.
    if (e >= 0 && e < 1) g_MathEpsilon = e == 0 ? 0.00000000001 : e;
}
void F_MathGetEpsilon(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, g_MathEpsilon);
}
