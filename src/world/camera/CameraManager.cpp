// The camera registry: slots, look-up with its last-hit shortcut and view
// cache, room cameras, the camera-script instance and the saved-game form.

#include "world/camera/Camera.h"

#include "assets/header/GameHeader.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ObjectContainer.h"
#include "core/services/Instance.h"
#include "data/buffer/Buffer.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <cstring>

namespace {

// Goes through an RValue because IBuffer::Write takes its values in that form. A double holds each
// int32_t exactly, so nothing is lost before the buffer narrows it to four bytes.
void CameraStream_WriteS32(IBuffer* buffer, int32_t value) {
    RValue v;
    RValue_MakeReal(&v, double(value));
    buffer->Write(buffer_s32, &v);
}

void CameraStream_WriteF32(IBuffer* buffer, float value) {
    RValue v;
    RValue_MakeReal(&v, double(value));
    buffer->Write(buffer_f32, &v);
}

// Bounded reads: a short stream ends the read instead of giving garbage.
struct CameraStreamReader {
    IBuffer* buffer;
    // Latches: once a read has failed, each later one returns 0 without touching the buffer, so a
    // caller can read a whole record and test ok once at the end.
    bool ok = true;

    double Next(int type, int size) {
        if (!ok) return 0.0;
        // A wrapping buffer has no end to run past, so only the other types are checked. With size
        // 10 and the seek position at 8, 2 bytes remain, and a 4-byte read fails here before Read
        // is called.
        if (buffer->type != buffer_wrap && int64_t(buffer->size) - buffer->seekPosition < size) {
            ok = false;
            return 0.0;
        }
        RValue v;
        RValue_MakeUndefined(&v);
        if (buffer->Read(type, &v) != kBufferOk) {
            ok = false;
            return 0.0;
        }
        // The buffer may hand a number back in more than one kind, so each numeric kind is widened
        // to double. Another kind counts as a failed read.
        switch (v.Kind()) {
        case RValueKind::Int32:
            return double(v.i32);
        case RValueKind::Int64:
            return double(v.i64);
        case RValueKind::Real:
            return v.real;
        default:
            ok = false;
            return 0.0;
        }
    }
    int32_t S32() {
        const double v = Next(buffer_s32, 4);
        return ok ? int32_t(v) : 0;
    }
    float F32() { return float(Next(buffer_f32, 4)); }
};

// Reduces a script value to the one word a save can hold. A method has no such form and is written
// as -1, which RunScript takes as no script. A real is cut toward zero when it fits, so 2.7 gives
// 2, while 3000000000 gives -1; NaN fails both comparisons and gives -1 as well.
int32_t CameraStream_ScriptWord(const RValue& script) {
    if (script.Kind() == RValueKind::Object) return -1;
    switch (script.Kind()) {
    case RValueKind::Int32:
        return script.i32;
    case RValueKind::Int64:
        return int32_t(script.i64);
    default: {
        const double r = script.real;
        return r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : -1;
    }
    }
}

// One camera record; null when the stream is short or the id out of range.
CCamera* CameraStream_ReadCamera(CameraStreamReader& in) {
    // The reads below must keep the order of CCamera::WriteState: the id, 6 matrices of 16 floats,
    // 9 floats, the target, 3 scripts and 2 flags. That is 112 words, or 448 bytes, with nothing
    // in the stream to mark a field that is out of step.
    auto* camera = new CCamera();
    const int32_t id = in.S32();
    for (float* m : {camera->projection, camera->view, camera->viewProjection, camera->inverseProjection,
                     camera->inverseView, camera->inverseViewProjection})
        for (int k = 0; k < 16; ++k)
            m[k] = in.F32();
    for (float* f : {&camera->x, &camera->y, &camera->width, &camera->height, &camera->hspeed, &camera->vspeed,
                     &camera->hborder, &camera->vborder, &camera->angle})
        *f = in.F32();
    camera->targetInstance = in.S32();
    // The scripts come back as plain numbers and are stored directly, without SetScript: there is
    // no method among them, so no collector proxy is needed.
    for (RValue* script : {&camera->beginScript, &camera->endScript, &camera->updateScript})
        RValue_MakeReal(script, double(in.S32()));
    const int32_t is2D = in.S32();
    const int32_t dirty = in.S32();
    // The one check for the whole record. The limit on the id also bounds how far ReadStaged can
    // be made to enlarge its table.
    if (!in.ok || id < 0 || id >= kCameraStreamIdLimit) {
        delete camera;
        return nullptr;
    }
    camera->id = id;
    camera->is2D = is2D != 0;
    // The saved matrices stand for the saved area.
    camera->MarkBuiltFromFields();
    // Set after MarkBuiltFromFields so that the saved flag has the last word.
    camera->dirty = dirty != 0;
    return camera;
}

} // namespace

