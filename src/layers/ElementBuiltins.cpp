// The background and sprite element built-ins; the sequence element ones
// are LayerSequenceBuiltins. Setters leave the default -1; getters answer
// their default column for a missing element or one of another family.
#include "layers/LayerBuiltins.h"
#include "layers/LayerSequenceBuiltins.h"

#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "layers/LayerStore.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <memory>

// --- Shared by the three families -----------------------------------------------------

void LayerElementFn_Exists(RValue* result, int argc, RValue* args, const char* name, int type) {
    // The result is 0 before anything can fail, so a wrong argument count, an unknown layer and an
    // element of another family all end as 0. The count error is told by LayerArg_Count, the other
    // two cases are silent.
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(name, argc, 2)) return;
    CLayer* layer = LayerArg_Layer(Layer_GetTargetRoom(), args, argc, 0);
    // The search stays inside the given layer: an id that lives on another layer of the same room
    // answers 0. The layer may be null here, since LayerArg_Layer answers null for a missing room
    // or layer, and this line relies on the lookup accepting that.
    const CLayerElement* e = Layer_FindElementInLayer(layer, Arg_GetInt32(args, argc, 1));
    // The type test keeps the families apart: layer_sprite_exists asked about a background
    // element's id answers 0 although the id is in use.
    if (e && e->type == type) LayerResult_Real(result, 1);
}

// The id is looked for in the whole target room, not on one layer. No type is compared here, and
// the name serves only the count error. The result is -1 whether or not something was removed, so
// a script cannot read success from it.
void LayerElementFn_Destroy(RValue* result, int argc, RValue* args, const char* name) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, 1)) return;
    Layer_RemoveElement(Layer_GetTargetRoom(), Arg_GetInt32(args, argc, 0), true, false);
}

// Takes over the element: the caller's pointer is empty afterwards and must not be used again. The
// last argument is true just when the target room is the running one, as an element may also be
// put into a room that is not being played. The callers check the room for null first, and hand
// the returned number to the script as the new element's id.
int LayerElementFn_Add(RoomModel* room, CLayer* layer, std::unique_ptr<CLayerElement> element) {
    return Layer_AddElement(room, layer, std::move(element), room == Room_Current());
}

