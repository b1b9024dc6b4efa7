// The timeline pass: every running timeline of the active list advances by
// its speed and runs the moments its position passed.
#include "world/step/EventPasses.h"

#include "assets/timeline/TimeLine.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceModel.h"
#include "world/room/RoomRun.h"
#include "world/step/ObjectLists.h"

namespace {

// The timeline the instance runs, or null when the pass leaves it alone.
const CTimeLine* RunnableTimeline(const CInstance* instance, uint64_t stamp) {
    if (EventPass_Skips(instance, stamp)) return nullptr;
    if (!(uint32_t(instance->instanceFlags) & kInstanceFlagTimelineRunning)) return nullptr;
    const InstancePathTimelineState* state = instance->pathTimeline;
    if (!state || state->timelineIndex < 0) return nullptr;
    const CTimeLine* line = TimeLine_Get(state->timelineIndex);
    return line && line->GetMomentCount() > 0 ? line : nullptr;
}

// The moment's last time; false when the timeline went away meanwhile.
bool LastTime(int timeline, double* out) {
    const CTimeLine* line = TimeLine_Get(timeline);
    if (!line || line->GetMomentCount() == 0) return false;
    *out = double(line->GetMomentTime(line->GetMomentCount() - 1));
    return true;
}

void RunTimeline(CInstance* instance, const CTimeLine* line) {
    InstancePathTimelineState* state = instance->pathTimeline;
    const int timeline = state->timelineIndex;
    const float speed = state->timelineSpeed;
    const float p = state->timelinePosition;
    const bool loops = (uint32_t(instance->instanceFlags) & kInstanceFlagTimelineLoops) != 0;
    if (speed >= 0.0f) {
        // Moments in [from, to): a handler that moved the position forward
        // at speed 0 still has the moments it skipped run.
        const double from = speed == 0.0f ? double(state->timelinePreviousPosition) : double(p);
        const float n = speed == 0.0f ? p : p + speed;
        const int first = line->FindMomentAtOrAfter(from);
        const int end = line->FindMomentAtOrAfter(double(n));
        for (int m = first; m < end; ++m)
            Timeline_PerformMoment(instance, instance, timeline, m);
        state = instance->pathTimeline;
        if (!state) return;
        if (speed > 0.0f && state->timelinePosition == p) state->timelinePosition = n;
        state->timelinePreviousPosition = p;
        double last = 0.0;
        if (loops && LastTime(timeline, &last) && double(state->timelinePosition) > last)
            state->timelinePosition = 0.0f;
        return;
    }
    // Backward: the moments in (n, p], latest first, mirroring the forward run.
    const float n = p + speed;
    const int first = line->FindMomentAtOrBefore(double(p));
    const int stop = line->FindMomentAtOrBefore(double(n));
    for (int m = first; m > stop; --m)
        Timeline_PerformMoment(instance, instance, timeline, m);
    state = instance->pathTimeline;
    if (!state) return;
    if (state->timelinePosition == p) state->timelinePosition = n;
    state->timelinePreviousPosition = p;
    double last = 0.0;
    if (loops && state->timelinePosition < 0.0f && LastTime(timeline, &last))
        state->timelinePosition = float(last);
}

} // namespace

float Instance_GetTimelinePosition(const CInstance* instance) {
    return instance && instance->pathTimeline ? instance->pathTimeline->timelinePosition : -1.0f;
}

float Instance_GetTimelineSpeed(const CInstance* instance) {
    return instance && instance->pathTimeline ? instance->pathTimeline->timelineSpeed : -1.0f;
}

void Instance_SetTimelinePosition(CInstance* instance, float value) {
    if (instance) Instance_PathTimeline(instance)->timelinePosition = value;
}

void Instance_SetTimelinePositionPrevious(CInstance* instance, float value) {
    if (instance) Instance_PathTimeline(instance)->timelinePreviousPosition = value;
}

void HandleTimelines() {
    const uint64_t stamp = EventPass_TakeStamp();
    const CRoom* room = Room_Current();
    if (!room) return;
    for (CInstance* instance = room->activeFirst; instance;) {
        CInstance* next = instance->nextActive;
        if (const CTimeLine* line = RunnableTimeline(instance, stamp)) RunTimeline(instance, line);
        instance = next;
    }
}
