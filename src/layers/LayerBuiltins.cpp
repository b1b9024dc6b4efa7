// The layer built-ins: layers, instances on layers, the target room and the
// forced draw depth. Each stores its default result first, then checks its
// argument count.
#include "layers/LayerBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/services/Instance.h"
#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"
#include "world/instance/InstanceActivation.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// --- Shared argument readers ---------------------------------------------------------

CLayer* LayerArg_Layer(RoomModel* room, const RValue* args, int argc, int index) {
    // The index is checked before args is touched, so a built-in may ask for an argument the
    // script did not give. No room, no argument and no such layer all come back as the same null.
    if (!room || index >= argc) return nullptr;
    // The mask removes the extra bits of the kind before the comparison. A string is a name even
    // when it holds digits: "12" finds the layer named 12, not the layer with id 12.
    if ((args[index].kind & kRValueKindMask) == uint32_t(RValueKind::String))
        return Layer_FindByName(room, Arg_GetString(args, argc, index));
    // Every kind but a string goes through the integer reader and is looked up as an id.
    return Layer_GetById(room, Arg_GetInt32(args, argc, index));
}

// Type 0 accepts an element of any family; another value must match exactly or the answer is null.
// The layer pointer is optional and receives the holder from the lookup.
CLayerElement* LayerArg_Element(RoomModel* room, const RValue* args, int argc, int index, int type,
                                CLayer** layer) {
    if (!room || index >= argc) return nullptr;
    // Elements are found by id only, without the string case that LayerArg_Layer has. The holder
    // is asked for before the type is compared, so a caller should go by the returned element
    // first.
    CLayerElement* element = Layer_FindElement(room, Arg_GetInt32(args, argc, index), layer);
    if (element && type != 0 && element->type != type) return nullptr;
    return element;
}

// The count must match exactly, too many arguments being as wrong as too few. It does not touch
// the result, which is why callers store their default before calling it.
bool LayerArg_Count(const char* name, int argc, int count) {
    if (argc == count) return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// The old value is released first because this is often called twice in a row, a default and then
// the real answer, and a result may hold something that needs freeing.
void LayerResult_Real(RValue* result, double value) {
    result->Free();
    RValue_MakeReal(result, value);
}

// The three fields are filled by hand: the truth is kept as 1.0 or 0.0, and the kind alone tells
// it from a real.
void LayerResult_Bool(RValue* result, bool value) {
    result->Free();
    result->real = value ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = uint32_t(RValueKind::Bool);
}

// A null text becomes the empty string. The value is made undefined between the release and the
// new text, so that the string is set on a value with no old content.
void LayerResult_String(RValue* result, const char* text) {
    result->Free();
    RValue_MakeUndefined(result);
    RValue_SetString(result, text ? text : "");
}

namespace {

// May be null, and may be a room other than the running one: F_LayerAddInstance tells the two
// apart. Callers therefore check it before they use it.
RoomModel* LayerFn_Room() {
    return Layer_GetTargetRoom();
}

// --- Layers --------------------------------------------------------------------------

void F_LayerGetId(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Takes a name only, while most functions below accept a name or an id through LayerArg_Layer.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_get_id", argc, 1)) return;
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    // A number is looked for by its text, never as an id.
    LayerResult_Real(result, Layer_GetId(Layer_FindByName(room, Arg_GetString(args, argc, 0))));
}

void F_LayerGetIdAtDepth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The answer is an array even on failure, so a script can index it without testing: [-1]
    // stands for a wrong count or no match.
    Resource_ReturnRealArray(result, {-1.0});
    if (argc != 1) {
        Error_Report("layer_get_id_at_depth() - takes a single argument");
        return;
    }
    const int depth = Arg_GetInt32(args, argc, 0);
    std::vector<double> ids;
    // Depths must be equal exactly, and dynamic layers are left out. With ordinary layers 1, 2 and
    // 3 at depths 100, 200 and 100, asking for 100 gives [1, 3] and asking for 300 leaves [-1].
    for (const auto& layer : Layer_List(LayerFn_Room()))
        if (layer->depth == depth && !layer->dynamic) ids.push_back(layer->id);
    if (!ids.empty()) Resource_ReturnRealArray(result, ids);
}

void F_LayerGetDepth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_get_depth", argc, 1)) return;
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    // A missing layer is only noted on the console, not raised as an error. The -1 that remains is
    // also a possible depth, so a script that must be sure asks layer_exists first.
    if (!layer) {
        g_DebugConsole->Output("layer_get_depth() - layer not found in current room\n");
        return;
    }
    LayerResult_Real(result, layer->depth);
}

