// The sequence element built-ins: the element's own transform, and the
// playing state of the sequence instance the element started. A built-in
// that needs the instance does nothing while the element has none (a room
// that is not running, or a failed start).
#include "layers/LayerSequenceBuiltins.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "layers/LayerBuiltins.h"
#include "layers/LayerStore.h"
#include "render/sequencemodel/SequenceModel.h"
#include "world/room/Room.h"

#include <cmath>

namespace {

// Bits that the transform setters add to an element's overrideFlags to record that a script wrote
// the value. x and y share one bit, and so do the two scales, so the flags tell that the position
// was set but not on which axis. Setters OR their bit in and nothing here clears it:
// layer_sequence_x followed by layer_sequence_angle adds 0x4000 | 0x80000 = 0x84000.
constexpr uint32_t kSequenceOverridePosition = 0x4000;
constexpr uint32_t kSequenceOverrideScale = 0x8000;
constexpr uint32_t kSequenceOverrideAngle = 0x80000;

// Argument 0 names the element, looked up in the target room, which falls back to the current room
// when no target is set. Callers check the argument count first and test the pointer for null
// afterwards.
CLayerElement* SequenceFn_Element(int argc, RValue* args) {
    return LayerArg_Element(Layer_GetTargetRoom(), args, argc, 0, kElementSequence);
}

// Goes from the element to its live instance by id, not by a kept pointer, because the instance
// can be destroyed while the element stays; Layer_ReleaseSequenceInstance then puts the id back to
// -1. Null stands for a missing element as well as for an element without an instance.
CSequenceInstance* SequenceFn_Instance(int argc, RValue* args) {
    CLayerElement* e = SequenceFn_Element(argc, args);
    return e ? CSequenceManager::GetInstance(e->sequenceInstance) : nullptr;
}

// Makes the result refer to the object itself, not to a copy, so a script gets the same sequence
// or instance that the manager returned.
void SequenceFn_Object(RValue* result, KXObjectBase* object) {
    // Whatever the result holds is released before kind and obj are overwritten; after that the
    // old payload could not be reached.
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Object);
    result->obj = object;
}

// The transform setters report every failure on the console.
void SequenceFn_Transform(RValue* result, int argc, RValue* args, const char* name,
                          float CLayerElement::*field, uint32_t bit) {
    // Set before the checks so that every early return leaves -1. A successful set also ends with
    // -1, so the result does not tell success from failure.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, 2)) return;
    CLayerElement* e = SequenceFn_Element(argc, args);
    if (!e) {
        g_DebugConsole->Output("%s() - invalid sequence element specified", name);
        return;
    }
    // The member pointer picks the field, so one body serves all five setters. Only the element is
    // written, which is why these work without a live instance.
    e->*field = Arg_GetFloat(args, argc, 1);
    e->overrideFlags |= bit;
}

// Reads the element and not the instance, so the transform is answered even while nothing plays. A
// stored -1, such as a mirrored xscale, reads the same as a failed lookup.
void SequenceFn_Field(RValue* result, int argc, RValue* args, const char* name, float CLayerElement::*field) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, 1)) return;
    if (CLayerElement* e = SequenceFn_Element(argc, args)) LayerResult_Real(result, e->*field);
}

// A getter of the live instance: fallback until the count is accepted and
// an instance answers.
template <typename Read>
void SequenceFn_Get(RValue* result, int argc, RValue* args, const char* name, double fallback, Read read) {
    // The fallback goes in first and read overwrites it only if it has an answer; a reader that
    // finds no sequence can simply return and leave it.
    LayerResult_Real(result, fallback);
    if (!LayerArg_Count(name, argc, 1)) return;
    if (CSequenceInstance* instance = SequenceFn_Instance(argc, args)) read(instance);
}

// A changer of the live instance; the default -1 stays.
template <typename Change>
void SequenceFn_Change(RValue* result, int argc, RValue* args, const char* name, int count, Change change) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, count)) return;
    // The change runs at once, while the argc and args that the lambdas capture by reference are
    // still alive; it must not be kept for later.
    if (CSequenceInstance* instance = SequenceFn_Instance(argc, args)) change(instance);
}

} // namespace