// Built on first use, so code that runs during static initialisation can already ask for it. The
// one instance owns the cameras in its lists.
CCameraManager& Camera_Manager() {
    static CCameraManager manager;
    return manager;
}

CCameraManager::~CCameraManager() {
    for (std::vector<CCamera*>* list : {&m_cameras, &m_staged, &m_parked})
        for (CCamera*& camera : *list) {
            // The link is cut on both sides before the delete. A proxy belongs to the collector
            // and may outlive its camera, and both its Mark and its Free reach through the camera
            // pointer.
            if (camera && camera->proxy) {
                camera->proxy->camera = nullptr;
                camera->proxy = nullptr;
            }
            delete camera;
            camera = nullptr;
        }
}

// Only ever enlarges; a smaller capacity is ignored. The new slots are null, which means free
// throughout this class.
void CCameraManager::Grow(int capacity) {
    if (capacity <= Capacity()) return;
    m_cameras.resize(size_t(capacity), nullptr);
}

// Finds a free slot at or after m_startIndex, and doubles the table when there is none. Free slots
// below the start index are left alone even when the rest is full. In a full table of 8 slots the
// answer is 8 and the table grows to 16. The caller must fill the slot, as nothing reserves it.
int CCameraManager::TakeSlot() {
    if (m_cameras.empty()) Grow(kCameraInitialSlots);
    const int start = m_startIndex < 0 ? 0 : m_startIndex;
    for (int i = start; i < Capacity(); ++i)
        if (!m_cameras[size_t(i)]) return i;
    // Taken before Grow, since the old capacity is the index of the first new slot.
    const int slot = Capacity();
    Grow(Capacity() * 2);
    return slot;
}

CCamera* CCameraManager::CreateCamera() {
    auto* camera = new CCamera();
    const int slot = TakeSlot();
    m_cameras[size_t(slot)] = camera;
    camera->id = slot;
    // The new camera becomes the last hit. Camera_MarkRoomCameras reads this slot back as the
    // start index, so it should follow the creation with no look-up in between.
    m_lastHit = slot;
    return camera;
}

// Takes ownership of the camera whatever the index. An index of -1 picks a free slot, another
// negative index deletes the camera, and any other index files it there, replacing the camera that
// held the slot. In the last two outcomes the camera's id is made equal to its slot.
void CCameraManager::AddCameraAt(CCamera* camera, int index) {
    if (!camera) return;
    if (index == -1) {
        const int slot = TakeSlot();
        m_cameras[size_t(slot)] = camera;
        camera->id = slot;
        m_lastHit = slot;
        return;
    }
    if (index < 0) {
        delete camera;
        return;
    }
    if (index >= Capacity()) {
        // Doubling is enough for an index just past the end; a farther one gets 16 slots of room.
        // With 16 slots, index 20 gives 32, while index 40 gives 56 because 32 would not reach it.
        int grown = Capacity() * 2;
        if (grown <= index) grown = index + 16;
        // A table a save could not read back is never made: a loaded id is
        // below the stream's limit, so the limit always holds it.
        if (grown > kCameraStreamIdLimit) grown = index < kCameraStreamIdLimit ? kCameraStreamIdLimit : index + 1;
        Grow(grown);
    }
    if (CCamera* old = m_cameras[size_t(index)]) {
        // The old camera is about to be deleted, so the active pointer and the view cache must let
        // go of it first; both hold bare pointers.
        if (m_active == old) m_active = nullptr;
        for (CCamera*& cached : m_viewCache)
            if (cached == old) cached = nullptr;
        delete old;
    }
    m_cameras[size_t(index)] = camera;
    camera->id = index;
}

