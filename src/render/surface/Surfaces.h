#pragma once
// Surfaces: off-screen images filed by id, each owning a render-target
// texture of the texture table, and the stack of surface targets that saves,
// per nesting, the view state a reset brings back. The application surface
// is an ordinary surface whose id and size are also kept apart.

#include <cstdint>
#include <vector>

class CBitmap32;
struct GR_Texture;

struct CSurface {
    int id = -1;
    int texture = -1; // -1 while the surface has no texture
    int width = 0, height = 0;
};

constexpr int kSurfaceNone = static_cast<int>(0xFEEEDEAD);
constexpr int kSurfaceStackSize = 17;
constexpr int kSurfaceTargetSlots = 4;

// --- Table and lifetime --------------------------------------------------------
// id < 0: a new id (the first free one from the counter); else the record
// of that id gets a new texture. -1 when there is no such record or no
// texture could be made (a new record is then deleted again).
int Surface_Create(int width, int height, int id);
bool Surface_Exists(int id);
CSurface* Surface_Get(int id);
int Surface_GetWidth(int id);
int Surface_GetHeight(int id);
int Surface_GetTexture(int id);
bool Surface_IsTarget(int id);
CSurface* Surface_FreeTexture(int id);
bool Surface_ReleaseTexture(int id);
bool Surface_Resize(int id, int width, int height);
void Surface_Free(int id, bool force);
void Surface_FreeAll();
// Records filed now (tests and the device-loss path).
int Surface_Count();
// The ids of the records filed now, in ascending order.
std::vector<int> Surface_Ids();

// The application surface's id (kSurfaceNone when none) and cached size.
int Surface_GetAppSurface();
void Surface_SetAppSurface(int id);
int Surface_AppWidth();
int Surface_AppHeight();
void Surface_SetAppSize(int width, int height);

// The frame's room drawn straight into the window instead of into the
// application surface (and then copied): only while nothing else uses the
// surface. Anything that does (a read, a draw of it, a target set on it)
// first gets the window's pixels copied into it, and the frame goes on as a
// drawn one; from then on the surface is always drawn for real.
// Whether the window can stand in for the surface (width x height is the window's).
bool Surface_AppCanBeWindow(int width, int height);
// Sets the application surface as target 0, the window standing in when asked.
bool Surface_SetAppTarget(bool window);
// Ends the frame's stand-in: whether the window still stood in (then there
// is no copy to make).
bool Surface_FinishAppTarget();
bool Surface_AppIsWindow();
// The window never stands in again (a pass hidden under the copy drew).
void Surface_RefuseAppWindow();
// The frame's own passes (upkeep, the copy) use the surface without
// counting as a use of it.
void Surface_PipelineAccess(bool on);

// --- Drawing (angles in degrees) -----------------------------------------------
void Surface_Draw(int id, float x, float y);
void Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha);
bool Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha);
void Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, uint32_t colour4, float alpha);
void Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                       float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                       float alpha);

// --- Targets -------------------------------------------------------------------
bool Surface_SetTarget(int slot, int id);
bool Surface_PopTarget();
int Surface_GetTarget();
int Surface_GetTargetExt(int slot);
int Surface_StackDepth();

// --- Pixels --------------------------------------------------------------------
// A new bitmap (the caller owns it) of the rectangle; parts outside the
// surface are 0. Null when there is nothing to read.
CBitmap32* Surface_GrabPixels(int id, int x, int y, int width, int height);

// Puts the surfaces behind the buffer code's surface hooks and frees every
// surface whenever the device's objects go.
void Surface_Install();