// Takes a depth and an optional name; more than two arguments are accepted and the rest ignored.
void F_LayerCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc < 1) {
        Error_Report("layer_create() - must have at least 1 argument");
        return;
    }
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    const int depth = Arg_GetInt32(args, argc, 0);
    // Whether a name was given is judged by the count, not by its text: an empty string passed on
    // purpose stays the layer's name.
    const bool named = argc >= 2;
    const std::string name = named ? Arg_GetString(args, argc, 1) : "";
    CLayer* layer = Layer_Create(room, depth, name.c_str());
    if (!layer) {
        Error_Report("layer_create() - can't create layer");
        return;
    }
    // The made-up name contains the id, which is known only after the layer exists, so it is set
    // afterwards. An id of 31 gives "_layer_1f".
    if (!named) {
        // Sixteen characters are just enough: seven for "_layer_", at most eight hex digits for a
        // 32-bit id, and the closing zero. A longer prefix would be cut short by snprintf.
        char text[16];
        std::snprintf(text, sizeof text, "%s_%x", "_layer", unsigned(layer->id));
        layer->name = text;
    }
    LayerResult_Real(result, layer->id);
}

void F_LayerDestroy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_destroy", argc, 1)) return;
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        g_DebugConsole->Output("layer_destroy() - layer not found in current room\n");
        return;
    }
    // The layer is passed by id, and the pointer must not be used after this. The result stays -1
    // on success too.
    Layer_Destroy(room, layer->id);
}

void F_LayerDestroyInstances(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 1) {
        Error_Report("layer_destroy_instances() - takes one argument");
        return;
    }
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        g_DebugConsole->Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    // Only the instances on the layer when the call began: one that a destroy
    // event puts here (a respawn) stays, or the walk would never end.
    std::vector<int> held;
    for (const auto& e : layer->elements)
        if (e->type == kElementInstance) held.push_back(e->id);
    // The sorting is needed by the binary search below, which is made once for each element
    // visited.
    std::sort(held.begin(), held.end());
    // By index: a deleted element's place is taken by the next one.
    for (size_t at = 0; at < layer->elements.size();) {
        // Fetched anew on each turn, since a deletion shifts the list and its events may change it
        // further.
        CLayerElement* e = layer->elements[at].get();
        // Elements of other families and instances that arrived during the call are stepped over,
        // and only here does the index go forward.
        if (e->type != kElementInstance || !std::binary_search(held.begin(), held.end(), e->id)) {
            ++at;
            continue;
        }
        // The id is copied while the layer is surely alive; after the deletion it may be gone, and
        // reading it then would touch freed memory.
        const int id = layer->id;
        // Destroy events may run inside this call and change the list or remove the layer, so
        // neither e nor the layer may be used until the check that follows.
        Layer_DeleteElement(room, layer, e, true);
        // A destroy event may have destroyed the layer itself.
        if (Layer_GetById(room, id) != layer) return;
        // One step back allows for an earlier element that vanished in the same event, which would
        // have moved the next one down too. Looking again at an element that is not held costs
        // only the search. After a deletion at 2 the walk resumes at 1, passes it if it is not
        // held, and then meets the new element 2.
        if (at > 0) --at;
    }
}

