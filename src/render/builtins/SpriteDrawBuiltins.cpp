/*
 * Handles the script built-ins that draw sprites and surfaces, and the drawing of an instance's
 * own sprite. A handler reads its script arguments by position, resolves the sprite or surface,
 * and passes the converted values to a sprite method or a Surface_ function; when the lookup fails
 * it reports an error and draws nothing. Forms without colour and alpha arguments usually fill in
 * white and the current draw alpha. The tiled forms also need a running room, whose size bounds
 * the area. The handlers become callable by scripts once GraphicsBuiltins_RegisterSpriteDraw has
 * handed the table to the registry.
 */
#include "render/builtins/SpriteDrawBuiltins.h"

#include "assets/sprite/SpriteRegistry.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/services/Instance.h"
#include "core/value/RValue.h"
#include "platform/Skeleton.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/draw/DrawState.h"
#include "render/surface/Surfaces.h"
#include "world/instance/InstanceModel.h"
#include "world/room/RoomRun.h"

#include <cmath>

namespace {

// White leaves the image's own colours as they are when it is used as a blend colour, so the forms
// without a colour argument pass it.
constexpr uint32_t kSpriteDrawWhite = 0xFFFFFF;

// The checked sprite and frame of a sprite-drawing built-in; null sprite
// after the error was reported.
struct SpriteDrawBuiltins_Pick {
    CSprite* sprite;
    // Not checked against the sprite's frame count here, so it can be larger than the last frame
    // or negative.
    int frame;
};
// A negative frame argument means the frame the calling instance shows now. Callers must test the
// returned sprite before using either field.
SpriteDrawBuiltins_Pick SpriteDrawBuiltins_Select(CInstance* self, const RValue* args, int argc) {
    int frame = Arg_GetInt32(args, argc, 1);
    // Floor rather than a plain cast, so values round down on both sides of zero: an image index
    // of 2.75 gives frame 2, and -0.25 gives -1 where a cast would give 0.
    if (frame < 0) frame = int(std::floor(Instance_GetImageIndex(self)));
    const int index = Arg_GetInt32(args, argc, 0);
    if (!Sprite_Exists(index)) {
        Error_Report("Trying to draw non-existing sprite.");
        return {nullptr, 0};
    }
    return {Sprite_Get(index), frame};
}

// Part, general and positioned drawing work on bitmaps only.
bool SpriteDrawBuiltins_BitmapOnly(const CSprite* sprite, const char* name) {
    // The sprite is dereferenced at once, so callers must have ruled out null. The name is the
    // script function's own and only serves the error text.
    if (sprite->Kind() == kSpriteVector) {
        Error_Report("%s: not supported for vector sprites", name);
        return false;
    }
    if (sprite->Kind() == kSpriteSkeleton) {
        Error_Report("%s: not supported for skeleton based sprites", name);
        return false;
    }
    return true;
}

// The tiling area: the running room.
const RoomModel* SpriteDrawBuiltins_Room() {
    return Room_Current();
}

// The two parameter lists differ in whether the calling instance is named: sprite handlers need it
// for a negative frame or for draw_self, surface handlers do not.
#define SPRITE_ARGS RValue *, CInstance *self, CInstance *, int argc, RValue *args
#define SURFACE_ARGS RValue *, CInstance *, CInstance *, int argc, RValue *args
// F and C expand to code that uses args and argc, so they work only inside functions with
// parameters of those names. They are undefined again after the handlers.
#define F(i) Arg_GetFloat(args, argc, i)
// The cast keeps the bits of the signed argument, so -1 becomes 0xFFFFFFFF.
#define C(i) uint32_t(Arg_GetInt32(args, argc, i))

void SpriteDrawFn_DrawSprite(SPRITE_ARGS) {
    const SpriteDrawBuiltins_Pick p = SpriteDrawBuiltins_Select(self, args, argc);
    if (!p.sprite) return;
    const float x = F(2), y = F(3);
    // The plain form passes no scale, angle, colour or alpha; what applies for these is left to
    // Draw.
    p.sprite->Draw(p.frame, x, y);
}
void SpriteDrawFn_DrawSpriteExt(SPRITE_ARGS) {
    const SpriteDrawBuiltins_Pick p = SpriteDrawBuiltins_Select(self, args, argc);
    if (!p.sprite) return;
    const float x = F(2), y = F(3), xs = F(4), ys = F(5), rot = F(6);
    const uint32_t colour = C(7);
    const float alpha = F(8);
    // DrawExt takes the frame as a float. From here it is always a whole number, while
    // Graphics_DrawSelf passes the instance's fractional image index.
    p.sprite->DrawExt(float(p.frame), x, y, xs, ys, rot, colour, alpha);
}
void SpriteDrawFn_DrawSpriteGeneral(SPRITE_ARGS) {
    const SpriteDrawBuiltins_Pick p = SpriteDrawBuiltins_Select(self, args, argc);
    // The null test must stay first: the bitmap check calls a method on the sprite, and the short
    // circuit keeps it from running on null.
    if (!p.sprite || !SpriteDrawBuiltins_BitmapOnly(p.sprite, "draw_sprite_general")) return;
    const float left = F(2), top = F(3), w = F(4), h = F(5), x = F(6), y = F(7), xs = F(8), ys = F(9), rot = F(10);
    // Four separate colours go on in script order, followed by one alpha for the whole draw at
    // index 15.
    const uint32_t c1 = C(11), c2 = C(12), c3 = C(13), c4 = C(14);
    const float alpha = F(15);
    p.sprite->DrawGeneral(p.frame, left, top, w, h, x, y, xs, ys, rot, c1, c2, c3, c4, alpha);
}
void SpriteDrawFn_DrawSpritePart(SPRITE_ARGS) {
    const SpriteDrawBuiltins_Pick p = SpriteDrawBuiltins_Select(self, args, argc);
    if (!p.sprite || !SpriteDrawBuiltins_BitmapOnly(p.sprite, "draw_sprite_part")) return;
    const float left = F(2), top = F(3), w = F(4), h = F(5), x = F(6), y = F(7);
    // Same DrawPart call as the extended form, with scale 1, white and the current draw alpha in
    // place of the missing arguments.
    p.sprite->DrawPart(p.frame, left, top, w, h, x, y, 1.0f, 1.0f, kSpriteDrawWhite, Graphics_GetAlpha());
}
void SpriteDrawFn_DrawSpritePartExt(SPRITE_ARGS) {
    const SpriteDrawBuiltins_Pick p = SpriteDrawBuiltins_Select(self, args, argc);
    if (!p.sprite || !SpriteDrawBuiltins_BitmapOnly(p.sprite, "draw_sprite_part_ext")) return;
    // Arguments 2 to 5 are the rectangle within the frame, 6 and 7 the position, 8 and 9 the
    // scale.
    const float left = F(2), top = F(3), w = F(4), h = F(5), x = F(6), y = F(7), xs = F(8), ys = F(9);
    const uint32_t colour = C(10);
    const float alpha = F(11);
    p.sprite->DrawPart(p.frame, left, top, w, h, x, y, xs, ys, colour, alpha);
}
void SpriteDrawFn_DrawSpriteStretched(SPRITE_ARGS) {
    const SpriteDrawBuiltins_Pick p = SpriteDrawBuiltins_Select(self, args, argc);
    if (!p.sprite) return;
    const float x = F(2), y = F(3), w = F(4), h = F(5);
    // Width and height are the wanted size on screen, not scale factors as in the extended draw.
    p.sprite->DrawStretched(p.frame, x, y, w, h, kSpriteDrawWhite, Graphics_GetAlpha());
}
void SpriteDrawFn_DrawSpriteStretchedExt(SPRITE_ARGS) {
    const SpriteDrawBuiltins_Pick p = SpriteDrawBuiltins_Select(self, args, argc);
    if (!p.sprite) return;
    const float x = F(2), y = F(3), w = F(4), h = F(5);
    const uint32_t colour = C(6);
    const float alpha = F(7);
    p.sprite->DrawStretched(p.frame, x, y, w, h, colour, alpha);
}
void SpriteDrawFn_DrawSpriteTiled(SPRITE_ARGS) {
    // The room is tested before the sprite, so a call without a running room ends silently even
    // when the sprite index is wrong.
    const RoomModel* room = SpriteDrawBuiltins_Room();
    if (!room) return; // nothing is read outside a room
    const SpriteDrawBuiltins_Pick p = SpriteDrawBuiltins_Select(self, args, argc);
    if (!p.sprite) return;
    const float x = F(2), y = F(3);
    // The area handed over starts at 0, 0 and spans the room's width and height; x and y are
    // passed separately as the position of the tiling.
    p.sprite->DrawTiled(p.frame, x, y, 1.0f, 1.0f, true, true, 0.0f, 0.0f, float(room->width),
                        float(room->height), kSpriteDrawWhite, Graphics_GetAlpha());
}
void SpriteDrawFn_DrawSpriteTiledExt(SPRITE_ARGS) {
    const RoomModel* room = SpriteDrawBuiltins_Room();
    if (!room) return;
    const SpriteDrawBuiltins_Pick p = SpriteDrawBuiltins_Select(self, args, argc);
    if (!p.sprite) return;
    // Here arguments 4 and 5 are scales, while the stretched forms read a width and height from
    // the same positions.
    const float x = F(2), y = F(3), xs = F(4), ys = F(5);
    const uint32_t colour = C(6);
    const float alpha = F(7);
    p.sprite->DrawTiled(p.frame, x, y, xs, ys, true, true, 0.0f, 0.0f, float(room->width), float(room->height),
                        colour, alpha);
}
void SpriteDrawFn_DrawSpritePos(SPRITE_ARGS) {
    (void)self;
    // The shared selection helper is not used, because it would turn a negative frame into the
    // instance's image index. Here a negative frame must reach the sprite unchanged.
    CSprite* sprite = Sprite_Get(Arg_GetInt32(args, argc, 0));
    if (!sprite) {
        Error_Report("Trying to draw non-existing sprite.");
        return;
    }
    if (!SpriteDrawBuiltins_BitmapOnly(sprite, "draw_sprite_pos")) return;
    // The frame goes on as given: the sprite wraps it, so -1 is the last frame.
    const int frame = Arg_GetInt32(args, argc, 1);
    float c[8];
    // Arguments 2 to 9 are four x, y pairs: k = 0 reads argument 2 and k = 7 reads argument 9,
    // which leaves the alpha at 10.
    for (int k = 0; k < 8; ++k)
        c[k] = F(2 + k);
    const float alpha = F(10);
    sprite->DrawPos(frame, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], kSpriteDrawWhite, alpha);
}
void SpriteDrawFn_DrawSelf(SPRITE_ARGS) {
    (void)argc, (void)args;
    // Error handling for a missing sprite is left to the shared function, which engine code can
    // call as well.
    Graphics_DrawSelf(self);
}

