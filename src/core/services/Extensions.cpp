/*
 * Forwards name look-ups and id calls to two separately installed function pointers, answering -1
 * or false while they are null.
 */
#include "core/services/Extensions.h"

namespace {
int (*g_find)(const char*) = nullptr;
bool (*g_call)(int, int, const RValue*, RValue*) = nullptr;
int g_idLimit = 0;
}

int Extension_FindFunction(const char* name) {
    return g_find ? g_find(name) : -1;
}

void Extension_SetFinder(int (*find)(const char* name)) {
    g_find = find;
}

bool Extension_CallFunction(int id, int count, const RValue* arguments, RValue* result) {
    // With a limit of 3, ids 0 to 2 reach g_call, whose own false is passed on.
    return g_call && id >= 0 && id < g_idLimit && g_call(id, count, arguments, result);
}

int Extension_IdLimit() {
    return g_call ? g_idLimit : 0;
}

void Extension_SetCaller(bool (*call)(int id, int count, const RValue* arguments, RValue* result), int idLimit) {
    g_call = call;
    g_idLimit = call ? idLimit : 0;
}
