/*
 * Draws one frame, from the application surface to the cursor. DrawRoom leads: it brings the
 * application surface up to date, runs the pre-draw event, draws the room or its views into the
 * surface, runs the post-draw event, copies the surface to the back buffer and ends with the GUI
 * events and the cursor. The steps share the DrawPipelineState, above all its port scales and
 * surface flags, and the display geometry filled from it. Events and room contents are drawn
 * through installed hooks, and a hook left null skips its step. DrawPipeline_Install ties DrawRoom
 * to the world step and the window size to the start of a room.
 */
#include "render/pipeline/DrawPipeline.h"

#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/profiler/Profiler.h"
#include "render/display/DebugOverlay.h"
#include "render/display/DisplayModes.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/StateCache.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"
#include "render/gui/GuiTransform.h"
#include "render/pipeline/TextureAccess.h"
#include "render/surface/Surfaces.h"
#include "shell/WindowGeometry.h"
#include "world/camera/Camera.h"
#include "world/input/InputState.h"
#include "world/instance/InstanceGeometry.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/services/Layers.h"
#include "world/step/WorldStep.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

DrawPipelineHooks s_pipelineHooks{};

// Camera records keyed by area and angle: saves rebuilding the matrices of
// a 2D area drawn again.
struct CameraCacheRecord {
    // In order: projection, view, view-projection, then the inverses of the three.
    // Pipeline_CopyToRecord and Pipeline_CopyFromRecord have to agree on it.
    float matrices[6][16];
    float x, y, width, height, angle;
    int64_t stamp = -1; // frame of last use, -1 empty
};
CameraCacheRecord s_cameraCache[16];

// The frame counter the debug overlay advances once a frame.
int64_t Pipeline_Frame() {
    return int64_t(DebugOverlay_FrameCounter());
}

void Pipeline_BackBuffer(int* width, int* height) {
    GR_DisplaySize(width, height);
}

void Pipeline_Clear(uint32_t colour) {
    // Vertices still pending were drawn before the clear was asked for; submitted after it they
    // would show on top.
    VertexBuilder_Submit();
    // Opaque, so that a frame written out as an image shows the colour.
    GR_Clear(colour | 0xFF000000u, 1.0f, 0, 7);
}

// The camera chosen in the state when its id is 0 or more, otherwise the camera manager's own
// default. Callers allow for a null result.
CCamera* Pipeline_DefaultCamera() {
    return Camera_Manager().GetCamera(DrawPipeline_State().defaultCamera >= 0 ? DrawPipeline_State().defaultCamera
                                                                              : Camera_DefaultId());
}

void Pipeline_CopyToRecord(const CCamera& camera, CameraCacheRecord* record) {
    std::memcpy(record->matrices[0], camera.projection, sizeof(camera.projection));
    std::memcpy(record->matrices[1], camera.view, sizeof(camera.view));
    std::memcpy(record->matrices[2], camera.viewProjection, sizeof(camera.viewProjection));
    std::memcpy(record->matrices[3], camera.inverseProjection, sizeof(camera.inverseProjection));
    std::memcpy(record->matrices[4], camera.inverseView, sizeof(camera.inverseView));
    std::memcpy(record->matrices[5], camera.inverseViewProjection, sizeof(camera.inverseViewProjection));
    record->x = camera.x, record->y = camera.y, record->width = camera.width, record->height = camera.height;
    record->angle = camera.angle;
}

void Pipeline_CopyFromRecord(const CameraCacheRecord& record, CCamera* camera) {
    std::memcpy(camera->projection, record.matrices[0], sizeof(camera->projection));
    std::memcpy(camera->view, record.matrices[1], sizeof(camera->view));
    std::memcpy(camera->viewProjection, record.matrices[2], sizeof(camera->viewProjection));
    std::memcpy(camera->inverseProjection, record.matrices[3], sizeof(camera->inverseProjection));
    std::memcpy(camera->inverseView, record.matrices[4], sizeof(camera->inverseView));
    std::memcpy(camera->inverseViewProjection, record.matrices[5], sizeof(camera->inverseViewProjection));
    camera->x = record.x, camera->y = record.y, camera->width = record.width, camera->height = record.height;
    camera->angle = record.angle;
    camera->MarkBuiltFromFields();
}

// Finds a stored area and marks it as used this frame, which protects it from being replaced by
// Pipeline_CacheStore. Floats from 128 up lie further apart than the tolerance, so there the
// values have to be equal; a NaN matches nothing.
CameraCacheRecord* Pipeline_CacheFind(float x, float y, float w, float h, float angle) {
    for (CameraCacheRecord& record : s_cameraCache) {
        if (record.stamp < 0) continue;
        if (std::fabs(record.height - h) <= 1e-05f && std::fabs(record.width - w) <= 1e-05f &&
            std::fabs(record.x - x) <= 1e-05f && std::fabs(record.y - y) <= 1e-05f &&
            std::fabs(record.angle - angle) <= 1e-05f) {
            record.stamp = Pipeline_Frame();
            return &record;
        }
    }
    return nullptr;
}

