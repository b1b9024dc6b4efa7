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

void (*g_RenderCamera_nextRoomStarted)() = nullptr;
void (*g_RenderCamera_nextRoomEnded)() = nullptr;

// Cameras come first at room start: the layers and the draw size that
// follow may use them.
void RenderCamera_RoomStarted() {
    if (Game_Header().newMode) Camera_Manager().RoomStart();
    if (g_RenderCamera_nextRoomStarted) g_RenderCamera_nextRoomStarted();
}

// A persistent room keeps its view cameras; the others' copies go.
void RenderCamera_RoomEnded() {
    if (const RoomModel* room = Room_Current())
        for (const RoomView& view : room->views)
            if (CCamera* camera = Camera_Get(view.camera)) camera->keepWithRoom = room->persistent;
    if (Game_Header().newMode) Camera_Manager().ClearRoomCameras();
    if (g_RenderCamera_nextRoomEnded) g_RenderCamera_nextRoomEnded();
}

} // namespace

void RenderCamera_SetMatrices(const float view[16], const float projection[16]) {
    Matrix v, p;
    std::memcpy(v.m, view, sizeof v.m);
    std::memcpy(p.m, projection, sizeof p.m);
    GR_SetMatrices(nullptr, &v, &p);
}

void RenderCamera_SetViewArea(float x, float y, float width, float height, float angle) {
    // The default-view call is the one way to store the default view area
    // (the surface stack saves it); the matrices it also sets are replaced
    // by the camera's right after.
    Graphics_SetDefaultView(x, y, width, height, angle);
}

void RenderCamera_Install() {
    CameraRenderHooks hooks;
    hooks.setMatrices = &RenderCamera_SetMatrices;
    hooks.setViewArea = &RenderCamera_SetViewArea;
    Camera_SetRenderHooks(hooks);
    ShellHooks shell = Shell_Hooks();
    shell.cameraRegisterFunctions = &Camera_RegisterFunctions;
    Shell_SetHooks(shell);
    RoomRunHooks room = RoomRun_Hooks();
    if (room.roomStarted != RenderCamera_RoomStarted) {
        g_RenderCamera_nextRoomStarted = room.roomStarted;
        room.roomStarted = RenderCamera_RoomStarted;
    }
    if (room.roomEnded != RenderCamera_RoomEnded) {
        g_RenderCamera_nextRoomEnded = room.roomEnded;
        room.roomEnded = RenderCamera_RoomEnded;
    }
    RoomRun_SetHooks(room);
}
