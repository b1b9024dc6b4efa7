// No particle engine yet: there are no systems to draw.
#include "layers/draw/ParticleDrawing.h"

double Particle_GetMaxSystemDepth() {
    return -1e9;
}

double Particle_GetNextSystemDepth(double) {
    return -1e9;
}

void Particle_DrawSystemsAtDepth(double) {}

void ParticleSystem_DrawAuto(int) {}