// Called after a failed find, so it does not look for a record with the same key. An empty record
// is taken first; with all 16 in use the one with the oldest stamp is overwritten, the lowest
// index winning a tie.
void Pipeline_CacheStore(const CCamera& camera) {
    CameraCacheRecord* target = nullptr;
    for (CameraCacheRecord& record : s_cameraCache)
        if (record.stamp < 0) {
            target = &record;
            break;
        }
    if (!target) {
        target = &s_cameraCache[0];
        for (CameraCacheRecord& record : s_cameraCache)
            if (record.stamp < target->stamp) target = &record;
    }
    Pipeline_CopyToRecord(camera, target);
    target->stamp = Pipeline_Frame();
}

bool Pipeline_Followable(const CInstance* instance) {
    return instance && (instance->instanceFlags & (kInstanceFlagDestroyed | kInstanceFlagDeactivated)) == 0;
}

// An instance id (100000 and up), else the first instance of the object
// (its list includes its children's) that is neither destroyed nor
// deactivated.
CInstance* Pipeline_FollowTarget(int target) {
    if (target < 0) return nullptr;
    if (target >= 100000) {
        CInstance* instance = Instance_FindById(target);
        return Pipeline_Followable(instance) ? instance : nullptr;
    }
    CObject* object = Object_FindByIndex(target);
    if (!object) return nullptr;
    for (CObjectInstanceNode* node = object->instances; node; node = node->next)
        if (Pipeline_Followable(node->instance)) return node->instance;
    return nullptr;
}

// One axis of a legacy view following its target: keep the border, stay in
// the room, move at most speed (when not negative).
float Pipeline_FollowAxis(float position, float size, int border, int speed, float target, float roomSize) {
    float next;
    // The two borders fill the view and leave no free space between them, so the target is simply
    // centred.
    if (size <= 2.0f * float(border))
        next = target - size * 0.5f;
    else if (position > target - float(border))
        next = target - float(border);
    else if (target + float(border) > position + size)
        next = target + float(border) - size;
    else
        next = position;
    next = std::max(0.0f, next);
    // This comes after the lower limit and so wins in a room smaller than the view: size 320 in a
    // room of 200 gives -120, which lines up the far edges.
    if (size + next > roomSize) next = roomSize - size;
    // Limited last, so the step is measured against a goal already inside the room. A speed of 0
    // holds the view still, a negative one lets it jump.
    if (speed >= 0) {
        if (position > next && position - next > float(speed)) next = position - float(speed);
        if (next > position && next - position > float(speed)) next = position + float(speed);
    }
    return next;
}

// The cursor sprite at the mouse, in window pixels, its frame the step count.
void Pipeline_DrawCursor(int backWidth, int backHeight) {
    CSprite* sprite = Sprite_Get(Run_State().cursorSprite);
    if (!sprite) return;
    Matrix view;
    Matrix_SetIdentity(&view);
    // Moves the origin from the window's centre to its corner, so the raw mouse position can be
    // used as it is. The projection is still the one Graphics_BeginGUI set.
    view.m[12] = -float(backWidth) * 0.5f;
    view.m[13] = -float(backHeight) * 0.5f;
    view.m[14] = 16000.0f;
    GR_SetMatrix(MATRIX_VIEW, view);
    DrawPipelineState& state = DrawPipeline_State();
    const bool culling = state.cullingOff;
    // The view area still holds the GUI rectangle while the sprite is placed in window pixels, so
    // culling goes off for this one draw and its old setting comes back afterwards.
    state.cullingOff = true;
    sprite->DrawExt(float(Run_State().stepCount), float(IO_State().rawX[0]), float(IO_State().rawY[0]), 1.0f, 1.0f,
                    0.0f, 0xFFFFFF, 1.0f);
    state.cullingOff = culling;
}

// The rectangle passed on is the current view area, so the view or camera has to be applied before
// this call.
void Pipeline_DrawTheRoom() {
    if (s_pipelineHooks.drawTheRoom) s_pipelineHooks.drawTheRoom(Graphics_ViewArea());
}

void Pipeline_PerformDrawEvent(const ViewRect& rect, int subtype) {
    if (s_pipelineHooks.performDrawEvent) s_pipelineHooks.performDrawEvent(rect, 8, subtype);
}

