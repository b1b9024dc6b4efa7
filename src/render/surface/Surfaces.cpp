#include "render/surface/Surfaces.h"

#include "assets/header/GameHeader.h"
#include "assets/image/Bitmap32.h"
#include "assets/image/ImageDecode.h"
#include "assets/services/RenderServices.h"
#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/services/BuiltinVariables.h"
#include "data/buffer/RenderServices.h"
#include "data/misc/MiscServices.h"
#include "render/display/DisplayModes.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/pipeline/TextureAccess.h"
#include "world/camera/Camera.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

struct SurfaceStackEntry {
    int viewport[4] = {};
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0, viewAngle = 0;
    float cameraView[16] = {};
    float cameraProjection[16] = {};
    bool cameraSaved = false;
    int camera = -1; // the camera in force when the target was set
    bool cullingOff = false;
    int targets[kSurfaceTargetSlots] = {-1, -1, -1, -1};
};

struct SurfaceTableState {
    std::map<int, CSurface> table; // ordered, so that FreeAll walks ids in order
    int counter = 0;
    int appSurface = kSurfaceNone;
    int appWidth = -1, appHeight = -1;
    int targets[kSurfaceTargetSlots] = {-1, -1, -1, -1};
    SurfaceStackEntry stack[kSurfaceStackSize];
    int stackCount = 0;
    // This frame the application surface's target entry holds the window
    // (the screen target) instead of its texture.
    bool appDirect = false;
    int appDirectEntry = -1;
    // Once anything but the frame's own passes has used the application
    // surface (or a frame's hidden pass drew), it is always drawn for real.
    bool appTouched = false;
    int pipelineAccess = 0;
};

SurfaceTableState& Surfaces_State() {
    static SurfaceTableState state;
    return state;
}

constexpr float kSurfaces_DegToRad = 0.017453292f;

void Surfaces_Flush() {
    VertexBuilder_Submit();
}

void Surfaces_AppCacheFollows(const CSurface& record) {
    SurfaceTableState& s = Surfaces_State();
    if (record.id != s.appSurface) return;
    if (record.texture >= 0) {
        s.appWidth = record.width;
        s.appHeight = record.height;
    } else {
        s.appWidth = 1;
        s.appHeight = 1;
    }
}

bool Surfaces_IsCurrentTarget(int id) {
    for (int target : Surfaces_State().targets)
        if (target == id) return true;
    return false;
}

GR_Texture* Surfaces_Gpu(const CSurface* record) {
    return record && record->texture >= 0 ? TextureAccess_Get(record->texture) : nullptr;
}

CSurface* Surfaces_Find(int id) {
    auto& table = Surfaces_State().table;
    auto found = table.find(id);
    return found == table.end() ? nullptr : &found->second;
}

// The window holds what the application surface would (the frame's room so
// far): it is copied into the surface's texture, which takes the window's
// place in the target stack, and the frame goes on as a drawn one.
// The window's pixels copied into the application surface's texture; false
// when there is no texture or no screen to copy from.
bool Surfaces_CopyWindowIntoApp(GR_Texture** texture, GR_Texture** screen) {
    const CSurface* record = Surfaces_Find(Surfaces_State().appSurface);
    *texture = Surfaces_Gpu(record);
    *screen = GR_ScreenTarget();
    if (!*texture || !*screen || !GR_Device()) return false;
    Surfaces_Flush();
    if (uint32_t* pixels = GR_ReadScreenRegion(0, 0, record->width, record->height)) {
        GR_Texture_WriteRegion(pixels, *texture, 0, 0, record->width, record->height);
        MemoryManager::Free(pixels);
    }
    // The upload may leave the surface's texture bound where a stage's
    // record says another is: every stage gets its own back.
    for (int stage = 0; stage < 8; ++stage)
        GR_BindTexture(stage, GR_BoundTexture(stage), true);
    return true;
}

void Surfaces_EndAppDirect() {
    SurfaceTableState& s = Surfaces_State();
    if (!s.appDirect) return;
    s.appDirect = false;
    GR_Texture *texture = nullptr, *screen = nullptr;
    if (!Surfaces_CopyWindowIntoApp(&texture, &screen)) return;
    if (Surface_IsTarget(s.appSurface)) GR_ReplaceRenderTarget(s.appDirectEntry, screen, texture);
}

void Surfaces_AppTouched() {
    SurfaceTableState& s = Surfaces_State();
    s.appTouched = true;
    Surfaces_EndAppDirect();
}

