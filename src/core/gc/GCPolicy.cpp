// When the collector runs and over how many generations: one step per game
// step, a complete collection when asked for, and after every cycle the size
// of the next one from how the generation just collected behaved.
#include "core/gc/GCState.h"
#include "core/services/ShellServices.h"

namespace {

// Chooses the planned size after a cycle that ended at generation e.
void PlanNextCollection(int e) {
    GCGeneration& current = g_GCGenerations[e];
    g_GC.lastGenerationCollected = e;
    if (current.markedAtReference == 0 ||
        (current.markedLast <= kGCSmallCollectionObjects && current.time <= kGCSmallCollectionTime)) {
        g_GC.plannedSize = 0;
        return;
    }
    bool stepUp = false;
    const int referenceSurvivors = current.markedAtReference - current.freedAtReference;
    const float growth = referenceSurvivors > 0
                             ? float(current.markedLast - current.freedLast) / float(referenceSurvivors)
                             : 0.0f;
    if (growth > kGCSurvivorGrowthLimit) {
        stepUp = true;
    } else if (e <= 2 && current.markedLast >= 1) {
        const float rate = float(current.freedLast) / float(current.markedLast);
        if (current.freeRatio == 0.0f) {
            stepUp = true;
        } else if (current.freeRatio > 0.0f) {
            if (rate < kGCFreeRateLimit && rate / current.freeRatio < kGCRatioOfRatesLimit) stepUp = true;
            current.freeRatio *= kGCFreeRatioDecay;
        }
    } else if ((e == 1 || e == 2) && g_GCGenerations[e - 1].time > 0) {
        if (double(current.time) / double(g_GCGenerations[e - 1].time) > kGCTimeRatioLimit) stepUp = true;
    }
    if (!stepUp) {
        g_GC.plannedSize = 0;
        return;
    }
    g_GC.plannedSize = e + 1;
    if (g_GC.plannedSize > 3) {
        g_GC.plannedSize = 3;
        g_GCGenerations[3].markedAtReference = g_GCGenerations[3].markedLast;
    }
}

} // namespace

void GC_Collect(int n) {
    g_GC.stepFinished = false;
    if (!g_GC.enabled) return;
    if (!g_GC.autoCollect && !g_GC.collectionRequested) return;
    const bool finish = g_GC.collectionRequested || n >= 0;
    // Abandoned: the next cycle starts afresh with a new epoch.
    if (finish && g_GC.cycleInProgress) GC_AbandonCycle();
    g_GC.collectionRequested = false;
    if (!g_GC.cycleInProgress) {
        if (n >= 0) g_GC.plannedSize = n < kGCGenerationCount ? n : kGCGenerationCount - 1;
        for (int g = 0; g < g_GC.plannedSize; ++g)
            g_GCGenerations[g].remembered.ShrinkForGeneration();
    }
    GC_MarkSweep(g_GC.plannedSize, g_GC.collectionCounter, finish);
    if (g_GC.cycleInProgress) return;
    PlanNextCollection(g_GC.cycleGeneration);
    ++g_GC.collectionCounter;
}

void GC_CollectAll() {
    if (!g_GC.enabled || Runner_Options().headless) return;
    const bool automatic = g_GC.autoCollect;
    g_GC.autoCollect = true;
    GC_Collect(kGCGenerationCount - 1);
    GC_WaitForThread();
    g_GC.autoCollect = automatic;
    // Nothing runs after the last collection to take an error up.
    GC_DropDisposeError();
}

// --- Script interface state ---------------------------------------------------

void GC_RequestCollection() {
    g_GC.collectionRequested = true;
    g_GC.plannedSize = 3;
}

void GC_SetAutomatic(bool on) {
    g_GC.autoCollect = on;
}

bool GC_IsAutomatic() {
    return g_GC.autoCollect;
}

void GC_SetStepBudget(int64_t microseconds) {
    g_GC.stepBudget = microseconds < 0 ? 0 : microseconds;
}

int64_t GC_StepBudget() {
    return g_GC.stepBudget;
}
