#pragma once
// The viewport with its scissor rectangle, the room area the current view
// covers and its bounds in world coordinates (for culling), screen
// read-back and the texture-region copy.

#include <cstdint>

struct GR_Texture;

void GR_SetViewport(int x, int y, int width, int height);
void GR_CurrentViewport(int out[4]);
void Graphics_SetViewport(int x, int y, int width, int height);

struct ViewRect {
    int left, top, right, bottom;
};
void Graphics_SetViewAreaRect(float x, float y, float width, float height, float angle);
const ViewRect& Graphics_ViewArea();
// Sets the view area to rect as it is (the GUI pass and layer drawing).
void Graphics_SetViewArea(const ViewRect& rect);
void Graphics_InvalidateViewBounds();
// Whether the bounds wait to be recomputed.
bool Graphics_ViewBoundsDirty();
void Graphics_UpdateViewBounds();
const ViewRect& Graphics_ViewBounds();

// A new block of width * height pixels (MemoryManager::Free), or null.
uint32_t* GR_ReadScreenRegion(int x, int y, int width, int height);
void Graphics_CopyTextureRegion(GR_Texture* destination, float x, float y, GR_Texture* source, float sourceX,
                                float sourceY, float width, float height);
