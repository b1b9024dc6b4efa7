#pragma once
// Every compiled function of the game, declared from the one list
// game/module/functions.txt (the data file's code entries come from it too).

#include "core/object/KXObjectBase.h"

#define DRIFTLING_FUNCTION(name)                                                                             \
    RValue* name(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args);
#include "module/GameFunctionList.inc"
#undef DRIFTLING_FUNCTION
