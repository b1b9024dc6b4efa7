#pragma once
// The process-wide pseudo-random generator (WELL512a) behind every random
// built-in and the engine's own random choices. Games save seeds, so the
// sequence for a seed must never change. Main thread only; not guarded.

#include <cstdint>

// Fills the state from seed with the LCG s = (s * 214013 + 2531011) >> 16 and
// remembers the seed. At program start the state is as after seed 0.
void Random_SetSeed(uint32_t seed);
uint32_t Random_Next();
// Next word modulo |n|, in [0, |n|). 0 for n = 0 (no draw is made).
uint32_t Random_Int(int32_t n);
// Next word * 2^-32 * x: in [0, x).
double Random_Real(double x);
// The seed last given to Random_SetSeed (0 at start).
uint32_t Random_GetSeed();

// Copies the 16 state words and answers the state index (tests, diagnostics).
int Random_GetState(uint32_t state[16]);
