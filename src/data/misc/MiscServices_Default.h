#pragma once
// Test-side view of the miscellaneous services' defaults.

#include <string>
#include <vector>

class CInstance;

struct MiscRecordedEvent {
    CInstance* self;
    CInstance* other;
    int objectIndex; // -1 for self's object (the catching runner)
    int eventType;
    int eventNumber;
    bool caught; // through PerformEventCatch
};
std::vector<MiscRecordedEvent>& MiscDefault_Events();