// Surfaces.
bool SpriteDrawBuiltins_SurfaceOk(int id) {
    // Run before the remaining arguments are read, so for a missing surface this error comes
    // first.
    if (Surface_Exists(id)) return true;
    Error_Report("Trying to use non-existing surface.");
    return false;
}
void SpriteDrawFn_DrawSurface(SURFACE_ARGS) {
    const int id = Arg_GetInt32(args, argc, 0);
    if (!SpriteDrawBuiltins_SurfaceOk(id)) return;
    const float x = F(1), y = F(2);
    Surface_Draw(id, x, y);
}
void SpriteDrawFn_DrawSurfaceExt(SURFACE_ARGS) {
    const int id = Arg_GetInt32(args, argc, 0);
    if (!SpriteDrawBuiltins_SurfaceOk(id)) return;
    const float x = F(1), y = F(2), xs = F(3), ys = F(4), rot = F(5);
    const uint32_t colour = C(6);
    const float alpha = F(7);
    Surface_DrawExt(id, x, y, xs, ys, rot, colour, alpha);
}
void SpriteDrawFn_DrawSurfaceGeneral(SURFACE_ARGS) {
    const int id = Arg_GetInt32(args, argc, 0);
    if (!SpriteDrawBuiltins_SurfaceOk(id)) return;
    const float left = F(1), top = F(2), w = F(3), h = F(4), x = F(5), y = F(6), xs = F(7), ys = F(8), rot = F(9);
    const uint32_t c1 = C(10), c2 = C(11), c3 = C(12), c4 = C(13);
    const float alpha = F(14);
    Surface_DrawGeneral(id, left, top, w, h, x, y, xs, ys, rot, c1, c2, c3, c4, alpha);
}
void SpriteDrawFn_DrawSurfacePart(SURFACE_ARGS) {
    const int id = Arg_GetInt32(args, argc, 0);
    const float left = F(1), top = F(2), w = F(3), h = F(4), x = F(5), y = F(6);
    // There is no check up front: the draw call itself reports a missing surface by returning
    // false, and the handler turns that into the error. All arguments have been read by then.
    if (!Surface_DrawPart(id, left, top, w, h, x, y, 1.0f, 1.0f, kSpriteDrawWhite, Graphics_GetAlpha()))
        Error_Report("Trying to use non-existing surface.");
}
void SpriteDrawFn_DrawSurfacePartExt(SURFACE_ARGS) {
    const int id = Arg_GetInt32(args, argc, 0);
    const float left = F(1), top = F(2), w = F(3), h = F(4), x = F(5), y = F(6), xs = F(7), ys = F(8);
    const uint32_t colour = C(9);
    const float alpha = F(10);
    // Same contract as the plain part form, with scale, colour and alpha taken from the script.
    if (!Surface_DrawPart(id, left, top, w, h, x, y, xs, ys, colour, alpha))
        Error_Report("Trying to use non-existing surface.");
}
void SpriteDrawFn_DrawSurfaceStretched(SURFACE_ARGS) {
    const int id = Arg_GetInt32(args, argc, 0);
    if (!SpriteDrawBuiltins_SurfaceOk(id)) return;
    // Surface arguments sit one place earlier than in the matching sprite forms, since there is no
    // frame argument.
    const float x = F(1), y = F(2), w = F(3), h = F(4);
    Surface_DrawStretched(id, x, y, w, h, kSpriteDrawWhite, Graphics_GetAlpha());
}
void SpriteDrawFn_DrawSurfaceStretchedExt(SURFACE_ARGS) {
    const int id = Arg_GetInt32(args, argc, 0);
    if (!SpriteDrawBuiltins_SurfaceOk(id)) return;
    const float x = F(1), y = F(2), w = F(3), h = F(4);
    const uint32_t colour = C(5);
    const float alpha = F(6);
    Surface_DrawStretched(id, x, y, w, h, colour, alpha);
}
void SpriteDrawFn_DrawSurfaceTiled(SURFACE_ARGS) {
    // As with tiled sprites, no room means no drawing and no error, even for a surface that does
    // not exist.
    const RoomModel* room = SpriteDrawBuiltins_Room();
    if (!room) return;
    const int id = Arg_GetInt32(args, argc, 0);
    if (!SpriteDrawBuiltins_SurfaceOk(id)) return;
    const float x = F(1), y = F(2);
    Surface_DrawTiled(id, x, y, 1.0f, 1.0f, true, true, 0.0f, 0.0f, float(room->width), float(room->height),
                      kSpriteDrawWhite, Graphics_GetAlpha());
}
void SpriteDrawFn_DrawSurfaceTiledExt(SURFACE_ARGS) {
    const RoomModel* room = SpriteDrawBuiltins_Room();
    if (!room) return;
    const int id = Arg_GetInt32(args, argc, 0);
    if (!SpriteDrawBuiltins_SurfaceOk(id)) return;
    const float x = F(1), y = F(2), xs = F(3), ys = F(4);
    const uint32_t colour = C(5);
    const float alpha = F(6);
    Surface_DrawTiled(id, x, y, xs, ys, true, true, 0.0f, 0.0f, float(room->width), float(room->height), colour,
                      alpha);
}

