#pragma once
// The sequence element built-ins: the element's transform and the state of
// the sequence instance it plays (pausing and the events through the
// sequence player's hooks).

#include "core/value/RValue.h"

#include <memory>

class CInstance;
class RoomModel;
struct CLayer;
struct CLayerElement;

#define LAYER_SEQUENCE_BUILTIN(name)                                                                         \
    void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceCreate);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceDestroy);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceExists);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceX);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceY);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceXscale);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceYscale);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceAngle);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceHeadpos);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceHeaddir);
LAYER_SEQUENCE_BUILTIN(F_LayerSequencePause);
LAYER_SEQUENCE_BUILTIN(F_LayerSequencePlay);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceSpeedscale);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetX);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetY);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetAngle);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetXscale);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetYscale);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetHeadpos);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetHeaddir);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetSpeedscale);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceIsPaused);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceIsFinished);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetLength);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetSequence);
LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetInstance);
LAYER_SEQUENCE_BUILTIN(F_SequenceInstanceExists);
#undef LAYER_SEQUENCE_BUILTIN

// Shared with the background and sprite families.
void LayerElementFn_Exists(RValue* result, int argc, RValue* args, const char* name, int type);
void LayerElementFn_Destroy(RValue* result, int argc, RValue* args, const char* name);
// Adds an element, built at once when the room is the current one; its id.
int LayerElementFn_Add(RoomModel* room, CLayer* layer, std::unique_ptr<CLayerElement> element);
