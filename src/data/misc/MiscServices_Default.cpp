// Defaults for the services the miscellaneous built-ins need of upper
// areas: events are recorded, not run (the world installs its runners), the
// flags are plain values, a resource counts 0 until its area installs its count.
#include "data/misc/MiscServices_Default.h"
#include "data/misc/MiscServices.h"

namespace {

int g_overlayFlags = 0;
bool g_debugOutput = false;
bool g_breakOnError = false;

} // namespace

std::vector<MiscRecordedEvent>& MiscDefault_Events() {
    static std::vector<MiscRecordedEvent> events;
    return events;
}

namespace {

void RecordChecked(CInstance* self, CInstance* other, int objectIndex, int eventType, int eventNumber) {
    MiscDefault_Events().push_back({self, other, objectIndex, eventType, eventNumber, false});
}

void RecordCatch(CInstance* self, CInstance* other, int eventType, int eventNumber) {
    MiscDefault_Events().push_back({self, other, -1, eventType, eventNumber, true});
}

constexpr MiscEventRunners kRecorders = {RecordChecked, RecordCatch};
MiscEventRunners g_runners = kRecorders;

} // namespace

void Misc_SetEventRunners(const MiscEventRunners* runners) {
    g_runners = runners ? *runners : kRecorders;
}

void Misc_PerformEventChecked(CInstance* self, CInstance* other, int objectIndex, int eventType,
                              int eventNumber) {
    g_runners.performChecked(self, other, objectIndex, eventType, eventNumber);
}

void Misc_PerformEventCatch(CInstance* self, CInstance* other, int eventType, int eventNumber) {
    g_runners.performCatch(self, other, eventType, eventNumber);
}

int& Shell_DebugOverlayFlags() {
    return g_overlayFlags;
}
bool& Shell_DebugOutputFlag() {
    return g_debugOutput;
}
bool& Shell_BreakOnErrorFlag() {
    return g_breakOnError;
}

namespace {

int (*g_MiscDefault_resourceCounters[int(ResourceKind::ParticleEmitters) + 1])() = {};

} // namespace

void Resource_SetCounter(ResourceKind kind, int (*count)()) {
    g_MiscDefault_resourceCounters[int(kind)] = count;
}

int Resource_Count(ResourceKind kind) {
    int (*count)() = g_MiscDefault_resourceCounters[int(kind)];
    return count ? count() : 0;
}