#undef SPRITE_ARGS
#undef SURFACE_ARGS
#undef F
#undef C

} // namespace

void Graphics_DrawSelf(CInstance* instance) {
    // A null instance is ignored without an error, whereas a sprite index that finds no sprite is
    // reported.
    if (!instance) return;
    CSprite* sprite = Sprite_Get(instance->spriteIndex);
    if (!sprite) {
        Error_Report("Trying to draw non-existing sprite.");
        return;
    }
    // The scope must be a named local: a temporary would be destroyed before the draw call below.
    // It is created after the early returns, so it covers nothing but the draw.
    const SkeletonCurrentInstanceScope scope(instance);
    // The image index goes on with its fraction, without the floor that the script handlers apply
    // to a negative frame.
    sprite->DrawExt(instance->imageIndex, instance->x, instance->y, instance->imageXScale, instance->imageYScale,
                    instance->imageAngle, instance->imageBlend, instance->imageAlpha);
}

void GraphicsBuiltins_RegisterSpriteDraw() {
    // The number in a row is the argument count and must match what the handler reads:
    // draw_sprite_general reads up to index 15, so it has 16. The table is static, so it outlives
    // this call.
    static const BuiltinRow kRows[] = {
        {"draw_sprite", SpriteDrawFn_DrawSprite, 4},
        {"draw_sprite_ext", SpriteDrawFn_DrawSpriteExt, 9},
        {"draw_sprite_general", SpriteDrawFn_DrawSpriteGeneral, 16},
        {"draw_sprite_part", SpriteDrawFn_DrawSpritePart, 8},
        {"draw_sprite_part_ext", SpriteDrawFn_DrawSpritePartExt, 12},
        {"draw_sprite_stretched", SpriteDrawFn_DrawSpriteStretched, 6},
        {"draw_sprite_stretched_ext", SpriteDrawFn_DrawSpriteStretchedExt, 8},
        {"draw_sprite_tiled", SpriteDrawFn_DrawSpriteTiled, 4},
        {"draw_sprite_tiled_ext", SpriteDrawFn_DrawSpriteTiledExt, 8},
        {"draw_sprite_pos", SpriteDrawFn_DrawSpritePos, 11},
        {"draw_self", SpriteDrawFn_DrawSelf, 0},
        {"draw_surface", SpriteDrawFn_DrawSurface, 3},
        {"draw_surface_ext", SpriteDrawFn_DrawSurfaceExt, 8},
        {"draw_surface_general", SpriteDrawFn_DrawSurfaceGeneral, 15},
        {"draw_surface_part", SpriteDrawFn_DrawSurfacePart, 7},
        {"draw_surface_part_ext", SpriteDrawFn_DrawSurfacePartExt, 11},
        {"draw_surface_stretched", SpriteDrawFn_DrawSurfaceStretched, 5},
        {"draw_surface_stretched_ext", SpriteDrawFn_DrawSurfaceStretchedExt, 7},
        {"draw_surface_tiled", SpriteDrawFn_DrawSurfaceTiled, 3},
        {"draw_surface_tiled_ext", SpriteDrawFn_DrawSurfaceTiledExt, 7},
    };
    Builtin_Register(kRows);
}
