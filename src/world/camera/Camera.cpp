#include "world/camera/Camera.h"

#include "assets/header/GameHeader.h"
#include "core/value/RValue.h"
#include "data/buffer/Buffer.h"
#include "world/room/Room.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<CCamera>> s_slots;
int s_firstSearchable = 0;
int s_defaultId = -1;
int s_activeId = -1;
// Cameras read from a saved game that wait for the rest of the stream.
std::vector<std::unique_ptr<CCamera>> s_staged;
bool s_hasStaged = false;

constexpr double kPi = 3.14159265358979323846;

void Identity(float m[16]) {
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

int TakeSlot() {
    if (s_slots.empty()) s_slots.resize(kCameraInitialSlots);
    const int start = s_firstSearchable < 0 ? 0 : s_firstSearchable;
    for (size_t i = size_t(start); i < s_slots.size(); ++i)
        if (!s_slots[i]) return int(i);
    const size_t at = s_slots.size() > size_t(start) ? s_slots.size() : size_t(start);
    size_t grown = s_slots.size() * 2;
    while (grown <= at)
        grown *= 2;
    s_slots.resize(grown);
    return int(at);
}

CCamera* Install(std::unique_ptr<CCamera> camera, int slot) {
    camera->id = slot;
    s_slots[size_t(slot)] = std::move(camera);
    return s_slots[size_t(slot)].get();
}

void WriteS32(IBuffer* buffer, int32_t value) {
    RValue v;
    RValue_MakeReal(&v, double(value));
    buffer->Write(buffer_s32, &v);
}

void WriteF32(IBuffer* buffer, float value) {
    RValue v;
    RValue_MakeReal(&v, double(value));
    buffer->Write(buffer_f32, &v);
}

// Bounded reads: a short stream ends the read instead of giving garbage.
struct StreamReader {
    IBuffer* buffer;
    bool ok = true;

    double Next(int type, int size) {
        if (!ok) return 0.0;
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
        switch (static_cast<RValueKind>(v.kind)) {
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

// Above any slot count a real game makes; a corrupt count beyond it is
// refused rather than allocated.
constexpr int32_t kCameraStreamSlotLimit = 1 << 20;

// The stored matrix when the matrices are current, else that of a fresh
// build (the camera itself is left as it is).
void CopyCurrentMatrix(const CCamera& camera, float out[16], float (CCamera::*matrix)[16]) {
    if (!camera.IsDirty()) {
        std::memcpy(out, camera.*matrix, sizeof(float[16]));
        return;
    }
    CCamera fresh = camera;
    fresh.BuildMatrices();
    std::memcpy(out, fresh.*matrix, sizeof(float[16]));
}

} // namespace

void Camera_MatrixMultiply(float out[16], const float a[16], const float b[16]) {
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[row * 4 + k] * b[k * 4 + col];
            r[row * 4 + col] = sum;
        }
    std::memcpy(out, r, sizeof r);
}

bool Camera_MatrixInvert(float out[16], const float m[16]) {
    // Gauss-Jordan with partial pivoting, in double for the large depth terms.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? double(m[r * 4 + c]) : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (a[pivot][col] == 0.0 || !std::isfinite(a[pivot][col])) {
            Identity(out);
            return false;
        }
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[col][c], a[pivot][c]);
        const double scale = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            const double f = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = float(a[r][c + 4]);
    return true;
}

CCamera::CCamera() {
    BuildMatrices();
}

void CCamera::BuildMatrices() {
    const double radians = double(angle) * kPi / 180.0;
    const float c = float(std::cos(radians));
    const float s = float(std::sin(radians));
    const float cx = x + width / 2.0f;
    const float cy = y + height / 2.0f;
    // Translate the centre to the origin, turn, and put the eye in front.
    Identity(view);
    view[0] = c;
    view[1] = s;
    view[4] = -s;
    view[5] = c;
    view[12] = -(cx * c - cy * s);
    view[13] = -(cx * s + cy * c);
    view[14] = kCameraEyeDistance;
    // Orthographic: x to -1..1 over the width, y flipped so the top of the
    // room is +1, depth near..far to 0..1.
    Identity(projection);
    projection[0] = width != 0.0f ? 2.0f / width : 0.0f;
    projection[5] = height != 0.0f ? -2.0f / height : 0.0f;
    projection[10] = 1.0f / (kCameraFar - kCameraNear);
    projection[14] = -kCameraNear / (kCameraFar - kCameraNear);
    Camera_MatrixMultiply(viewProjection, view, projection);
    Camera_MatrixInvert(inverseView, view);
    Camera_MatrixInvert(inverseProjection, projection);
    Camera_MatrixInvert(inverseViewProjection, viewProjection);
    MarkBuiltFromFields();
}

void CCamera::MarkBuiltFromFields() {
    m_builtX = x;
    m_builtY = y;
    m_builtWidth = width;
    m_builtHeight = height;
    m_builtAngle = angle;
    dirty = false;
}

bool CCamera::IsDirty() const {
    return dirty || x != m_builtX || y != m_builtY || width != m_builtWidth || height != m_builtHeight ||
           angle != m_builtAngle;
}

void CCamera::GetInvViewProjMat(float out[16]) const {
    CopyCurrentMatrix(*this, out, &CCamera::inverseViewProjection);
}

void CCamera::GetViewProjMat(float out[16]) const {
    CopyCurrentMatrix(*this, out, &CCamera::viewProjection);
}

bool CCamera::Is2D() const {
    // An orthographic projection straight down the depth axis culls in 2D.
    return projection[3] == 0.0f && projection[7] == 0.0f && projection[11] == 0.0f &&
           projection[15] == 1.0f && view[2] == 0.0f && view[6] == 0.0f;
}