// Copies what this frame has settled into the display geometry, from which the GUI transform takes
// its sizes. DrawRoom calls it twice: once when the application surface is known, and again after
// Graphics_UpdateViews has changed the port scales.
void Pipeline_FillGeometry() {
    DisplayGeometry& geometry = Display_Geometry();
    const DrawPipelineState& state = DrawPipeline_State();
    Pipeline_BackBuffer(&geometry.backBufferWidth, &geometry.backBufferHeight);
    geometry.surfaceInUse = state.appSurfaceOn && Surface_Exists(Surface_GetAppSurface());
    geometry.surfaceWidth = Surface_AppWidth();
    geometry.surfaceHeight = Surface_AppHeight();
    geometry.keepAspect = (Game_Header().infoFlags & kHeaderKeepAspect) != 0;
    geometry.portScaleX = state.portScaleX;
    geometry.portScaleY = state.portScaleY;
    geometry.cameras = DrawPipeline_CameraMode();
}

// Whether this frame's automatic copy of the application surface (blending
// off, all channels written) covers every pixel of the back buffer.
bool Pipeline_AppSurfaceCoversWindow(int backWidth, int backHeight) {
    const DrawPipelineState& state = DrawPipeline_State();
    const int id = Surface_GetAppSurface();
    if (!state.appSurfaceAutoDraw || !state.appSurfaceOn || !Surface_Exists(id)) return false;
    // With one of the four channels masked off, the copy would leave that channel's old contents
    // in the window.
    if ((RenderStates().GetRenderState(RS_ColourWriteEnable) & 15) != 15) return false;
    const AppSurfaceRect r =
        Graphics_AppSurfaceRect(float(Surface_GetWidth(id)), float(Surface_GetHeight(id)), float(backWidth),
                                float(backHeight), (Game_Header().infoFlags & kHeaderKeepAspect) != 0);
    // Bars break the cover: a 640 by 360 surface kept in proportion fills 1280 by 720, but in 1280
    // by 800 it is 720 high from y 40.
    return r.x <= 0.0f && r.y <= 0.0f && r.x + r.width >= float(backWidth) && r.y + r.height >= float(backHeight);
}

// Whether the frame's room overwrites every pixel of the application surface
// before anything reads it: the views' clear, the room's colour without
// views, or its colour cleared by a first visible view whose port (scaled as
// the views' ports are) covers the surface.
bool Pipeline_RoomOverwritesTheSurface(const RoomModel* room) {
    if (!room->viewsEnabled) return room->showColour;
    // Pipeline_DrawViews makes this clear before the first view sets its viewport, so it reaches
    // the whole surface.
    if (room->clearViewBackground) return true;
    if (!room->showColour) return false;
    int left = 999999, right = -999999, top = 999999, bottom = -999999;
    const RoomView* first = nullptr;
    for (const RoomView& view : room->views) {
        if (!view.visible) continue;
        if (!first) first = &view;
        left = std::min(left, view.portX), right = std::max(right, view.portX + view.portWidth);
        top = std::min(top, view.portY), bottom = std::max(bottom, view.portY + view.portHeight);
    }
    // Only the first visible view is considered, as later ones draw after something may have read
    // the surface. It has to draw into the application surface itself and start at its corner.
    if (!first || first->surface != -1 || first->portX != 0 || first->portY != 0) return false;
    // The same scale Graphics_UpdateViews works out. On a surface 1280 wide, a single port of 640
    // is scaled by 2 and covers it; two such ports side by side have scale 1, and the first covers
    // only half.
    const float scaleX = right - left > 0 ? float(Surface_AppWidth()) / float(right - left) : 1.0f;
    const float scaleY = bottom - top > 0 ? float(Surface_AppHeight()) / float(bottom - top) : 1.0f;
    return int(float(first->portWidth) * scaleX) >= Surface_AppWidth() &&
           int(float(first->portHeight) * scaleY) >= Surface_AppHeight();
}

// Whether this frame's room can be drawn straight into the window: the copy
// would cover every pixel with what the surface holds, the room overwrites
// all of the surface before drawing (its colour, or the views' clear), no
// instance has a post-draw event (its pixels would show above the room
// instead of under the copy) and the pre-draw pass drew nothing.
bool Pipeline_AppSurfaceCanBeWindow(const RoomModel* room, int backWidth, int backHeight, bool preDrawDrew) {
    const DrawPipelineState& state = DrawPipeline_State();
    if (preDrawDrew || !state.appSurfaceOn || !Pipeline_AppSurfaceCoversWindow(backWidth, backHeight)) return false;
    if (!Pipeline_RoomOverwritesTheSurface(room)) return false;
    // Without the hook nobody can say whether a post-draw event exists, so the answer is no.
    if (!s_pipelineHooks.drawEventHasAudience || s_pipelineHooks.drawEventHasAudience(77)) return false;
    return Surface_AppCanBeWindow(backWidth, backHeight);
}