void F_LayerAddInstance(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_add_instance", argc, 2)) return;
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        Error_Report("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int id = Arg_GetInt32(args, argc, 1);
    // In the running room there is a live instance to move; in any other room only its id can be
    // noted, which the second half does.
    if (room == Room_Current()) {
        CInstance* instance = Instance_FindById(id);
        if (!instance) {
            Error_Report("layer_add_instance() - could not find specified instance");
            return;
        }
        // Already there: taking it off would destroy a dynamic layer it is
        // alone on, and it would then join the dead record.
        if ((instance->instanceFlags & kInstanceFlagOnLayer) && instance->layer == layer->id) return;
        // Taken off its old layer before it joins the new one, so that it is never listed on two
        // layers at once.
        Layer_RemoveInstance(room, instance);
        Layer_AddInstanceToLayer(room, layer, instance);
        return;
    }
    // Another room: the id is recorded for that room's start.
    if (CLayer* holder = Layer_GetById(room, Layer_InstanceLayerId(room, id)))
        Layer_RemoveInstanceIdFromLayer(room, holder, id);
    // Only the id is filled in here, not the instance pointer. Any older record of the same id was
    // removed just above, so the room does not list the instance twice.
    auto element = Layer_NewElement(kElementInstance);
    element->instanceId = id;
    // False because this room is not the running one; LayerElementFn_Add passes true in the other
    // case. The result stays -1 here as on every other path.
    Layer_AddElement(room, layer, std::move(element), false);
}

void F_LayerHasInstance(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_has_instance", argc, 2)) return;
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        g_DebugConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    // One argument serves two meanings: from 100000 upwards it is an instance id, below that an
    // object index. So 100005 asks for one instance, and 7 for any instance of object 7.
    const int what = Arg_GetInt32(args, argc, 1);
    if (what >= 100000) {
        CInstance* instance = Instance_FindById(what);
        if (!instance) {
            g_DebugConsole->Output("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // The layer number on an instance counts only while the flag says it is on a layer;
        // without the flag test an old number could give a false match.
        if ((instance->instanceFlags & kInstanceFlagOnLayer) && instance->layer == layer->id)
            LayerResult_Real(result, 1);
        return;
    }
    // When nothing matches, the answer is the -1 stored at the start, not 0.
    for (const auto& e : layer->elements) {
        // An element may carry an id and no live instance, as F_LayerAddInstance makes them for
        // another room; such a one has no object to compare.
        if (e->type != kElementInstance || !e->instance) continue;
        const CObject* object = Object_FindByIndex(e->instance->objectIndex);
        // An instance of a child object counts as its parent: if object 7 descends from 3, asking
        // for 3 answers 1. The object record may be missing, so the index is compared first and
        // the ancestry only when there is a record.
        if (e->instance->objectIndex == what || (object && object->InheritsFrom(what))) {
            LayerResult_Real(result, 1);
            return;
        }
    }
}

// The simple accessors: a missing layer leaves the default.
template <typename Body>
void LayerFn_WithLayer(RValue* result, double fallback, const char* name, int argc, RValue* args, int count,
                       const char* missing, Body body) {
    // The fallback covers every way out, a wrong count included. ElementFn_Get differs there, as
    // it answers -1 for a wrong count.
    LayerResult_Real(result, fallback);
    if (!LayerArg_Count(name, argc, count)) return;
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        // A null text makes the missing layer silent. The text goes through "%s" so that it is
        // printed as it stands and never read as a format.
        if (missing) g_DebugConsole->Output("%s", missing);
        return;
    }
    // Body runs at most once and only with a real layer. Getters overwrite the fallback inside it,
    // setters leave it.
    body(layer);
}

// The second argument is read inside the lambda, after the count of two has been accepted, so it
// is certain to be there.
void F_LayerSetVisible(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, -1, "layer_set_visible", argc, args, 2,
                      "layer_set_visible() - could not find specified layer in current room\n",
                      [&](CLayer* l) { l->visible = Arg_GetBool(args, argc, 1); });
}
// Hidden and missing both answer 0; only the console line tells them apart.
void F_LayerGetVisible(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, 0, "layer_get_visible", argc, args, 1,
                      "layer_get_visible() - could not find specified layer in current room\n",
                      [&](CLayer* l) { LayerResult_Real(result, l->visible ? 1 : 0); });
}
// Being called is the whole answer: the body runs only when the layer was found. No message is
// given, because a missing layer is an ordinary outcome for this question.
void F_LayerExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, 0, "layer_exists", argc, args, 1, nullptr,
                      [&](CLayer*) { LayerResult_Real(result, 1); });
}
// The position is stored on the layer alone; the x of the elements on it is not changed here.
void F_LayerX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, -1, "layer_x", argc, args, 2, nullptr,
                      [&](CLayer* l) { l->x = Arg_GetFloat(args, argc, 1); });
}
void F_LayerY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, -1, "layer_y", argc, args, 2, nullptr,
                      [&](CLayer* l) { l->y = Arg_GetFloat(args, argc, 1); });
}
// The fallback equals the value of a layer that has not moved, so 0 does not prove that the layer
// exists.
void F_LayerGetX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, 0, "layer_get_x", argc, args, 1, nullptr,
                      [&](CLayer* l) { LayerResult_Real(result, l->x); });
}
void F_LayerGetY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, 0, "layer_get_y", argc, args, 1, nullptr,
                      [&](CLayer* l) { LayerResult_Real(result, l->y); });
}
// Only records the speed; x is not moved by this call.
void F_LayerHspeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, -1, "layer_hspeed", argc, args, 2, nullptr,
                      [&](CLayer* l) { l->hspeed = Arg_GetFloat(args, argc, 1); });
}
void F_LayerVspeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, -1, "layer_vspeed", argc, args, 2, nullptr,
                      [&](CLayer* l) { l->vspeed = Arg_GetFloat(args, argc, 1); });
}
void F_LayerGetHspeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, 0, "layer_get_hspeed", argc, args, 1, nullptr,
                      [&](CLayer* l) { LayerResult_Real(result, l->hspeed); });
}
void F_LayerGetVspeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, 0, "layer_get_vspeed", argc, args, 1, nullptr,
                      [&](CLayer* l) { LayerResult_Real(result, l->vspeed); });
}
// The shader index is stored unchecked. Its getter falls back to -1, where the position and speed
// getters fall back to 0.
void F_LayerShader(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, -1, "layer_shader", argc, args, 2, nullptr,
                      [&](CLayer* l) { l->shader = Arg_GetInt32(args, argc, 1); });
}
void F_LayerGetShader(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_WithLayer(result, -1, "layer_get_shader", argc, args, 1, nullptr,
                      [&](CLayer* l) { LayerResult_Real(result, l->shader); });
}

