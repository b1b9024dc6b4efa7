#pragma once
// Puts the particle engine behind the hooks of the step, the room changes,
// start-up and shutdown, built-in registration, the resource counts and the
// layer drawing.
void Particles_Install();
