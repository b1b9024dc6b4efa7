#pragma once
// Error structs and other collected values need the global object of a
// running game; a test without one gets a temporary struct for its span.

#include "core/gc/GarbageCollector.h"
#include "core/support/ObjectTestSupport.h"

namespace worldtest {

class GlobalObjectScope {
public:
    GlobalObjectScope() {
        if (!GC_GlobalObject()) {
            m_global = objtest::NewStruct();
            GC_SetGlobalObject(m_global);
        }
    }
    ~GlobalObjectScope() {
        if (!m_global) return;
        GC_SetGlobalObject(nullptr);
        objtest::DisposeNow(m_global);
    }
    GlobalObjectScope(const GlobalObjectScope&) = delete;
    GlobalObjectScope& operator=(const GlobalObjectScope&) = delete;

private:
    KXObjectBase* m_global = nullptr;
};

} // namespace worldtest