void LayerFn_SetScript(RValue* result, int argc, RValue* args, const char* name, bool begin) {
    LayerResult_Real(result, -1);
    if (argc != 2) {
        Error_Report("%s() - wrong number of arguments", name);
        return;
    }
    CLayer* layer = LayerArg_Layer(LayerFn_Room(), args, argc, 0);
    // The argument is passed as a whole value, not as a number, because a script may be given in
    // more than one form, a method among them. The layer is noted only when Layer_SetScript
    // accepted the value; a refused one leaves that step out.
    if (layer && Layer_SetScript(layer, args[1], begin, name)) Layer_NoteScripts(layer);
}

// A copy of the stored value: a method is shared, never freed by the copy.
void LayerFn_GetScript(RValue* result, int argc, RValue* args, const char* name, bool begin) {
    // The begin and end getters share this body, and the flag picks the field. Without a layer the
    // answer is -1.
    LayerFn_WithLayer(result, -1, name, argc, args, 1, nullptr, [&](CLayer* l) {
        result->Free();
        *result = begin ? l->beginValue : l->endValue;
    });
}

// This and the next three only bind a script name to the begin or end flag. The name must match
// the table's, since it is what the error messages show.
void F_LayerScriptBegin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_SetScript(result, argc, args, "layer_script_begin", true);
}
void F_LayerScriptEnd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_SetScript(result, argc, args, "layer_script_end", false);
}
void F_LayerGetScriptBegin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_GetScript(result, argc, args, "layer_get_script_begin", true);
}
void F_LayerGetScriptEnd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_GetScript(result, argc, args, "layer_get_script_end", false);
}

// Stores the index without checking that such a room exists, and leaves the result as it came. The
// choice lasts beyond this call and steers the other layer functions until it is set again or
// reset.
void F_LayerSetTargetRoom(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Layer_TargetRoomIndex() = Arg_GetInt32(args, argc, 0);
}
// Answers the stored index itself, so after a reset it is -1 and not the number of the running
// room.
void F_LayerGetTargetRoom(RValue* result, CInstance*, CInstance*, int, RValue*) {
    LayerResult_Real(result, Layer_TargetRoomIndex());
}
void F_LayerResetTargetRoom(RValue*, CInstance*, CInstance*, int, RValue*) {
    // The value -1 marks that no room has been chosen.
    Layer_TargetRoomIndex() = -1;
}

