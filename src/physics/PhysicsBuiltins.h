#pragma once
// The physics built-ins: world, fixtures, bodies, joints and physics
// particles (98 names), registered by InitPhysicsFunctions.

#include "core/code/BuiltinRegistry.h"

void InitPhysicsFunctions();
// Every name in registration order.
const BuiltinRow* Physics_BuiltinTable(int* count);
// The physics_particle_* rows (particles/ParticleBuiltins.cpp).
const BuiltinRow* Physics_ParticleBuiltins(int* count);

// Shared by the built-in files.
class CPhysicsWorld;
void PhysicsBuiltin_Real(RValue* result, double value);
// The current room's world, or none after reporting "<name>() The current
// room does not have a physics world representation" (name null: the plain
// message).
CPhysicsWorld* PhysicsBuiltin_WorldOrReport(const char* name);