void F_LayerSequenceCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_sequence_create", argc, 4)) return;
    RoomModel* room = Layer_GetTargetRoom();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        Error_Report("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    // The count check above makes args[3] readable. The sequence is resolved before an element is
    // taken from the pool, so a bad reference leaves nothing to give back.
    const CSequence* sequence = Sequence_FromValue(args[3]);
    if (!sequence) {
        Error_Report("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSequence);
    e->x = float(Arg_GetReal(args, argc, 1));
    e->y = float(Arg_GetReal(args, argc, 2));
    // The element keeps the sequence's id, not the pointer. Layer_BuildElement copies the id into
    // the new instance and looks the sequence up again.
    e->sequenceIndex = sequence->id;
    // Ownership passes on here and e is empty afterwards. Building can raise the create event,
    // which may delete the element, so only the id is used from now on.
    LayerResult_Real(result, LayerElementFn_Add(room, layer, std::move(e)));
}
// Raises event 1 on the live instance, then hands over to the shared destroy. Event 12 follows
// from Layer_ReleaseSequenceInstance when the element is deleted, so event 1 has to come first,
// while element and instance both still exist.
void F_LayerSequenceDestroy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_sequence_destroy", argc, 1)) return;
    RoomModel* room = Layer_GetTargetRoom();
    CLayerElement* e = Layer_FindElement(room, Arg_GetInt32(args, argc, 0), nullptr);
    // The type test guards only the event: the shared destroy below is given no element type. The
    // event is skipped when no instance lives or no hook is installed.
    if (e && e->type == kElementSequence)
        if (CSequenceInstance* instance = CSequenceManager::GetInstance(e->sequenceInstance);
            instance && Layer_SequenceHooks().performInstanceEvent)
            Layer_SequenceHooks().performInstanceEvent(instance, 1, 0);
    // Passes the arguments and not e, because the event may already have deleted the element and
    // left e dangling.
    LayerElementFn_Destroy(result, argc, args, "layer_sequence_destroy");
}
void F_LayerSequenceExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerElementFn_Exists(result, argc, args, "layer_sequence_exists", kElementSequence);
}
// Moves the element on one axis and leaves y as it was, though the shared position bit then covers
// both.
void F_LayerSequenceX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Transform(result, argc, args, "layer_sequence_x", &CLayerElement::x, kSequenceOverridePosition);
}
void F_LayerSequenceY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Transform(result, argc, args, "layer_sequence_y", &CLayerElement::y, kSequenceOverridePosition);
}
void F_LayerSequenceXscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Transform(result, argc, args, "layer_sequence_xscale", &CLayerElement::xscale,
                         kSequenceOverrideScale);
}
void F_LayerSequenceYscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Transform(result, argc, args, "layer_sequence_yscale", &CLayerElement::yscale,
                         kSequenceOverrideScale);
}
void F_LayerSequenceAngle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Transform(result, argc, args, "layer_sequence_angle", &CLayerElement::angle,
                         kSequenceOverrideAngle);
}
// Moves the play head of the live instance only; the element's own headPosition, from which a
// later build starts, stays. The finished flag is not touched, so a later layer_sequence_play on a
// finished run still puts the head back to an end.
void F_LayerSequenceHeadpos(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Change(result, argc, args, "layer_sequence_headpos", 2, [&](CSequenceInstance* instance) {
        float position = Arg_GetFloat(args, argc, 1);
        // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
        if (!(position > 0)) position = 0;
        // With a length of 60, 75 becomes 60, 60 stays and -5 has already become 0. If the
        // sequence is not found there is no upper limit.
        if (const CSequence* s = CSequenceManager::GetSequence(instance->sequenceIndex))
            if (position >= s->length) position = s->length;
        // Both positions get the same value, as when the instance is built, so the jump does not
        // look like movement from the old place.
        instance->headPosition = instance->lastHeadPosition = position;
    });
}
void F_LayerSequenceHeaddir(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Change(result, argc, args, "layer_sequence_headdir", 2, [&](CSequenceInstance* instance) {
        const float direction = Arg_GetFloat(args, argc, 1);
        // Only the sign counts: -2.5 stores -1 and 0.3 stores 1. Zero and NaN match neither test
        // and leave the direction as it was.
        if (direction < 0) instance->headDirection = -1;
        else if (direction > 0) instance->headDirection = 1;
    });
}
void F_LayerSequencePause(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Change(result, argc, args, "layer_sequence_pause", 1, [](CSequenceInstance* instance) {
        // Pausing is left to the player's hook; without one the call changes nothing.
        if (Layer_SequenceHooks().pause) Layer_SequenceHooks().pause(instance);
    });
}
void F_LayerSequencePlay(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Change(result, argc, args, "layer_sequence_play", 1, [](CSequenceInstance* instance) {
        // The hook runs before finished is read, so a run that is merely paused resumes where it
        // stood and goes no further.
        if (Layer_SequenceHooks().resume) Layer_SequenceHooks().resume(instance);
        if (!instance->finished) return;
        // A finished run starts again from the end it moves away from.
        if (instance->headDirection < 0) {
            // For a backward run of length 60 the head goes to 59. If the sequence is not found
            // the head stays put, yet finished is still cleared below.
            if (const CSequence* s = CSequenceManager::GetSequence(instance->sequenceIndex))
                instance->headPosition = instance->lastHeadPosition = s->length - 1;
        } else {
            instance->headPosition = instance->lastHeadPosition = 0;
        }
        instance->finished = 0;
    });
}
void F_LayerSequenceSpeedscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Change(result, argc, args, "layer_sequence_speedscale", 2, [&](CSequenceInstance* instance) {
        // Stored as given, with no limit, so zero and negative values are kept. The element's
        // speedScale, copied at build time, is not changed.
        instance->speedScale = Arg_GetFloat(args, argc, 1);
    });
}
void F_LayerSequenceGetX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Field(result, argc, args, "layer_sequence_get_x", &CLayerElement::x);
}
void F_LayerSequenceGetY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Field(result, argc, args, "layer_sequence_get_y", &CLayerElement::y);
}
void F_LayerSequenceGetAngle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Field(result, argc, args, "layer_sequence_get_angle", &CLayerElement::angle);
}
void F_LayerSequenceGetXscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Field(result, argc, args, "layer_sequence_get_xscale", &CLayerElement::xscale);
}
void F_LayerSequenceGetYscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Field(result, argc, args, "layer_sequence_get_yscale", &CLayerElement::yscale);
}
void F_LayerSequenceGetHeadpos(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Reports the instance's current head, not the start position kept in the element.
    SequenceFn_Get(result, argc, args, "layer_sequence_get_headpos", -1,
                   [&](CSequenceInstance* i) { LayerResult_Real(result, i->headPosition); });
}
void F_LayerSequenceGetHeaddir(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The fallback is 1, unlike the -1 of the other getters, so an element without an instance
    // reads as playing forwards.
    SequenceFn_Get(result, argc, args, "layer_sequence_get_headdir", 1,
                   [&](CSequenceInstance* i) { LayerResult_Real(result, i->headDirection); });
}
void F_LayerSequenceGetSpeedscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Get(result, argc, args, "layer_sequence_get_speedscale", -1,
                   [&](CSequenceInstance* i) { LayerResult_Real(result, i->speedScale); });
}
void F_LayerSequenceIsPaused(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Three answers: 1 paused, 0 not paused, -1 no instance. Scripts that test the result must
    // allow for the third.
    SequenceFn_Get(result, argc, args, "layer_sequence_is_paused", -1,
                   [&](CSequenceInstance* i) { LayerResult_Real(result, i->paused ? 1 : 0); });
}
void F_LayerSequenceIsFinished(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Get(result, argc, args, "layer_sequence_is_finished", -1,
                   [&](CSequenceInstance* i) { LayerResult_Real(result, i->finished ? 1 : 0); });
}
void F_LayerSequenceGetLength(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Get(result, argc, args, "layer_sequence_get_length", -1, [&](CSequenceInstance* i) {
        // The length belongs to the sequence, so it is looked up through the instance's index; an
        // index with no sequence leaves -1.
        if (const CSequence* s = CSequenceManager::GetSequence(i->sequenceIndex)) LayerResult_Real(result, s->length);
    });
}
void F_LayerSequenceGetSequence(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Get(result, argc, args, "layer_sequence_get_sequence", -1, [&](CSequenceInstance* i) {
        if (CSequence* s = CSequenceManager::GetSequence(i->sequenceIndex)) SequenceFn_Object(result, s);
    });
}
void F_LayerSequenceGetInstance(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SequenceFn_Get(result, argc, args, "layer_sequence_get_instance", -1,
                   [&](CSequenceInstance* i) { SequenceFn_Object(result, i); });
}
// Despite the name, argument 0 is compared with each element's sequenceIndex, so it asks whether
// the target room has a built element playing that sequence, not whether an instance id is live.
void F_SequenceInstanceExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Bool(result, false);
    if (!LayerArg_Count("sequence_instance_exists", argc, 1)) return;
    RoomModel* room = Layer_GetTargetRoom();
    if (!room || !room->layerStore) return;
    const int index = Arg_GetInt32(args, argc, 0);
    // Layer_BuildElement adds an id to this list when it makes an instance and
    // Layer_ReleaseSequenceInstance takes it out, so elements not yet built are not seen. The list
    // is unordered, hence the full walk; an id whose element is gone is passed over.
    for (int id : room->layerStore->sequenceElements)
        if (const CLayerElement* e = Layer_FindElement(room, id, nullptr); e && e->sequenceIndex == index) {
            LayerResult_Bool(result, true);
            return;
        }
}