namespace {

// A setter: the default stays; a getter: its default once the count is
// accepted, the field when the element is of the family.
template <typename Body>
void ElementFn_Set(RValue* result, const char* name, int argc, RValue* args, int type, Body body) {
    // The script sees -1 from a setter on success and on failure alike; body has no part in the
    // result.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, 2)) return;
    // The body runs only with an element that exists and is of the wanted family. Given a sprite
    // element's id, layer_background_alpha changes nothing and still answers -1. The new value is
    // read inside the body, so the second argument is not converted at all when the element is
    // missing.
    if (CLayerElement* e = LayerArg_Element(Layer_GetTargetRoom(), args, argc, 0, type)) body(e);
}

// The read function turns the element into the number to answer; the fallback is what a script
// gets when there is no such element.
template <typename Read>
void ElementFn_Get(RValue* result, const char* name, int argc, RValue* args, int type, double fallback,
                   Read read) {
    // Two defaults are stored one after the other. With a wrong count -1 stays; once the count is
    // right, the getter's own fallback replaces it. So layer_background_get_xscale called with two
    // arguments answers -1, but called with one unknown id it answers 1.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, 1)) return;
    LayerResult_Real(result, fallback);
    // A third store, over the fallback, happens only for an element of the right family. A field
    // may hold the same number as the fallback, so the answer alone does not prove that the
    // element exists.
    if (CLayerElement* e = LayerArg_Element(Layer_GetTargetRoom(), args, argc, 0, type))
        LayerResult_Real(result, read(e));
}

// --- Backgrounds ----------------------------------------------------------------------------

#define LAYER_BACKGROUND_SET(function, builtin, statement)                                                   \
    void function(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {                          \
        ElementFn_Set(result, builtin, argc, args, kElementBackground,                                       \
                      [&](CLayerElement* e) { statement; });                                                 \
    }
// The expression is written in terms of e, the lambda's parameter, and is converted to double
// here, so flags, integers and floats all leave as reals. The fallback is passed on its own and
// must be given even where it equals the usual field value.
#define LAYER_BACKGROUND_GET(function, builtin, fallback, expression)                                        \
    void function(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {                          \
        ElementFn_Get(result, builtin, argc, args, kElementBackground, fallback,                             \
                      [&](const CLayerElement* e) { return double(expression); });                           \
    }

// Takes only a layer, by name or id, and finds its background through the element that bears the
// layer's own name.
void F_LayerBackgroundGetId(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_background_get_id", argc, 1)) return;
    CLayer* layer = LayerArg_Layer(Layer_GetTargetRoom(), args, argc, 0);
    // A layer without a name answers -1 at once; otherwise the empty text would be searched for as
    // if it were an element's name.
    if (!layer || layer->name.empty()) return;
    const CLayerElement* e = Layer_FindElementByName(layer, layer->name.c_str());
    // Only the one element the name search returned is judged. If it is of another family the
    // answer stays -1, and no further element of the same name is tried.
    if (e && e->type == kElementBackground) LayerResult_Real(result, e->id);
}
void F_LayerBackgroundExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerElementFn_Exists(result, argc, args, "layer_background_exists", kElementBackground);
}
// The arguments are the layer and the sprite index. No target room is a silent -1, while a room
// without the named layer is a reported error.
void F_LayerBackgroundCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_background_create", argc, 2)) return;
    RoomModel* room = Layer_GetTargetRoom();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    // Checked before the element is made, so a failed call leaves nothing behind to be freed.
    if (!layer) {
        Error_Report("layer_background_create() - could not find specified layer in current room");
        return;
    }
    // The new element is owned by this pointer until it is moved into the room below. Fields not
    // set here, such as the scales and the alpha, keep whatever Layer_NewElement gave them.
    auto e = Layer_NewElement(kElementBackground);
    // The index is stored as it comes, with no check that such a sprite exists.
    e->spriteIndex = Arg_GetInt32(args, argc, 1);
    e->blend = 0xFFFFFFFFu; // all 32 bits, unlike the data file's 24-bit colours
    // The element must be complete before this line, because the move leaves e empty. The -1 is
    // replaced by the number the room's element list answered.
    LayerResult_Real(result, LayerElementFn_Add(room, layer, std::move(e)));
}
void F_LayerBackgroundDestroy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerElementFn_Destroy(result, argc, args, "layer_background_destroy");
}
// Each line below makes one setter, whose statement uses e, args and argc from the generated
// function. The reader must suit the field: flags go through Arg_GetBool, sizes and speeds through
// Arg_GetFloat, and the blend through an int32 that is then taken as unsigned, so a script's -1
// becomes 0xFFFFFFFF. In the getters that cast is undone: a fresh background's blend of 0xFFFFFFFF
// reads back as -1. The sprite and change setters do the same under two script names.
LAYER_BACKGROUND_SET(F_LayerBackgroundVisible, "layer_background_visible",
                     e->visible = Arg_GetBool(args, argc, 1))
LAYER_BACKGROUND_SET(F_LayerBackgroundHtiled, "layer_background_htiled",
                     e->htiled = Arg_GetBool(args, argc, 1))
LAYER_BACKGROUND_SET(F_LayerBackgroundVtiled, "layer_background_vtiled",
                     e->vtiled = Arg_GetBool(args, argc, 1))
LAYER_BACKGROUND_SET(F_LayerBackgroundStretch, "layer_background_stretch",
                     e->stretch = Arg_GetBool(args, argc, 1))