// Without a room the answer is the number -1, but a room whose layers are all dynamic gives an
// empty array, so a script has to tell the two kinds apart.
void F_LayerGetAll(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    LayerResult_Real(result, -1);
    if (argc != 0) {
        Error_Report("layer_get_all() - doesn't take any arguments");
        return;
    }
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    std::vector<double> ids;
    for (const auto& layer : Layer_List(room))
        if (!layer->dynamic) ids.push_back(layer->id);
    Resource_ReturnRealArray(result, ids);
}

void F_LayerGetAllElements(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 1) {
        Error_Report("layer_get_all_elements() - takes one argument");
        return;
    }
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        g_DebugConsole->Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    std::vector<double> ids;
    // Elements of every family are listed, in the layer's own order. An empty layer gives an empty
    // array, a missing one the number -1.
    for (const auto& e : layer->elements)
        ids.push_back(e->id);
    Resource_ReturnRealArray(result, ids);
}

// The answer is a string only on success; a missing layer silently leaves the real -1.
void F_LayerGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 1) {
        Error_Report("layer_get_name() - takes a layer name or ID");
        return;
    }
    if (CLayer* layer = LayerArg_Layer(LayerFn_Room(), args, argc, 0))
        LayerResult_String(result, layer->name.c_str());
}

void F_LayerDepth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 2) {
        Error_Report("layer_depth() - wrong number of parameters");
        return;
    }
    RoomModel* room = LayerFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        g_DebugConsole->Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int depth = Arg_GetInt32(args, argc, 1);
    // An unchanged depth ends here, which spares the instances a needless entry in the pending
    // list.
    if (depth == layer->depth) return;
    // The layer takes its new depth before the instances on it are told, so that both agree once
    // the loop is done.
    Layer_SetDepth(room, layer, depth, false);
    for (const auto& e : layer->elements)
        if (e->type == kElementInstance && e->instance) {
            // The instance keeps its own copy of the depth and would go on with the old one if
            // only the layer were changed. Elements without a live instance are passed over.
            e->instance->depth = float(depth);
            // AddUnique keeps an instance from being queued twice when the depth changes more than
            // once before the list is dealt with.
            Run_PendingDepthList().AddUnique(e->instance);
        }
}

void F_LayerGetElementLayer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 1) {
        Error_Report("layer_get_element_layer() - takes a single parameter");
        return;
    }
    RoomModel* room = LayerFn_Room();
    if (!room) {
        g_DebugConsole->Output("layer_get_element_layer() - room is invalid\n");
        return;
    }
    // Starts as null so that an element found without a holder can be told from one that is not
    // found at all; each case has its own message below.
    CLayer* layer = nullptr;
    // Type 0 asks for an element of any family.
    if (!LayerArg_Element(room, args, argc, 0, 0, &layer)) {
        g_DebugConsole->Output("layer_get_element_layer() - can't find specified element\n");
        return;
    }
    if (!layer) {
        g_DebugConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    LayerResult_Real(result, layer->id);
}

void F_LayerGetElementType(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 1) {
        Error_Report("layer_get_element_type() - takes a single parameter");
        return;
    }
    RoomModel* room = LayerFn_Room();
    if (!room) {
        g_DebugConsole->Output("layer_get_element_type() - room is invalid\n");
        return;
    }
    CLayerElement* element = LayerArg_Element(room, args, argc, 0, 0);
    if (!element) {
        g_DebugConsole->Output("layer_get_element_type() - can't find specified element\n");
        return;
    }
    // The raw family number is answered, the same one the typed functions compare against, such as
    // kElementSprite.
    LayerResult_Real(result, element->type);
}

void F_LayerElementMove(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 2) {
        Error_Report("layer_element_move() - takes two parameters");
        return;
    }
    RoomModel* room = LayerFn_Room();
    if (!room) {
        g_DebugConsole->Output("layer_element_move() - room is invalid\n");
        return;
    }
    CLayerElement* element = LayerArg_Element(room, args, argc, 0, 0);
    if (!element) {
        g_DebugConsole->Output("layer_element_move() - can't find specified element\n");
        return;
    }
    // The target is read as an id only; a layer's name is not looked up here, unlike in the
    // functions that go through LayerArg_Layer.
    CLayer* target = Layer_GetById(room, Arg_GetInt32(args, argc, 1));
    if (!target) {
        g_DebugConsole->Output("layer_element_move() - can't find target layer\n");
        return;
    }
    // Both pointers come from the same room, so an element cannot be moved between rooms this way.
    // The result is -1 even when the move was made.
    Layer_MoveElement(room, element, target);
}

