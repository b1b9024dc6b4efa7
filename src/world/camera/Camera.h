#pragma once
// Cameras: a view rectangle with an angle, its speed, border and target, and
// the matrices derived from them (pure math; the renderer reads them). The
// manager keeps cameras in slots; a camera's slot is its id.

class IBuffer;
struct RoomView;

class CCamera {
public:
    int id = -1;
    float x = 0.0f, y = 0.0f, width = 640.0f, height = 480.0f;
    float hspeed = -1.0f, vspeed = -1.0f;
    float hborder = 0.0f, vborder = 0.0f;
    float angle = 0.0f; // degrees
    int targetInstance = -1;
    int beginScript = -1, endScript = -1, updateScript = -1;
    bool roomCopy = false; // destroyed when its room is left

    // The inverse of the view-projection matrix of the current rectangle
    // and angle (row vectors, 4 x 4).
    void GetInvViewProjMat(float out[16]) const;
    void GetViewProjMat(float out[16]) const;
    bool Is2D() const;
    void WriteToStream(IBuffer* buffer) const;
};

CCamera* Camera_Get(int id);
// A new camera in the first free slot; its id.
int Camera_Create();
int Camera_CreateDefault();
int Camera_CreateFromRoomView(const RoomView& view);
// A copy marked as a room copy; -1 when id names no camera.
int Camera_Clone(int id);
void Camera_Destroy(int id);
void Camera_DestroyRoomCopies();
void Camera_ClearAll();
// The camera of the view being drawn, null when none.
CCamera* Camera_GetActive();
void Camera_SetActive(int id);
// Saved games: s32 slot count, then per slot s32 1 and the record or s32 0.
void Camera_WriteAll(IBuffer* buffer);
// Replaces every camera by those of the stream; false when the stream is
// short or malformed (nothing changed then).
bool Camera_ReadAll(IBuffer* buffer);
