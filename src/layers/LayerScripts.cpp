/*
 * Keeps the begin and end script of a layer, each a number or a method, and the single instance
 * shared by the layer scripts. Layer_SetScript stores the value in the layer, and the first method
 * given to a layer creates a proxy object that marks both values for the garbage collector.
 * Destroying the layer detaches that proxy, whose memory goes later through Free or FreeDeferred.
 * The shared instance is created on first need and held until Layer_ReleaseScriptInstance.
 */
#include "layers/LayerScripts.h"

#include "core/error/RuntimeError.h"
#include "core/value/ValueConversion.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ObjectContainer.h"
#include "layers/LayerStore.h"
#include "script/object/ObjectModel.h"
#include "world/camera/Camera.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"

#include <cstdint>

Layer_GCProxy::Layer_GCProxy(CLayer* owner) : KXObjectBase(0, RValueKind::Unset), layer(owner) {
    GC_RegisterObject(this);
    objectKind = kObjectKindContainer;
    ObjectContainer_Add(this);
}

bool Layer_GCProxy::Mark(uint32_t* markBits, int bitCount) {
    if (!KXObjectBase::Mark(markBits, bitCount)) return false;
    // Null once Detach has run, so a proxy that outlives its layer does not touch the destroyed
    // values.
    if (layer) {
        GC_MarkValueGray(&layer->beginValue);
        GC_MarkValueGray(&layer->endValue);
    }
    return true;
}

void Layer_GCProxy::Free(bool keepMap) {
    KXObjectBase::Free(keepMap);
    delete this;
}

void Layer_GCProxy::FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) {
    FreeContents(keepMap, deferred);
    delete this;
}

void Layer_GCProxy::Detach() {
    layer = nullptr;
    ObjectContainer_Remove(this);
}

CLayer::CLayer() {
    // -1.0 stands for no script: it converts to -1, which fails the >= 0 test in
    // LayerScripts_Names.
    RValue_MakeReal(&beginValue, -1.0);
    RValue_MakeReal(&endValue, -1.0);
}

CLayer::~CLayer() {
    // Methods are the collector's: the proxy only stops keeping them.
    if (proxy) proxy->Detach();
}

namespace {

CInstance* s_layerScriptInstance = nullptr;

bool LayerScripts_IsMethod(const RValue& value) {
    return value.Kind() == RValueKind::Object && value.obj && JS_IsMethod(value.obj);
}

bool LayerScripts_Names(const RValue& value) {
    if (value.Kind() == RValueKind::Object) return LayerScripts_IsMethod(value);
    return RValue_ToInt32(&value) >= 0;
}

} // namespace

// The value is kept as given (a number of any kind, or a method), so
// layer_get_script_begin and layer_get_script_end read back what was set.
bool Layer_SetScript(CLayer* layer, const RValue& value, bool begin, const char* name) {
    if (!layer || !Script_ValidateReference(value, name)) return false;
    const bool method = value.Kind() == RValueKind::Object;
    // Numbers need no marking, so only a method creates the proxy; it then stays with the layer
    // even if a number replaces the method.
    if (method && !layer->proxy) layer->proxy = new Layer_GCProxy(layer);
    (begin ? layer->beginValue : layer->endValue) = value;
    (begin ? layer->beginScript : layer->endScript) = method ? -1 : RValue_ToInt32(&value);
    // Comes after the proxy exists, since the barrier reports the proxy as the holder of the new
    // method.
    if (method) GC_WriteBarrier(layer->proxy, value.obj);
    return true;
}

bool Layer_HasBeginScript(const CLayer* layer) {
    return layer && LayerScripts_Names(layer->beginValue);
}

bool Layer_HasEndScript(const CLayer* layer) {
    return layer && LayerScripts_Names(layer->endValue);
}

CInstance* Layer_ScriptInstance() {
    return s_layerScriptInstance;
}

CInstance* Layer_EnsureScriptInstance() {
    if (!s_layerScriptInstance) {
        s_layerScriptInstance = Instance_Create(0.0f, 0.0f, 0, Object_InternalIndex(), false);
        // The container keeps it alive between frames; nothing else holds it.
        ObjectContainer_Add(s_layerScriptInstance);
    }
    return s_layerScriptInstance;
}

void Layer_NoteScripts(const CLayer* layer) {
    if (Layer_HasBeginScript(layer) || Layer_HasEndScript(layer)) Layer_EnsureScriptInstance();
}

void Layer_ReleaseScriptInstance() {
    // Repeated calls do nothing, and a later Layer_EnsureScriptInstance creates a new instance.
    if (!s_layerScriptInstance) return;
    ObjectContainer_Remove(s_layerScriptInstance);
    s_layerScriptInstance = nullptr;
}