LAYER_BACKGROUND_SET(F_LayerBackgroundXscale, "layer_background_xscale",
                     e->xscale = Arg_GetFloat(args, argc, 1))
LAYER_BACKGROUND_SET(F_LayerBackgroundYscale, "layer_background_yscale",
                     e->yscale = Arg_GetFloat(args, argc, 1))
LAYER_BACKGROUND_SET(F_LayerBackgroundBlend, "layer_background_blend",
                     e->blend = uint32_t(Arg_GetInt32(args, argc, 1)))
LAYER_BACKGROUND_SET(F_LayerBackgroundAlpha, "layer_background_alpha", e->alpha = Arg_GetFloat(args, argc, 1))
LAYER_BACKGROUND_SET(F_LayerBackgroundIndex, "layer_background_index",
                     e->imageIndex = Arg_GetFloat(args, argc, 1))
LAYER_BACKGROUND_SET(F_LayerBackgroundSpeed, "layer_background_speed",
                     e->imageSpeed = Arg_GetFloat(args, argc, 1))
LAYER_BACKGROUND_SET(F_LayerBackgroundSprite, "layer_background_sprite",
                     e->spriteIndex = Arg_GetInt32(args, argc, 1))
LAYER_BACKGROUND_SET(F_LayerBackgroundChange, "layer_background_change",
                     e->spriteIndex = Arg_GetInt32(args, argc, 1))
LAYER_BACKGROUND_GET(F_LayerBackgroundGetVisible, "layer_background_get_visible", 1, e->visible ? 1 : 0)
LAYER_BACKGROUND_GET(F_LayerBackgroundGetSprite, "layer_background_get_sprite", -1, e->spriteIndex)
LAYER_BACKGROUND_GET(F_LayerBackgroundGetHtiled, "layer_background_get_htiled", 0, e->htiled ? 1 : 0)
LAYER_BACKGROUND_GET(F_LayerBackgroundGetVtiled, "layer_background_get_vtiled", 0, e->vtiled ? 1 : 0)
LAYER_BACKGROUND_GET(F_LayerBackgroundGetStretch, "layer_background_get_stretch", 0, e->stretch ? 1 : 0)
LAYER_BACKGROUND_GET(F_LayerBackgroundGetXscale, "layer_background_get_xscale", 1, e->xscale)
LAYER_BACKGROUND_GET(F_LayerBackgroundGetYscale, "layer_background_get_yscale", 1, e->yscale)
LAYER_BACKGROUND_GET(F_LayerBackgroundGetBlend, "layer_background_get_blend", 0, int32_t(e->blend))
LAYER_BACKGROUND_GET(F_LayerBackgroundGetAlpha, "layer_background_get_alpha", 0, e->alpha)
LAYER_BACKGROUND_GET(F_LayerBackgroundGetIndex, "layer_background_get_index", -1, e->imageIndex)
LAYER_BACKGROUND_GET(F_LayerBackgroundGetSpeed, "layer_background_get_speed", 0, e->imageSpeed)

// --- Sprites ----------------------------------------------------------------------------------

