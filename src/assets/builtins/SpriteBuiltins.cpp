// The sprite built-ins: properties, loading and copying, origins, boxes and
// masks, nine-slice data, PNG saving and texture residency of sprites.
#include "assets/builtins/ResourceBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "assets/builtins/TextureResidency.h"
#include "assets/image/PngWrite.h"
#include "assets/services/SpriteInstances.h"
#include "assets/sprite/NineSlice.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/sprite/SpriteSequence.h"
#include "assets/texture/TextureGroups.h"
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/value/ValueConversion.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Upper bound on the pixels of a whole strip, 268,435,456. sprite_save_strip compares it with a
// product computed in 64 bits, so the test itself does not overflow.
constexpr int64_t kStripMaxPixels = int64_t(1) << 28;

// Looks up the sprite named by the argument at the given position. The answer may be null, and
// callers have to test it before use.
CSprite* SpriteArg(RValue* args, int argc, int index = 0) {
    return Sprite_Get(Arg_GetInt32(args, argc, index));
}

// Shared body of the numeric getters. The reader runs only on a sprite that exists; a missing one
// answers -1 and raises no error. The reading is turned into a double here, so the readers may
// return plain integers.
template <class Read> void SpriteQuery(RValue* result, RValue* args, int argc, Read read) {
    const CSprite* sprite = SpriteArg(args, argc);
    RValue_AssignReal(result, sprite ? double(read(*sprite)) : -1.0);
}

// Loading flags count as set above 0.
bool FlagArg(RValue* args, int argc, int index) {
    return Arg_GetInt32(args, argc, index) > 0;
}

// Hands an object to the script by pointer, without making a copy, so whoever else holds that
// pointer sees the script's changes to it.
void ReturnObject(RValue* result, KXObjectBase* object) {
    // The old value has to be released while the kind still describes it; once kind and pointer
    // are overwritten, Free would act on the new object instead.
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Object);
    result->obj = object;
}

// Which residency operation and its notices' prefix.
struct Residency {
    const char* prefix;
    // True flushes textures, false prefetches them.
    bool flush;
};

// Missing and Done both let the built-in answer 0. Stop, given for vector and skeleton sprites,
// leaves the answer at -1 and ends a list at that sprite.
enum class SpriteOutcome { Missing, Done, Stop };

// Steps 2 to 5 of prefetch and flush for one sprite index.
SpriteOutcome ChangeResidency(const Residency& how, int index) {
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) {
        g_LogConsole->Output("%s: Sprite id %d not found\n", how.prefix, index);
        return SpriteOutcome::Missing;
    }
    // Ids that are negative or have no texture slot are passed over silently, so the frame loop
    // below needs no checks of its own.
    auto change = [&](int id) {
        if (id < 0 || !Texture_HasSlot(id)) return;
        if (how.flush)
            GR_Texture_Flush(id);
        else
            GR_Texture_Prefetch(id);
    };
    if (sprite->Kind() == kSpriteVector) {
        g_LogConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", how.prefix, index);
        return SpriteOutcome::Stop;
    }
    // A skeleton sprite's textures are the pages of its atlas, so this branch walks pages instead
    // of frames and never reaches the frame loop.
    if (sprite->Kind() == kSpriteSkeleton) {
        const int pages = SkeletonSprite_PageCount(index);
        if (!sprite->Skeleton()) {
            g_LogConsole->Output("%s: spine sprite does not have skeleton (sprite id %d)\n", how.prefix,
                                 index);
            return SpriteOutcome::Stop;
        }
        for (int page = 0; page < pages; ++page) {
            const int id = SkeletonSprite_PageTexture(index, page);
            // The same test as in change, repeated here so that a bad page is reported. The
            // remaining pages are still handled.
            if (id < 0 || !Texture_HasSlot(id))
                g_LogConsole->Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", how.prefix,
                                     index);
            else
                change(id);
        }
        return SpriteOutcome::Stop;
    }
    // A frame names its texture either through a texture entry or by a bare id. A frame of another
    // kind adds nothing, and the sprite still counts as Done.
    for (int frame = 0; frame < sprite->FrameCount(); ++frame) {
        const SpriteTexture texture = sprite->GetTexture(frame);
        if (texture.kind == SpriteTexture::Kind::Entry)
            change(texture.entry->texture);
        else if (texture.kind == SpriteTexture::Kind::Id)
            change(texture.id);
    }
    return SpriteOutcome::Done;
}