void F_LayerForceDrawDepth(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Nothing is changed on a wrong count, so the switch and the depth stay a matching pair.
    if (argc != 2) {
        Error_Report("layer_force_draw_depth() - takes two parameters");
        return;
    }
    Layer_ForceDrawDepth() = Arg_GetBool(args, argc, 0);
    // The depth is stored even when the switch is turned off, and is held between the two limits:
    // a request beyond the upper one is kept as exactly that limit. The cast to float comes first
    // because std::clamp needs all three arguments of one type.
    Layer_ForcedDepth() =
        std::clamp(float(Arg_GetInt32(args, argc, 1)), -kLayerMaxDrawDepth, kLayerMaxDrawDepth);
}
void F_LayerIsDrawDepthForced(RValue* result, CInstance*, CInstance*, int, RValue*) {
    LayerResult_Real(result, Layer_ForceDrawDepth() ? 1 : 0);
}
// Answers the stored depth whether or not forcing is on; layer_is_draw_depth_forced tells which.
void F_LayerGetForcedDepth(RValue* result, CInstance*, CInstance*, int, RValue*) {
    LayerResult_Real(result, Layer_ForcedDepth());
}

// Deactivation walks from the head, activation from the tail; the first
// instance already in the wanted state ends the walk (the element order
// puts every other one before it).
void LayerFn_Activation(RValue* result, int argc, RValue* args, const char* name, bool deactivate) {
    // The result is 0 in every case, so it says nothing about how many instances were changed.
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(name, argc, 1)) return;
    CLayer* layer = LayerArg_Layer(LayerFn_Room(), args, argc, 0);
    if (!layer) return;
    // The instances are collected first and changed afterwards, so the element list is not altered
    // while it is being walked.
    std::vector<CInstance*> change;
    const size_t n = layer->elements.size();
    for (size_t k = 0; k < n; ++k) {
        // With three elements, deactivation visits 0, 1, 2 and activation 2, 1, 0. The walk in
        // each direction meets the instances still to be changed first.
        const CLayerElement* e = layer->elements[deactivate ? k : n - 1 - k].get();
        if (e->type != kElementInstance || !e->instance) continue;
        const bool deactivated = (e->instance->instanceFlags & kInstanceFlagDeactivated) != 0;
        // Stops instead of skipping, which is right only while active instances come before
        // deactivated ones in the list. Code that inserts elements in another order would make
        // this miss some.
        if (deactivated == deactivate) break;
        change.push_back(e->instance);
    }
    for (CInstance* instance : change)
        Instance_ChangeActivation(instance, deactivate);
}

void F_InstanceActivateLayer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_Activation(result, argc, args, "instance_activate_layer", false);
}
void F_InstanceDeactivateLayer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerFn_Activation(result, argc, args, "instance_deactivate_layer", true);
}

void F_LayerInstanceGetInstance(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The default is -4 here, not the -1 used by most of the layer functions.
    LayerResult_Real(result, -4);
    if (!LayerArg_Count("layer_instance_get_instance", argc, 1)) return;
    // The id is read from the element's own record and not through the instance pointer, so it is
    // also answered for an instance merely noted for a room that is not running.
    if (CLayerElement* e = LayerArg_Element(LayerFn_Room(), args, argc, 0, kElementInstance))
        LayerResult_Real(result, e->instanceId);
}

