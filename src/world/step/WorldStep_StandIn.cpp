// The step is not built yet.
#include "world/step/WorldStep.h"

void World_Step() {}