// Makes a camera from a room's view settings. The position is the top-left corner, while
// BuildOrthoAt is given the centre: a view at x 100 with width 640 is centred on 420.
CCamera* CCameraManager::CreateCameraFromView(const RoomView& v) {
    CCamera* camera = CreateCamera();
    // The room reader stores the definition's whole numbers as floats.
    camera->x = v.viewX;
    camera->y = v.viewY;
    camera->width = v.viewWidth;
    camera->height = v.viewHeight;
    camera->hspeed = float(v.hspeed);
    camera->vspeed = float(v.vspeed);
    camera->hborder = float(v.hborder);
    camera->vborder = float(v.vborder);
    camera->targetInstance = v.object;
    camera->angle = 0.0f;
    camera->BuildOrthoAt(camera->x + camera->width * 0.5f, camera->y + camera->height * 0.5f);
    return camera;
}

// Copies a camera into a slot and id of its own, or returns null when the id is unknown.
// CreateCamera may enlarge the table, but source points at the camera and not into the vector, so
// it stays valid.
CCamera* CCameraManager::CloneCamera(int id) {
    CCamera* source = GetCamera(id);
    if (!source) return nullptr;
    CCamera* camera = CreateCamera();
    camera->x = source->x;
    camera->y = source->y;
    camera->width = source->width;
    camera->height = source->height;
    camera->hspeed = source->hspeed;
    camera->vspeed = source->vspeed;
    camera->hborder = source->hborder;
    camera->vborder = source->vborder;
    camera->angle = source->angle;
    camera->targetInstance = source->targetInstance;
    // The setters are used rather than plain assignment so that a method value gives the copy its
    // own collector proxy; sharing the source's proxy would tie the value's life to the source.
    camera->SetBeginScript(source->beginScript);
    camera->SetEndScript(source->endScript);
    camera->SetUpdateScript(source->updateScript);
    camera->SetViewMat(source->view);
    camera->SetProjMat(source->projection);
    // The copied matrices stand for what they stood for in the source.
    camera->CopyViewState(*source);
    // Marks the copy for ClearRoomCameras, which destroys it with the room unless keepWithRoom,
    // taken from the source, is set.
    camera->roomCopy = true;
    camera->keepWithRoom = source->keepWithRoom;
    return camera;
}

// Bounds-checked access that gives null for a free slot as well as for one outside the table, so a
// result of -1 from FindIndex can be passed straight in.
CCamera* CCameraManager::SlotAt(int slot) const {
    if (slot < 0 || slot >= Capacity()) return nullptr;
    return m_cameras[size_t(slot)];
}

// Tries the last hit, then the view cache, then the whole table. The shortcut compares the id and
// not just the slot, since the slot may have been refilled or emptied since. Only a hit in the
// table scan moves m_lastHit; one in the view cache leaves it as it was.
CCamera* CCameraManager::GetCamera(int id) {
    if (CCamera* hit = SlotAt(m_lastHit); hit && hit->id == id) return hit;
    for (CCamera* cached : m_viewCache)
        if (cached && cached->id == id) return cached;
    if (id == -1) return nullptr;
    for (int i = 0; i < Capacity(); ++i)
        if (m_cameras[size_t(i)] && m_cameras[size_t(i)]->id == id) {
            m_lastHit = i;
            return m_cameras[size_t(i)];
        }
    return nullptr;
}

