/*
 * Keeps a camera's view and projection matrices in step with the room area it shows and hands them
 * to the renderer. Update lets the camera's script act or moves the area after a followed
 * instance, then rebuilds what is out of date. Apply rebuilds if needed, works out the view area
 * and passes it on with the matrices through the installed hooks. The area fields can be written
 * directly, so each build records the values it used and IsDirty compares against them.
 */
#include "world/camera/Camera.h"

#include "assets/header/GameHeader.h"
#include "core/math/MatrixMath.h"
#include "core/services/Instance.h"
#include "world/instance/InstanceGeometry.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

CameraRenderHooks s_cameraRenderHooks;

// The up vector of a camera turned by angle degrees.
void Camera_UpVector(float angle, float up[3]) {
    // The factor turns degrees into radians. An angle of 0 gives the up vector (0, 1, 0), and 90
    // gives (-1, 0, 0).
    const float a = -angle * 0.017453292f;
    up[0] = std::sin(a);
    up[1] = std::cos(a);
    up[2] = 0.0f;
}

bool Camera_Usable(const CInstance* instance) {
    return instance && (instance->instanceFlags & (kInstanceFlagDestroyed | kInstanceFlagDeactivated)) == 0;
}

// Numbers from 100000 up are instance ids, smaller ones object indexes. For an object the first
// usable instance in its list is taken, so the target can change when that one is destroyed or
// deactivated.
CInstance* Camera_FindTarget(int target) {
    if (target < 0) return nullptr;
    if (target >= 100000) {
        CInstance* instance = Instance_FindById(target);
        return Camera_Usable(instance) ? instance : nullptr;
    }
    CObject* object = Object_FindByIndex(target);
    if (!object) return nullptr;
    for (CObjectInstanceNode* node = object->instances; node; node = node->next)
        if (Camera_Usable(node->instance)) return node->instance;
    return nullptr;
}

// One axis of following: where the area's edge goes so the target keeps its
// border, clamped to the room and limited by the speed.
float Camera_FollowAxis(float position, float size, float border, float speed, float target, bool haveRoom,
                        float roomSize) {
    float next;
    // Borders that meet or overlap leave no free middle, so the target is centred. Otherwise the
    // edge moves just far enough: size 640, border 100, position 0 and target 600 give 600 + 100 -
    // 640 = 60.
    if (size <= 2.0f * border)
        next = target - size * 0.5f;
    else if (position > target - border)
        next = target - border;
    else if (target + border > position + size)
        next = target + border - size;
    else
        next = position;
    // The far clamp comes second and wins: an area of 640 in a room of 480 gets -160, not 0.
    next = std::max(0.0f, next);
    if (haveRoom && size + next > roomSize) next = roomSize - size;
    // The limit applies after the clamps, so a move back into the room is slowed too. With speed
    // 4, a move from 0 to 60 stops at 4; speed 0 holds the axis still.
    if (speed >= 0.0f) {
        if (position > next && position - next > speed) next = position - speed;
        if (next > position && next - position > speed) next = position + speed;
    }
    return next;
}

} // namespace

// ---- matrix math -----------------------------------------------------------

// The camera keeps bare float arrays; the math is the shared library's.
void CameraMath_Identity(float out[16]) {
    Matrix r;
    Matrix_SetIdentity(&r);
    std::memcpy(out, r.m, sizeof r.m);
}

void CameraMath_Multiply(float out[16], const float a[16], const float b[16]) {
    Matrix ma, mb;
    std::memcpy(ma.m, a, sizeof ma.m);
    std::memcpy(mb.m, b, sizeof mb.m);
    Matrix_Multiply(&ma, ma, mb);
    std::memcpy(out, ma.m, sizeof ma.m);
}

bool CameraMath_Invert(float out[16], const float m[16]) {
    Matrix r;
    std::memcpy(r.m, m, sizeof r.m);
    if (!Matrix_Invert(&r)) return false;
    std::memcpy(out, r.m, sizeof r.m);
    return true;
}

void CameraMath_LookAt(float out[16], const float eye[3], const float target[3], const float up[3]) {
    Matrix r;
    Matrix_BuildLookAt(&r, eye, target, up);
    std::memcpy(out, r.m, sizeof r.m);
}

void CameraMath_Ortho(float out[16], float width, float height, float nearPlane, float farPlane) {
    Matrix r;
    Matrix_BuildOrtho(&r, width, height, nearPlane, farPlane);
    std::memcpy(out, r.m, sizeof r.m);
}

void CameraMath_Perspective(float out[16], float width, float height, float nearPlane, float farPlane) {
    Matrix r;
    Matrix_BuildPerspective(&r, width, height, nearPlane, farPlane);
    std::memcpy(out, r.m, sizeof r.m);
}

