#pragma once
// The camera_* and view_* built-ins: registered by Camera_RegisterFunctions
// at start-up, apart from the other built-in groups.

#include "core/code/BuiltinRegistry.h"

void Camera_RegisterFunctions();