// Like GetCamera, but gives the slot. The view cache is no help here because it holds pointers
// without their slots.
int CCameraManager::FindIndex(int id) {
    if (id == -1) return -1;
    if (CCamera* hit = SlotAt(m_lastHit); hit && hit->id == id) return m_lastHit;
    for (int i = 0; i < Capacity(); ++i)
        if (m_cameras[size_t(i)] && m_cameras[size_t(i)]->id == id) {
            m_lastHit = i;
            return i;
        }
    return -1;
}

CCamera* CCameraManager::GetActiveCamera() {
    return m_active;
}

// An unknown id leaves no active camera rather than keeping the earlier one.
CCamera* CCameraManager::SetActiveCamera(int id) {
    m_active = GetCamera(id);
    return m_active;
}

CCamera* CCameraManager::CachedViewCamera(int entry) const {
    return entry >= 0 && entry < kViewCacheSize ? m_viewCache[entry] : nullptr;
}

// Destroys one camera; an unknown id does nothing. Every pointer the manager holds to it is
// dropped, and the view cache is then rebuilt from the current room.
void CCameraManager::DestroyCamera(int id) {
    const int slot = FindIndex(id);
    if (slot < 0) return;
    CCamera* camera = m_cameras[size_t(slot)];
    if (m_active == camera) m_active = nullptr;
    for (CCamera*& cached : m_viewCache)
        if (cached == camera) cached = nullptr;
    // Between BeginDraw and EndDraw the camera is only parked, since drawing code may still hold a
    // pointer to it. It leaves the table at once, so look-ups no longer find it, and is freed when
    // the outermost EndDraw runs.
    if (m_drawing > 0)
        m_parked.push_back(camera);
    else
        delete camera;
    m_cameras[size_t(slot)] = nullptr;
    if (m_lastHit == slot) m_lastHit = -1;
    RefreshViewCameras();
}

// Frees the cameras but leaves the list at its size with null entries. Callers that want it empty
// clear it themselves.
void CCameraManager::FreeList(std::vector<CCamera*>& list) {
    for (CCamera*& camera : list) {
        delete camera;
        camera = nullptr;
    }
}

// Frees the cameras and the parked ones but keeps the table's capacity, the start index and the
// default id. Clear resets those too, while CommitStaged relies on them staying.
void CCameraManager::DestroyAll() {
    m_active = nullptr;
    for (CCamera*& cached : m_viewCache)
        cached = nullptr;
    FreeList(m_cameras);
    ReleaseParked();
    m_lastHit = -1;
}

void CCameraManager::ReleaseParked() {
    FreeList(m_parked);
    m_parked.clear();
}

void CCameraManager::BeginDraw() {
    ++m_drawing;
}

void CCameraManager::EndDraw() {
    // Draws may nest: with two BeginDraw calls, only the second EndDraw brings the count to 0 and
    // frees the parked cameras. A surplus EndDraw is ignored, so the count stays at 0 or above.
    if (m_drawing > 0 && --m_drawing == 0) ReleaseParked();
}

void CCameraManager::Clear() {
    DiscardStaged();
    DestroyAll();
    m_cameras.clear();
    m_startIndex = -1;
    m_defaultId = -1;
}

// Entry 0 holds the default camera and entry i + 1 the camera of view i, so view 2 is in entry 3.
// Without a current room the cache stays as it is. The look-ups can move m_lastHit.
void CCameraManager::RefreshViewCameras() {
    const RoomModel* room = Room_Current();
    if (!room) return;
    // Emptied first because GetCamera also searches this cache and could answer with the very
    // entry that is being replaced.
    m_viewCache[0] = nullptr;
    m_viewCache[0] = GetCamera(m_defaultId);
    for (int i = 0; i < kViewCacheSize - 1; ++i) {
        m_viewCache[1 + i] = nullptr;
        const int id = i < int(std::size(room->views)) ? room->views[i].camera : -1;
        m_viewCache[1 + i] = SlotAt(FindIndex(id));
    }
}