#define LAYER_SPRITE_SET(function, builtin, statement)                                                       \
    void function(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {                          \
        ElementFn_Set(result, builtin, argc, args, kElementSprite, [&](CLayerElement* e) { statement; });    \
    }
#define LAYER_SPRITE_GET(function, builtin, fallback, expression)                                            \
    void function(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {                          \
        ElementFn_Get(result, builtin, argc, args, kElementSprite, fallback,                                 \
                      [&](const CLayerElement* e) { return double(expression); });                           \
    }

void F_LayerSpriteGetId(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // As for backgrounds, -1 stands for every failure: wrong count, no such layer, no such name,
    // or a name borne by another family.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_sprite_get_id", argc, 2)) return;
    CLayer* layer = LayerArg_Layer(Layer_GetTargetRoom(), args, argc, 0);
    // Unlike layer_background_get_id, which reuses the layer's name, the element's name is the
    // second argument here. The layer may be null at this point, and the search by name relies on
    // that being accepted.
    const CLayerElement* e = Layer_FindElementByName(layer, Arg_GetString(args, argc, 1));
    // A name that leads to an element of another family is treated as not found; the search does
    // not go on to a later one.
    if (e && e->type == kElementSprite) LayerResult_Real(result, e->id);
}
void F_LayerSpriteExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerElementFn_Exists(result, argc, args, "layer_sprite_exists", kElementSprite);
}
// The arguments are layer, x, y and sprite index. The failure cases follow
// layer_background_create: silent without a room, reported without the layer.
void F_LayerSpriteCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_sprite_create", argc, 4)) return;
    RoomModel* room = Layer_GetTargetRoom();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        Error_Report("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    // The element is made only after room and layer are known, and belongs to this function until
    // the move below.
    auto e = Layer_NewElement(kElementSprite);
    e->x = Arg_GetFloat(args, argc, 1);
    e->y = Arg_GetFloat(args, argc, 2);
    e->spriteIndex = Arg_GetInt32(args, argc, 3);
    // All 32 bits are set, the same starting blend a created background gets.
    e->blend = 0xFFFFFFFFu;
    // The id is the only handle a script receives; the other sprite functions take it as their
    // first argument.
    LayerResult_Real(result, LayerElementFn_Add(room, layer, std::move(e)));
}
void F_LayerSpriteDestroy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerElementFn_Destroy(result, argc, args, "layer_sprite_destroy");
}
// Changing the sprite touches the index alone. The frame, speed and scales stay as they were, so a
// script that wants the new sprite to begin at its first frame must set that too.
LAYER_SPRITE_SET(F_LayerSpriteChange, "layer_sprite_change", e->spriteIndex = Arg_GetInt32(args, argc, 1))
// A sprite whose frames come from its sequence moves its head too.
void F_LayerSpriteIndex(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The default is 0 here, where the setters made by the macro answer -1.
    LayerResult_Real(result, 0);
    if (!LayerArg_Count("layer_sprite_index", argc, 2)) return;
    CLayerElement* e = LayerArg_Element(Layer_GetTargetRoom(), args, argc, 0, kElementSprite);
    if (!e) return;
    // Read only after the element is found, and once, because both the hook and the plain store
    // below need the same value.
    const float value = Arg_GetFloat(args, argc, 1);
    // The hook is optional: it is null as long as nothing has filled the entry.
    const auto set = Layer_SequenceHooks().setSpriteElementFrame;
    // The hook's answer decides who keeps the frame. True means it has dealt with the value and
    // imageIndex is left alone; false, or no hook at all, means an ordinary sprite, and the value
    // goes into imageIndex. With 2.5 and no hook, imageIndex becomes 2.5, since the fraction is
    // kept.
    if (!set || !set(e, value)) e->imageIndex = value;
}
// The rest of the sprite setters each write one field and answer -1. In the getters that follow,
// the fallbacks for a missing element differ by column: -1 for the sprite and the frame, 1 for the
// scales, 0 for the others. The blend is handed over without the int32 cast that the background
// getter applies.
LAYER_SPRITE_SET(F_LayerSpriteSpeed, "layer_sprite_speed", e->imageSpeed = Arg_GetFloat(args, argc, 1))
LAYER_SPRITE_SET(F_LayerSpriteXscale, "layer_sprite_xscale", e->xscale = Arg_GetFloat(args, argc, 1))
LAYER_SPRITE_SET(F_LayerSpriteYscale, "layer_sprite_yscale", e->yscale = Arg_GetFloat(args, argc, 1))
LAYER_SPRITE_SET(F_LayerSpriteAngle, "layer_sprite_angle", e->angle = Arg_GetFloat(args, argc, 1))
LAYER_SPRITE_SET(F_LayerSpriteBlend, "layer_sprite_blend", e->blend = uint32_t(Arg_GetInt32(args, argc, 1)))
LAYER_SPRITE_SET(F_LayerSpriteAlpha, "layer_sprite_alpha", e->alpha = Arg_GetFloat(args, argc, 1))
LAYER_SPRITE_SET(F_LayerSpriteX, "layer_sprite_x", e->x = Arg_GetFloat(args, argc, 1))
LAYER_SPRITE_SET(F_LayerSpriteY, "layer_sprite_y", e->y = Arg_GetFloat(args, argc, 1))
LAYER_SPRITE_GET(F_LayerSpriteGetSprite, "layer_sprite_get_sprite", -1, e->spriteIndex)
LAYER_SPRITE_GET(F_LayerSpriteGetIndex, "layer_sprite_get_index", -1, e->imageIndex)
LAYER_SPRITE_GET(F_LayerSpriteGetSpeed, "layer_sprite_get_speed", 0, e->imageSpeed)
LAYER_SPRITE_GET(F_LayerSpriteGetXscale, "layer_sprite_get_xscale", 1, e->xscale)
LAYER_SPRITE_GET(F_LayerSpriteGetYscale, "layer_sprite_get_yscale", 1, e->yscale)
LAYER_SPRITE_GET(F_LayerSpriteGetAngle, "layer_sprite_get_angle", 0, e->angle)
LAYER_SPRITE_GET(F_LayerSpriteGetBlend, "layer_sprite_get_blend", 0, e->blend)
LAYER_SPRITE_GET(F_LayerSpriteGetAlpha, "layer_sprite_get_alpha", 0, e->alpha)
LAYER_SPRITE_GET(F_LayerSpriteGetX, "layer_sprite_get_x", 0, e->x)
LAYER_SPRITE_GET(F_LayerSpriteGetY, "layer_sprite_get_y", 0, e->y)

