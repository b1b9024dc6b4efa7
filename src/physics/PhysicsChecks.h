#pragma once
// The library ends the process when one of its own checks fails, so every
// value is checked here before it reaches it. A refused call does nothing
// (its caller gives its failure value); once the assertion handler is
// installed ("-debug") the refusal is also reported as a runtime error
// naming the check.

#include "physics/b2compat.h"

#include <initializer_list>

// Routes refusals to Error_Report from now on.
void Physics_InstallAssertHandler();
// Back to silent refusals (tests).
void Physics_RemoveAssertHandler();

// ok, or a refusal naming the check (reported when the handler is on).
bool Physics_Check(bool ok, const char* check);

// Coordinates and lengths the library can add and square without leaving
// the finite range (library units).
constexpr float kPhysicsMaxCoordinate = 1.0e6f;
bool Physics_CheckFinite(std::initializer_list<float> values);
bool Physics_CheckCoordinates(std::initializer_list<float> values);

// A polygon the library builds without failing: 3 to 8 points, distinct,
// not all on a line, with an area above its epsilon.
bool Physics_CheckPolygon(const b2Vec2* points, int count);
// A chain: 2 or more points (3 for a loop), neighbours apart.
bool Physics_CheckChain(const b2Vec2* points, int count, bool loop);
// The area the library computes for a polygon's mass (its own reference
// point and order).
float Physics_PolygonArea(const b2PolygonShape& polygon);

// A shape and density a body would have among its fixtures.
struct PhysicsMassPart {
    const b2Shape* shape;
    float density;
};
// Whether the library's mass computation for a body of that type over those
// fixtures stays positive where it checks it.
bool Physics_CheckMass(b2BodyType type, bool fixedRotation, std::initializer_list<PhysicsMassPart> extra,
                       const b2Body* body, const b2Fixture* replaced = nullptr, float replacedDensity = 0.0f);
