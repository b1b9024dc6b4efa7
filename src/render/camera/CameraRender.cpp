#include "render/camera/CameraRender.h"

#include "assets/header/GameHeader.h"
#include "render/camera/CameraBuiltins.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/Viewport.h"
#include "shell/services/ShellHooks.h"
#include "world/camera/Camera.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <cstring>

namespace {

// The room's cameras are made at its start, before the draw size (installed
// after them) and the layers that are built later may use them.
void RenderCamera_RoomStarted() {
    if (Game_Header().newMode) Camera_Manager().RoomStart();
}

// A persistent room keeps its view cameras; the others' copies go.
void RenderCamera_RoomEnded() {
    if (const RoomModel* room = Room_Current())
        for (const RoomView& view : room->views)
            if (CCamera* camera = Camera_Get(view.camera)) camera->keepWithRoom = room->persistent;
    if (Game_Header().newMode) Camera_Manager().ClearRoomCameras();
}

} // namespace

void RenderCamera_SetMatrices(const float view[16], const float projection[16]) {
    Matrix v, p;
    std::memcpy(v.m, view, sizeof v.m);
    std::memcpy(p.m, projection, sizeof p.m);
    GR_SetMatrices(nullptr, &v, &p);
}

void RenderCamera_SetViewArea(float x, float y, float width, float height, float angle) {
    // Only the area (the surface stack saves it): the matrices are the
    // camera's, a perspective one's too.
    Graphics_SetDefaultViewArea(x, y, width, height, angle);
}

void RenderCamera_Install() {
    CameraRenderHooks hooks;
    hooks.setMatrices = &RenderCamera_SetMatrices;
    hooks.setViewArea = &RenderCamera_SetViewArea;
    Camera_SetRenderHooks(hooks);
    ShellHooks shell = Shell_Hooks();
    shell.cameraRegisterFunctions = &Camera_RegisterFunctions;
    Shell_SetHooks(shell);
    RoomRun_AddListener(RoomRunEvent::RoomStarted, RenderCamera_RoomStarted);
    RoomRun_AddListener(RoomRunEvent::RoomEnded, RenderCamera_RoomEnded);
}
