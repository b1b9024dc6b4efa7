#pragma once
// The registration of the core built-ins: type tests and methods, arrays,
// math and random, strings, vectors and weak references, 138 names in one
// fixed order. Function numbers follow from that order, and compiled game
// code is linked against them.

#include <cstddef>

constexpr size_t kFunctionMathCount = 138;

// Registers the 138 core built-ins in their fixed order (once per start-up).
void Function_Math_Init();
