/*
 * Defines the one shared, changeable tolerance, starting at the header's default.
 */
#include "core/value/MathEpsilon.h"

double g_MathEpsilon = kMathEpsilonDefault;
