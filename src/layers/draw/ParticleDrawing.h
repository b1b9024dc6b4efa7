#pragma once
// What layer and depth-ordered drawing needs of the particle engine: the
// depths of the automatically drawn systems and drawing them.

// -1e9 when there is no system.
double Particle_GetMaxSystemDepth();
// The greatest depth below depth, -1e9 when none.
double Particle_GetNextSystemDepth(double depth);
// Every automatically drawn system whose depth is within 0.01 of depth.
void Particle_DrawSystemsAtDepth(double depth);
void ParticleSystem_DrawAuto(int system);