// The functions above can be reached only through this table, so a new one needs a row here. Most
// of them check their own argument count: layer_create has a 2 in its row and still accepts a
// single argument.
const BuiltinRow kLayerBuiltins_Layers[] = {
    {"layer_get_id", F_LayerGetId, 1, 0, kAnyArgumentCount},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1, 0, kAnyArgumentCount},
    {"layer_get_depth", F_LayerGetDepth, 1, 0, kAnyArgumentCount},
    {"layer_create", F_LayerCreate, 2, 0, kAnyArgumentCount},
    {"layer_destroy", F_LayerDestroy, 1, 0, kAnyArgumentCount},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1, 0, kAnyArgumentCount},
    {"layer_add_instance", F_LayerAddInstance, 2, 0, kAnyArgumentCount},
    {"layer_has_instance", F_LayerHasInstance, 2, 0, kAnyArgumentCount},
    {"layer_set_visible", F_LayerSetVisible, 2, 0, kAnyArgumentCount},
    {"layer_get_visible", F_LayerGetVisible, 1, 0, kAnyArgumentCount},
    {"layer_exists", F_LayerExists, 1, 0, kAnyArgumentCount},
    {"layer_x", F_LayerX, 2, 0, kAnyArgumentCount},
    {"layer_y", F_LayerY, 2, 0, kAnyArgumentCount},
    {"layer_get_x", F_LayerGetX, 1, 0, kAnyArgumentCount},
    {"layer_get_y", F_LayerGetY, 1, 0, kAnyArgumentCount},
    {"layer_hspeed", F_LayerHspeed, 2, 0, kAnyArgumentCount},
    {"layer_vspeed", F_LayerVspeed, 2, 0, kAnyArgumentCount},
    {"layer_get_hspeed", F_LayerGetHspeed, 1, 0, kAnyArgumentCount},
    {"layer_get_vspeed", F_LayerGetVspeed, 1, 0, kAnyArgumentCount},
    {"layer_script_begin", F_LayerScriptBegin, 2, 0, kAnyArgumentCount},
    {"layer_script_end", F_LayerScriptEnd, 2, 0, kAnyArgumentCount},
    {"layer_get_script_begin", F_LayerGetScriptBegin, 1, 0, kAnyArgumentCount},
    {"layer_get_script_end", F_LayerGetScriptEnd, 1, 0, kAnyArgumentCount},
    {"layer_shader", F_LayerShader, 2, 0, kAnyArgumentCount},
    {"layer_get_shader", F_LayerGetShader, 1, 0, kAnyArgumentCount},
    {"layer_set_target_room", F_LayerSetTargetRoom, 1, 0, kAnyArgumentCount},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0, 0, kAnyArgumentCount},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0, 0, kAnyArgumentCount},
    {"layer_get_all", F_LayerGetAll, 0, 0, kAnyArgumentCount},
    {"layer_get_all_elements", F_LayerGetAllElements, 1, 0, kAnyArgumentCount},
    {"layer_get_name", F_LayerGetName, 1, 0, kAnyArgumentCount},
    {"layer_depth", F_LayerDepth, 2, 0, kAnyArgumentCount},
    {"layer_get_element_layer", F_LayerGetElementLayer, 1, 0, kAnyArgumentCount},
    {"layer_get_element_type", F_LayerGetElementType, 1, 0, kAnyArgumentCount},
    {"layer_element_move", F_LayerElementMove, 2, 0, kAnyArgumentCount},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2, 0, kAnyArgumentCount},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0, 0, kAnyArgumentCount},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0, 0, kAnyArgumentCount},
    {"instance_activate_layer", F_InstanceActivateLayer, 1, 0, kAnyArgumentCount},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1, 0, kAnyArgumentCount},
    {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1, 0, kAnyArgumentCount},
};

} // namespace

// Gives out the array and its length together. The count pointer must not be null, and the length
// follows the array by itself when rows are added.
const BuiltinRow* LayerBuiltins_LayerTable(int* count) {
    *count = int(sizeof kLayerBuiltins_Layers / sizeof kLayerBuiltins_Layers[0]);
    // Static storage: valid for the whole run, and not the caller's to free.
    return kLayerBuiltins_Layers;
}

// Hands the three tables of the layer area to the registry. Until it has run, none of these
// functions is registered from here.
void LayerBuiltins_Register() {
    // The list holds function pointers of one type, so a further table function must have the same
    // signature to be added.
    for (auto table : {LayerBuiltins_LayerTable, LayerBuiltins_ElementTable, LayerBuiltins_TilemapTable}) {
        int count = 0;
        // The call fills in the count, so it has to come before the registration that uses it.
        const BuiltinRow* entries = table(&count);
        Builtin_Register(entries, size_t(count));
    }
}
