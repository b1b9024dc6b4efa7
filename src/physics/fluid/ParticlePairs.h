#pragma once
// Neighbouring particle pairs: every two particles closer than the
// interaction distance, with their weight (1 at the same place, 0 at the
// distance) and the unit direction from the first to the second.

#include "physics/b2compat.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ParticlePair {
    int32_t a, b;
    float weight;
    b2Vec2 normal; // a towards b
};

// Finds the pairs of n positions closer than distance, replacing out's contents.
using ParticlePairFinder = void (*)(const b2Vec2* positions, int n, float distance, std::vector<ParticlePair>* out);

// The pairs over a uniform grid of cells one distance wide (each pair once,
// in a fixed order for the same positions). A particle is tried against at
// most kParticlePairWindow of the particles after it in its own cell and as
// many of each neighbouring run, so a crowd at one spot costs memory and
// time in proportion to its count, not its square; crowding pushes no
// harder past a few neighbours, so the pairs left out change little.
constexpr size_t kParticlePairWindow = 32;
// The most pairs one step keeps (160 MB of them): the rest of a pile's pairs
// are left out of that step.
constexpr size_t kParticlePairLimit = size_t(1) << 23;
void ParticlePairs_Grid(const b2Vec2* positions, int n, float distance, std::vector<ParticlePair>* out);

// Writes the pair of a at pa and b at pb whatever their distance; answers
// their squared distance. A caller that keeps only near pairs compares it.
inline float ParticlePairs_Fill(int32_t a, b2Vec2 pa, int32_t b, b2Vec2 pb, float inverseDistance, ParticlePair* out) {
    const b2Vec2 d = pb - pa;
    const float squared = d.x * d.x + d.y * d.y;
    const float length = std::sqrt(squared);
    out->a = a;
    out->b = b;
    out->weight = 1.0f - length * inverseDistance;
    // Particles at the same place part along a fixed axis.
    const float inverseLength = length > 0.0f ? 1.0f / length : 0.0f;
    out->normal = length > 0.0f ? b2Vec2(d.x * inverseLength, d.y * inverseLength) : b2Vec2(0.0f, 1.0f);
    return squared;
}

// The pair of a at pa and b at pb when closer than distance (1 / distance given).
inline bool ParticlePairs_Make(int32_t a, b2Vec2 pa, int32_t b, b2Vec2 pb, float distance, float inverseDistance,
                               ParticlePair* out) {
    const b2Vec2 d = pb - pa;
    if (!(d.x * d.x + d.y * d.y < distance * distance)) return false;
    ParticlePairs_Fill(a, pa, b, pb, inverseDistance, out);
    return true;
}
