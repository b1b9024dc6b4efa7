// The part_* and effect_* built-ins. Arguments are read from the last to
// the first; setters leave the result as the caller made it.
#include "particles/ParticleBuiltins.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/value/RValue.h"
#include "layers/LayerStore.h"
#include "particles/Particles.h"
#include "world/services/Layers.h"

#include <iterator>
#include <vector>

namespace {

// Exposes particle types, systems, particles, emitters and ready-made effects to scripts as thin
// wrappers. Each wrapper unpacks its arguments through the ARG macros and passes them to the
// particle functions, which hold the state; nothing is kept here. Functions that answer something
// write it through Real. The tables near the end tie script names to wrappers, and
// Particle_RegisterFunctions enters them, leaving out the layer rows when layer mode is off.
#define PART_BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
// The three ARG macros expand to code that names args and argc, so they work only inside functions
// whose parameters have exactly those names.
#define ARG_I(i) Arg_GetInt32(args, argc, i)
#define ARG_F(i) Arg_GetFloat(args, argc, i)
#define ARG_B(i) Arg_GetBool(args, argc, i)

// Releases what the result held before writing the number, so it can be called more than once on
// the same result, as the layer functions do.
void Real(RValue* result, double value) {
    result->Free();
    RValue_MakeReal(result, value);
}

// A layer named by a string, else by id, in the target room.
CLayer* LayerArgument(const RValue* args, int argc, int index) {
    RoomModel* room = Layer_GetTargetRoom();
    if (!room || index >= argc) return nullptr;
    // The mask strips other bits from the kind before the comparison; a string that carried such
    // bits would otherwise be taken for an id.
    if ((args[index].kind & kRValueKindMask) == uint32_t(RValueKind::String))
        return Layer_FindByName(room, Arg_GetString(args, argc, index));
    return Layer_GetById(room, Arg_GetInt32(args, argc, index));
}

// --- Types ---------------------------------------------------------------------------------

PART_BUILTIN(F_TypeCreate) {
    (void)argc, (void)args;
    Real(result, ParticleType_Create());
}
PART_BUILTIN(F_TypeDestroy) {
    (void)result;
    ParticleType_Destroy(ARG_I(0));
}
PART_BUILTIN(F_TypeExists) {
    // Existence is reported as a number, 1 or 0, as in the system and emitter checks further down.
    Real(result, ParticleType_Exists(ARG_I(0)) ? 1 : 0);
}
PART_BUILTIN(F_TypeClear) {
    (void)result;
    ParticleType_Reset(ARG_I(0));
}
PART_BUILTIN(F_TypeShape) {
    (void)result;
    // Read into a local first, so that index 0 in the call below is the last argument read. This
    // pattern recurs in all the setters.
    const int shape = ARG_I(1);
    ParticleType_Shape(ARG_I(0), shape);
}
PART_BUILTIN(F_TypeSprite) {
    (void)result;
    // Variables in one declaration are initialised from left to right, so this reads 4, 3, 2.
    // Written directly in the call, the reads would come in an unspecified order.
    const bool random = ARG_B(4), stretch = ARG_B(3), animate = ARG_B(2);
    const int sprite = ARG_I(1);
    ParticleType_Sprite(ARG_I(0), sprite, animate, stretch, random);
}
PART_BUILTIN(F_TypeSize) {
    (void)result;
    // Scripts pass min, max, increment, wiggle after the type; the names run backwards here only
    // because of the reading order. Speed and direction use the same layout.
    const float wiggle = ARG_F(4), increment = ARG_F(3), max = ARG_F(2), min = ARG_F(1);
    ParticleType_Size(ARG_I(0), min, max, increment, wiggle);
}
PART_BUILTIN(F_TypeScale) {
    (void)result;
    const float y = ARG_F(2), x = ARG_F(1);
    ParticleType_Scale(ARG_I(0), x, y);
}
PART_BUILTIN(F_TypeLife) {
    (void)result;
    const int max = ARG_I(2), min = ARG_I(1);
    ParticleType_Life(ARG_I(0), min, max);
}
PART_BUILTIN(F_TypeStep) {
    (void)result;
    // The number comes before the type to emit, both in the script and in the call below;
    // F_ParticlesCreate takes them the other way round.
    const int type = ARG_I(2), number = ARG_I(1);
    ParticleType_Step(ARG_I(0), number, type);
}
PART_BUILTIN(F_TypeDeath) {
    (void)result;
    const int type = ARG_I(2), number = ARG_I(1);
    ParticleType_Death(ARG_I(0), number, type);
}
PART_BUILTIN(F_TypeSpeed) {
    (void)result;
    const float wiggle = ARG_F(4), increment = ARG_F(3), max = ARG_F(2), min = ARG_F(1);
    ParticleType_Speed(ARG_I(0), min, max, increment, wiggle);
}
PART_BUILTIN(F_TypeDirection) {
    (void)result;
    const float wiggle = ARG_F(4), increment = ARG_F(3), max = ARG_F(2), min = ARG_F(1);
    ParticleType_Direction(ARG_I(0), min, max, increment, wiggle);
}
PART_BUILTIN(F_TypeOrientation) {
    (void)result;
    // Index 5 is the last argument, so the flag is read before the four floats.
    const bool relative = ARG_B(5);
    const float wiggle = ARG_F(4), increment = ARG_F(3), max = ARG_F(2), min = ARG_F(1);
    ParticleType_Orientation(ARG_I(0), min, max, increment, wiggle, relative);
}
PART_BUILTIN(F_TypeGravity) {
    (void)result;
    // Scripts give the amount first and the direction second.
    const float direction = ARG_F(2), amount = ARG_F(1);
    ParticleType_Gravity(ARG_I(0), amount, direction);
}
PART_BUILTIN(F_TypeColourMix) {
    (void)result;
    const int b = ARG_I(2), a = ARG_I(1);
    ParticleType_ColourMix(ARG_I(0), a, b);
}
PART_BUILTIN(F_TypeColourRGB) {
    (void)result;
    // Scripts pass a min and max pair per channel, red, green, blue, at indexes 1 to 6. Swapping
    // two names here would silently exchange channels, since they are all ints.
    const int bmax = ARG_I(6), bmin = ARG_I(5), gmax = ARG_I(4), gmin = ARG_I(3), rmax = ARG_I(2),
              rmin = ARG_I(1);
    ParticleType_ColourRGB(ARG_I(0), rmin, rmax, gmin, gmax, bmin, bmax);
}
PART_BUILTIN(F_TypeColourHSV) {
    (void)result;
    // Same layout as the RGB form, with hue, saturation and value pairs.
    const int vmax = ARG_I(6), vmin = ARG_I(5), smax = ARG_I(4), smin = ARG_I(3), hmax = ARG_I(2),
              hmin = ARG_I(1);
    ParticleType_ColourHSV(ARG_I(0), hmin, hmax, smin, smax, vmin, vmax);
}
PART_BUILTIN(F_TypeColour1) {
    (void)result;
    const int a = ARG_I(1);
    ParticleType_Colour1(ARG_I(0), a);
}
PART_BUILTIN(F_TypeColour2) {
    (void)result;
    const int b = ARG_I(2), a = ARG_I(1);
    ParticleType_Colour2(ARG_I(0), a, b);
}
PART_BUILTIN(F_TypeColour3) {
    (void)result;
    const int c = ARG_I(3), b = ARG_I(2), a = ARG_I(1);
    ParticleType_Colour3(ARG_I(0), a, b, c);
}
PART_BUILTIN(F_TypeAlpha1) {
    (void)result;
    const float a = ARG_F(1);
    ParticleType_Alpha1(ARG_I(0), a);
}
PART_BUILTIN(F_TypeAlpha2) {
    (void)result;
    const float b = ARG_F(2), a = ARG_F(1);
    ParticleType_Alpha2(ARG_I(0), a, b);
}
PART_BUILTIN(F_TypeAlpha3) {
    (void)result;
    const float c = ARG_F(3), b = ARG_F(2), a = ARG_F(1);
    ParticleType_Alpha3(ARG_I(0), a, b, c);
}
PART_BUILTIN(F_TypeBlend) {
    (void)result;
    const bool additive = ARG_B(1);
    ParticleType_Blend(ARG_I(0), additive);
}

// --- Systems -------------------------------------------------------------------------------

PART_BUILTIN(F_SystemCreate) {
    (void)argc, (void)args;
    // Made without a layer, shown by the -1, and persistent, with the same arguments as the two
    // effect systems.
    Real(result, ParticleSystem_Create(-1, true));
}
PART_BUILTIN(F_SystemDestroy) {
    (void)result;
    ParticleSystem_Destroy(ARG_I(0));
}
PART_BUILTIN(F_SystemExists) {
    Real(result, ParticleSystem_Exists(ARG_I(0)) ? 1 : 0);
}
PART_BUILTIN(F_SystemClear) {
    (void)result;
    ParticleSystem_Clear(ARG_I(0), true);
}
PART_BUILTIN(F_SystemDrawOrder) {
    (void)result;
    const bool oldestFirst = ARG_B(1);
    ParticleSystem_SetDrawOrder(ARG_I(0), oldestFirst);
}
PART_BUILTIN(F_SystemDepth) {
    (void)result;
    const float depth = ARG_F(1);
    ParticleSystem_SetDepth(ARG_I(0), depth);
}
PART_BUILTIN(F_SystemPosition) {
    (void)result;
    const float y = ARG_F(2), x = ARG_F(1);
    ParticleSystem_SetPosition(ARG_I(0), x, y);
}
PART_BUILTIN(F_SystemAutoUpdate) {
    (void)result;
    const bool on = ARG_B(1);
    ParticleSystem_SetAutoUpdate(ARG_I(0), on);
}
PART_BUILTIN(F_SystemAutoDraw) {
    (void)result;
    const bool on = ARG_B(1);
    ParticleSystem_SetAutoDraw(ARG_I(0), on);
}
PART_BUILTIN(F_SystemUpdate) {
    (void)result;
    ParticleSystem_Update(ARG_I(0));
}
PART_BUILTIN(F_SystemDrawIt) {
    (void)result;
    ParticleSystem_Draw(ARG_I(0));
}
PART_BUILTIN(F_SystemCreateLayer) {
    // Written first so that -1 is the answer when no argument was given or no layer matches.
    Real(result, -1);
    // The flag is optional and counts as false when left out. It is read before the layer to keep
    // the last-to-first order.
    const bool persistent = argc >= 2 ? ARG_B(1) : false;
    if (argc < 1) return;
    // Accepts a layer name or an id; the system is created with the id of the layer that was
    // found.
    if (CLayer* layer = LayerArgument(args, argc, 0))
        Real(result, ParticleSystem_Create(layer->id, persistent));
}
PART_BUILTIN(F_SystemGetLayer) {
    // Gives the result a defined value before the argument is read; the real answer then replaces
    // it.
    Real(result, -1);
    Real(result, ParticleSystem_GetLayer(ARG_I(0)));
}
PART_BUILTIN(F_SystemLayer) {
    // The result stays -1 even when the move succeeds, so scripts cannot tell from it whether the
    // layer was found.
    Real(result, -1);
    CLayer* layer = LayerArgument(args, argc, 1);
    const int system = ARG_I(0);
    // With an unknown layer the system stays where it is. The layer was looked up before the
    // system id was read, again last to first.
    if (layer) ParticleSystem_SetLayer(system, layer->id);
}

// --- Particles -----------------------------------------------------------------------------

PART_BUILTIN(F_ParticlesCreate) {
    (void)result;
    // Scripts pass the type at index 3 and the number at index 4, the order in which the call
    // below takes them.
    const int number = ARG_I(4), type = ARG_I(3);
    const float y = ARG_F(2), x = ARG_F(1);
    ParticleSystem_CreateParticles(ARG_I(0), x, y, type, number);
}
PART_BUILTIN(F_ParticlesCreateColour) {
    (void)result;
    const int number = ARG_I(5), colour = ARG_I(4), type = ARG_I(3);
    const float y = ARG_F(2), x = ARG_F(1);
    // The colour is read as a signed integer; the cast keeps its bits, so -1 becomes 4294967295.
    ParticleSystem_CreateParticlesColour(ARG_I(0), x, y, type, uint32_t(colour), number);
}
PART_BUILTIN(F_ParticlesClear) {
    (void)result;
    ParticleSystem_ClearParticles(ARG_I(0));
}
PART_BUILTIN(F_ParticlesCount) {
    // The count is turned into a double because Real stores script numbers in that form.
    Real(result, double(ParticleSystem_Count(ARG_I(0))));
}

// --- Emitters ------------------------------------------------------------------------------

PART_BUILTIN(F_EmitterCreate) {
    Real(result, ParticleEmitter_Create(ARG_I(0)));
}
PART_BUILTIN(F_EmitterDestroy) {
    (void)result;
    // Emitter functions take the system at index 0 and the emitter at index 1, since the emitter
    // is looked up within its system.
    const int emitter = ARG_I(1);
    ParticleEmitter_Destroy(ARG_I(0), emitter);
}
PART_BUILTIN(F_EmitterDestroyAll) {
    (void)result;
    ParticleEmitter_DestroyAll(ARG_I(0));
}
PART_BUILTIN(F_EmitterExists) {
    const int emitter = ARG_I(1);
    Real(result, ParticleEmitter_Exists(ARG_I(0), emitter) ? 1 : 0);
}
PART_BUILTIN(F_EmitterClear) {
    (void)result;
    const int emitter = ARG_I(1);
    ParticleEmitter_Clear(ARG_I(0), emitter);
}
PART_BUILTIN(F_EmitterRegion) {
    (void)result;
    // With eight arguments the order matters most here: system, emitter, xmin, xmax, ymin, ymax,
    // shape, distribution. Both x bounds come before the y bounds.
    const int distribution = ARG_I(7), shape = ARG_I(6);
    const float ymax = ARG_F(5), ymin = ARG_F(4), xmax = ARG_F(3), xmin = ARG_F(2);
    const int emitter = ARG_I(1);
    ParticleEmitter_Region(ARG_I(0), emitter, xmin, xmax, ymin, ymax, shape, distribution);
}
PART_BUILTIN(F_EmitterBurst) {
    (void)result;
    // Type comes before number, as in F_ParticlesCreate and unlike the step and death settings of
    // a type.
    const int number = ARG_I(3), type = ARG_I(2), emitter = ARG_I(1);
    ParticleEmitter_Burst(ARG_I(0), emitter, type, number);
}
PART_BUILTIN(F_EmitterStream) {
    (void)result;
    const int number = ARG_I(3), type = ARG_I(2), emitter = ARG_I(1);
    ParticleEmitter_Stream(ARG_I(0), emitter, type, number);
}

// --- Effects -------------------------------------------------------------------------------

void EffectBuiltin(bool below, int argc, RValue* args) {
    // Shared body of the two effect built-ins. Scripts pass kind, x, y, size, colour; the kind at
    // index 0 is read last, inside the call. Its parameters are called argc and args so that the
    // ARG macros work.
    const int colour = ARG_I(4), size = ARG_I(3);
    const float y = ARG_F(2), x = ARG_F(1);
    Effect_Create(below, ARG_I(0), x, y, size, uint32_t(colour));
}
PART_BUILTIN(F_EffectCreateBelow) {
    (void)result;
    EffectBuiltin(true, argc, args);
}
PART_BUILTIN(F_EffectCreateAbove) {
    (void)result;
    EffectBuiltin(false, argc, args);
}
PART_BUILTIN(F_EffectClear) {
    (void)result, (void)argc, (void)args;
    // Clears both effect systems at once; there is no separate call for below or above.
    Effect_Clear();
}

#undef PART_BUILTIN
#undef ARG_I
#undef ARG_F
#undef ARG_B

// Each row holds a script name, its wrapper and the argument count, which must be one more than
// the highest index the wrapper reads: part_type_size has 5 and reads 0 to 4. The color and colour
// spellings share one wrapper, so both names behave alike.
const BuiltinRow kBeforeLayerRows[] = {
    {"part_type_create", F_TypeCreate, 0},
    {"part_type_destroy", F_TypeDestroy, 1},
    {"part_type_exists", F_TypeExists, 1},
    {"part_type_clear", F_TypeClear, 1},
    {"part_type_shape", F_TypeShape, 2},
    {"part_type_sprite", F_TypeSprite, 5},
    {"part_type_size", F_TypeSize, 5},
    {"part_type_scale", F_TypeScale, 3},
    {"part_type_life", F_TypeLife, 3},
    {"part_type_step", F_TypeStep, 3},
    {"part_type_death", F_TypeDeath, 3},
    {"part_type_speed", F_TypeSpeed, 5},
    {"part_type_direction", F_TypeDirection, 5},
    {"part_type_orientation", F_TypeOrientation, 6},
    {"part_type_gravity", F_TypeGravity, 3},
    {"part_type_color_mix", F_TypeColourMix, 3},
    {"part_type_color_rgb", F_TypeColourRGB, 7},
    {"part_type_color_hsv", F_TypeColourHSV, 7},
    {"part_type_color1", F_TypeColour1, 2},
    {"part_type_color2", F_TypeColour2, 3},
    {"part_type_color3", F_TypeColour3, 4},
    {"part_type_colour_mix", F_TypeColourMix, 3},
    {"part_type_colour_rgb", F_TypeColourRGB, 7},
    {"part_type_colour_hsv", F_TypeColourHSV, 7},
    {"part_type_colour1", F_TypeColour1, 2},
    {"part_type_colour2", F_TypeColour2, 3},
    {"part_type_colour3", F_TypeColour3, 4},
    {"part_type_alpha1", F_TypeAlpha1, 2},
    {"part_type_alpha2", F_TypeAlpha2, 3},
    {"part_type_alpha3", F_TypeAlpha3, 4},
    {"part_type_blend", F_TypeBlend, 2},
    {"part_system_create", F_SystemCreate, 0},
    {"part_system_destroy", F_SystemDestroy, 1},
    {"part_system_exists", F_SystemExists, 1},
    {"part_system_clear", F_SystemClear, 1},
    {"part_system_draw_order", F_SystemDrawOrder, 2},
    {"part_system_depth", F_SystemDepth, 2},
    {"part_system_position", F_SystemPosition, 3},
    {"part_system_automatic_update", F_SystemAutoUpdate, 2},
    {"part_system_automatic_draw", F_SystemAutoDraw, 2},
    {"part_system_update", F_SystemUpdate, 1},
    {"part_system_drawit", F_SystemDrawIt, 1},
};
// Registered only with layers.
const BuiltinRow kLayerRows[] = {
    {"part_system_create_layer", F_SystemCreateLayer, 2, 1, 2},
    {"part_system_get_layer", F_SystemGetLayer, 1},
    {"part_system_layer", F_SystemLayer, 2},
};
// Kept apart from the first table so that the layer rows can be registered between the two.
const BuiltinRow kAfterLayerRows[] = {
    {"part_particles_create", F_ParticlesCreate, 5},
    {"part_particles_create_color", F_ParticlesCreateColour, 6},
    {"part_particles_create_colour", F_ParticlesCreateColour, 6},
    {"part_particles_clear", F_ParticlesClear, 1},
    {"part_particles_count", F_ParticlesCount, 1},
    {"part_emitter_create", F_EmitterCreate, 1},
    {"part_emitter_destroy", F_EmitterDestroy, 2},
    {"part_emitter_destroy_all", F_EmitterDestroyAll, 1},
    {"part_emitter_exists", F_EmitterExists, 2},
    {"part_emitter_clear", F_EmitterClear, 2},
    {"part_emitter_region", F_EmitterRegion, 8},
    {"part_emitter_burst", F_EmitterBurst, 4},
    {"part_emitter_stream", F_EmitterStream, 4},
    {"effect_create_below", F_EffectCreateBelow, 5},
    {"effect_create_above", F_EffectCreateAbove, 5},
    {"effect_clear", F_EffectClear, 0},
};
// Stops the build when a row is added or lost without changing the total: 42 + 3 + 16 = 61.
static_assert(std::size(kBeforeLayerRows) + std::size(kLayerRows) + std::size(kAfterLayerRows) == 61);

} // namespace

// Layer mode must be settled before this runs, because it is read once here and decides whether
// the layer functions exist for scripts.
void Particle_RegisterFunctions() {
    Builtin_Register(kBeforeLayerRows);
    // Without layer mode only 42 + 16 = 58 names are registered, and the order of the remaining
    // rows stays the same.
    if (Particle_LayerMode()) Builtin_Register(kLayerRows);
    Builtin_Register(kAfterLayerRows);
}