void CCamera::WriteToStream(IBuffer* buffer) const {
    WriteS32(buffer, id);
    for (const float* m :
         {projection, view, viewProjection, inverseView, inverseProjection, inverseViewProjection})
        for (int i = 0; i < 16; ++i)
            WriteF32(buffer, m[i]);
    for (float f : {x, y, width, height, hspeed, vspeed, hborder, vborder, angle})
        WriteF32(buffer, f);
    WriteS32(buffer, targetInstance);
    WriteS32(buffer, beginScript);
    WriteS32(buffer, endScript);
    WriteS32(buffer, updateScript);
}

CCamera* Camera_Get(int id) {
    if (id < 0 || size_t(id) >= s_slots.size()) return nullptr;
    return s_slots[size_t(id)].get();
}

int Camera_Create() {
    const int slot = TakeSlot();
    return Install(std::make_unique<CCamera>(), slot)->id;
}

int Camera_CreateDefault() {
    s_defaultId = Camera_Create();
    return s_defaultId;
}

int Camera_CreateFromRoomView(const RoomView& v) {
    CCamera* camera = Camera_Get(Camera_Create());
    camera->x = v.viewX;
    camera->y = v.viewY;
    camera->width = v.viewWidth;
    camera->height = v.viewHeight;
    camera->hspeed = float(v.hspeed);
    camera->vspeed = float(v.vspeed);
    camera->hborder = float(v.hborder);
    camera->vborder = float(v.vborder);
    camera->angle = 0.0f;
    camera->targetInstance = v.object;
    camera->BuildMatrices();
    return camera->id;
}

void Camera_MarkRoomCameras() {
    // The slot of the camera made last: later cameras search from there.
    int last = -1;
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (s_slots[i]) last = int(i);
    if (last >= 0) s_firstSearchable = last;
}

int Camera_Clone(int id) {
    const CCamera* source = Camera_Get(id);
    if (!source) return -1;
    auto copy = std::make_unique<CCamera>(*source);
    copy->roomCopy = true;
    return Install(std::move(copy), TakeSlot())->id;
}

void Camera_Destroy(int id) {
    if (!Camera_Get(id)) return;
    s_slots[size_t(id)].reset();
    if (s_defaultId == id) s_defaultId = -1;
    if (s_activeId == id) s_activeId = -1;
}

void Camera_DestroyRoomCopies() {
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (s_slots[i] && s_slots[i]->roomCopy) Camera_Destroy(int(i));
}

void Camera_ClearAll() {
    Camera_DiscardStaged();
    s_slots.clear();
    s_firstSearchable = 0;
    s_defaultId = -1;
    s_activeId = -1;
}

void Camera_ResetForLoad() {
    Camera_ClearAll();
    if (Game_Header().newMode) Camera_CreateDefault();
}

CCamera* Camera_GetActive() {
    return Camera_Get(s_activeId);
}

void Camera_SetActive(int id) {
    s_activeId = id;
}

int Camera_FirstSearchableSlot() {
    return s_firstSearchable;
}

void Camera_SetFirstSearchableSlot(int slot) {
    s_firstSearchable = slot < 0 ? 0 : slot;
}

int Camera_SlotCount() {
    return int(s_slots.size());
}

int Camera_Count() {
    int n = 0;
    for (const auto& c : s_slots)
        n += c ? 1 : 0;
    return n;
}

int Camera_DefaultId() {
    return s_defaultId;
}

void Camera_WriteAll(IBuffer* buffer) {
    if (!buffer) return;
    WriteS32(buffer, int32_t(s_slots.size()));
    for (const auto& camera : s_slots) {
        WriteS32(buffer, camera ? kCameraStreamPresent : 0);
        if (camera) camera->WriteToStream(buffer);
    }
}

bool Camera_ReadStaged(IBuffer* buffer) {
    Camera_DiscardStaged();
    if (!buffer) return false;
    StreamReader in{buffer};
    const int32_t count = in.S32();
    if (!in.ok || count < 0 || count > kCameraStreamSlotLimit) return false;
    std::vector<std::unique_ptr<CCamera>> slots(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t present = in.S32();
        if (!in.ok) return false;
        if (!present) continue;
        auto camera = std::make_unique<CCamera>();
        const int32_t id = in.S32();
        for (float* m : {camera->projection, camera->view, camera->viewProjection, camera->inverseView,
                         camera->inverseProjection, camera->inverseViewProjection})
            for (int k = 0; k < 16; ++k)
                m[k] = in.F32();
        for (float* f : {&camera->x, &camera->y, &camera->width, &camera->height, &camera->hspeed,
                         &camera->vspeed, &camera->hborder, &camera->vborder, &camera->angle})
            *f = in.F32();
        camera->targetInstance = in.S32();
        camera->beginScript = in.S32();
        camera->endScript = in.S32();
        camera->updateScript = in.S32();
        if (!in.ok || id < 0 || id >= count || slots[size_t(id)]) return false;
        camera->id = id;
        // The stored matrices are the saved ones; they count as built for
        // the saved rectangle.
        camera->MarkBuiltFromFields();
        slots[size_t(id)] = std::move(camera);
    }
    s_staged = std::move(slots);
    s_hasStaged = true;
    return true;
}

void Camera_CommitStaged() {
    if (!s_hasStaged) return;
    s_slots = std::move(s_staged);
    s_staged.clear();
    s_hasStaged = false;
    if (!Camera_Get(s_defaultId)) s_defaultId = -1;
    if (!Camera_Get(s_activeId)) s_activeId = -1;
}

void Camera_DiscardStaged() {
    s_staged.clear();
    s_hasStaged = false;
}

bool Camera_ReadAll(IBuffer* buffer) {
    if (!Camera_ReadStaged(buffer)) return false;
    Camera_CommitStaged();
    return true;
}