// ---- render hooks ----------------------------------------------------------

void Camera_SetRenderHooks(const CameraRenderHooks& hooks) {
    s_cameraRenderHooks = hooks;
}

const CameraRenderHooks& Camera_RenderHooks() {
    return s_cameraRenderHooks;
}

// ---- CCamera ---------------------------------------------------------------

CCamera::CCamera() {
    for (float* m : {projection, view, viewProjection, inverseProjection, inverseView, inverseViewProjection})
        CameraMath_Identity(m);
    RValue_MakeReal(&beginScript, -1.0);
    RValue_MakeReal(&endScript, -1.0);
    RValue_MakeReal(&updateScript, -1.0);
}

CCamera::~CCamera() {
    // Methods are the collector's: the proxy only stops keeping them.
    if (proxy) proxy->Detach();
    proxy = nullptr;
    beginScript.Free();
    endScript.Free();
    updateScript.Free();
}

void CCamera::SetViewMat(const float m[16]) {
    std::memcpy(view, m, sizeof view);
    CameraMath_Invert(inverseView, view);
    CameraMath_Multiply(viewProjection, view, projection);
    CameraMath_Invert(inverseViewProjection, viewProjection);
    // With row vectors these entries mix x, y and depth with one another, and p[11] feeds depth
    // into w as a perspective does. All zero means that depth neither shifts nor scales the
    // picture and that the view is not tilted.
    const float* p = projection;
    // A NaN compares unequal to 0 and so counts as not 0.
    is2D = p[1] == 0.0f && p[2] == 0.0f && p[4] == 0.0f && p[6] == 0.0f && p[8] == 0.0f && p[9] == 0.0f &&
           p[11] == 0.0f && view[2] == 0.0f && view[6] == 0.0f;
}

void CCamera::SetProjMat(const float m[16]) {
    std::memcpy(projection, m, sizeof projection);
    CameraMath_Invert(inverseProjection, projection);
    // The derived matrices and the 2D flag follow the view setter's path.
    float v[16];
    // SetViewMat copies its argument into view; passing view itself would overlap source and
    // destination, which memcpy does not allow.
    std::memcpy(v, view, sizeof v);
    SetViewMat(v);
}

void CCamera::BuildOrthoAt(float cx, float cy) {
    float up[3];
    Camera_UpVector(angle, up);
    // The eye stands half of kCameraFar from the room plane: with planes at 0 and 32000, depths
    // from -16000 to 16000 are in range.
    const float eye[3] = {cx, cy, -kCameraEyeDistance};
    const float target[3] = {cx, cy, 0.0f};
    float v[16], p[16];
    CameraMath_LookAt(v, eye, target, up);
    CameraMath_Ortho(p, width, height, 0.0f, kCameraFar);
    SetViewMat(v);
    SetProjMat(p);
    MarkBuiltFromFields();
}

void CCamera::BuildPerspectiveAt(float cx, float cy) {
    float up[3];
    Camera_UpVector(angle, up);
    // A frustum 1 wide at near distance 1 is as wide as its distance, so an eye 640 away sees 640
    // units across at depth 0, matching the orthographic area.
    const float eye[3] = {cx, cy, -width};
    const float target[3] = {cx, cy, 0.0f};
    float v[16], p[16];
    CameraMath_LookAt(v, eye, target, up);
    CameraMath_Perspective(p, 1.0f, -height / width, kCameraNear, kCameraFar);
    SetViewMat(v);
    SetProjMat(p);
    MarkBuiltFromFields();
}

void CCamera::Rebuild() {
    const float cx = x + width * 0.5f, cy = y + height * 0.5f;
    // The kind of projection is read from the current matrix, so a rebuild keeps the kind but
    // replaces the matrices, including any set by hand.
    if (IsPerspective())
        BuildPerspectiveAt(cx, cy);
    else
        BuildOrthoAt(cx, cy);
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
    if (!IsDirty()) {
        std::memcpy(out, inverseViewProjection, sizeof inverseViewProjection);
        return;
    }
    // A const getter cannot rebuild this camera, so a temporary one does it. The state is copied
    // first because Rebuild takes the projection kind, area and angle from it.
    CCamera fresh;
    fresh.CopyViewState(*this);
    fresh.Rebuild();
    std::memcpy(out, fresh.inverseViewProjection, sizeof fresh.inverseViewProjection);
}

void CCamera::GetViewProjMat(float out[16]) const {
    if (!IsDirty()) {
        std::memcpy(out, viewProjection, sizeof viewProjection);
        return;
    }
    CCamera fresh;
    fresh.CopyViewState(*this);
    fresh.Rebuild();
    std::memcpy(out, fresh.viewProjection, sizeof fresh.viewProjection);
}

