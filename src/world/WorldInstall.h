#pragma once
// Hands the world area's real bodies to the layers below it: the OBJT and
// ROOM chunk readers, registry resets and preparation steps of the loader,
// and the runner's own built-in variables for the core's table. The runner's
// start-up calls it once; tests call it before they use the world.

void World_Install();
