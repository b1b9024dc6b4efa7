#pragma once
// The layer, element and tilemap built-ins, registered as one group, and
// what their files share: the target room, layer and element arguments, and
// the two ways of reporting a failure.

#include "core/code/BuiltinRegistry.h"
#include "core/value/RValue.h"

#include <cstdint>

class CInstance;
class RoomModel;
struct CLayer;
struct CLayerElement;

using LayerBuiltinRoutine = void (*)(RValue* result, CInstance* self, CInstance* other, int argc,
                                     RValue* args);

// Registers every layer built-in (layers, instances, elements, tilemaps).
void LayerBuiltins_Register();
// The tables of the three files, in registration order.
const BuiltinRow* LayerBuiltins_LayerTable(int* count);
const BuiltinRow* LayerBuiltins_ElementTable(int* count);
const BuiltinRow* LayerBuiltins_TilemapTable(int* count);

// A layer argument: a string names the layer (case ignored), anything else
// is its id.
CLayer* LayerArg_Layer(RoomModel* room, const RValue* args, int argc, int index);
// An element argument of the given type (0: any type); null when missing.
CLayerElement* LayerArg_Element(RoomModel* room, const RValue* args, int argc, int index, int type,
                                CLayer** layer = nullptr);
// "<name>() - wrong number of arguments" unless argc is one of the counts.
bool LayerArg_Count(const char* name, int argc, int count);
void LayerResult_Real(RValue* result, double value);
void LayerResult_Bool(RValue* result, bool value);
void LayerResult_String(RValue* result, const char* text);