// The application surface made, resized or freed as asked.
void Pipeline_AppSurfaceUpkeep(int backWidth, int backHeight) {
    DrawPipelineState& state = DrawPipeline_State();
    Surface_PipelineAccess(true);
    if (state.appSurfaceRequested) {
        // While the surface was off its recorded size followed the back buffer; when it is turned
        // on again the default size, if there is one, takes over.
        if (!state.wasOnLastFrame && state.appSurfaceDefaultWidth > 0 && state.appSurfaceDefaultHeight > 0)
            Surface_SetAppSize(state.appSurfaceDefaultWidth, state.appSurfaceDefaultHeight);
        const int id = Surface_GetAppSurface();
        if (id < 0 || !Surface_Exists(id)) {
            int width = Surface_AppWidth(), height = Surface_AppHeight();
            // If either recorded size is missing both are chosen again, each from the header's
            // window size or, where that is 0, from the back buffer.
            if (width <= 0 || height <= 0) {
                const GameHeader& header = Game_Header();
                width = header.windowWidth ? int(header.windowWidth) : backWidth;
                height = header.windowHeight ? int(header.windowHeight) : backHeight;
            }
            state.creatingAppSurface = true;
            const int made = Surface_Create(width, height, -1);
            state.creatingAppSurface = false;
            // A failed creation is recorded as kSurfaceNone, and the recorded size and the
            // window's current size are left alone.
            Surface_SetAppSurface(made >= 0 ? made : kSurfaceNone);
            if (made >= 0) {
                Surface_SetAppSize(width, height);
                Window_SetCurrentSize(width, height);
            }
        }
        if (state.resizePending) {
            // The request is dropped whether or not the resize works, so a failed one is not
            // repeated each frame; the recorded size changes only on success. A request made while
            // the surface is off waits here until it is on.
            state.resizePending = false;
            if (Surface_Resize(Surface_GetAppSurface(), state.pendingWidth, state.pendingHeight))
                Surface_SetAppSize(state.pendingWidth, state.pendingHeight);
        }
    } else {
        // Viewports and port scales are worked out from the recorded size, so without a surface it
        // has to be the back buffer's.
        Surface_SetAppSize(backWidth, backHeight);
        const int id = Surface_GetAppSurface();
        if (Surface_Exists(id)) Surface_Free(id, true);
        Surface_SetAppSurface(kSurfaceNone);
    }
    state.wasOnLastFrame = state.appSurfaceRequested;
    Surface_PipelineAccess(false);
}

// Pops the target the pipeline pushed above this depth. A display reset
// part-way (display_set_size in a draw event) frees every surface and empties
// the stack: there is nothing left to pop then.
void Pipeline_PopOwnTarget(int depth) {
    if (Surface_StackDepth() > depth) Surface_PopTarget();
}

// Draws the room once for each visible view, or once as a whole when views are off. For a view
// with a camera the order is begin script, apply, draw, end script, so what the begin script
// changes is in force for the drawing.
void Pipeline_DrawViews(RoomModel* room) {
    DrawPipelineState& state = DrawPipeline_State();
    const bool cameras = DrawPipeline_CameraMode();
    state.viewTargetTexture = nullptr;
    if (room->viewsEnabled) {
        if (room->clearViewBackground) Pipeline_Clear(Window_GetColour());
        for (int index = 0; index < 8; ++index) {
            const RoomView& view = room->views[index];
            if (!view.visible) continue;
            Run_State().viewDrawn = index;
            // Kept aside and put back after each view, so whatever the room's drawing leaves in
            // the scales does not move the ports of the next one.
            const float scaleX = state.portScaleX, scaleY = state.portScaleY;
            const int depth = Surface_StackDepth();
            // A view with a surface of its own fills all of it and its port is ignored. If that
            // surface no longer exists, the view is drawn at its port in the current target.
            if (view.surface != -1 && Surface_Exists(view.surface)) {
                // The pending vertices belong to the previous target and go out before it changes.
                VertexBuilder_Submit();
                if (cameras) Camera_Manager().SetActiveCamera(view.camera);
                Surface_PipelineAccess(true);
                Surface_SetTarget(0, view.surface);
                Surface_PipelineAccess(false);
                // Besides naming the texture being drawn into, a value here tells the code after
                // the drawing that there is a target to pop.
                state.viewTargetTexture = TextureAccess_Get(Surface_GetTexture(view.surface));
                Graphics_SetViewport(0, 0, Surface_GetWidth(view.surface), Surface_GetHeight(view.surface));
            } else {
                Graphics_SetViewport(int(float(view.portX) * scaleX), int(float(view.portY) * scaleY),
                                     int(float(view.portWidth) * scaleX), int(float(view.portHeight) * scaleY));
            }
            if (cameras) {
                if (CCamera* camera = Camera_Manager().SetActiveCamera(view.camera)) {
                    camera->RunBeginScript();
                    camera->Apply();
                }
            } else {
                Graphics_SetDefaultView(view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle);
            }
            Pipeline_DrawTheRoom();
            if (state.viewTargetTexture) {
                state.viewTargetTexture = nullptr;
                Pipeline_PopOwnTarget(depth);
            }
            state.portScaleX = scaleX, state.portScaleY = scaleY;
            if (cameras) {
                // The camera is looked up again by id and its earlier pointer is not reused, as
                // code run while the room was drawn may have removed it.
                if (CCamera* camera = Camera_Manager().SetActiveCamera(view.camera)) camera->RunEndScript();
                Camera_Manager().SetActiveCamera(-1);
            }
        }
        VertexBuilder_Submit();
    } else {
        Run_State().viewDrawn = 0;
        VertexBuilder_Submit();
        // The whole room is stretched over the whole application surface, whatever their
        // proportions.
        Graphics_SetViewport(0, 0, Surface_AppWidth(), Surface_AppHeight());
        if (cameras) {
            Graphics_SetViewCamera(0, 0, float(room->width), float(room->height), 0, Pipeline_DefaultCamera());
            Camera_Manager().SetActiveCamera(Pipeline_DefaultCamera() ? Pipeline_DefaultCamera()->id : -1);
        } else {
            Graphics_SetDefaultView(0, 0, float(room->width), float(room->height), 0);
        }
        Pipeline_DrawTheRoom();
    }
}

} // namespace

