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
// Each pending event's pairs, a span of s_pairs (kept, not remade, each step).
struct PairSpan {
    size_t first;
    int count;
};
std::vector<PairSpan> s_spans;
std::vector<DsMapPair> s_pairs;

void Gesture_MakeMap(size_t i) {
    GestureEvent& e = s_pending[i];
    if (e.map >= 0) return;
    const PairSpan span = s_spans[i];
    e.map = DS_CreateMapFromPairs(span.count, s_pairs.data() + span.first);
}

} // namespace

int Gesture_EventSubtype(int kind, bool global) {
    if (kind < kGestureTap || kind > kGestureRotateEnd) return -1;
    return global ? kGlobalGestureBase + kind : kind;
}

const std::vector<GestureEvent>& Gesture_PendingEvents() {
    for (size_t i = 0; i < s_pending.size(); ++i)
        Gesture_MakeMap(i);
    return s_pending;
}

void Gesture_QueueEvent(int kind, const DsMapPair* pairs, int count, const std::vector<int>& instances) {
    s_pending.push_back(GestureEvent{kind, -1, instances});
    s_spans.push_back(PairSpan{s_pairs.size(), count});
    s_pairs.insert(s_pairs.end(), pairs, pairs + count);
}

void Gesture_ClearEvents() {
    if (s_pending.empty()) return;
    DsLockScope lock;
    for (const GestureEvent& e : s_pending)
        if (e.map >= 0) DS_MapDestroy(e.map);
    s_pending.clear();
    s_spans.clear();
    s_pairs.clear();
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
    // The maps a handler can read, all made before the first handler runs
    // (as when they were made at queue time); an event that reaches no
    // instance and no global handler needs none.
    for (size_t i = 0; i < s_pending.size(); ++i) {
        const GestureEvent& e = s_pending[i];
        if (!e.instances.empty() || ObjectLists_Count(kEventGesture, Gesture_EventSubtype(e.kind, true)) > 0)
            Gesture_MakeMap(i);
    }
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
