// Stand-in for the collector until it lands: a plain barrier-owner stack and
// a write barrier that records nothing, so value code links and runs.
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"

static KXObjectBase** s_rootStack = nullptr;
static int s_rootCapacity = 0;
static int s_rootCount = 0;

void GC_WriteBarrier(KXObjectBase* /*container*/, KXObjectBase* /*value*/) {}

void GC_WriteBarrierArray(KXObjectBase* /*container*/, RefDynamicArrayOfRValue* /*array*/) {}

KXObjectBase* GC_PushRoot(KXObjectBase* object) {
    if (s_rootCount == s_rootCapacity) {
        int capacity = s_rootCapacity == 0 ? 1 : s_rootCapacity * 2;
        void* grown =
            MemoryManager::ReAlloc(s_rootStack, sizeof(KXObjectBase*) * capacity, __FILE__, __LINE__);
        if (!grown) return object;
        s_rootStack = static_cast<KXObjectBase**>(grown);
        s_rootCapacity = capacity;
    }
    s_rootStack[s_rootCount++] = object;
    return object;
}

void GC_PopRoots(int count) {
    if (count <= 0) return;
    s_rootCount = count >= s_rootCount ? 0 : s_rootCount - count;
}

KXObjectBase* GC_RootStackTop() {
    return s_rootCount > 0 ? s_rootStack[s_rootCount - 1] : nullptr;
}