DrawPipelineState& DrawPipeline_State() {
    static DrawPipelineState state;
    return state;
}

// Replaces the complete set, so a caller that wants to change one hook starts from
// DrawPipeline_Hooks.
void DrawPipeline_SetHooks(const DrawPipelineHooks& hooks) {
    s_pipelineHooks = hooks;
}

const DrawPipelineHooks& DrawPipeline_Hooks() {
    return s_pipelineHooks;
}

bool DrawPipeline_CameraMode() {
    return Game_Header().newMode;
}

// Sets up the window for GUI drawing; the negative height makes y grow downwards. The viewport and
// projection cover the back buffer, and Graphics_ApplyGUITransform then adds the view matrix that
// places the GUI inside it.
void Graphics_BeginGUI() {
    int width = 0, height = 0;
    Pipeline_BackBuffer(&width, &height);
    Graphics_SetViewport(0, 0, width, height);
    Matrix projection;
    Matrix_BuildOrtho(&projection, float(width), -float(height), 1.0f, 32000.0f);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    Graphics_ApplyGUITransform();
}

// Points camera at an area of the room and applies it; a null camera leaves everything as it was.
// A 2D camera first tries the cache, whose key holds the area and angle but no camera, so matrices
// built by one camera can serve another.
void Graphics_SetViewCamera(float x, float y, float w, float h, float angle, CCamera* camera) {
    if (!camera) return;
    if (camera->Is2D()) {
        if (CameraCacheRecord* record = Pipeline_CacheFind(x, y, w, h, angle)) {
            Pipeline_CopyFromRecord(*record, camera);
            camera->Apply();
            return;
        }
        camera->x = x, camera->y = y, camera->width = w, camera->height = h, camera->angle = angle;
        // The build wants the centre: x 100 with w 640 gives 420.
        camera->BuildOrthoAt(x + w * 0.5f, y + h * 0.5f);
        camera->Apply();
        Pipeline_CacheStore(*camera);
        return;
    }
    const float a = -angle * 0.017453292f;
    // The eye stands w in front of the plane z = 0 and looks straight at the area's centre. The
    // projection is 1 wide and h / w high at distance 1, so at distance w it shows just the area:
    // for 640 by 360 the height is 0.5625 * 640 = 360.
    const float eye[3] = {x + w / 2, y + h / 2, -w};
    const float target[3] = {x + w / 2, y + h / 2, 0};
    const float up[3] = {std::sin(a), std::cos(a), 0};
    Matrix view, projection;
    Matrix_BuildLookAt(&view, eye, target, up);
    Matrix_BuildPerspective(&projection, 1.0f, -h / w, 1.0f, 32000.0f);
    camera->SetViewMat(view.m);
    camera->SetProjMat(projection.m);
    camera->Apply();
    if (Camera_RenderHooks().setViewArea) Camera_RenderHooks().setViewArea(x, y, w, h, angle);
}

void Graphics_SetDefaultViewCamera(float x, float y, float w, float h, float angle) {
    CCamera* camera = Pipeline_DefaultCamera();
    Graphics_SetViewCamera(x, y, w, h, angle, camera);
    Camera_Manager().SetActiveCamera(camera ? camera->id : -1);
}