// Works one sprite. The answer starts at -1 and becomes 0 unless the outcome is Stop, so an index
// with no sprite prints its notice and still answers 0.
void Residency1(RValue* result, RValue* args, int argc, const Residency& how) {
    RValue_AssignReal(result, -1.0);
    // Only a flush needs this, and it must come before the texture calls, so that vertices already
    // queued are dealt with while their textures are still in place.
    if (how.flush) VertexBuilder_Flush();
    const SpriteOutcome outcome = ChangeResidency(how, Arg_GetInt32(args, argc, 0));
    if (outcome != SpriteOutcome::Stop) RValue_AssignReal(result, 0.0);
}

// Works a list in order and gives up at the first Stop. With a bitmap sprite, a missing index and
// another bitmap sprite, both bitmaps are handled and the answer is 0. With a vector sprite in the
// middle, the third is never reached and the answer stays -1, though the first has already been
// changed.
void ResidencyMulti(RValue* result, RValue* args, int argc, const Residency& how) {
    RValue_AssignReal(result, -1.0);
    if (how.flush) VertexBuilder_Flush();
    if (argc < 1 || args[0].Kind() != RValueKind::Array || !args[0].array) {
        g_LogConsole->Output("%s: parameter should be array of sprite indices\n", how.prefix);
        return;
    }
    const RefDynamicArrayOfRValue* array = args[0].array;
    // An array with no item storage is refused with -1. One that has storage but a length of 0
    // passes, skips the loop and answers 0.
    if (!array->items) {
        g_LogConsole->Output("%s: array parameter invalid\n", how.prefix);
        return;
    }
    for (int i = 0; i < array->length; ++i)
        if (ChangeResidency(how, RValue_ToInt32(&array->items[i])) == SpriteOutcome::Stop) return;
    RValue_AssignReal(result, 0.0);
}

// The kind refusals of assign and merge, in their order.
bool RefuseKinds(const CSprite& destination, const CSprite& source, const char* builtin) {
    // Only the first refusal that applies is raised, and both vector tests come before both
    // skeleton tests. A vector source going into a skeleton destination is therefore reported as a
    // vector source. True means the caller must stop, since the error has already been raised.
    if (destination.Kind() == kSpriteVector) {
        Error_Report("%s: not supported for vector sprites - destination sprite is a vector sprite", builtin);
        return true;
    }
    if (source.Kind() == kSpriteVector) {
        Error_Report("%s: not supported for vector sprites - source sprite is a vector sprite", builtin);
        return true;
    }
    if (destination.Kind() == kSpriteSkeleton) {
        Error_Report("%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite",
                     builtin);
        return true;
    }
    if (source.Kind() == kSpriteSkeleton) {
        Error_Report("%s: not supported for skeleton based sprites - source sprite is a skeleton sprite",
                     builtin);
        return true;
    }
    return false;
}

} // namespace

void F_SpriteExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, Sprite_Exists(Arg_GetInt32(args, argc, 0)) ? 1.0 : 0.0);
}

void F_SpriteGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    Resource_ReturnName(result, Sprite_GetName(index));
}

void F_SpriteGetNumber(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SpriteQuery(result, args, argc, [](const CSprite& s) { return s.FrameCount(); });
}

void F_SpriteGetWidth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SpriteQuery(result, args, argc, [](const CSprite& s) { return s.Width(); });
}

