#pragma once
// One frame of the running room: the application surface's life cycle, the
// pre-draw, view, post-draw and GUI passes, the letterboxed copy of the
// application surface into the window and the cursor sprite.

#include <cstdint>

class CCamera;
class RoomModel;
struct RoomView;
struct ViewRect;

struct DrawPipelineState {
    bool appSurfaceRequested = true;
    bool appSurfaceOn = false; // the request as taken at the start of the frame
    bool appSurfaceAutoDraw = true;
    int appSurfaceDefaultWidth = 0, appSurfaceDefaultHeight = 0;
    bool wasOnLastFrame = true;
    bool resizePending = false;
    int pendingWidth = -1, pendingHeight = -1;
    float portScaleX = 1.0f, portScaleY = 1.0f;
    int defaultCamera = -1;
    bool guiPass = false;
    bool cullingOff = false;
    bool creatingAppSurface = false;
    void* viewTargetTexture = nullptr;
};
DrawPipelineState& DrawPipeline_State();

void DrawRoom();
// Asks for the application surface to be resized at the next frame (what
// surface_resize does to it).
void Graphics_ResizeAppSurface(int width, int height);
void Graphics_UpdateViews();
void Graphics_DrawAppSurface(int id, float x, float y, float width, float height, bool keepAspect,
                             bool resetStates);
// Where the application surface (sw x sh) lands in the rectangle w x h at
// the origin: filling it, or, keeping its aspect, centred along one axis.
struct AppSurfaceRect {
    float x, y, width, height;
};
AppSurfaceRect Graphics_AppSurfaceRect(float sw, float sh, float w, float h, bool keepAspect);
void Graphics_BeginGUI();
void Graphics_SetViewCamera(float x, float y, float width, float height, float angle, CCamera* camera);
void Graphics_SetDefaultViewCamera(float x, float y, float width, float height, float angle);
// Sizes the window area to the room (views enabled: the visible ports' extent,
// at least 8 x 8), within the display.
void Graphics_ResizeForRoom();
// A legacy view (one carrying its own rectangle) follows its target.
void Graphics_FollowView(const RoomModel* room, RoomView* view);

// Puts DrawRoom into the step's draw hook, the surfaces and the controls in
// place.
void DrawPipeline_Install();
// The GUI and application-surface controls the platform built-ins reach.
void DrawPipeline_InstallControls();

// Whether views draw through cameras (data format 2 or later).
bool DrawPipeline_CameraMode();

// What the pipeline calls of the areas above it (layer drawing and the
// draw events): set at start-up. Unset entries do nothing.
struct DrawPipelineHooks {
    // Draws one view's content (layers or the legacy depth order).
    void (*drawTheRoom)(const ViewRect& rect);
    // The draw event over rect for every instance that has it.
    void (*performDrawEvent)(const ViewRect& rect, int type, int subtype);
    // The same, clearing the target with the window colour before the first
    // event that runs when clearFirst; whether it cleared.
    bool (*performDrawEventWithClear)(const ViewRect& rect, int type, int subtype, bool clearFirst);
    // Whether any instance has the draw event of this subtype.
    bool (*drawEventHasAudience)(int subtype);
    // The layers' depth-drawing flag: read, and set (which flushes the
    // batch and switches the depth test when it changes).
    bool (*depthDrawing)();
    void (*setDepthDrawing)(bool on);
};
void DrawPipeline_SetHooks(const DrawPipelineHooks& hooks);
const DrawPipelineHooks& DrawPipeline_Hooks();
