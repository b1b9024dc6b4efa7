/*
 * Keeps one file-local id; each set overwrites it, with no stacking.
 */
#include "data/services/AsyncLoad.h"

namespace {
int s_asyncLoad = -1;
}

void AsyncLoad_Set(int mapId) {
    s_asyncLoad = mapId;
}

int AsyncLoad_Get() {
    return s_asyncLoad;
}
