/*
 * Holds the counter and epochs that container walks share, and sets them back before the counter
 * leaves its usable range. Scopes count the walks under way; a restart clears registered objects
 * directly and reaches other records through the hooks.
 */
#include "core/value/VisitStamps.h"

#include "core/gc/GCObjectTable.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"

int32_t MapVisitEpoch = 1;
int32_t ListVisitEpoch = 1;
int32_t VisitStampCounter = 0;

namespace {

constexpr int kMaxClearHooks = 8;
VisitStampClearHook s_clearHooks[kMaxClearHooks];
int s_clearHookCount = 0;
int s_walkDepth = 0;

} // namespace

bool VisitStamps_AddClearHook(VisitStampClearHook hook) {
    for (int i = 0; i < s_clearHookCount; ++i)
        if (s_clearHooks[i] == hook) return true;
    // Checked after the search, so a hook already present still gets true when the table is full.
    if (!hook || s_clearHookCount == kMaxClearHooks) return false;
    s_clearHooks[s_clearHookCount++] = hook;
    return true;
}

void VisitStamps_Restart() {
    for (int i = 0; i < g_GCObjectTable.capacity; ++i) {
        KXObjectBase* object = g_GCObjectTable.objects[i];
        if (!object) continue;
        object->printStamp = 0;
        if (object->objectKind == kObjectKindArray)
            static_cast<RefDynamicArrayOfRValue*>(object)->arrayPrintStamp = 0;
    }
    for (int i = 0; i < s_clearHookCount; ++i)
        s_clearHooks[i]();
    VisitStampCounter = 0;
    MapVisitEpoch = 1;
    ListVisitEpoch = 1;
}

VisitWalkScope::VisitWalkScope() {
    // A wrapped counter is negative, and a nested scope skips the test because a restart would
    // erase the outer walk's stamps.
    if (s_walkDepth++ == 0 && (VisitStampCounter >= kVisitStampRestartAt || VisitStampCounter < 0))
        VisitStamps_Restart();
}

VisitWalkScope::~VisitWalkScope() {
    --s_walkDepth;
}
