#pragma once
// The camera_* and view_* built-ins: registered by Camera_RegisterFunctions
// at start-up, apart from the other built-in groups.

#include "core/code/BuiltinFunction.h"

struct CameraBuiltinEntry {
    const char* name;
    BuiltinRoutine function;
    int argumentCount;
};

void Camera_RegisterFunctions();
// The rows in registration order.
const CameraBuiltinEntry* Camera_BuiltinTable(int* count);
