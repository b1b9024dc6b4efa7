#pragma once
// What surfaces and layer drawing use of the texture table: empty
// render-target textures, a texture id's GPU texture and the reciprocals of
// its allocated size, and its release.

struct GR_Texture;

// An id, -1 when none could be made (sizes beyond a GPU texture included).
int TextureAccess_CreateTarget(int width, int height);
bool TextureAccess_Exists(int id);
GR_Texture* TextureAccess_Get(int id);
// 1 / the allocated width and height (0 for an unknown id).
float TextureAccess_UScale(int id);
float TextureAccess_VScale(int id);
void TextureAccess_Free(int id);
// Freeing the whole table frees every surface too.
void TextureAccess_SetFreeAllHook(void (*hook)());
