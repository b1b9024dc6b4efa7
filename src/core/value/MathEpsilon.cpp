#include "core/MathEpsilon.h"

double g_MathEpsilon = kMathEpsilonDefault;
