/*
 * Handles the script built-ins that manage surfaces and query textures: creating, resizing,
 * freeing, targeting, reading, saving and copying surfaces, and looking up textures of sprites and
 * fonts. Pixel reads and PNG saves share one clipped read, and both copy forms share one routine
 * that draws into the destination as a temporary target. A texture value handed to scripts is
 * either a small id or the address of a texture page entry, and the texture functions must tell
 * the two apart before using it. Handlers write their result through small helpers, and several
 * error paths leave it untouched. The global texture scale is the state kept here.
 */
#include "render/builtins/SurfaceBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "assets/header/GameHeader.h"
#include "assets/image/PngWrite.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "core/value/RValue.h"
#include "data/misc/MiscServices.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/draw/DrawPrimitives.h"
#include "render/font/Font.h"
#include "render/font/FontRegistry.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/Textures.h"
#include "render/gpu/Viewport.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/surface/Surfaces.h"
#include "render/texture/TextureTable.h"
#include "world/instance/InstanceModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Last scale accepted by texture_global_scale, 1 until then. A refused value leaves it as it was.
int SurfaceBuiltins_GlobalScale = 1;
constexpr const char* kSurfaceBuiltins_NoSurface = "Trying to use non-existing surface.";

// Whatever the result held is released before it is overwritten; otherwise a reference it owned
// could be lost.
void SurfaceBuiltins_Real(RValue* result, double value) {
    result->Free();
    RValue_MakeReal(result, value);
}
// Stores the raw value under the pointer kind, including small ids and -1. Arg_GetNumberOrPointer
// reads it back when a script passes it to a texture function.
void SurfaceBuiltins_Pointer(RValue* result, intptr_t value) {
    result->Free();
    result->ptr = reinterpret_cast<void*>(value);
    result->flags = 0;
    result->kind = uint32_t(RValueKind::Pointer);
}

// Debugger notes about surfaces, only for games of the layered format.
template <typename... Args>
void SurfaceBuiltins_Note(const char* format, Args... args) {
    const GameHeader& header = Game_Header();
    // Both conditions must hold: newMode set and debugByte zero. Otherwise the message is dropped.
    if (header.newMode && header.debugByte == 0) Debug_AddMessage(4, format, args...);
}

// The surface's pixels in the rectangle, clipped to the surface; null when
// nothing of it lies on the surface.
uint32_t* SurfaceBuiltins_Read(int id, int* x, int* y, int* w, int* h) {
    // The rectangle is updated in place to the part actually read, so callers must use the new
    // size with the block. On a 100 pixel wide surface, x = -10 with w = 30 becomes x = 0 with w =
    // 20. The caller owns the returned block and must release it with MemoryManager::Free.
    const int sw = Surface_GetWidth(id), sh = Surface_GetHeight(id);
    // Clipped first, so a huge rectangle never asks for a huge block.
    const int64_t left = std::max<int64_t>(*x, 0), top = std::max<int64_t>(*y, 0);
    // The sums are formed in 64 bits because x + w can exceed the int range, for example x =
    // 2147483647 with w = 1.
    const int64_t right = std::min<int64_t>(int64_t(*x) + *w, sw), bottom = std::min<int64_t>(int64_t(*y) + *h, sh);
    // Also catches a zero or negative width or height. The rectangle is left unchanged in this
    // case.
    if (right <= left || bottom <= top) return nullptr;
    *x = int(left), *y = int(top), *w = int(right - left), *h = int(bottom - top);
    return GR_Texture_GrabRegion(render::Texture_GetTexture(Surface_GetTexture(id)), *x, *y, *w, *h);
}

// The rectangle is passed by value, so the clipping changes only these local copies, and the image
// gets the clipped size rather than the one asked for.
void SurfaceBuiltins_Save(int id, const char* name, int x, int y, int w, int h) {
    uint32_t* pixels = SurfaceBuiltins_Read(id, &x, &y, &w, &h);
    // A rectangle entirely off the surface writes no file and reports no error.
    if (!pixels) return;
    // The save-area sandbox refuses (and logs) a name that leaves it.
    write_png_file(name, reinterpret_cast<const uint8_t*>(pixels), w, h);
    MemoryManager::Free(pixels);
}