#undef LAYER_BACKGROUND_SET
#undef LAYER_BACKGROUND_GET
#undef LAYER_SPRITE_SET
#undef LAYER_SPRITE_GET

const BuiltinRow kLayerBuiltins_Elements[] = {
    {"layer_background_get_id", F_LayerBackgroundGetId, 1, 0, kAnyArgumentCount},
    {"layer_background_exists", F_LayerBackgroundExists, 2, 0, kAnyArgumentCount},
    {"layer_background_create", F_LayerBackgroundCreate, 2, 0, kAnyArgumentCount},
    {"layer_background_destroy", F_LayerBackgroundDestroy, 1, 0, kAnyArgumentCount},
    {"layer_background_visible", F_LayerBackgroundVisible, 2, 0, kAnyArgumentCount},
    {"layer_background_htiled", F_LayerBackgroundHtiled, 2, 0, kAnyArgumentCount},
    {"layer_background_vtiled", F_LayerBackgroundVtiled, 2, 0, kAnyArgumentCount},
    {"layer_background_stretch", F_LayerBackgroundStretch, 2, 0, kAnyArgumentCount},
    {"layer_background_xscale", F_LayerBackgroundXscale, 2, 0, kAnyArgumentCount},
    {"layer_background_yscale", F_LayerBackgroundYscale, 2, 0, kAnyArgumentCount},
    {"layer_background_blend", F_LayerBackgroundBlend, 2, 0, kAnyArgumentCount},
    {"layer_background_alpha", F_LayerBackgroundAlpha, 2, 0, kAnyArgumentCount},
    {"layer_background_index", F_LayerBackgroundIndex, 2, 0, kAnyArgumentCount},
    {"layer_background_speed", F_LayerBackgroundSpeed, 2, 0, kAnyArgumentCount},
    {"layer_background_sprite", F_LayerBackgroundSprite, 2, 0, kAnyArgumentCount},
    {"layer_background_change", F_LayerBackgroundChange, 2, 0, kAnyArgumentCount},
    {"layer_background_get_visible", F_LayerBackgroundGetVisible, 1, 0, kAnyArgumentCount},
    {"layer_background_get_sprite", F_LayerBackgroundGetSprite, 1, 0, kAnyArgumentCount},
    {"layer_background_get_htiled", F_LayerBackgroundGetHtiled, 1, 0, kAnyArgumentCount},
    {"layer_background_get_vtiled", F_LayerBackgroundGetVtiled, 1, 0, kAnyArgumentCount},
    {"layer_background_get_stretch", F_LayerBackgroundGetStretch, 1, 0, kAnyArgumentCount},
    {"layer_background_get_xscale", F_LayerBackgroundGetXscale, 1, 0, kAnyArgumentCount},
    {"layer_background_get_yscale", F_LayerBackgroundGetYscale, 1, 0, kAnyArgumentCount},
    {"layer_background_get_blend", F_LayerBackgroundGetBlend, 1, 0, kAnyArgumentCount},
    {"layer_background_get_alpha", F_LayerBackgroundGetAlpha, 1, 0, kAnyArgumentCount},
    {"layer_background_get_index", F_LayerBackgroundGetIndex, 1, 0, kAnyArgumentCount},
    {"layer_background_get_speed", F_LayerBackgroundGetSpeed, 1, 0, kAnyArgumentCount},
    {"layer_sprite_get_id", F_LayerSpriteGetId, 2, 0, kAnyArgumentCount},
    {"layer_sprite_exists", F_LayerSpriteExists, 2, 0, kAnyArgumentCount},
    {"layer_sprite_create", F_LayerSpriteCreate, 4, 0, kAnyArgumentCount},
    {"layer_sprite_destroy", F_LayerSpriteDestroy, 1, 0, kAnyArgumentCount},
    {"layer_sprite_change", F_LayerSpriteChange, 2, 0, kAnyArgumentCount},
    {"layer_sprite_index", F_LayerSpriteIndex, 2, 0, kAnyArgumentCount},
    {"layer_sprite_speed", F_LayerSpriteSpeed, 2, 0, kAnyArgumentCount},
    {"layer_sprite_xscale", F_LayerSpriteXscale, 2, 0, kAnyArgumentCount},
    {"layer_sprite_yscale", F_LayerSpriteYscale, 2, 0, kAnyArgumentCount},
    {"layer_sprite_angle", F_LayerSpriteAngle, 2, 0, kAnyArgumentCount},
    {"layer_sprite_blend", F_LayerSpriteBlend, 2, 0, kAnyArgumentCount},
    {"layer_sprite_alpha", F_LayerSpriteAlpha, 2, 0, kAnyArgumentCount},
    {"layer_sprite_x", F_LayerSpriteX, 2, 0, kAnyArgumentCount},
    {"layer_sprite_y", F_LayerSpriteY, 2, 0, kAnyArgumentCount},
    {"layer_sprite_get_sprite", F_LayerSpriteGetSprite, 1, 0, kAnyArgumentCount},
    {"layer_sprite_get_index", F_LayerSpriteGetIndex, 1, 0, kAnyArgumentCount},
    {"layer_sprite_get_speed", F_LayerSpriteGetSpeed, 1, 0, kAnyArgumentCount},
    {"layer_sprite_get_xscale", F_LayerSpriteGetXscale, 1, 0, kAnyArgumentCount},
    {"layer_sprite_get_yscale", F_LayerSpriteGetYscale, 1, 0, kAnyArgumentCount},
    {"layer_sprite_get_angle", F_LayerSpriteGetAngle, 1, 0, kAnyArgumentCount},
    {"layer_sprite_get_blend", F_LayerSpriteGetBlend, 1, 0, kAnyArgumentCount},
    {"layer_sprite_get_alpha", F_LayerSpriteGetAlpha, 1, 0, kAnyArgumentCount},
    {"layer_sprite_get_x", F_LayerSpriteGetX, 1, 0, kAnyArgumentCount},
    {"layer_sprite_get_y", F_LayerSpriteGetY, 1, 0, kAnyArgumentCount},
    {"layer_sequence_create", F_LayerSequenceCreate, 4, 0, kAnyArgumentCount},
    {"layer_sequence_destroy", F_LayerSequenceDestroy, 1, 0, kAnyArgumentCount},
    {"layer_sequence_exists", F_LayerSequenceExists, 2, 0, kAnyArgumentCount},
    {"layer_sequence_x", F_LayerSequenceX, 2, 0, kAnyArgumentCount},
    {"layer_sequence_y", F_LayerSequenceY, 2, 0, kAnyArgumentCount},
    {"layer_sequence_xscale", F_LayerSequenceXscale, 2, 0, kAnyArgumentCount},
    {"layer_sequence_yscale", F_LayerSequenceYscale, 2, 0, kAnyArgumentCount},
    {"layer_sequence_angle", F_LayerSequenceAngle, 2, 0, kAnyArgumentCount},
    {"layer_sequence_headpos", F_LayerSequenceHeadpos, 2, 0, kAnyArgumentCount},
    {"layer_sequence_headdir", F_LayerSequenceHeaddir, 2, 0, kAnyArgumentCount},
    {"layer_sequence_pause", F_LayerSequencePause, 1, 0, kAnyArgumentCount},
    {"layer_sequence_play", F_LayerSequencePlay, 1, 0, kAnyArgumentCount},
    {"layer_sequence_speedscale", F_LayerSequenceSpeedscale, 2, 0, kAnyArgumentCount},
    {"layer_sequence_get_x", F_LayerSequenceGetX, 1, 0, kAnyArgumentCount},
    {"layer_sequence_get_y", F_LayerSequenceGetY, 1, 0, kAnyArgumentCount},
    {"layer_sequence_get_angle", F_LayerSequenceGetAngle, 1, 0, kAnyArgumentCount},
    {"layer_sequence_get_xscale", F_LayerSequenceGetXscale, 1, 0, kAnyArgumentCount},
    {"layer_sequence_get_yscale", F_LayerSequenceGetYscale, 1, 0, kAnyArgumentCount},
    {"layer_sequence_get_headpos", F_LayerSequenceGetHeadpos, 1, 0, kAnyArgumentCount},
    {"layer_sequence_get_headdir", F_LayerSequenceGetHeaddir, 1, 0, kAnyArgumentCount},
    {"layer_sequence_get_speedscale", F_LayerSequenceGetSpeedscale, 1, 0, kAnyArgumentCount},
    {"layer_sequence_is_paused", F_LayerSequenceIsPaused, 1, 0, kAnyArgumentCount},
    {"layer_sequence_is_finished", F_LayerSequenceIsFinished, 1, 0, kAnyArgumentCount},
    {"layer_sequence_get_length", F_LayerSequenceGetLength, 1, 0, kAnyArgumentCount},
    {"layer_sequence_get_sequence", F_LayerSequenceGetSequence, 1, 0, kAnyArgumentCount},
    {"layer_sequence_get_instance", F_LayerSequenceGetInstance, 1, 0, kAnyArgumentCount},
    {"sequence_instance_exists", F_SequenceInstanceExists, 1, 0, kAnyArgumentCount},
};

} // namespace

// The functions above have internal linkage, so this table is the way out to them; a new built-in
// needs its row as well as its function. The count is worked out from the array's size and needs
// no care when rows are added, but the pointer to it must not be null.
const BuiltinRow* LayerBuiltins_ElementTable(int* count) {
    *count = int(sizeof kLayerBuiltins_Elements / sizeof kLayerBuiltins_Elements[0]);
    // The array lives as long as the program, so the caller may keep the pointer and must not free
    // it.
    return kLayerBuiltins_Elements;
}