struct SurfacesPipelineAccess {
    SurfacesPipelineAccess() { ++Surfaces_State().pipelineAccess; }
    ~SurfacesPipelineAccess() { --Surfaces_State().pipelineAccess; }
};

} // namespace

// --- Table and lifetime ----------------------------------------------------------

int Surface_Create(int width, int height, int id) {
    SurfaceTableState& s = Surfaces_State();
    if (id < 0) {
        id = s.counter;
        while (s.table.count(id)) ++id;
        s.counter = id + 1;
        s.table[id] = CSurface{id, -1, 0, 0};
    } else if (!s.table.count(id)) {
        return -1;
    }
    const int texture = width > 0 && height > 0 ? TextureAccess_CreateTarget(width, height) : -1;
    if (texture < 0) {
        // The counter stays past the id: ids are not reused while it is ahead.
        s.table.erase(id);
        if (id == s.appSurface) s.appWidth = s.appHeight = 1;
        return -1;
    }
    CSurface& record = s.table[id];
    record.texture = texture;
    record.width = width;
    record.height = height;
    Surfaces_AppCacheFollows(record);
    return id;
}

bool Surface_Exists(int id) {
    return Surfaces_State().table.count(id) != 0;
}

CSurface* Surface_Get(int id) {
    const SurfaceTableState& s = Surfaces_State();
    if (id == s.appSurface && s.pipelineAccess == 0 && id != kSurfaceNone) Surfaces_AppTouched();
    return Surfaces_Find(id);
}

int Surface_GetWidth(int id) {
    const SurfaceTableState& s = Surfaces_State();
    if (id == s.appSurface) return s.appWidth;
    const CSurface* record = Surface_Get(id);
    return record ? record->width : -1;
}

int Surface_GetHeight(int id) {
    const SurfaceTableState& s = Surfaces_State();
    if (id == s.appSurface) return s.appHeight;
    const CSurface* record = Surface_Get(id);
    return record ? record->height : -1;
}

int Surface_GetTexture(int id) {
    const CSurface* record = Surface_Get(id);
    return record ? record->texture : -1;
}

bool Surface_IsTarget(int id) {
    const SurfaceTableState& s = Surfaces_State();
    for (int entry = s.stackCount - 1; entry >= 0; --entry)
        for (int target : s.stack[entry].targets)
            if (target == id) return true;
    return Surfaces_IsCurrentTarget(id);
}

CSurface* Surface_FreeTexture(int id) {
    CSurface* record = Surface_Get(id);
    if (!record) return nullptr;
    if (Surfaces_IsCurrentTarget(id)) Surface_PopTarget();
    if (record->texture >= 0) TextureAccess_Free(record->texture);
    return record;
}

bool Surface_ReleaseTexture(int id) {
    Surfaces_Flush();
    CSurface* record = Surface_FreeTexture(id);
    if (!record) return false;
    record->texture = -1;
    record->width = 0;
    record->height = 0;
    Surfaces_AppCacheFollows(*record);
    return true;
}

bool Surface_Resize(int id, int width, int height) {
    if (Surface_IsTarget(id)) {
        Error_Report("Surface in use via surface_set_target(). It can not be resized until it has been removed "
                     "from the surface stack.");
        return false;
    }
    Surface_ReleaseTexture(id);
    return Surface_Create(width, height, id) >= 0;
}

void Surface_Free(int id, bool force) {
    SurfaceTableState& s = Surfaces_State();
    if (id == s.appSurface && !force) return;
    Surfaces_Flush();
    Surface_FreeTexture(id);
    s.table.erase(id);
}

void Surface_FreeAll() {
    SurfaceTableState& s = Surfaces_State();
    s.appDirect = false; // the device's objects are going: nothing to copy
    SurfacesPipelineAccess access;
    // Every target goes with its surface, not only the current one.
    while (s.stackCount > 0 && Surface_PopTarget()) {
    }
    std::vector<int> ids;
    for (const auto& [id, record] : s.table) ids.push_back(id);
    for (int id : ids) {
        if (Surfaces_IsCurrentTarget(id)) Surface_PopTarget();
        CSurface* record = Surface_Get(id);
        if (record && record->texture >= 0) TextureAccess_Free(record->texture);
    }
    s.table.clear();
    s.appSurface = kSurfaceNone;
    Variable_DisplayState().applicationSurface = kSurfaceNone;
}

