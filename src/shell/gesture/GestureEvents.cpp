// Gesture events: their queue, the instances each one goes to, and the
// dispatch with event_data naming the event's map.
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsNative.h"
#include "shell/WindowGeometry.h"
#include "shell/gesture/Gestures.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceGeometry.h"
#include "world/step/ObjectLists.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGlobalGestureBase = 64;

std::vector<GestureEvent> s_pending;

} // namespace

int Gesture_EventSubtype(int kind, bool global) {
    if (kind < kGestureTap || kind > kGestureRotateEnd) return -1;
    return global ? kGlobalGestureBase + kind : kind;
}

const std::vector<GestureEvent>& Gesture_PendingEvents() {
    return s_pending;
}

void Gesture_QueueEvent(int kind, int map, const std::vector<int>& instances) {
    s_pending.push_back(GestureEvent{kind, map, instances});
}

void Gesture_ClearEvents() {
    DsLockScope lock;
    for (const GestureEvent& e : s_pending)
        if (e.map >= 0) DS_MapDestroy(e.map);
    s_pending.clear();
}

void Gesture_CollectInstancesAt(int subtype, float x, float y, std::vector<int>& ids, bool append) {
    if (!append) ids.clear();
    // Whole pixels; a point far outside any window maps nowhere useful.
    const int wx = std::isfinite(x) ? int(std::clamp(x, -1e9f, 1e9f)) : 0;
    const int wy = std::isfinite(y) ? int(std::clamp(y, -1e9f, 1e9f)) : 0;
    // The raw point stands when no mapping applies.
    int rx = wx, ry = wy;
    Window_PointToRoom(wx, wy, &rx, &ry);
    const uint64_t stamp = EventPass_TakeStamp();
    ObjectLists_Walk(kEventGesture, subtype, stamp, true, [&](CInstance* instance) {
        if (!Instance_CollisionPoint(instance, float(rx), float(ry), true)) return;
        if (append && std::find(ids.begin(), ids.end(), instance->id) != ids.end()) return;
        ids.push_back(instance->id);
    });
}

void Gesture_DispatchEvents() {
    // Handlers may queue nothing here, but index anyway: the list is ours.
    for (size_t i = 0; i < s_pending.size(); ++i) {
        const GestureEvent event = s_pending[i];
        const uint64_t stamp = EventPass_TakeStamp();
        int& eventData = Variable_DisplayState().eventDataMap;
        eventData = event.map;
        for (int id : event.instances) {
            CInstance* instance = Instance_FindById(id);
            if (!instance || EventPass_Skips(instance, stamp) || !instance->object) continue;
            if (!instance->object->HasEvent(kEventGesture, event.kind)) continue;
            PerformEventCatch(instance, instance, kEventGesture, event.kind);
        }
        const int global = Gesture_EventSubtype(event.kind, true);
        if (global >= 0)
            ObjectLists_Walk(kEventGesture, global, stamp, false,
                             [&](CInstance* instance) { PerformEventCatch(instance, instance, kEventGesture, global); });
        eventData = -1;
    }
}