// Makes the instance that camera scripts run on, once, and keeps it until ClearRoomCameras drops
// it. RunScript copes with its absence before the first call.
void CCameraManager::RoomStart() {
    if (!m_scriptInstance) {
        m_scriptInstance = Instance_Create(0.0f, 0.0f, 0, Object_InternalIndex(), false);
        // The container keeps it alive between frames; nothing else holds it.
        ObjectContainer_Add(m_scriptInstance);
    }
    RefreshViewCameras();
}

// Undoes what a room brought in: the script instance and the copies made by CloneCamera, apart
// from those marked to be kept. Slots below the start index are not looked at, so cameras there
// stay.
void CCameraManager::ClearRoomCameras() {
    if (m_scriptInstance) {
        ObjectContainer_Remove(m_scriptInstance);
        // With the collector running, leaving the container is enough and it frees the instance
        // later. With it off nobody else would, so the instance is deleted here.
        if (!GC_IsEnabled()) delete m_scriptInstance;
        m_scriptInstance = nullptr;
    }
    const int start = m_startIndex < 0 ? 0 : m_startIndex;
    for (int i = start; i < Capacity(); ++i) {
        CCamera* camera = m_cameras[size_t(i)];
        if (camera && camera->roomCopy && !camera->keepWithRoom) DestroyCamera(camera->id);
    }
    // Comes last because each DestroyCamera above refills the cache from the room's views.
    for (CCamera*& cached : m_viewCache)
        cached = nullptr;
}

// The field order is the format: CameraStream_ReadCamera reads the same sequence, so a change here
// needs the same change there. Method scripts are written as -1 and do not survive a save.
void CCamera::WriteState(IBuffer* buffer) const {
    CameraStream_WriteS32(buffer, id);
    for (const float* m : {projection, view, viewProjection, inverseProjection, inverseView, inverseViewProjection})
        for (int i = 0; i < 16; ++i)
            CameraStream_WriteF32(buffer, m[i]);
    for (float f : {x, y, width, height, hspeed, vspeed, hborder, vborder, angle})
        CameraStream_WriteF32(buffer, f);
    CameraStream_WriteS32(buffer, targetInstance);
    for (const RValue* script : {&beginScript, &endScript, &updateScript})
        CameraStream_WriteS32(buffer, CameraStream_ScriptWord(*script));
    CameraStream_WriteS32(buffer, is2D ? 1 : 0);
    CameraStream_WriteS32(buffer, dirty ? 1 : 0);
}

// Writes the slot count, then for each slot a word that says whether a camera record follows. An
// empty slot costs 4 bytes and a used one 452.
void CCameraManager::WriteState(IBuffer* buffer) {
    if (!buffer) return;
    CameraStream_WriteS32(buffer, int32_t(Capacity()));
    for (CCamera* camera : m_cameras) {
        CameraStream_WriteS32(buffer, camera ? kCameraStreamPresent : 0);
        if (camera) camera->WriteState(buffer);
    }
}

// First half of a load: builds the whole table aside and leaves the live cameras untouched. On
// failure everything read so far is freed, nothing is staged, and the running game keeps its
// cameras. CommitStaged or DiscardStaged must follow a success.
bool CCameraManager::ReadStaged(IBuffer* buffer) {
    DiscardStaged();
    if (!buffer) return false;
    CameraStreamReader in{buffer};
    const int32_t count = in.S32();
    // Checked before the vector is sized, so that a damaged count cannot ask for a huge table.
    if (!in.ok || count < 0 || count > kCameraStreamIdLimit) return false;
    std::vector<CCamera*> slots(size_t(count), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t present = in.S32();
        if (!in.ok) {
            FreeList(slots);
            return false;
        }
        if (!present) continue;
        CCamera* camera = CameraStream_ReadCamera(in);
        if (!camera) {
            FreeList(slots);
            return false;
        }
        // Filed at its own id; a later record of the same id replaces it.
        if (size_t(camera->id) >= slots.size()) slots.resize(size_t(camera->id) + 1, nullptr);
        delete slots[size_t(camera->id)];
        slots[size_t(camera->id)] = camera;
    }
    m_staged = std::move(slots);
    // A flag of its own, since a save with a count of 0 gives an empty list that must still
    // replace the live cameras on commit.
    m_hasStaged = true;
    return true;
}