// With whole set, the given source rectangle is ignored and replaced by the full source surface.
void SurfaceBuiltins_Copy(int destination, float x, float y, int source, float sx, float sy, float sw, float sh,
                          bool whole) {
    if (!Surface_Exists(destination) || !Surface_Exists(source)) {
        Error_Report("%s", kSurfaceBuiltins_NoSurface);
        return;
    }
    // Done after the existence test, so the size is read from a surface that is known to exist.
    if (whole) sx = 0.0f, sy = 0.0f, sw = float(Surface_GetWidth(source)), sh = float(Surface_GetHeight(source));
    // The target is set before the render states are pushed, so a failure here can return with
    // nothing to undo.
    if (!Surface_SetTarget(0, destination)) return;
    RenderStateManager& states = RenderStates();
    states.PushState();
    // A copy replaces the destination's pixels: no depth test, no blending.
    states.SetRenderState(RS_ZTestEnable, 0);
    states.SetRenderState(RS_BlendEnable, 0);
    Graphics_CopyTextureRegion(render::Texture_GetTexture(Surface_GetTexture(destination)), x, y,
                               render::Texture_GetTexture(Surface_GetTexture(source)), sx, sy, sw, sh);
    // Undoes the two steps above in reverse order. Leaving out either pop would let the copy's
    // states or its target affect later drawing.
    states.PopState();
    Surface_PopTarget();
}

// A texture value names a texture id when it is -1 or within the table.
bool SurfaceBuiltins_IsId(intptr_t value) {
    return value >= -1 && value <= intptr_t(render::Texture_Count());
}

// All eight values are computed and the first count of them returned, so count must not exceed 8.
// Fonts ask for 4, leaving out the offsets and size ratios.
void SurfaceBuiltins_ReturnUVs(RValue* result, intptr_t texture, int count) {
    double uvs[8];
    Graphics_TextureUVs(texture, uvs);
    Graphics_ReturnRealArray(result, count, uvs);
}

// A negative subimage means the calling instance's current frame, rounded down: 3.9 gives 3. The
// result is not limited to the sprite's frames.
int SurfaceBuiltins_Subimage(CInstance* self, const RValue* args, int argc) {
    int subimg = Arg_GetInt32(args, argc, 1);
    if (subimg < 0) subimg = int(std::floor(Instance_GetImageIndex(self)));
    return subimg;
}

#define SURF_ARGS RValue *result, CInstance *, CInstance *, int argc, RValue *args
#define SELF_ARGS RValue *result, CInstance *self, CInstance *, int argc, RValue *args
// Uses the args and argc of the surrounding function, so it also works in helpers that have
// parameters of those names.
#define I(i) Arg_GetInt32(args, argc, i)