void F_SpriteGetHeight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SpriteQuery(result, args, argc, [](const CSprite& s) { return s.Height(); });
}

void F_SpriteGetXoffset(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SpriteQuery(result, args, argc, [](const CSprite& s) { return s.OriginX(); });
}

void F_SpriteGetYoffset(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SpriteQuery(result, args, argc, [](const CSprite& s) { return s.OriginY(); });
}

void F_SpriteGetBboxMode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SpriteQuery(result, args, argc, [](const CSprite& s) { return s.BoundingBoxMode(); });
}

void F_SpriteGetBboxLeft(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SpriteQuery(result, args, argc, [](const CSprite& s) { return s.BoundingBox().left; });
}

void F_SpriteGetBboxRight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SpriteQuery(result, args, argc, [](const CSprite& s) { return s.BoundingBox().right; });
}

void F_SpriteGetBboxTop(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SpriteQuery(result, args, argc, [](const CSprite& s) { return s.BoundingBox().top; });
}

void F_SpriteGetBboxBottom(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SpriteQuery(result, args, argc, [](const CSprite& s) { return s.BoundingBox().bottom; });
}

// Arguments after the sprite are the separate flag, the box mode, the four box sides as left, top,
// right, bottom, the mask kind and the tolerance. A missing sprite or one without frames is left
// alone without an error.
void F_SpriteCollisionMask(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const bool separate = Arg_GetInt32(args, argc, 1) > 0;
    const int mode = Arg_GetInt32(args, argc, 2);
    SpriteRect rect;
    rect.left = Arg_GetInt32(args, argc, 3);
    rect.top = Arg_GetInt32(args, argc, 4);
    rect.right = Arg_GetInt32(args, argc, 5);
    rect.bottom = Arg_GetInt32(args, argc, 6);
    const int kind = Arg_GetInt32(args, argc, 7);
    // Unsigned, so that the shift below is well defined for any input.
    const uint32_t tolerance = uint32_t(Arg_GetInt32(args, argc, 8));
    CSprite* sprite = SpriteArg(args, argc);
    if (!sprite || sprite->FrameCount() <= 0) return;
    if (sprite->Kind() != kSpriteBitmap) {
        Error_Report("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    // Precise checking is switched on whichever mask kind was asked for.
    sprite->SetPrecise(true);
    // The tolerance moves into the top byte: 128 becomes 0x80000000 and 255 becomes 0xFF000000.
    // Only its low eight bits survive the shift, so 256 acts as 0.
    sprite->SetCollisionMask(separate, mode, rect, kind, tolerance << 24);
    // Instances showing it take the new box at once, as after the other
    // built-ins that change a box.
    Sprite_RefreshInstances(Arg_GetInt32(args, argc, 0));
}

// sprite_get_tpe, sprite_set_cache_size and sprite_set_cache_size_ext.
void F_SpriteGetTpe(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // This and the two cache size built-ins below read no arguments and answer 0, which keeps
    // scripts that call them running.
    RValue_AssignReal(result, 0.0);
}

void F_SpriteSetCacheSize(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, 0.0);
}

void F_SpriteSetCacheSizeExt(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, 0.0);
}

// The origin must be stored before the refresh, because the refresh is given only the index and
// has to find the new values in the sprite. The two box setters below keep the same order for the
// same reason.
void F_SpriteSetOffset(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    const int x = Arg_GetInt32(args, argc, 1), y = Arg_GetInt32(args, argc, 2);
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return;
    sprite->SetOrigin(x, y);
    Sprite_RefreshInstances(index);
}

void F_SpriteSetBboxMode(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    const int mode = Arg_GetInt32(args, argc, 1);
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return;
    sprite->SetBoundingBoxMode(mode);
    Sprite_RefreshInstances(index);
}

