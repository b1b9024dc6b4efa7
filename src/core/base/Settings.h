#pragma once
// Runner settings given in the environment as whole numbers.

#include <cstdint>

// The variable name as a whole number from 1 to high; 0 when it is unset or
// holds anything else, which is logged once per read (the caller's default
// then applies). unit, when given, names what is counted ("MiB").
uint64_t Setting_WholeNumber(const char* name, uint64_t high, const char* unit = nullptr);