void SurfaceFn_SurfaceCreate(SURF_ARGS) {
    const int w = I(0), h = I(1);
    // A zero side is an error and leaves the result unwritten, while a negative or too large side
    // quietly returns -1.
    if (w == 0 || h == 0) {
        Error_Report("Can't create a surface with either a width or height of 0");
        return;
    }
    int id = -1;
    // Negative sizes and sizes the device cannot hold make no surface.
    const int max = GR_MaxTextureSize();
    // A maximum of zero or less is taken as no limit. With a maximum of 4096, a 5000 by 10 request
    // keeps id at -1.
    if (w > 0 && h > 0 && (max <= 0 || (w <= max && h <= max))) id = Surface_Create(w, h, -1);
    if (id >= 0) SurfaceBuiltins_Note("Create %ix%i surface (id %i)", w, h, id);
    SurfaceBuiltins_Real(result, id);
}
void SurfaceFn_SurfaceCreateExt(SURF_ARGS) {
    (void)argc, (void)args;
    // Scripts get the same -1 as for a surface that could not be made, together with the error.
    SurfaceBuiltins_Real(result, -1);
    Error_Report("surface_create_ext() not supported");
}
void SurfaceFn_SurfaceResize(SURF_ARGS) {
    const int id = I(0), w = I(1), h = I(2);
    // Checked before the id is looked at, so bad dimensions are reported even for a surface that
    // does not exist.
    if (w < 1 || h < 1 || w > kSurfaceBuiltins_MaxSide || h > kSurfaceBuiltins_MaxSide) {
        Error_Report("Invalid surface dimensions");
        return;
    }
    // The application surface takes its own path and skips the existence test. A result of 1 here
    // means the request was passed on, not that the size has already changed.
    if (id == Surface_GetAppSurface()) {
        // The draw pipeline resizes it at the start of the next frame.
        Graphics_ResizeAppSurface(w, h);
        SurfaceBuiltins_Real(result, 1);
        return;
    }
    if (!Surface_Exists(id)) {
        Error_Report("Surface does not exist");
        return;
    }
    // If the resize fails, the result stays unwritten and no note is sent.
    if (Surface_Resize(id, w, h)) {
        SurfaceBuiltins_Real(result, 1);
        SurfaceBuiltins_Note("Resize surface to %ix%i (id %i)", w, h, id);
    }
}
void SurfaceFn_SurfaceFree(SURF_ARGS) {
    (void)result;
    const int id = I(0);
    // Lets a script free the -1 of a failed surface_create without an error.
    if (id < 0) return;
    // A surface on the target stack must be kept, since drawing may still be directed at it or
    // return to it.
    if (Surface_IsTarget(id)) {
        Error_Report("Surface in use via surface_set_target(). It can not be freed until it has been removed from "
                     "the surface stack.");
        return;
    }
    Surface_Free(id, false);
    SurfaceBuiltins_Note("Free surface (id %i)", id);
}
void SurfaceFn_SurfaceExists(SURF_ARGS) {
    SurfaceBuiltins_Real(result, Surface_Exists(I(0)) ? 1 : 0);
}
void SurfaceFn_SurfaceGetWidth(SURF_ARGS) {
    SurfaceBuiltins_Real(result, Surface_GetWidth(I(0)));
}
void SurfaceFn_SurfaceGetHeight(SURF_ARGS) {
    SurfaceBuiltins_Real(result, Surface_GetHeight(I(0)));
}
void SurfaceFn_SurfaceGetTexture(SURF_ARGS) {
    // The texture id is returned as a pointer value, so surface textures and sprite page entries
    // reach scripts in the same form.
    SurfaceBuiltins_Pointer(result, Surface_GetTexture(I(0)));
}
void SurfaceFn_SurfaceGetTarget(SURF_ARGS) {
    (void)argc, (void)args;
    SurfaceBuiltins_Real(result, Surface_GetTarget());
}
void SurfaceFn_SurfaceGetTargetExt(SURF_ARGS) {
    SurfaceBuiltins_Real(result, Surface_GetTargetExt(I(0)));
}
void SurfaceFn_SurfaceSetTarget(SURF_ARGS) {
    // Sets target index 0; surface_set_target_ext lets the script choose the index. The result
    // tells whether it was accepted.
    SurfaceBuiltins_Real(result, Surface_SetTarget(0, I(0)) ? 1 : 0);
}
void SurfaceFn_SurfaceSetTargetExt(SURF_ARGS) {
    const int index = I(0), id = I(1);
    SurfaceBuiltins_Real(result, Surface_SetTarget(index, id) ? 1 : 0);
}
void SurfaceFn_SurfaceResetTarget(SURF_ARGS) {
    (void)argc, (void)args;
    // Undoes the latest target change and returns 0 if the pop did not succeed.
    SurfaceBuiltins_Real(result, Surface_PopTarget() ? 1 : 0);
}
void SurfaceFn_SurfaceDepthDisable(SURF_ARGS) {
    (void)result;
    // The stored flag says whether depth is wanted, the opposite of the script argument: disabling
    // with true stores false. The getter below inverts it again.
    render::Texture_SetNewSurfaceDepth(!Arg_GetBool(args, argc, 0));
}
void SurfaceFn_SurfaceGetDepthDisable(SURF_ARGS) {
    (void)argc, (void)args;
    SurfaceBuiltins_Real(result, render::Texture_NewSurfaceDepth() ? 0 : 1);
}
// The ok flag separates a missing surface from a pixel whose value is 0. A position outside an
// existing surface gives 0 with ok still true.
uint32_t SurfaceBuiltins_Pixel(const RValue* args, int argc, bool* ok) {
    const int id = I(0);
    *ok = Surface_Exists(id);
    if (!*ok) {
        Error_Report("%s", kSurfaceBuiltins_NoSurface);
        return 0;
    }
    // Locals are needed because the read clips the rectangle in place; a single pixel is either
    // kept whole or clipped away.
    int x = I(1), y = I(2), w = 1, h = 1;
    uint32_t* block = SurfaceBuiltins_Read(id, &x, &y, &w, &h);
    if (!block) return 0;
    // The value is copied out before the block that holds it is released.
    const uint32_t pixel = block[0];
    MemoryManager::Free(block);
    return pixel;
}
void SurfaceFn_SurfaceGetPixelExt(SURF_ARGS) {
    bool ok = false;
    const uint32_t pixel = SurfaceBuiltins_Pixel(args, argc, &ok);
    // All 32 bits are returned, and a double holds them exactly: 0xFF102030 becomes 4279246896.
    if (ok) SurfaceBuiltins_Real(result, double(pixel));
}
void SurfaceFn_SurfaceGetPixel(SURF_ARGS) {
    bool ok = false;
    const uint32_t pixel = SurfaceBuiltins_Pixel(args, argc, &ok);
    // Drops the top byte, so 0xFF102030 gives 0x102030, which is 1056816.
    if (ok) SurfaceBuiltins_Real(result, double(pixel & 0xFFFFFFu));
}
void SurfaceFn_SurfaceSave(SURF_ARGS) {
    (void)result;
    const int id = I(0);
    // The test comes before the size queries below, which need an existing surface.
    if (!Surface_Exists(id)) {
        Error_Report("%s", kSurfaceBuiltins_NoSurface);
        return;
    }
    const char* name = Arg_GetString(args, argc, 1);
    SurfaceBuiltins_Save(id, name, 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}
void SurfaceFn_SurfaceSavePart(SURF_ARGS) {
    (void)result;
    const int id = I(0);
    if (!Surface_Exists(id)) {
        Error_Report("%s", kSurfaceBuiltins_NoSurface);
        return;
    }
    const char* name = Arg_GetString(args, argc, 1);
    // The rectangle is passed on as the script gave it; clipping in the shared read handles parts
    // that lie outside.
    SurfaceBuiltins_Save(id, name, I(2), I(3), I(4), I(5));
}
void SurfaceFn_SurfaceCopy(SURF_ARGS) {
    (void)result;
    const int destination = I(0);
    const float x = Arg_GetFloat(args, argc, 1), y = Arg_GetFloat(args, argc, 2);
    const int source = I(3);
    // The zeros are placeholders, since the last argument makes the copy use the whole source.
    SurfaceBuiltins_Copy(destination, x, y, source, 0, 0, 0, 0, true);
}
void SurfaceFn_SurfaceCopyPart(SURF_ARGS) {
    (void)result;
    const int destination = I(0);
    const float x = Arg_GetFloat(args, argc, 1), y = Arg_GetFloat(args, argc, 2);
    const int source = I(3);
    const float sx = Arg_GetFloat(args, argc, 4), sy = Arg_GetFloat(args, argc, 5);
    const float sw = Arg_GetFloat(args, argc, 6), sh = Arg_GetFloat(args, argc, 7);
    // The source rectangle goes on unclipped, unlike in the save functions.
    SurfaceBuiltins_Copy(destination, x, y, source, sx, sy, sw, sh, false);
}

// The subimage is passed to the sprite without wrapping here, while sprite_get_uvs wraps it first.
void SurfaceFn_SpriteGetTexture(SELF_ARGS) {
    const int subimg = SurfaceBuiltins_Subimage(self, args, argc);
    CSprite* sprite = Sprite_Get(I(0));
    if (!sprite) {
        Error_Report("Trying to get texture from non-existing sprite.");
        return;
    }
    if (sprite->Kind() == kSpriteVector) {
        SurfaceBuiltins_Real(result, -1);
        Error_Report("sprite_get_texture: not supported for vector sprites");
        return;
    }
    if (sprite->Kind() == kSpriteSkeleton) {
        SurfaceBuiltins_Real(result, -1);
        Error_Report("sprite_get_texture: not supported for skeleton based sprites");
        return;
    }
    const SpriteTexture t = sprite->GetTexture(subimg);
    // A page entry is returned as its address, a plain texture as its id, and anything else as -1.
    // The address form lets the UV functions find the entry again.
    SurfaceBuiltins_Pointer(result, t.kind == SpriteTexture::Kind::Entry ? reinterpret_cast<intptr_t>(t.entry)
                                    : t.kind == SpriteTexture::Kind::Id  ? intptr_t(t.id)
                                                                         : intptr_t(-1));
}
void SurfaceFn_SpriteGetUVs(SELF_ARGS) {
    int subimg = SurfaceBuiltins_Subimage(self, args, argc);
    CSprite* sprite = Sprite_Get(I(0));
    if (!sprite) {
        Error_Report("Trying to get texture from non-existing sprite.");
        return;
    }
    if (sprite->Kind() != kSpriteBitmap) {
        Error_Report("sprite_get_uvs: not supported for vector sprites");
        return;
    }
    // At least 1, because the remainder by zero below would be undefined.
    const int frames = std::max(sprite->FrameCount(), 1);
    subimg %= frames;
    // The remainder keeps the sign of a negative index, so it is shifted up: with 4 frames, 5
    // gives 1, and -1 stays -1 and becomes 3.
    if (subimg < 0) subimg += frames;
    const SpriteTexture t = sprite->GetTexture(subimg);
    // A sprite frame without a page entry is passed as -1, which yields the full 0 to 1 range.
    SurfaceBuiltins_ReturnUVs(result, t.kind == SpriteTexture::Kind::Entry ? reinterpret_cast<intptr_t>(t.entry)
                                                                             : intptr_t(-1),
                              8);
}
// Reports the missing font itself, so callers only skip their work on null and leave the result
// unwritten.
const CFontQV* SurfaceBuiltins_Font(const RValue* args, int argc) {
    const CFontQV* font = Font_Get(I(0));
    if (!font) Error_Report("trying to get texture from non-existing font");
    return font;
}
void SurfaceFn_FontGetTexture(SURF_ARGS) {
    if (const CFontQV* font = SurfaceBuiltins_Font(args, argc)) SurfaceBuiltins_Pointer(result, font->GetTexture());
}
void SurfaceFn_FontGetUVs(SURF_ARGS) {
    if (const CFontQV* font = SurfaceBuiltins_Font(args, argc)) SurfaceBuiltins_ReturnUVs(result, font->GetTexture(), 4);
}
void SurfaceFn_TextureGetUVs(SURF_ARGS) {
    // Needs no check here: ids, page entry addresses and unknown numbers are sorted out in
    // Graphics_TextureUVs.
    SurfaceBuiltins_ReturnUVs(result, Arg_GetNumberOrPointer(args, argc, 0), 8);
}
void SurfaceFn_TextureGetWidth(SURF_ARGS) {
    const intptr_t value = Arg_GetNumberOrPointer(args, argc, 0);
    // A page entry address is not an id and gives 1. The range test also ensures that the
    // narrowing to int loses nothing.
    SurfaceBuiltins_Real(result, SurfaceBuiltins_IsId(value) ? render::Texture_GetUVWidth(int(value)) : 1.0f);
}
void SurfaceFn_TextureGetHeight(SURF_ARGS) {
    const intptr_t value = Arg_GetNumberOrPointer(args, argc, 0);
    SurfaceBuiltins_Real(result, SurfaceBuiltins_IsId(value) ? render::Texture_GetUVHeight(int(value)) : 1.0f);
}
void SurfaceFn_TexturePreload(SURF_ARGS) {
    (void)result;
    const intptr_t value = Arg_GetNumberOrPointer(args, argc, 0);
    // Values that are not ids, page entry addresses among them, are ignored without an error.
    if (SurfaceBuiltins_IsId(value)) render::Texture_Preload(int(value));
}
void SurfaceFn_TextureSetPriority(SURF_ARGS) {
    (void)result;
    const intptr_t value = Arg_GetNumberOrPointer(args, argc, 0);
    const int priority = I(1);
    if (SurfaceBuiltins_IsId(value)) render::Texture_SetPriority(int(value), priority);
}
void SurfaceFn_TextureGlobalScale(SURF_ARGS) {
    (void)result;
    const int scale = I(0);
    // A power of two has one bit set, so clearing the lowest bit leaves zero: 4 & 3 is 0, while 6
    // & 5 is 4 and is refused. The sign test is needed because 0 would pass the bit test.
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        Error_Report("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    // The value is kept here for Graphics_TextureGlobalScale as well as being passed to the
    // texture code.
    SurfaceBuiltins_GlobalScale = scale;
    texture_global_scale(scale);
}

#undef SURF_ARGS
#undef SELF_ARGS
#undef I

} // namespace

// The values are copied into a vector first, so the caller's array may be a local. A negative
// count gives an empty array.
void Graphics_ReturnRealArray(RValue* result, int count, const double* values) {
    Resource_ReturnRealArray(result, std::vector<double>(values, values + std::max(count, 0)));
}

// Fills left, top, right, bottom, then the x and y offset of the image in its frame, then the
// shares of the frame's width and height.
void Graphics_TextureUVs(intptr_t texture, double out[8]) {
    const double plain[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    // The plain answer is written first, so each early return below leaves all eight values set.
    std::copy(plain, plain + 8, out);
    // Only entries the runner handed out are read; any other number is
    // taken as a plain texture.
    if (SurfaceBuiltins_IsId(texture) || !Graphics_IsPageEntryAddress(texture)) return;
    // The cast relies on the address check above; a number from a script must not be dereferenced
    // without it.
    const auto* entry = reinterpret_cast<const TexturePageEntry*>(texture);
    const TextureSlot* slot = render::Texture_GetSlot(entry->texture);
    if (!slot) return;
    // The scales turn page pixels into texture coordinates. With sourceX 64, targetWidth 32 and a
    // scale of 1/256, left is 0.25 and right is 0.375.
    const float us = slot->uScale, vs = slot->vScale;
    out[0] = float(entry->sourceX) * us;
    out[1] = float(entry->sourceY) * vs;
    out[2] = float(entry->sourceX + entry->targetWidth) * us;
    out[3] = float(entry->sourceY + entry->targetHeight) * vs;
    out[4] = entry->targetX;
    out[5] = entry->targetY;
    // A zero frame size gives 1 instead of a division by zero. A source width of 48 in a 64 wide
    // frame gives 0.75.
    out[6] = entry->frameWidth ? double(entry->sourceWidth) / double(entry->frameWidth) : 1.0;
    out[7] = entry->frameHeight ? double(entry->sourceHeight) / double(entry->frameHeight) : 1.0;
}

int Graphics_TextureGlobalScale() {
    return SurfaceBuiltins_GlobalScale;
}

void GraphicsBuiltins_RegisterSurfaces() {
    // Argument counts must cover the highest index a handler reads: surface_copy_part reads index
    // 7 and so has 8. A handler may read fewer, as surface_create_ext does.
    static const BuiltinRow kRows[] = {
        {"surface_create", SurfaceFn_SurfaceCreate, 2},
        {"surface_create_ext", SurfaceFn_SurfaceCreateExt, 3},
        {"surface_resize", SurfaceFn_SurfaceResize, 3},
        {"surface_free", SurfaceFn_SurfaceFree, 1},
        {"surface_exists", SurfaceFn_SurfaceExists, 1},
        {"surface_get_width", SurfaceFn_SurfaceGetWidth, 1},
        {"surface_get_height", SurfaceFn_SurfaceGetHeight, 1},
        {"surface_get_texture", SurfaceFn_SurfaceGetTexture, 1},
        {"surface_get_target", SurfaceFn_SurfaceGetTarget, 0},
        {"surface_get_target_ext", SurfaceFn_SurfaceGetTargetExt, 1},
        {"surface_set_target", SurfaceFn_SurfaceSetTarget, 1},
        {"surface_set_target_ext", SurfaceFn_SurfaceSetTargetExt, 2},
        {"surface_reset_target", SurfaceFn_SurfaceResetTarget, 0},
        {"surface_depth_disable", SurfaceFn_SurfaceDepthDisable, 1},
        {"surface_get_depth_disable", SurfaceFn_SurfaceGetDepthDisable, 0},
        {"surface_getpixel_ext", SurfaceFn_SurfaceGetPixelExt, 3},
        {"surface_getpixel", SurfaceFn_SurfaceGetPixel, 3},
        {"surface_save", SurfaceFn_SurfaceSave, 2},
        {"surface_save_part", SurfaceFn_SurfaceSavePart, 6},
        {"surface_copy", SurfaceFn_SurfaceCopy, 4},
        {"surface_copy_part", SurfaceFn_SurfaceCopyPart, 8},
        {"sprite_get_texture", SurfaceFn_SpriteGetTexture, 2},
        {"sprite_get_uvs", SurfaceFn_SpriteGetUVs, 2},
        {"font_get_texture", SurfaceFn_FontGetTexture, 1},
        {"font_get_uvs", SurfaceFn_FontGetUVs, 2, 1, 2},
        {"texture_get_uvs", SurfaceFn_TextureGetUVs, 1},
        {"texture_get_width", SurfaceFn_TextureGetWidth, 1},
        {"texture_get_height", SurfaceFn_TextureGetHeight, 1},
        {"texture_preload", SurfaceFn_TexturePreload, 1},
        {"texture_set_priority", SurfaceFn_TextureSetPriority, 2},
        {"texture_global_scale", SurfaceFn_TextureGlobalScale, 1},
    };
    Builtin_Register(kRows);
}