void F_SpriteSetBbox(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    // The sides come as left, top, right, bottom, the same order sprite_collision_mask uses. They
    // are passed on as given, with no check here that left lies before right.
    SpriteRect rect;
    rect.left = Arg_GetInt32(args, argc, 1);
    rect.top = Arg_GetInt32(args, argc, 2);
    rect.right = Arg_GetInt32(args, argc, 3);
    rect.bottom = Arg_GetInt32(args, argc, 4);
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return;
    sprite->SetBoundingBox(rect);
    Sprite_RefreshInstances(index);
}

// The first sprite is changed and the second only read. A missing sprite ends the call quietly,
// while a sprite that is not a bitmap raises an error naming which of the two was at fault.
void F_SpriteSetAlphaFromSprite(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CSprite* sprite = SpriteArg(args, argc, 0);
    const CSprite* source = SpriteArg(args, argc, 1);
    if (!sprite || !source) return;
    if (sprite->Kind() != kSpriteBitmap) {
        Error_Report(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a "
            "vector sprite");
        return;
    }
    if (source->Kind() != kSpriteBitmap) {
        Error_Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                     "transparency from is a vector sprite");
        return;
    }
    sprite->SetAlphaFromSprite(*source);
}

void F_SpriteAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Six arguments: precise and preload off; eight: both given.
    const bool eight = argc >= 8;
    // The short form is file, frames, remove background, smooth, x, y. The long form puts precise
    // before remove background and preload after smooth, which moves those two flags by one place
    // and the origin by two. A count of seven is read as the short form.
    const std::string file = Arg_GetString(args, argc, 0);
    const int frames = Arg_GetInt32(args, argc, 1);
    const bool precise = eight && FlagArg(args, argc, 2);
    const bool removeBackground = FlagArg(args, argc, eight ? 3 : 2);
    const bool smooth = FlagArg(args, argc, eight ? 4 : 3);
    const bool preload = eight && FlagArg(args, argc, 5);
    const int x = Arg_GetInt32(args, argc, eight ? 6 : 4);
    const int y = Arg_GetInt32(args, argc, eight ? 7 : 5);
    RValue_AssignReal(result,
                      Sprite_Add(file.c_str(), frames, precise, removeBackground, smooth, preload, x, y));
}

// Answers -1 for a wrong argument count or a missing sprite, 0 when the replacement did not
// succeed and 1 when it did.
void F_SpriteReplace(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1.0);
    // Another count answers -1 before any argument is read: it loads, as
    // the built-in checks it itself.
    if (argc != 7 && argc != 9) return;
    const int index = Arg_GetInt32(args, argc, 0);
    if (!Sprite_Get(index)) return;
    // Seven arguments: precise and preload on; nine: both given.
    const bool nine = argc == 9;
    // The layout is that of sprite_add with the sprite index in front, so the short form's origin
    // sits at positions 5 and 6 and the long form's at 7 and 8. The defaults differ: left out,
    // precise and preload are on here but off there.
    const std::string file = Arg_GetString(args, argc, 1);
    const int frames = Arg_GetInt32(args, argc, 2);
    const bool precise = !nine || FlagArg(args, argc, 3);
    const bool removeBackground = FlagArg(args, argc, nine ? 4 : 3);
    const bool smooth = FlagArg(args, argc, nine ? 5 : 4);
    const bool preload = !nine || FlagArg(args, argc, 6);
    const int x = Arg_GetInt32(args, argc, nine ? 7 : 5);
    const int y = Arg_GetInt32(args, argc, nine ? 8 : 6);
    const bool replaced =
        Sprite_Replace(index, file.c_str(), frames, precise, removeBackground, smooth, preload, x, y);
    RValue_AssignReal(result, replaced ? 1.0 : 0.0);
}

