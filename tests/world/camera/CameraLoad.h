// A saved game's camera section taken as the load takes it: read aside,
// then installed.
#pragma once

#include "world/camera/Camera.h"

inline bool CameraTest_Load(IBuffer* buffer) {
    if (!Camera_ReadStaged(buffer)) return false;
    Camera_CommitStaged();
    return true;
}