void CCamera::CopyViewState(const CCamera& other) {
    std::memcpy(projection, other.projection, sizeof projection);
    std::memcpy(view, other.view, sizeof view);
    std::memcpy(viewProjection, other.viewProjection, sizeof viewProjection);
    std::memcpy(inverseProjection, other.inverseProjection, sizeof inverseProjection);
    std::memcpy(inverseView, other.inverseView, sizeof inverseView);
    std::memcpy(inverseViewProjection, other.inverseViewProjection, sizeof inverseViewProjection);
    x = other.x;
    y = other.y;
    width = other.width;
    height = other.height;
    angle = other.angle;
    is2D = other.is2D;
    // The copied matrices stand for what they stood for in the source.
    m_builtX = other.m_builtX;
    m_builtY = other.m_builtY;
    m_builtWidth = other.m_builtWidth;
    m_builtHeight = other.m_builtHeight;
    m_builtAngle = other.m_builtAngle;
}

void CCamera::Apply() {
    if (IsDirty()) Rebuild();
    float ax, ay, aw, ah, aa;
    if (IsPerspective()) {
        const RoomModel* room = Room_Current();
        ax = 0.0f, ay = 0.0f, aa = 0.0f;
        aw = room ? float(room->width) : 1.0f;
        ah = room ? float(room->height) : 1.0f;
    } else {
        const float* m = inverseViewProjection;
        float l[3], r[3], t[3], b[3];
        // The middles of the four screen edges, (-1, 0), (1, 0), (0, 1) and (0, -1), are taken
        // back to the world by adding or subtracting a row of the inverse and its translation row.
        // An orthographic projection needs no division by w.
        for (int j = 0; j < 3; ++j) {
            l[j] = -m[j] + m[12 + j];
            r[j] = m[j] + m[12 + j];
            t[j] = m[4 + j] + m[12 + j];
            b[j] = -m[4 + j] + m[12 + j];
        }
        const float wx = r[0] - l[0], wy = r[1] - l[1], wz = r[2] - l[2];
        const float hx = t[0] - b[0], hy = t[1] - b[1], hz = t[2] - b[2];
        const float w2 = wx * wx + wy * wy + wz * wz, h2 = hx * hx + hy * hy + hz * hz;
        aw = w2 > 0.0f ? std::sqrt(w2) : 0.0f;
        ah = h2 > 0.0f ? std::sqrt(h2) : 0.0f;
        ax = inverseView[12] - aw * 0.5f;
        ay = inverseView[13] - ah * 0.5f;
        const float dx = ah != 0.0f ? hx / ah : 0.0f;
        const float dy = ah != 0.0f ? hy / ah : 0.0f;
        // Rounding can push dy just past 1, where acos gives NaN. The result spans half a turn,
        // and the sign of dx picks the other half: dx -1 with dy 0 gives 90, turned into 270
        // degrees.
        float a = std::acos(std::clamp(dy, -1.0f, 1.0f));
        if (dx < 0.0f) a = 6.2831855f - a;
        aa = a / 6.2831855f * 360.0f;
    }
    if (s_cameraRenderHooks.setViewArea) s_cameraRenderHooks.setViewArea(ax, ay, aw, ah, aa);
    float flipped[16];
    float flip[16];
    CameraMath_Identity(flip);
    // Flips y only in the matrix sent to the renderer; the stored projection and its products stay
    // unflipped.
    flip[5] = -1.0f;
    CameraMath_Multiply(flipped, projection, flip);
    if (s_cameraRenderHooks.setMatrices) s_cameraRenderHooks.setMatrices(view, flipped);
}

void CCamera::Update() {
    // Following is skipped altogether when RunScript answers true.
    if (!RunScript(updateScript)) {
        if (CInstance* target = Camera_FindTarget(targetInstance)) {
            Instance_RefreshBoundingBox(target);
            const float ix = std::floor(target->x), iy = std::floor(target->y);
            const RoomModel* room = Room_Current();
            const float nx = Camera_FollowAxis(x, width, hborder, hspeed, ix, room != nullptr,
                                               room ? float(room->width) : 0.0f);
            const float ny = Camera_FollowAxis(y, height, vborder, vspeed, iy, room != nullptr,
                                               room ? float(room->height) : 0.0f);
            // Stored before the build, because the builder records x and y as the values it used;
            // the other order would leave a moved camera dirty.
            x = nx;
            y = ny;
            if (IsPerspective())
                BuildPerspectiveAt(nx + width * 0.5f, ny + height * 0.5f);
            else
                BuildOrthoAt(nx + width * 0.5f, ny + height * 0.5f);
        }
    }
    // Catches area changes made by the script or by other callers; following has already built the
    // matrices for its new position.
    if (IsDirty()) Rebuild();
}
