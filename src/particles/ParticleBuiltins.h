#pragma once
// The particle and effect built-ins (61 with layers; without layers the
// three layer ones are not registered), in a fixed order.

#include "core/code/BuiltinRegistry.h"

// Registers the group (the "Particle.." slot of the registration).
void Particle_RegisterFunctions();
// The rows registered with layers (true) or without, in order.
