/*
 * Forwards particle calls through one table of function pointers held here, testing each entry on
 * its own, so a partly filled table works.
 */
#include "layers/draw/ParticleDrawing.h"

namespace {

ParticleDrawingHooks s_particleHooks{};

} // namespace

void ParticleDrawing_SetHooks(const ParticleDrawingHooks* hooks) {
    // The table is replaced whole: an entry left null falls back to its default, not to the
    // earlier hook.
    s_particleHooks = hooks ? *hooks : ParticleDrawingHooks{};
}

double Particle_GetMaxSystemDepth() {
    return s_particleHooks.maxSystemDepth ? s_particleHooks.maxSystemDepth() : -1e9;
}

double Particle_GetNextSystemDepth(double depth) {
    return s_particleHooks.nextSystemDepth ? s_particleHooks.nextSystemDepth(depth) : -1e9;
}

void Particle_DrawSystemsAtDepth(double depth) {
    if (s_particleHooks.drawSystemsAtDepth) s_particleHooks.drawSystemsAtDepth(depth);
}

void ParticleSystem_DrawAuto(int system) {
    if (s_particleHooks.drawElement) s_particleHooks.drawElement(system);
}
