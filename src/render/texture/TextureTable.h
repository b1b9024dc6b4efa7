#pragma once
// The texture table: every image the runner draws is known by a texture id,
// the index of a slot holding its GPU texture, its size in pixels and the
// reciprocals of the size the GPU texture was allocated with. Freed slots
// stay in the table and are handed out again, lowest id first.
//
// The functions live in namespace render because the assets' render seam
// declares global functions of the same names that forward to whichever
// back end is installed; these are the real table behind it.

#include <cstddef>
#include <cstdint>

struct GR_Texture;
class CBitmap32;

struct TextureSlot {
    GR_Texture* texture = nullptr;
    int16_t width = 0;
    int16_t height = 0;
    float uScale = 0.0f;
    float vScale = 0.0f;
    uint8_t inUse = 0;
};

namespace render {

// Format kinds of Texture_CreateEmpty.
constexpr int kTextureKindDefault = 0, kTextureKindFloat16 = 1, kTextureKindFloat32 = 2;

int Texture_AllocSlot();
int Texture_CreateFromGRTexture(GR_Texture* texture, int width, int height);
int Texture_CreateFromPageImage(const uint8_t* image, size_t length, bool pageFlag);
int Texture_CreateFromImage(const uint8_t* image, size_t length);
// Raw 32-bit pixels when bytes is width * height * 4, else an encoded image.
int Texture_CreateFromData(int width, int height, const void* data, size_t bytes);
int Texture_CreateEmpty(int width, int height, bool renderTarget, bool extraFlag, int formatKind);

bool Texture_Exists(int id);
TextureSlot* Texture_GetSlot(int id);
GR_Texture* Texture_GetTexture(int id);
float Texture_GetUVWidth(int id);
float Texture_GetUVHeight(int id);
// Slots in the table, in use or not (ids 0..count-1).
int Texture_Count();

void Texture_Free(int id);
void Texture_FreeAll();
void Texture_ClearTable();
void Texture_FlushAll(bool all);
void Texture_Preload(int id);
void Texture_SetPriority(int id, int priority);

// The depth switch of new surfaces (surface_depth_disable clears it).
void Texture_SetNewSurfaceDepth(bool on);
bool Texture_NewSurfaceDepth();
// Texture_FreeAll empties the surface table through this hook as well.
void Texture_SetFreeAllSurfacesHook(void (*hook)());

} // namespace render
