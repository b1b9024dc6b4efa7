#include "core/services/Extensions.h"

namespace {
int (*g_find)(const char*) = nullptr;
}

int Extension_FindFunction(const char* name) {
    return g_find ? g_find(name) : -1;
}

void Extension_SetFinder(int (*find)(const char* name)) {
    g_find = find;
}
