#pragma once
// Hands the world area's real bodies to the layers below it: the OBJT chunk
// reader and the registry reset of the loader, the event names of the error
// reports and the built-in variable table of the core. The runner's start-up
// calls it once; tests call it before they use the world.

void World_Install();
