#pragma once
// What layer and depth-ordered drawing needs of the particle engine: the
// depths of the automatically drawn systems and drawing them. The engine
// sits above the layers and installs its entries; until then there are no
// systems and nothing is drawn.

struct ParticleDrawingHooks {
    double (*maxSystemDepth)();
    double (*nextSystemDepth)(double depth);
    void (*drawSystemsAtDepth)(double depth);
    void (*drawElement)(int system);
};
// Copies the table; null takes it away.
void ParticleDrawing_SetHooks(const ParticleDrawingHooks* hooks);

// -1e9 when there is no system.
double Particle_GetMaxSystemDepth();
// The greatest depth below depth, -1e9 when none.
double Particle_GetNextSystemDepth(double depth);
// Every automatically drawn system whose depth is within 0.01 of depth.
void Particle_DrawSystemsAtDepth(double depth);
// A particle element's system, when it exists and draws automatically.
void ParticleSystem_DrawAuto(int system);