// Takes nine arguments, or eleven with precise after the height and preload after smooth. In the
// short form precise is on and preload is off.
void F_SpriteCreateFromSurface(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const bool eleven = argc >= 11;
    const int surface = Arg_GetInt32(args, argc, 0);
    const int x = Arg_GetInt32(args, argc, 1), y = Arg_GetInt32(args, argc, 2);
    const int width = Arg_GetInt32(args, argc, 3), height = Arg_GetInt32(args, argc, 4);
    const bool precise = !eleven || FlagArg(args, argc, 5);
    const bool removeBackground = FlagArg(args, argc, eleven ? 6 : 5);
    const bool smooth = FlagArg(args, argc, eleven ? 7 : 6);
    const bool preload = eleven && FlagArg(args, argc, 8);
    const int originX = Arg_GetInt32(args, argc, eleven ? 9 : 7);
    const int originY = Arg_GetInt32(args, argc, eleven ? 10 : 8);
    // The sprite is made and its index answered before any pixels are read, so a failed grab still
    // leaves the script with the index of an empty sprite.
    const int index = Sprite_CreateEmpty();
    RValue_AssignReal(result, index);
    CBitmap32 pixels;
    if (!Surface_GrabPixels(surface, x, y, width, height, &pixels)) return;
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return;
    // Nine arguments keep the pixels' own alpha unless the background goes.
    const bool keepAlpha = eleven || !removeBackground;
    // With eleven arguments keepAlpha is true even when the background is removed. With nine,
    // removing the background makes it false.
    sprite->CreateFromBitmap(pixels, precise, removeBackground, smooth, preload, originX, originY, keepAlpha);
}

