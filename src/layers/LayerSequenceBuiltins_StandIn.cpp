// The sequence element built-ins before sequences play: there is no
// sequence to create an element for and no live sequence instance, so the
// instance built-ins keep their defaults. The element's own fields are
// real. Replaced, body by body, by sequence playback.
#include "layers/LayerSequenceBuiltins.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "layers/LayerBuiltins.h"
#include "layers/LayerStore.h"

namespace {

// These functions have the same names and external linkage as those in LayerSequenceBuiltins.cpp,
// so a program links one of the two files. The override bits have the same values in both, which
// keeps overrideFlags meaning the same whichever is used: xscale followed by angle adds 0x8000 |
// 0x80000 = 0x88000.
constexpr uint32_t kSequenceOverridePosition = 0x4000;
constexpr uint32_t kSequenceOverrideScale = 0x8000;
constexpr uint32_t kSequenceOverrideAngle = 0x80000;

// Resolves argument 0 in the target room and gives null when it names no usable element. The
// transform setters and getters go through here; the instance built-ins never look the element up.
CLayerElement* SequenceFn_Element(int argc, RValue* args) {
    return LayerArg_Element(Layer_GetTargetRoom(), args, argc, 0, kElementSequence);
}

// The transform setters report every failure on the console.
void SequenceFn_Transform(RValue* result, int argc, RValue* args, const char* name,
                          float CLayerElement::*field, uint32_t bit) {
    // Stays as the result on every path, including a successful set, so scripts learn of a bad
    // element from the console and not from the value.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, 2)) return;
    CLayerElement* e = SequenceFn_Element(argc, args);
    if (!e) {
        g_DebugConsole->Output("%s() - invalid sequence element specified", name);
        return;
    }
    // Writes the field that the member pointer selects, then marks it. x and y pass the same bit,
    // so setting either marks the whole position.
    e->*field = Arg_GetFloat(args, argc, 1);
    e->overrideFlags |= bit;
}

// The -1 is replaced only once the count is accepted and the element is found, so a getter never
// hands back an unset result.
void SequenceFn_Field(RValue* result, int argc, RValue* args, const char* name, float CLayerElement::*field) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, 1)) return;
    if (CLayerElement* e = SequenceFn_Element(argc, args)) LayerResult_Real(result, e->*field);
}

// Built-ins of the live instance: none exists yet, so the default stays.
void SequenceFn_Instance(RValue* result, int argc, const char* name, int count, double fallback) {
    // A refused count gives -1 and an accepted one gives fallback. The two differ only for
    // layer_sequence_get_headdir, where a wrong count returns -1 but a correct call returns 1.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, count)) return;
    LayerResult_Real(result, fallback);
}

} // namespace

// Checks in the same order as the playing version, count, room, layer, then sequence, so a script
// with a bad layer gets the same message from both. No path makes an element: the position and
// sequence arguments are not read and the result stays -1.
void F_LayerSequenceCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_sequence_create", argc, 4)) return;
    RoomModel* room = Layer_GetTargetRoom();
    if (!room) return;
    if (!LayerArg_Layer(room, args, argc, 0)) {
        Error_Report("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    // No sequence exists before the sequence chunk is read.
    Error_Report("layer_sequence_create() - couldn't find specified sequence\n");
}
// Goes straight to the shared destroy, with no event raised first, because this file has no
// instance to raise it on.
void F_LayerSequenceDestroy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerElementFn_Destroy(result, argc, args, "layer_sequence_destroy");
}
// The wanted type is passed along, since the shared function also serves the background and sprite
// families.
void F_LayerSequenceExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerElementFn_Exists(result, argc, args, "layer_sequence_exists", kElementSequence);
}
// Changes the stored element for real, so layer_sequence_get_x reads the new value back.
void F_LayerSequenceX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Transform(result, argc, args, "layer_sequence_x", &CLayerElement::x,
                         kSequenceOverridePosition);
}
void F_LayerSequenceY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Transform(result, argc, args, "layer_sequence_y", &CLayerElement::y,
                         kSequenceOverridePosition);
}
// Scales are stored as given, so a negative one is kept as a mirror; the shared scale bit covers
// both axes.
void F_LayerSequenceXscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Transform(result, argc, args, "layer_sequence_xscale", &CLayerElement::xscale,
                         kSequenceOverrideScale);
}
void F_LayerSequenceYscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Transform(result, argc, args, "layer_sequence_yscale", &CLayerElement::yscale,
                         kSequenceOverrideScale);
}
// The angle has a bit of its own and is not wrapped: 450 is stored and read back as 450.
void F_LayerSequenceAngle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Transform(result, argc, args, "layer_sequence_angle", &CLayerElement::angle,
                         kSequenceOverrideAngle);
}
// The arguments are unnamed because they are never read: a new head position is dropped, and an
// invalid element id passes without a message. The same holds for the other instance built-ins
// below.
void F_LayerSequenceHeadpos(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_headpos", 2, -1);
}
void F_LayerSequenceHeaddir(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_headdir", 2, -1);
}
void F_LayerSequencePause(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_pause", 1, -1);
}
// Takes one argument, as pause does, while headpos, headdir and speedscale take two; the count has
// to match the playing version so that scripts are accepted or refused alike.
void F_LayerSequencePlay(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_play", 1, -1);
}
void F_LayerSequenceSpeedscale(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_speedscale", 2, -1);
}
void F_LayerSequenceGetX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Field(result, argc, args, "layer_sequence_get_x", &CLayerElement::x);
}
void F_LayerSequenceGetY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Field(result, argc, args, "layer_sequence_get_y", &CLayerElement::y);
}
// Answers from the element, so the transform getters return real values here while the instance
// getters below return constants.
void F_LayerSequenceGetAngle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Field(result, argc, args, "layer_sequence_get_angle", &CLayerElement::angle);
}
void F_LayerSequenceGetXscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Field(result, argc, args, "layer_sequence_get_xscale", &CLayerElement::xscale);
}
void F_LayerSequenceGetYscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Field(result, argc, args, "layer_sequence_get_yscale", &CLayerElement::yscale);
}
void F_LayerSequenceGetHeadpos(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_get_headpos", 1, -1);
}
// The one fallback that is not -1: with no instance the direction reads as forwards, as it does in
// the playing version.
void F_LayerSequenceGetHeaddir(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_get_headdir", 1, 1);
}
void F_LayerSequenceGetSpeedscale(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_get_speedscale", 1, -1);
}
// Returns -1, not 0, so a script can tell that nothing is playing from something playing unpaused.
void F_LayerSequenceIsPaused(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_is_paused", 1, -1);
}
void F_LayerSequenceIsFinished(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_is_finished", 1, -1);
}
void F_LayerSequenceGetLength(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_get_length", 1, -1);
}
// Gives the number -1 where the playing version can give an object, so scripts must check the
// result before using it as one.
void F_LayerSequenceGetSequence(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_get_sequence", 1, -1);
}
void F_LayerSequenceGetInstance(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    SequenceFn_Instance(result, argc, "layer_sequence_get_instance", 1, -1);
}
// No sequence element starts an instance yet, so the room's sequence list
// stays empty.
void F_SequenceInstanceExists(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    // The answer is settled before the count check, whose return value is ignored because both
    // outcomes leave false. The check is still made so that a wrong count is handled as in the
    // other built-ins.
    LayerResult_Bool(result, false);
    LayerArg_Count("sequence_instance_exists", argc, 1);
}
