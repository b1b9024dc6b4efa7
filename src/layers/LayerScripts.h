#pragma once
// A layer's begin and end scripts: a script index, or a method value kept
// alive for the collector by the layer's proxy (made with the first method).

#include "core/object/KXObjectBase.h"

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
