#pragma once
// Names an object as the container of the values copied while the scope
// lasts (the top of the barrier-owner stack). The pop also runs when a
// setter or a report throws, and only when the push took place: a disabled
// collector takes no pushes, so popping would take someone else's entry.

#include "core/gc/GarbageCollector.h"

class BarrierOwnerScope {
public:
    explicit BarrierOwnerScope(KXObjectBase* object) : m_pushed(object && GC_IsEnabled()) {
        if (m_pushed) GC_PushRoot(object);
    }
    ~BarrierOwnerScope() {
        if (m_pushed) GC_PopRoots(1);
    }
    BarrierOwnerScope(const BarrierOwnerScope&) = delete;
    BarrierOwnerScope& operator=(const BarrierOwnerScope&) = delete;

private:
    bool m_pushed;
};
