// The texture built-ins reach the texture table and surfaces through the
// installed render back end.
#include "assets/builtins/TextureResidency.h"

#include "assets/services/RenderServices.h"

bool Texture_HasSlot(int id) {
    return Render_Services().TextureExists(id);
}

bool GR_Texture_IsResident(int id) {
    return Render_Services().TextureIsResident(id);
}

void GR_Texture_Prefetch(int id) {
    Render_Services().TexturePrefetch(id);
}

void GR_Texture_Flush(int id) {
    Render_Services().TextureFlush(id);
}

bool Surface_GrabPixels(int surface, int x, int y, int width, int height, CBitmap32* out) {
    return out && Render_Services().SurfaceGrabPixels(surface, x, y, width, height, out);
}
