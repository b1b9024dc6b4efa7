#include "render/pipeline/TextureAccess.h"

#include "render/gpu/Textures.h"
#include "render/texture/TextureTable.h"

int TextureAccess_CreateTarget(int width, int height) {
    // Beyond what a GPU texture can hold: refused before anything is allocated.
    if (width > kTextureMaxDimension || height > kTextureMaxDimension) return -1;
    return render::Texture_CreateEmpty(width, height, true, false, render::kTextureKindDefault);
}

bool TextureAccess_Exists(int id) {
    return render::Texture_Exists(id);
}

GR_Texture* TextureAccess_Get(int id) {
    return render::Texture_GetTexture(id);
}

float TextureAccess_UVWidth(int id) {
    return render::Texture_GetUVWidth(id);
}

float TextureAccess_UVHeight(int id) {
    return render::Texture_GetUVHeight(id);
}

void TextureAccess_Free(int id) {
    render::Texture_Free(id);
}

void TextureAccess_SetFreeAllHook(void (*hook)()) {
    render::Texture_SetFreeAllSurfacesHook(hook);
}
