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

    // The stored matrices (row vectors, 4 x 4, p' = p x M): the view looks at
    // the rectangle's centre turned by angle; the projection is orthographic
    // over width x height, y up in clip space.
    float projection[16];
    float view[16];
    float viewProjection[16];
    float inverseView[16];
    float inverseProjection[16];
    float inverseViewProjection[16];
    bool dirty = true;

    CCamera();
    // Rebuilds the stored matrices from the rectangle and angle.
    void BuildMatrices();
    // Whether the rectangle or angle changed since the matrices were built.
    bool IsDirty() const;
    // Takes the stored matrices as those of the current rectangle (a camera
    // read back from a stream keeps its saved matrices).
    void MarkBuiltFromFields();

    // The inverse of the view-projection matrix of the current rectangle
    // and angle (row vectors, 4 x 4).
    void GetInvViewProjMat(float out[16]) const;
    void GetViewProjMat(float out[16]) const;
    bool Is2D() const;
    void WriteToStream(IBuffer* buffer) const;

private:
    float m_builtX = 0, m_builtY = 0, m_builtWidth = 0, m_builtHeight = 0, m_builtAngle = 0;
};

// The camera's near and far planes and the distance the eye sits in front
// of the room plane.
constexpr float kCameraNear = 1.0f;
constexpr float kCameraFar = 32000.0f;
constexpr float kCameraEyeDistance = 16000.0f;
// Slots the manager starts with; the array doubles when full.
constexpr int kCameraInitialSlots = 16;
// Record markers of the camera stream.
constexpr int kCameraStreamPresent = 1;

// The first slot new cameras may take (room cameras sit below it).
int Camera_FirstSearchableSlot();
void Camera_SetFirstSearchableSlot(int slot);
int Camera_SlotCount();
int Camera_Count();
int Camera_DefaultId();
// Row-vector 4 x 4 helpers shared by the camera and its tests.
void Camera_MatrixMultiply(float out[16], const float a[16], const float b[16]);
// False (out identity) when m has no inverse.
bool Camera_MatrixInvert(float out[16], const float m[16]);

CCamera* Camera_Get(int id);
// A new camera in the first free slot; its id.
int Camera_Create();
int Camera_CreateDefault();
int Camera_CreateFromRoomView(const RoomView& view);
// After the ROOM chunk: cameras made so far belong to rooms, later ones take
// later slots.
void Camera_MarkRoomCameras();
// A copy marked as a room copy; -1 when id names no camera.
int Camera_Clone(int id);
void Camera_Destroy(int id);
void Camera_DestroyRoomCopies();
void Camera_ClearAll();
// Before the chunks of a game are read: no cameras, then in new mode the
// default camera.
void Camera_ResetForLoad();
// The camera of the view being drawn, null when none.
CCamera* Camera_GetActive();
void Camera_SetActive(int id);
// Saved games: s32 slot count, then per slot s32 1 and the record or s32 0.
void Camera_WriteAll(IBuffer* buffer);
// Replaces every camera by those of the stream; false when the stream is
// short or malformed (nothing changed then).
bool Camera_ReadAll(IBuffer* buffer);
// Camera_ReadAll in two steps, for a saved game that is accepted only once
// every later section has been read: the read keeps the cameras aside and
// leaves the buffer's seek position after the section (false, nothing kept,
// when malformed), the commit installs them, the discard forgets them. Until
// the commit the store, its default and active ids included, is untouched.
bool Camera_ReadStaged(IBuffer* buffer);
void Camera_CommitStaged();
void Camera_DiscardStaged();
