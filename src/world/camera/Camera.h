#pragma once
// Cameras: the room area a view shows (position, size, angle), a follow
// target with borders and speeds, begin/end/update scripts, and the view and
// projection matrices with their derived forms. CCameraManager files them by
// id (a camera's id is its slot), keeps the active camera, a cache of the
// default and view cameras, and the instance camera scripts run on.
//
// The world sits below the renderer: CCamera::Apply hands its matrices and
// view area over through CameraRenderHooks, which the renderer installs.

#include "core/object/KXObjectBase.h"
#include "core/value/RValue.h"

#include <vector>

class IBuffer;
class CCamera;
class CInstance;
struct RoomView;

// The collector's stand-in for a camera whose scripts hold method values
// (object kind 7): kept in the keep-alive container while the camera lives,
// its mark step marks the camera's three script values.
class Camera_GCProxy : public KXObjectBase {
public:
    explicit Camera_GCProxy(CCamera* owner);
    bool Mark(uint32_t* markBits, int bitCount) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) override;
    // The camera lets go: the collector may free the proxy.
    void Detach();

    CCamera* camera; // null once detached
};

class CCamera {
public:
    CCamera();
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    Camera_GCProxy* proxy = nullptr;
    // Row-major, row vectors (p' = p x M).
    float projection[16];
    float view[16];
    float viewProjection[16];
    float inverseProjection[16];
    float inverseView[16];
    float inverseViewProjection[16];
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f; // negative: no limit
    float hborder = 0.0f, vborder = 0.0f;
    float angle = 0.0f; // degrees
    int targetInstance = -1; // instance id (>= 100000) or object index
    int id = -1;
    RValue beginScript, endScript, updateScript; // real -1: none
    bool is2D = true;
    bool dirty = false;
    bool roomCopy = false;    // made for a room's view
    bool keepWithRoom = false; // survives its room's end

    void SetViewMat(const float m[16]);
    void SetProjMat(const float m[16]);
    void BuildOrthoAt(float centreX, float centreY);
    void BuildPerspectiveAt(float centreX, float centreY);
    // Orthographic or perspective as the projection is, at the area centre.
    void Rebuild();
    // Kept for callers that only want the matrices current.
    void BuildMatrices() { Rebuild(); }
    void Apply();
    void Update();
    bool RunScript(const RValue& script);
    bool RunBeginScript() { return RunScript(beginScript); }
    bool RunEndScript() { return RunScript(endScript); }
    // False (runtime error raised, nothing changed) for a value that names
    // no script.
    bool SetBeginScript(const RValue& value);
    bool SetEndScript(const RValue& value);
    bool SetUpdateScript(const RValue& value);
    void CopyViewState(const CCamera& other);

    bool Is2D() const { return is2D; }
    // Marked dirty, or the area or angle moved since the matrices were built.
    bool IsDirty() const;
    int GetID() const { return id; }
    const float* GetViewMat() const { return view; }
    const float* GetProjMat() const { return projection; }
    // The matrices of the current area (built aside when dirty; the camera
    // itself is left as it is).
    void GetInvViewProjMat(float out[16]) const;
    void GetViewProjMat(float out[16]) const;
    bool IsPerspective() const { return projection[11] != 0.0f; }

    // The matrices count as built for the current area.
    void MarkBuiltFromFields();
    void WriteState(IBuffer* buffer) const;

private:
    bool SetScript(RValue& slot, const RValue& value, const char* name);
    float m_builtX = 0, m_builtY = 0, m_builtWidth = 0, m_builtHeight = 0, m_builtAngle = 0;
};

// What Apply hands to the renderer. Unset entries do nothing (headless world
// tests); the renderer installs them at start-up.
struct CameraRenderHooks {
    // GR_SetMatrices without a world matrix.
    void (*setMatrices)(const float view[16], const float projection[16]) = nullptr;
    // The default view area and the view-area rectangle.
    void (*setViewArea)(float x, float y, float width, float height, float angle) = nullptr;
};
void Camera_SetRenderHooks(const CameraRenderHooks& hooks);
const CameraRenderHooks& Camera_RenderHooks();