int Surface_Count() {
    return static_cast<int>(Surfaces_State().table.size());
}

std::vector<int> Surface_Ids() {
    std::vector<int> ids;
    for (const auto& [id, surface] : Surfaces_State().table) ids.push_back(id);
    return ids;
}

int Surface_GetAppSurface() {
    return Surfaces_State().appSurface;
}

void Surface_SetAppSurface(int id) {
    SurfaceTableState& s = Surfaces_State();
    if (id != s.appSurface) s.appTouched = false;
    s.appSurface = id;
    // What game code reads as application_surface.
    Variable_DisplayState().applicationSurface = id;
}

bool Surface_AppCanBeWindow(int width, int height) {
    const SurfaceTableState& s = Surfaces_State();
    const CSurface* record = Surfaces_Find(s.appSurface);
    const GR_Texture* texture = Surfaces_Gpu(record);
    // The window stands in only where it holds the same pixels: same size,
    // same formats (the screen target is the window itself), one sample,
    // and a depth buffer as the surface has.
    return !s.appTouched && record && texture && record->width == width && record->height == height &&
           GR_ScreenTargetIsWindow() && (texture->flags & kTexDepthWanted) == kTexDepthWanted &&
           (!texture->gpu || !texture->gpu->multisampled) && s.stackCount == 0;
}

bool Surface_SetAppTarget(bool window) {
    SurfaceTableState& s = Surfaces_State();
    SurfacesPipelineAccess access;
    s.appDirect = window;
    const bool set = Surface_SetTarget(0, s.appSurface);
    if (!set) s.appDirect = false;
    s.appDirectEntry = s.appDirect ? GR_RenderTargetTop() : -1;
    return set;
}

bool Surface_FinishAppTarget() {
    SurfaceTableState& s = Surfaces_State();
    const bool window = s.appDirect;
    s.appDirect = false;
    s.appDirectEntry = -1;
    // The GUI pass draws over the window and the frame's end shows it: a
    // read of the surface after the views (the GUI events, the next step)
    // must find the room in it, so it is copied while the window holds it.
    // Only a game that names the surface can read it: the others skip the
    // copy, a read back and an upload of the whole window every frame.
    GR_Texture *texture = nullptr, *screen = nullptr;
    if (window && Variable_BuiltIn_IsNamed("application_surface")) Surfaces_CopyWindowIntoApp(&texture, &screen);
    return window;
}

bool Surface_AppIsWindow() {
    return Surfaces_State().appDirect;
}

void Surface_RefuseAppWindow() {
    Surfaces_State().appTouched = true;
}

void Surface_PipelineAccess(bool on) {
    Surfaces_State().pipelineAccess += on ? 1 : -1;
}

int Surface_AppWidth() {
    return Surfaces_State().appWidth;
}

int Surface_AppHeight() {
    return Surfaces_State().appHeight;
}

void Surface_SetAppSize(int width, int height) {
    Surfaces_State().appWidth = width;
    Surfaces_State().appHeight = height;
}

// --- Drawing -----------------------------------------------------------------------

void Surface_Draw(int id, float x, float y) {
    if (const CSurface* record = Surface_Get(id)) Texture_Draw(record->texture, x, y);
}

void Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha) {
    if (const CSurface* record = Surface_Get(id))
        Texture_DrawExt(record->texture, 0, 0, x, y, xscale, yscale, angle * kSurfaces_DegToRad, colour, alpha);
}

bool Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha) {
    const CSurface* record = Surface_Get(id);
    if (!record) return false;
    if (width > 0 && height > 0 && record->width > 0 && record->height > 0)
        Texture_DrawExt(record->texture, 0, 0, x, y, width / float(record->width), height / float(record->height),
                        0.0f, colour, alpha);
    return true;
}

bool Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha) {
    const CSurface* record = Surface_Get(id);
    if (!record) {
        Error_Report("Trying to use non-existing surface.");
        return false;
    }
    Texture_DrawPart(record->texture, left, top, width, height, x, y, xscale, yscale, colour, alpha);
    return true;
}

void Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, uint32_t colour4, float alpha) {
    if (const CSurface* record = Surface_Get(id))
        Texture_DrawGeneral(record->texture, left, top, width, height, x, y, xscale, yscale,
                            angle * kSurfaces_DegToRad, colour1, colour2, colour3, colour4, alpha);
}

void Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                       float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                       float alpha) {
    if (const CSurface* record = Surface_Get(id))
        Texture_DrawTiled(record->texture, x, y, xscale, yscale, tileX, tileY, areaLeft, areaTop, areaWidth,
                          areaHeight, colour, alpha);
}