// Second half of a load: swaps the staged cameras in for the live ones. It does nothing when no
// read has succeeded, so the live cameras are destroyed only once there is something to put in
// their place.
void CCameraManager::CommitStaged() {
    if (!m_hasStaged) return;
    DestroyAll();
    // Each camera is filed at its id: the table keeps its size and grows
    // only for an id past its end.
    std::vector<CCamera*> staged = std::move(m_staged);
    // A vector that was moved from has unspecified contents; clearing it makes it definitely
    // empty, so the cameras now owned by the table cannot be freed through it.
    m_staged.clear();
    m_hasStaged = false;
    for (CCamera* camera : staged)
        if (camera) AddCameraAt(camera, camera->id);
    if (m_cameras.empty()) m_cameras.resize(size_t(kCameraInitialSlots), nullptr);
    // The default id is kept across the load only if a loaded camera has it. This must come before
    // the refresh, which looks it up for entry 0.
    if (!GetCamera(m_defaultId)) m_defaultId = -1;
    RefreshViewCameras();
}

void CCameraManager::DiscardStaged() {
    FreeList(m_staged);
    m_staged.clear();
    m_hasStaged = false;
}

// ---- shorthands ------------------------------------------------------------

CCamera* Camera_Get(int id) {
    return Camera_Manager().GetCamera(id);
}

int Camera_Create() {
    return Camera_Manager().CreateCamera()->id;
}

// Registers the new camera as the default. The view cache picks it up at the next
// RefreshViewCameras, not here.
int Camera_CreateDefault() {
    const int id = Camera_Create();
    Camera_Manager().SetDefaultId(id);
    return id;
}

int Camera_CreateFromRoomView(const RoomView& view) {
    return Camera_Manager().CreateCameraFromView(view)->id;
}

// Makes the slot of the last hit the first one searched from now on. New cameras then go behind
// it, and ClearRoomCameras leaves the slots before it alone.
void Camera_MarkRoomCameras() {
    CCameraManager& manager = Camera_Manager();
    manager.SetStartIndex(manager.LastHit());
}

int Camera_Clone(int id) {
    CCamera* copy = Camera_Manager().CloneCamera(id);
    return copy ? copy->id : -1;
}

void Camera_Destroy(int id) {
    Camera_Manager().DestroyCamera(id);
}

void Camera_ClearAll() {
    Camera_Manager().Clear();
}

// Empties the registry, then makes a default camera only when the game header asks for the new
// mode; otherwise the default id stays at -1.
void Camera_ResetForLoad() {
    Camera_ClearAll();
    if (Game_Header().newMode) Camera_CreateDefault();
}

CCamera* Camera_GetActive() {
    return Camera_Manager().GetActiveCamera();
}

void Camera_SetActive(int id) {
    Camera_Manager().SetActiveCamera(id);
}

int Camera_FirstSearchableSlot() {
    return Camera_Manager().StartIndex();
}

int Camera_SlotCount() {
    return Camera_Manager().Capacity();
}

// Counts the used slots by walking the table, unlike Camera_SlotCount, which gives its size with
// the free slots included.
int Camera_Count() {
    CCameraManager& manager = Camera_Manager();
    int n = 0;
    for (int i = 0; i < manager.Capacity(); ++i)
        n += manager.SlotAt(i) ? 1 : 0;
    return n;
}

int Camera_DefaultId() {
    return Camera_Manager().DefaultId();
}

void Camera_SetDefaultId(int id) {
    Camera_Manager().SetDefaultId(id);
}

void Camera_WriteAll(IBuffer* buffer) {
    Camera_Manager().WriteState(buffer);
}

bool Camera_ReadStaged(IBuffer* buffer) {
    return Camera_Manager().ReadStaged(buffer);
}

void Camera_CommitStaged() {
    Camera_Manager().CommitStaged();
}

void Camera_DiscardStaged() {
    Camera_Manager().DiscardStaged();
}