class CCameraManager {
public:
    CCameraManager() = default;
    CCameraManager(const CCameraManager&) = delete;
    CCameraManager& operator=(const CCameraManager&) = delete;
    // At exit: the cameras go without touching the collector, which may be
    // gone already.
    ~CCameraManager();
    CCamera* CreateCamera();
    void AddCameraAt(CCamera* camera, int index);
    CCamera* CreateCameraFromView(const RoomView& view);
    CCamera* CloneCamera(int id);
    CCamera* GetCamera(int id);
    int FindIndex(int id);
    CCamera* GetActiveCamera();
    CCamera* SetActiveCamera(int id);
    // Takes the camera out of the table at once; during the draw, which runs
    // the cameras' scripts (one of which may be destroying it) and goes on
    // using the camera, the object itself is parked until the draw ends.
    void DestroyCamera(int id);
    // Around the step's draw: its end frees the parked cameras.
    void BeginDraw();
    void EndDraw();
    void Clear();
    void RefreshViewCameras();
    void RoomStart();
    void ClearRoomCameras();
    void WriteState(IBuffer* buffer);

    CInstance* ScriptInstance() const { return m_scriptInstance; }
    int Capacity() const { return int(m_cameras.size()); }
    int StartIndex() const { return m_startIndex; }
    void SetStartIndex(int index) { m_startIndex = index; }
    int LastHit() const { return m_lastHit; }
    int DefaultId() const { return m_defaultId; }
    void SetDefaultId(int id) { m_defaultId = id; }
    // The cached camera of the default id (0) or of view i (1 + i).
    CCamera* CachedViewCamera(int entry) const;
    CCamera* SlotAt(int slot) const;

    // Saved games that are accepted only once every later section has been
    // read: the read keeps the cameras aside (false, nothing kept, when
    // malformed), the commit installs them, the discard forgets them.
    bool ReadStaged(IBuffer* buffer);
    void CommitStaged();
    void DiscardStaged();

    static constexpr int kViewCacheSize = 9;

private:
    int TakeSlot();
    void Grow(int capacity);
    void DestroyAll();
    void ReleaseParked();
    static void FreeList(std::vector<CCamera*>& list);

    CCamera* m_active = nullptr;
    CInstance* m_scriptInstance = nullptr;
    std::vector<CCamera*> m_cameras; // size is the capacity; null: free slot
    CCamera* m_viewCache[kViewCacheSize] = {};
    int m_startIndex = -1;
    int m_lastHit = -1;
    int m_defaultId = -1;
    std::vector<CCamera*> m_staged;
    bool m_hasStaged = false;
    std::vector<CCamera*> m_parked;
    int m_drawing = 0;
};

CCameraManager& Camera_Manager();

// The near and far planes of the camera matrices and the eye distance.
constexpr float kCameraNear = 1.0f;
constexpr float kCameraFar = 32000.0f;
constexpr float kCameraEyeDistance = 16000.0f;
// Slots the manager starts with; the array doubles when full.
constexpr int kCameraInitialSlots = 1;
// Record marker of the camera stream.
constexpr int kCameraStreamPresent = 1;
// Saved games name cameras by ids below this; their slot count is bounded
// by it too, so a hostile count allocates nothing unreasonable.
constexpr int kCameraStreamIdLimit = 65536;

// Value check shared by the script setters: a number (real, int32, int64,
// bool) or a method; anything else raises "<name> :: invalid script
// reference" and answers false.
bool Script_ValidateReference(const RValue& value, const char* name);

// Row-vector 4 x 4 math over bare arrays (core/math/MatrixMath.h).
void CameraMath_Identity(float out[16]);
void CameraMath_Multiply(float out[16], const float a[16], const float b[16]);
// False (out untouched) when m is singular.
bool CameraMath_Invert(float out[16], const float m[16]);
void CameraMath_LookAt(float out[16], const float eye[3], const float target[3], const float up[3]);
void CameraMath_Ortho(float out[16], float width, float height, float nearPlane, float farPlane);
void CameraMath_Perspective(float out[16], float width, float height, float nearPlane, float farPlane);

// Shorthands over the manager used across the world and shell.
int Camera_FirstSearchableSlot();
int Camera_SlotCount();
int Camera_Count();
int Camera_DefaultId();
void Camera_SetDefaultId(int id);
CCamera* Camera_Get(int id);
// A new camera in the first free slot; its id.
int Camera_Create();
int Camera_CreateDefault();
int Camera_CreateFromRoomView(const RoomView& view);
// After the ROOM chunk: new cameras search from the last camera found.
void Camera_MarkRoomCameras();
// A room copy; -1 when id names no camera.
int Camera_Clone(int id);
void Camera_Destroy(int id);
void Camera_ClearAll();
// Before the chunks of a game are read: no cameras, then in new mode the
// default camera.
void Camera_ResetForLoad();
CCamera* Camera_GetActive();
void Camera_SetActive(int id);
// Saved games: s32 capacity, then per slot s32 1 and the record or s32 0.
void Camera_WriteAll(IBuffer* buffer);
bool Camera_ReadStaged(IBuffer* buffer);
void Camera_CommitStaged();
void Camera_DiscardStaged();