// --- Targets -----------------------------------------------------------------------

bool Surface_SetTarget(int slot, int id) {
    SurfaceTableState& s = Surfaces_State();
    if (slot < 0 || slot >= kSurfaceTargetSlots) return false;
    const int previous = s.targets[slot];
    if (id != previous) {
        if (!GR_Device()) return false;
        Surfaces_Flush();
    }
    const CSurface* record = Surface_Get(id);
    if (!record) {
        Error_Report("Trying to set a surface target that does not exist.");
        return false;
    }
    GR_Texture* texture = Surfaces_Gpu(record);
    if (!texture) return false;
    if (s.appDirect && s.pipelineAccess > 0 && id == s.appSurface) texture = GR_ScreenTarget();
    if (s.stackCount >= kSurfaceStackSize) {
        Error_Report("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (slot != 0) {
        if (id == previous) return true;
        s.targets[slot] = id;
        return GR_SetRenderTarget(slot, texture);
    }
    SurfaceStackEntry& entry = s.stack[s.stackCount];
    GR_CurrentViewport(entry.viewport);
    entry.cameraSaved = false;
    CCamera* camera = DrawPipeline_CameraMode() ? Camera_GetActive() : nullptr;
    if (camera) {
        entry.viewX = camera->x, entry.viewY = camera->y;
        entry.viewWidth = camera->width, entry.viewHeight = camera->height;
        entry.viewAngle = camera->angle;
        std::memcpy(entry.cameraView, camera->view, sizeof(entry.cameraView));
        std::memcpy(entry.cameraProjection, camera->projection, sizeof(entry.cameraProjection));
        entry.cameraSaved = true;
        entry.camera = camera->id;
    } else {
        const DefaultViewArea& area = Graphics_DefaultViewArea();
        entry.viewX = area.x, entry.viewY = area.y, entry.viewWidth = area.width, entry.viewHeight = area.height;
        entry.viewAngle = area.angle;
    }
    entry.cullingOff = DrawPipeline_State().cullingOff;
    std::copy(std::begin(s.targets), std::end(s.targets), entry.targets);
    ++s.stackCount;
    if (id == previous) return true;
    if (!GR_PushRenderTargets()) {
        Error_Report("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (!GR_SetRenderTarget(0, texture)) return false;
    Graphics_SetViewport(0, 0, record->width, record->height);
    if (DrawPipeline_CameraMode())
        Graphics_SetDefaultViewCamera(0, 0, float(record->width), float(record->height), 0);
    else
        Graphics_SetDefaultView(0, 0, float(record->width), float(record->height), 0);
    s.targets[0] = id;
    // The game may draw into its surface through any view it sets, so its
    // sprites are not culled against one; the pipeline's own targets (the
    // application surface, a view's surface) keep culling by their view.
    if (s.pipelineAccess == 0) DrawPipeline_State().cullingOff = true;
    Graphics_InvalidateViewBounds();
    return true;
}

bool Surface_PopTarget() {
    SurfaceTableState& s = Surfaces_State();
    if (s.stackCount == 0) {
        Error_Report("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const SurfaceStackEntry entry = s.stack[s.stackCount - 1];
    const bool changed = !std::equal(std::begin(s.targets), std::end(s.targets), entry.targets);
    if (changed) {
        if (!GR_Device()) return false;
        Surfaces_Flush();
        GR_PopRenderTargets();
    }
    --s.stackCount;
    std::copy(std::begin(entry.targets), std::end(entry.targets), s.targets);
    DrawPipeline_State().cullingOff = entry.cullingOff;
    if (DrawPipeline_State().guiPass && s.stackCount == 0) {
        Graphics_BeginGUI();
    } else if (changed) {
        Graphics_SetViewport(entry.viewport[0], entry.viewport[1], entry.viewport[2], entry.viewport[3]);
        if (DrawPipeline_CameraMode()) {
            // The target's own view made the default camera active: the
            // one in force before comes back.
            CCamera* camera =
                entry.cameraSaved ? Camera_Manager().SetActiveCamera(entry.camera) : Camera_GetActive();
            Graphics_SetViewCamera(entry.viewX, entry.viewY, entry.viewWidth, entry.viewHeight,
                                   entry.viewAngle, camera);
            if (camera && entry.cameraSaved) {
                camera->SetViewMat(entry.cameraView);
                camera->SetProjMat(entry.cameraProjection);
                // The camera's own matrices in force again, a 3D one's too.
                camera->Apply();
            }
        } else {
            Graphics_SetDefaultView(entry.viewX, entry.viewY, entry.viewWidth, entry.viewHeight, entry.viewAngle);
        }
    }
    if (changed) Graphics_InvalidateViewBounds();
    return true;
}

int Surface_GetTarget() {
    return Surfaces_State().targets[0];
}

int Surface_GetTargetExt(int slot) {
    return slot >= 0 && slot < kSurfaceTargetSlots ? Surfaces_State().targets[slot] : -1;
}

int Surface_StackDepth() {
    return Surfaces_State().stackCount;
}

// --- Pixels ------------------------------------------------------------------------

CBitmap32* Surface_GrabPixels(int id, int x, int y, int width, int height) {
    if (!GR_Device()) return nullptr;
    Surfaces_Flush();
    GR_Texture* texture = Surfaces_Gpu(Surface_Get(id));
    if (!texture || width <= 0 || height <= 0) return nullptr;
    if (x < 0 || y < 0 || int64_t(x) + width > int64_t(texture->width) ||
        int64_t(y) + height > int64_t(texture->height))
        g_DebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x,
                               y, width, height);
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, texture->width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, texture->height);
    if (right <= left || bottom <= top) {
        // Nothing of the rectangle lies on the surface: a cleared block of
        // its size, within the size any image may have.
        if (uint64_t(width) * uint64_t(height) > Image_PixelLimit()) return nullptr;
        const std::vector<uint32_t> zeros(size_t(width) * size_t(height), 0u);
        auto* cleared = new CBitmap32(CBitmap32::FromPixels(zeros.data(), width, height));
        if (cleared->IsValid()) return cleared;
        delete cleared;
        return nullptr;
    }
    // The GPU layer's read-back clears what lies outside the texture.
    uint32_t* pixels = GR_Texture_GrabRegion(texture, x, y, width, height);
    if (!pixels) return nullptr;
    auto* bitmap = new CBitmap32(CBitmap32::FromPixels(pixels, width, height));
    MemoryManager::Free(pixels);
    if (!bitmap->IsValid()) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

// --- The buffer code's view of surfaces -------------------------------------------

namespace {

bool Surfaces_InsideTexture(int id, int x, int y, int width, int height, GR_Texture** out) {
    GR_Texture* texture = Surfaces_Gpu(Surface_Get(id));
    const CSurface* record = Surface_Get(id);
    if (!texture || !record || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        int64_t(x) + width > record->width || int64_t(y) + height > record->height)
        return false;
    *out = texture;
    return true;
}

uint32_t* Surfaces_ReadForBuffer(int id, int x, int y, int width, int height) {
    GR_Texture* texture = nullptr;
    if (!Surfaces_InsideTexture(id, x, y, width, height, &texture)) return nullptr;
    Surfaces_Flush();
    return GR_Texture_GrabRegion(texture, x, y, width, height);
}

bool Surfaces_WriteForBuffer(int id, const void* pixels, int x, int y, int width, int height) {
    GR_Texture* texture = nullptr;
    if (!pixels || !Surfaces_InsideTexture(id, x, y, width, height, &texture)) return false;
    Surfaces_Flush();
    GR_Texture_WriteRegion(static_cast<const uint32_t*>(pixels), texture, x, y, width, height);
    return true;
}

int Surfaces_BufferWidth(int id) {
    return Surface_Exists(id) ? Surface_GetWidth(id) : -1;
}

int Surfaces_BufferHeight(int id) {
    return Surface_Exists(id) ? Surface_GetHeight(id) : -1;
}

} // namespace

void Surface_Install() {
    static const BufferSurfaceHooks hooks = {&Surface_Exists, &Surfaces_BufferWidth, &Surfaces_BufferHeight,
                                             &Surfaces_ReadForBuffer, &Surfaces_WriteForBuffer};
    BufferSurface_SetHooks(&hooks);
    GR_SetDeviceObjectsGoneListener(&Surface_FreeAll);
    // A display reset takes every surface with it; the pipeline makes a new
    // application surface, the game finds its own gone.
    Display_SetSurfaceRelease(&Surface_FreeAll);
    TextureAccess_SetFreeAllHook(&Surface_FreeAll);
    Resource_SetCounter(ResourceKind::Surfaces, &Surface_Count);
}
