// The per-event object lists are not built yet.
#include "world/step/ObjectLists.h"

void ObjectLists_Rebuild() {}
void ObjectLists_Free() {}
