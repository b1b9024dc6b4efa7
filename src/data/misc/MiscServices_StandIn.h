#pragma once
// Test-side view of the miscellaneous services' stand-ins.

#include <string>
#include <vector>

class CInstance;

struct MiscStandInEvent {
    CInstance* self;
    CInstance* other;
    int objectIndex; // -1 for self's object (the catching runner)
    int eventType;
    int eventNumber;
    bool caught; // through PerformEventCatch
};
std::vector<MiscStandInEvent>& MiscStandIn_Events();