// Appends a frame to an existing sprite. There are no origin arguments, and nothing is answered.
void F_SpriteAddFromSurface(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int surface = Arg_GetInt32(args, argc, 1);
    const int x = Arg_GetInt32(args, argc, 2), y = Arg_GetInt32(args, argc, 3);
    const int width = Arg_GetInt32(args, argc, 4), height = Arg_GetInt32(args, argc, 5);
    const bool removeBackground = FlagArg(args, argc, 6);
    const bool smooth = FlagArg(args, argc, 7);
    CSprite* sprite = SpriteArg(args, argc);
    if (!sprite) return;
    if (sprite->Kind() != kSpriteBitmap) {
        Error_Report("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // The new frame joins bitmaps the sprite already holds, so a sprite holding none is refused
    // before the surface is read.
    if (sprite->BitmapCount() == 0) {
        Error_Report("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    CBitmap32 pixels;
    if (!Surface_GrabPixels(surface, x, y, width, height, &pixels)) return;
    // The last argument is the keep-alpha choice, here always the opposite of removing the
    // background.
    sprite->AddFrameFromBitmap(pixels, removeBackground, smooth, !removeBackground);
}

// Lays the frames side by side from left to right in one image. The file is written only after the
// last frame has been copied, so a failure on the way leaves no partial strip behind.
void F_SpriteSaveStrip(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const CSprite* sprite = SpriteArg(args, argc);
    const std::string file = Arg_GetString(args, argc, 1);
    if (!sprite || file.empty()) return;
    if (sprite->Kind() != kSpriteBitmap) {
        Error_Report("sprite_save_strip: not supported for vector sprites");
        return;
    }
    const int frames = sprite->FrameCount();
    if (frames <= 0) return;
    // A strip row may hold at most INT32_MAX / 4, or 536,870,911, pixels, so its length in bytes
    // at four bytes a pixel still fits a signed 32-bit integer. Passing that test also means that
    // the plain int product width * frames used below cannot overflow.
    const int width = sprite->Width(), height = sprite->Height();
    // A strip too large for one image is refused before anything is allocated.
    if (width <= 0 || height <= 0 || int64_t(width) * frames > INT32_MAX / 4 ||
        int64_t(width) * frames * height > kStripMaxPixels)
        return;
    // The strip starts out as zero pixels, which is what shows wherever a frame's bitmap is
    // smaller than the sprite.
    CBitmap32 strip(width * frames, height, 0x000000);
    for (int f = 0; f < frames; ++f) {
        const std::unique_ptr<CBitmap32> bitmap = sprite->GetBitmap(f);
        // One frame without usable pixels abandons the whole strip rather than leaving a gap in
        // it.
        if (!bitmap || !bitmap->IsValid()) {
            g_LogConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // The bitmap's size may differ from the sprite's. Taking the smaller keeps reads inside
        // the bitmap and writes inside the frame's own cell: with a width of 64, frame 2 fills
        // columns 128 to 191, and a wider bitmap would otherwise run into frame 3.
        const int w = std::min(width, bitmap->GetWidth()), h = std::min(height, bitmap->GetHeight());
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                strip.SetPixel(f * width + col, row, bitmap->Pixel(col, row));
    }
    write_png_file(file.c_str(), reinterpret_cast<const uint8_t*>(strip.Pixels()), strip.GetWidth(),
                   strip.GetHeight());
}

void F_SpriteSave(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const CSprite* sprite = SpriteArg(args, argc);
    const int frame = Arg_GetInt32(args, argc, 1);
    const std::string file = Arg_GetString(args, argc, 2);
    if (!sprite) return;
    if (sprite->Kind() != kSpriteBitmap) {
        Error_Report("sprite_save: not supported for vector sprites");
        return;
    }
    // The bitmap belongs to this call and is released on return, so it has to outlive the write
    // below, which reads its pixels through a raw pointer.
    const std::unique_ptr<CBitmap32> bitmap = sprite->GetBitmap(frame);
    if (!bitmap || !bitmap->IsValid()) {
        g_LogConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // The bitmap's own size: a frame never holds fewer pixels than it says.
    write_png_file(file.c_str(), reinterpret_cast<const uint8_t*>(bitmap->Pixels()), bitmap->GetWidth(),
                   bitmap->GetHeight());
}

// A missing sprite answers -1, which keeps it apart from the 0 of a deletion that did not succeed.
void F_SpriteDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    if (!Sprite_Get(index)) {
        RValue_AssignReal(result, -1.0);
        return;
    }
    RValue_AssignReal(result, Sprite_Delete(index) ? 1.0 : 0.0);
}

// Answers what Sprite_Duplicate returns, or -1 for a missing sprite. The two kind refusals raise
// an error and leave the result untouched.
void F_SpriteDuplicate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite) {
        RValue_AssignReal(result, -1.0);
        return;
    }
    if (sprite->Kind() == kSpriteVector) {
        Error_Report("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (sprite->Kind() == kSpriteSkeleton) {
        Error_Report("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    RValue_AssignReal(result, Sprite_Duplicate(index));
}

// The destination comes first and the source second. The pointers serve only the checks; the
// assignment itself works on the indices.
void F_SpriteAssign(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int destination = Arg_GetInt32(args, argc, 0), source = Arg_GetInt32(args, argc, 1);
    const CSprite* to = Sprite_Get(destination);
    const CSprite* from = Sprite_Get(source);
    if (!to || !from) {
        Error_Report("Cannot assign to or from non-existing sprite");
        return;
    }
    if (RefuseKinds(*to, *from, "sprite_assign")) return;
    if (!Sprite_Assign(destination, source)) Error_Report("Error assigning a sprite.");
}

// Unlike sprite_assign this works on the sprite objects directly: the destination takes in the
// source, which is only read.
void F_SpriteMerge(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CSprite* to = SpriteArg(args, argc, 0);
    const CSprite* from = SpriteArg(args, argc, 1);
    if (!to || !from) {
        Error_Report("Cannot merge to or from non-existing sprite");
        return;
    }
    if (RefuseKinds(*to, *from, "sprite_merge")) return;
    to->Merge(*from);
}

// The four residency built-ins differ only in the notice prefix, the flush flag and whether they
// take one index or an array.
void F_SpritePrefetch(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Residency1(result, args, argc, {"sprite_prefetch", false});
}

void F_SpriteFlush(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Residency1(result, args, argc, {"sprite_flush", true});
}

void F_SpritePrefetchMulti(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ResidencyMulti(result, args, argc, {"sprite_prefetch_multi", false});
}

void F_SpriteFlushMulti(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ResidencyMulti(result, args, argc, {"sprite_flush_multi", true});
}

// A sprite with its own sequence plays at the sequence's speed: the setter
// writes both, the getters read the sequence's.
void F_SpriteSetSpeed(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    const float speed = Arg_GetFloat(args, argc, 1);
    const int type = Arg_GetInt32(args, argc, 2);
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) {
        g_LogConsole->Output("Sprite id %d not found\n", index);
        return;
    }
    // The sprite's own fields are written even when it has a sequence, because the getters fall
    // back on them when no sequence speed can be read.
    sprite->SetPlaybackSpeed(speed);
    sprite->SetSpeedType(type);
    SpriteSequence_SetSpeed(sprite->Sequence(), speed, type);
}

namespace {
// The speed and type a sprite plays at; false (noted) for a missing sprite.
bool PlayingSpeed(int index, float* speed, int32_t* type) {
    // On false, speed and type are left as the caller set them, so callers have to test the result
    // and answer -1 themselves.
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite) {
        g_LogConsole->Output("Sprite id %d not found\n", index);
        return false;
    }
    // The sequence is asked first, and the sprite's own values are used only when it gives none.
    if (!SpriteSequence_GetSpeed(sprite->Sequence(), speed, type)) {
        *speed = sprite->PlaybackSpeed();
        *type = sprite->SpeedType();
    }
    return true;
}
} // namespace

void F_SpriteGetSpeedType(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float speed = 0;
    int32_t type = 0;
    const bool found = PlayingSpeed(Arg_GetInt32(args, argc, 0), &speed, &type);
    RValue_AssignReal(result, found ? double(type) : -1.0);
}

void F_SpriteGetSpeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    float speed = 0;
    int32_t type = 0;
    const bool found = PlayingSpeed(Arg_GetInt32(args, argc, 0), &speed, &type);
    RValue_AssignReal(result, found ? double(speed) : -1.0);
}

// Reading can change the sprite: one with no nine-slice data gets a fresh object on the first
// request.
void F_SpriteGetNineslice(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Report("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
        return;
    }
    const int index = Arg_GetInt32(args, argc, 0);
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) {
        g_LogConsole->Output("Sprite id %d not found\n", index);
        RValue_AssignReal(result, -1.0);
        return;
    }
    if (!sprite->NineSlice()) sprite->SetNineSlice(new CNineSliceData);
    // The pointer is read back from the sprite, so the script receives the object the sprite holds
    // and its edits act on the sprite directly.
    ReturnObject(result, sprite->NineSlice());
}

// Past the count check the answer is -1 on every path, success included, so a script cannot tell
// from it whether the data was taken.
void F_SpriteSetNineslice(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 2) {
        Error_Report("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
        return;
    }
    RValue_AssignReal(result, -1.0);
    const int index = Arg_GetInt32(args, argc, 0);
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) {
        g_LogConsole->Output("Sprite id %d not found\n", index);
        return;
    }
    const RValue& value = args[1];
    if (value.Kind() == RValueKind::Object) {
        // The kind must be checked before the cast, since a static_cast does no checking and
        // another object type would be misread as nine-slice data. Objects that do not match fall
        // through to the notice at the end.
        if (value.obj && value.obj->objectKind == kObjectKindNineSlice) {
            sprite->SetNineSlice(static_cast<CNineSliceData*>(value.obj));
            return;
        }
    } else if (RValueKind_IsNumber(value.Kind()) && RValue_ToReal(&value) == -1.0) {
        // The number -1 removes the sprite's nine-slice data. Other numbers are refused and leave
        // the sprite as it was.
        sprite->SetNineSlice(nullptr);
        return;
    }
    g_LogConsole->Output(
        "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

// The new object belongs to no sprite yet; it takes effect once passed to sprite_set_nineslice.
void F_SpriteNinesliceCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    ReturnObject(result, new CNineSliceData);
}
