// Cameras are not built yet: there are none.
#include "world/camera/Camera.h"

// Fills in the identity matrix: in a 4 by 4 array the diagonal is at 0, 5, 10 and 15, the
// multiples of 5.
void CCamera::GetInvViewProjMat(float out[16]) const {
    for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
// The identity is its own inverse, so both getters can share one body.
void CCamera::GetViewProjMat(float out[16]) const { GetInvViewProjMat(out); }
bool CCamera::Is2D() const { return true; }
void CCamera::WriteToStream(IBuffer*) const {}
CCamera* Camera_Get(int) { return nullptr; }
// Callers must take -1 as no camera; Camera_Get gives null for it as for any id.
int Camera_Create() { return -1; }
int Camera_CreateDefault() { return -1; }
int Camera_CreateFromRoomView(const RoomView&) { return -1; }
int Camera_Clone(int) { return -1; }
void Camera_Destroy(int) {}
void Camera_DestroyRoomCopies() {}
void Camera_ClearAll() {}
CCamera* Camera_GetActive() { return nullptr; }
void Camera_SetActive(int) {}
void Camera_WriteAll(IBuffer*) {}
bool Camera_ReadAll(IBuffer*) { return false; }
