#pragma once
// The math epsilon: the tolerance of every comparison of numbers and the
// snapping threshold of trigonometric results. Only math_set_epsilon changes it.

constexpr double kMathEpsilonDefault = 1e-05;

extern double g_MathEpsilon;
