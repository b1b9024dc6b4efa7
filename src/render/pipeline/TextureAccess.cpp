/*
 * Forwards texture requests by id to the render::Texture_ functions and keeps no state of its own,
 * so callers need only plain ids and the GR_Texture pointer, not the table's slot type.
 */
#include "render/pipeline/TextureAccess.h"

#include "render/gpu/Textures.h"
#include "render/texture/TextureTable.h"

int TextureAccess_CreateTarget(int width, int height) {
    // Beyond what a GPU texture can hold: refused before anything is allocated.
    if (width > kTextureMaxDimension || height > kTextureMaxDimension) return -1;
    // A side of exactly kTextureMaxDimension still gets here; this upper limit is the only check
    // made before the call.
    return render::Texture_CreateEmpty(width, height, true, false, render::kTextureKindDefault);
}

bool TextureAccess_Exists(int id) {
    return render::Texture_Exists(id);
}

GR_Texture* TextureAccess_Get(int id) {
    return render::Texture_GetTexture(id);
}

float TextureAccess_UScale(int id) {
    const TextureSlot* slot = render::Texture_GetSlot(id);
    return slot ? slot->uScale : 0.0f;
}

float TextureAccess_VScale(int id) {
    const TextureSlot* slot = render::Texture_GetSlot(id);
    return slot ? slot->vScale : 0.0f;
}

void TextureAccess_Free(int id) {
    render::Texture_Free(id);
}

void TextureAccess_SetFreeAllHook(void (*hook)()) {
    render::Texture_SetFreeAllSurfacesHook(hook);
}
