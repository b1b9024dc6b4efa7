#pragma once
// A layer's begin and end scripts: a script index, or a method value kept
// alive for the collector by the layer's proxy (made with the first method).

#include "core/object/KXObjectBase.h"

class CInstance;
struct CLayer;

class Layer_GCProxy : public KXObjectBase {
public:
    explicit Layer_GCProxy(CLayer* owner);
    bool Mark(uint32_t* markBits, int bitCount) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) override;
    // The layer lets go: the collector may free the proxy.
    void Detach();

    CLayer* layer; // null once detached
};

// Stores a begin (begin true) or end script: a number is a script index, a
// method is kept as it is. Anything else is refused with
// "<name> :: invalid script reference" and nothing changes.
bool Layer_SetScript(CLayer* layer, const RValue& value, bool begin, const char* name);
// Whether the stored value names a script: an index of 0 or more, or a method.
bool Layer_HasBeginScript(const CLayer* layer);
bool Layer_HasEndScript(const CLayer* layer);

// The hidden instance that is self while a layer's script index runs: an
// instance of the internal object at (0, 0) with id 0, in no room list.
// None until a layer first gets a valid script; Layer_ReleaseScriptInstance
// (room end) lets the collector have it.
CInstance* Layer_ScriptInstance();
// Makes it when missing; the instance.
CInstance* Layer_EnsureScriptInstance();
// Makes it when the layer has a valid begin or end script.
void Layer_NoteScripts(const CLayer* layer);
void Layer_ReleaseScriptInstance();
