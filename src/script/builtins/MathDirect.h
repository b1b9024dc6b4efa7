#pragma once
// Functions compiled game code calls directly, with native numbers instead
// of argument values, for the hottest math and random operations. The
// built-ins point_direction, lengthdir_x, lengthdir_y, irandom and
// irandom_range share their rules. (Array_SetOwner, called on every
// function entry, lives with the arrays in core/object/ArrayOwner.h.)
// Main thread only: the generator is process-wide and unlocked.

#include "core/value/RValue.h"

#include <cstdint>

// result := a copy of the value at index (next generator word mod n),
// clamped to n - 1; real 0 for n <= 0. The old result is released first.
RValue* Math_Choose(RValue* result, int n, RValue** values);
double Math_DegToRad(double x);
// In [0, x).
double Math_Random(double x);
// In [lo, hi) for the smaller and larger bound.
double Math_RandomRange(double a, double b);
// An integer from 0 to n inclusive (n to 0 for negative n).
double Math_IRandom(int64_t n);
// An integer in [lo, hi] for the smaller and larger bound.
double Math_IRandomRange(int64_t a, int64_t b);
// length x cos(direction in degrees), single precision, with a value whose
// fraction is below 0.0001 in size cut to its integer part.
float Math_LengthdirX(float length, float direction);
// -(length x sin(direction)), with the same cut.
float Math_LengthdirY(float length, float direction);
// Degrees counter-clockwise on a y-down screen: right 0, up 90, left 180,
// down 270.
float Math_PointDirection(float x1, float y1, float x2, float y2);
// A 63-bit draw (one word low, the next word's low 31 bits high) modulo |n|,
// with n's sign: [0, n) or (n, 0]. n = 0 (a wrapped span of 2^64) gives the
// draw itself rather than a division by zero.
int64_t Random_Int64(int64_t n);