// Moves the views, then publishes their ports and works out the port scales. The moving has to be
// finished first, because the second loop passes on the view positions it leaves behind. DrawRoom
// sets both scales to 1 beforehand, and they stay so when views are off or none is visible.
void Graphics_UpdateViews() {
    RoomModel* room = Room_Current();
    if (!room) return;
    DrawPipelineState& state = DrawPipeline_State();
    if (!room->viewsEnabled) {
        for (int i = 0; i < 8; ++i) Window_ClearViewPort(i);
        return;
    }
    const bool cameras = DrawPipeline_CameraMode();
    for (int i = 0; i < 8; ++i) {
        if (!room->views[i].visible) continue;
        if (cameras) {
            // Names the view for the time its camera updates, and goes back to 0 afterwards.
            Run_State().viewDrawn = i;
            if (room->views[i].camera != -1)
                if (CCamera* camera = Camera_Manager().GetCamera(room->views[i].camera)) camera->Update();
            Run_State().viewDrawn = 0;
        } else {
            Graphics_FollowView(room, &room->views[i]);
        }
    }
    float left = 999999, right = -999999, top = 999999, bottom = -999999;
    for (int i = 0; i < 8; ++i) {
        // Cleared before the visibility test, so a view that has been hidden does not keep its old
        // port.
        Window_ClearViewPort(i);
        const RoomView& view = room->views[i];
        if (!view.visible) continue;
        Window_SetViewPort(i, float(view.portX), float(view.portY), float(view.portWidth), float(view.portHeight),
                           view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle, view.surface,
                           view.camera);
        // The scale stretches the box around all visible ports over the application surface: ports
        // from 0 to 640 on a surface 1280 wide give 2.
        left = std::fmin(left, float(view.portX));
        right = std::fmax(right, float(view.portX + view.portWidth));
        top = std::fmin(top, float(view.portY));
        bottom = std::fmax(bottom, float(view.portY + view.portHeight));
    }
    // A zero extent keeps the scale at 1.
    if (right - left > 0) state.portScaleX = float(Surface_AppWidth()) / (right - left);
    if (bottom - top > 0) state.portScaleY = float(Surface_AppHeight()) / (bottom - top);
}

// Fits a source of sw by sh into w by h, centred, with bars on two sides at most. A 4 to 3 source
// in 1280 by 720 becomes 960 wide at x 160. Without keepAspect, or with an empty source, the whole
// area is used. The cover test and the copy both use this, so they agree.
AppSurfaceRect Graphics_AppSurfaceRect(float sw, float sh, float w, float h, bool keepAspect) {
    AppSurfaceRect r{0, 0, w, h};
    if (!keepAspect || sw <= 0 || sh <= 0) return r;
    const float aspect = sw / sh;
    if (h > w / aspect) {
        r.height = sh / sw * w;
        r.y = (h - r.height) * 0.5f;
    } else if (w / aspect > h) {
        r.width = h * aspect;
        r.x = (w - r.width) * 0.5f;
    }
    return r;
}

// Copies a surface to the current target. The batch is submitted before the states change and
// again before they come back, so earlier drawing keeps its own states and the copy is drawn with
// the reset ones.
void Graphics_DrawAppSurface(int id, float x, float y, float w, float h, bool keepAspect, bool resetStates) {
    VertexBuilder_Submit();
    if (!TextureAccess_Get(Surface_GetTexture(id))) return;
    const float sw = float(Surface_GetWidth(id)), sh = float(Surface_GetHeight(id));
    Surface_PipelineAccess(true);
    if (resetStates) {
        D3DStateCache& cache = StateCache();
        // Written straight to the cache, past RenderStates, which still holds the game's values;
        // ApplyAll at the end puts those back.
        for (int index : {RS_CullMode, RS_ZTestEnable, RS_Lighting, RS_FogEnable, RS_BlendEnable,
                          RS_AlphaTestEnable, RS_StencilEnable})
            cache.SetRenderState(index, 0);
    }
    const AppSurfaceRect r = Graphics_AppSurfaceRect(sw, sh, w, h, keepAspect);
    Surface_DrawStretched(id, x + r.x, y + r.y, r.width, r.height, 0xFFFFFF, 1.0f);
    Surface_PipelineAccess(false);
    VertexBuilder_Submit();
    if (resetStates) RenderStates().ApplyAll();
}

