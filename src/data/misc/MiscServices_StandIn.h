#pragma once
// Test-side view of the miscellaneous services' stand-ins.

#include <string>
#include <vector>

class CInstance;
class IniFile;

struct MiscStandInEvent {
    CInstance* self;
    CInstance* other;
    int objectIndex; // -1 for self's object (the catching runner)
    int eventType;
    int eventNumber;
    bool caught; // through PerformEventCatch
};
std::vector<MiscStandInEvent>& MiscStandIn_Events();
// "type:text" of every queued debugger message.
std::vector<std::string>& MiscStandIn_DebuggerMessages();
// The options table Extension_Options answers; tests own it.
IniFile*& MiscStandIn_ExtensionOptions();
