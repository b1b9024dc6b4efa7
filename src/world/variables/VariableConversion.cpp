/*
 * Turns the value handed to a setter into a double, float, int32 or flag. Everything goes through
 * Variable_RuleReal first, so errors for other kinds arise there, and the integer and flag rules
 * then narrow its result without keeping any state.
 */
#include "world/variables/VariableConversion.h"

#include "core/value/ValueConversion.h"

#include <cmath>

namespace {

bool FitsInt32(double v) {
    return v >= -2147483648.0 && v <= 2147483647.0;
}

} // namespace

double Variable_RuleReal(const RValue* value) {
    if (value->Kind() == RValueKind::Real) return value->real;
    return RValue_ToReal(value);
}

float Variable_RuleSingle(const RValue* value) {
    return static_cast<float>(Variable_RuleReal(value));
}

int32_t Variable_NearestOf(double v) {
    if (!std::isfinite(v)) return 0;
    // Floor keeps the fraction in 0 to 1 for negatives too: 2.5 gives 2, 3.5 gives 4 and -2.5
    // gives -2.
    double r = std::floor(v);
    const double fraction = v - r;
    // Halves go to the even neighbour; the rounding mode plays no part.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    // Checked after rounding, because 2147483647.5 rounds up to 2147483648, which no longer fits
    // and gives 0.
    return FitsInt32(r) ? static_cast<int32_t>(r) : 0;
}

int32_t Variable_RuleNearest(const RValue* value) {
    return Variable_NearestOf(Variable_RuleReal(value));
}

int32_t Variable_RuleSingleNearest(const RValue* value) {
    return Variable_NearestOf(static_cast<double>(Variable_RuleSingle(value)));
}

int32_t Variable_RuleTruncate(const RValue* value) {
    const double v = Variable_RuleReal(value);
    if (!std::isfinite(v)) return 0;
    const double t = std::trunc(v);
    return FitsInt32(t) ? static_cast<int32_t>(t) : 0;
}

bool Variable_RuleFlagAtLeast1(const RValue* value) {
    return Variable_RuleNearest(value) >= 1;
}

bool Variable_RuleFlagNonZero(const RValue* value) {
    return Variable_RuleSingleNearest(value) != 0;
}

bool Variable_RuleFlagAboveHalf(const RValue* value) {
    return Variable_RuleReal(value) > 0.5;
}