namespace {

// The room draws with depth drawing off, so a legacy room's draw depth
// stays 0; the flag it had comes back when the frame's drawing ends.
class DepthDrawingScope {
public:
    DepthDrawingScope() {
        // Both hooks are needed, one to read the flag and one to restore it. With either missing
        // nothing is changed, and the destructor leaves it alone too.
        if (!s_pipelineHooks.depthDrawing || !s_pipelineHooks.setDepthDrawing) return;
        m_set = true;
        m_was = s_pipelineHooks.depthDrawing();
        s_pipelineHooks.setDepthDrawing(false);
    }
    ~DepthDrawingScope() {
        if (m_set) s_pipelineHooks.setDepthDrawing(m_was);
    }
    // A copy would restore the flag a second time.
    DepthDrawingScope(const DepthDrawingScope&) = delete;
    DepthDrawingScope& operator=(const DepthDrawingScope&) = delete;

private:
    bool m_set = false, m_was = false;
};

} // namespace

// Draws the current room's frame; without a room it does nothing. The order matters throughout:
// the surface is settled before the geometry, the geometry before the views, and the copy comes
// after every pop of the target.
void DrawRoom() {
    const ProfileScope profile(kSectionDrawRoom);
    RoomModel* room = Room_Current();
    if (!room) return;
    const DepthDrawingScope depthDrawing;
    DrawPipelineState& state = DrawPipeline_State();
    const bool cameras = DrawPipeline_CameraMode();
    int backWidth = 0, backHeight = 0;
    Pipeline_BackBuffer(&backWidth, &backHeight);

    Pipeline_AppSurfaceUpkeep(backWidth, backHeight);
    state.appSurfaceOn = state.appSurfaceRequested && Surface_Exists(Surface_GetAppSurface());
    Pipeline_FillGeometry();

    // The pre-draw event works on the whole back buffer, one unit to a pixel.
    Graphics_SetViewport(0, 0, backWidth, backHeight);
    if (cameras) {
        Graphics_SetViewCamera(0, 0, float(backWidth), float(backHeight), 0, Pipeline_DefaultCamera());
        Camera_Manager().SetActiveCamera(Pipeline_DefaultCamera() ? Pipeline_DefaultCamera()->id : -1);
    } else {
        Graphics_SetDefaultView(0, 0, float(backWidth), float(backHeight), 0);
    }
    state.portScaleX = state.portScaleY = 1.0f;

    const ViewRect window{0, 0, backWidth, backHeight};
    // A clear is asked for only with the application surface on. The pre-draw pass may carry it
    // out and says so; otherwise it is still owed when the post-draw pass comes.
    const bool clearAsked = room->clearDisplayBuffer && state.appSurfaceOn;
    bool cleared = false;
    // Comparing this count before and after the pass shows whether the pre-draw event drew or
    // cleared anything, which rules out drawing the room straight into the window.
    const uint64_t workBeforePreDraw = VertexBuilder_TargetWork();
    if (s_pipelineHooks.performDrawEventWithClear)
        cleared = s_pipelineHooks.performDrawEventWithClear(window, 8, 76, clearAsked);
    bool clearOwed = clearAsked && !cleared;

    const bool direct = state.appSurfaceOn &&
                        Pipeline_AppSurfaceCanBeWindow(room, backWidth, backHeight,
                                                       VertexBuilder_TargetWork() != workBeforePreDraw);
    // Taken before the application surface becomes the target, so the pop below knows whether that
    // target is still there.
    const int depth = Surface_StackDepth();
    if (state.appSurfaceOn) Surface_SetAppTarget(direct);
    Graphics_UpdateViews();
    Pipeline_FillGeometry();
    // Only a room without layers needs its tiles sorted here, and it has to happen before the
    // views draw them.
    if (Layer_Count(room) == 0) Room_SortTiles(room);
    Pipeline_DrawViews(room);
    if (state.appSurfaceOn) Pipeline_PopOwnTarget(depth);

    Graphics_SetViewport(0, 0, backWidth, backHeight);
    Graphics_SetDefaultView(0, 0, float(backWidth), float(backHeight), 0);
    // The post-draw event runs at scale 1; the scales the views used come back once the stack has
    // been checked.
    const float savedScaleX = state.portScaleX, savedScaleY = state.portScaleY;
    state.portScaleX = state.portScaleY = 1.0f;
    if (Surface_AppIsWindow()) {
        // The window holds the room: a clear would wipe it, and whatever the
        // pass draws would show where the copy hides it, so a pass that drew
        // ends the stand-in for later frames.
        const uint64_t workBeforePostDraw = VertexBuilder_TargetWork();
        Pipeline_PerformDrawEvent(window, 77);
        if (VertexBuilder_TargetWork() != workBeforePostDraw) Surface_RefuseAppWindow();
    } else if (clearOwed && Pipeline_AppSurfaceCoversWindow(backWidth, backHeight) &&
        s_pipelineHooks.performDrawEventWithClear) {
        // The application surface will be copied over every pixel, so the
        // clear only shows to a post-draw event: it comes before the first
        // one that runs, and not at all without one.
        s_pipelineHooks.performDrawEventWithClear(window, 8, 77, true);
    } else {
        if (clearOwed) Pipeline_Clear(Window_GetColour());
        Pipeline_PerformDrawEvent(window, 77);
    }
    clearOwed = false;
    // Tells whether the room already went into the window, in which case the copy below is left
    // out.
    const bool drawnIntoWindow = Surface_FinishAppTarget();
    // A target that an event set and did not reset would receive the surface copy and the GUI in
    // place of the window, so the frame ends here. The depth drawing flag still comes back,
    // through its scope.
    if (Surface_StackDepth() != 0) {
        Run_State().viewDrawn = 0;
        Error_Report("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        return;
    }
    state.portScaleX = savedScaleX, state.portScaleY = savedScaleY;
    // In camera mode the copy is made at depth 0; in a legacy room the depth is reset only after
    // it.
    if (cameras) Graphics_SetDrawDepth(0);
    if (state.appSurfaceAutoDraw && state.appSurfaceOn && !drawnIntoWindow)
        Graphics_DrawAppSurface(Surface_GetAppSurface(), 0, 0, float(backWidth), float(backHeight),
                                (Game_Header().infoFlags & kHeaderKeepAspect) != 0, true);
    if (!cameras) Graphics_SetDrawDepth(0);
    state.guiPass = true;
    Graphics_BeginGUI();
    // A copy, not a reference: the events may change the view area, yet all three are given the
    // same rectangle.
    const ViewRect gui = Graphics_ViewArea();
    Pipeline_PerformDrawEvent(gui, 74);
    Pipeline_PerformDrawEvent(gui, 64);
    Pipeline_PerformDrawEvent(gui, 75);
    state.guiPass = false;
    // Drawn last, so it lies above the GUI, and after the GUI flag has been taken down.
    Pipeline_DrawCursor(backWidth, backHeight);
    Run_State().viewDrawn = 0;
}

// Only notes the wish. Pipeline_AppSurfaceUpkeep carries it out at the start of a later frame, so
// the surface does not change while it is being drawn into; of several calls before that, the last
// one counts.
void Graphics_ResizeAppSurface(int width, int height) {
    DrawPipelineState& state = DrawPipeline_State();
    state.resizePending = true;
    state.pendingWidth = width;
    state.pendingHeight = height;
}

// Moves a legacy view towards the object it follows; with no target to follow, the view stays
// where the game put it. The target's position is rounded down, so 100.7 counts as 100 and the
// view does not take on fractions from it.
void Graphics_FollowView(const RoomModel* room, RoomView* view) {
    CInstance* target = Pipeline_FollowTarget(view->object);
    if (!target) return;
    Instance_RefreshBoundingBox(target);
    const float ix = std::floor(target->x), iy = std::floor(target->y);
    view->viewX = Pipeline_FollowAxis(view->viewX, view->viewWidth, view->hborder, view->hspeed, ix,
                                      float(room->width));
    view->viewY = Pipeline_FollowAxis(view->viewY, view->viewHeight, view->vborder, view->vspeed, iy,
                                      float(room->height));
}

// Makes the window as large as the room, or with views on as large as the furthest right and
// bottom edges of the visible ports, at least 8 each way. Ports of 640 at x 0 and x 640 ask for
// 1280. The result is held to the display's size where that is known.
void Graphics_ResizeForRoom() {
    RoomModel* room = Room_Current();
    if (!room) return;
    int width = room->width, height = room->height;
    if (room->viewsEnabled) {
        width = height = 8;
        for (const RoomView& view : room->views) {
            if (!view.visible) continue;
            width = std::max(width, view.portX + view.portWidth);
            height = std::max(height, view.portY + view.portHeight);
        }
    }
    if (Display_GetWidth() > 0) width = std::min(width, Display_GetWidth());
    if (Display_GetHeight() > 0) height = std::min(height, Display_GetHeight());
    if (width != Window_GetCurrentWidth() || height != Window_GetCurrentHeight()) Display_SetWindowArea(width, height);
}

void DrawPipeline_Install() {
    // Starts from the hooks already set and changes one, so the other steps keep theirs.
    StepHooks step = WorldStep_Hooks();
    step.draw = &DrawRoom;
    WorldStep_SetHooks(step);
    // The window area follows the room, after the cameras (installed
    // before) are set.
    RoomRun_AddListener(RoomRunEvent::RoomStarted, Graphics_ResizeForRoom);
    Surface_Install();
    DrawPipeline_InstallControls();
    // A game's writes to a view's area, port or angle mark the bounds.
    Variable_SetViewBoundsHook(&Graphics_InvalidateViewBounds);
}
