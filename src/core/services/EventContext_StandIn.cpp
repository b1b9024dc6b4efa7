// Stand-in of the event context and the room and time-line names until the
// world subsystem and the asset loaders exist: a context that tests and the
// dispatcher set, and names registered by index.
#include "core/services/EventContext.h"

#include "core/services/Instance.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

EventContext g_context;
std::map<int, std::string> g_roomNames;
std::map<int, std::string> g_timeLineNames;

// The returned text belongs to the map's string, so it is good only until that index is named
// again or removed.
const char* NameIn(const std::map<int, std::string>& names, int index) {
    auto found = names.find(index);
    return found == names.end() ? "<undefined>" : found->second.c_str();
}

// Null erases the entry, so lookups go back to "<undefined>"; an empty string is kept as a name.
void SetNameIn(std::map<int, std::string>& names, int index, const char* name) {
    if (name)
        names[index] = name;
    else
        names.erase(index);
}

// Null for an unlisted number makes the formatter fall back to its unknown text: step number 5
// reads "Unknown Event 3, 5".
const char* StepName(int number) {
    switch (number) {
    case 0:
        return "Step Event";
    case 1:
        return "Begin Step Event";
    case 2:
        return "End Step Event";
    default:
        return nullptr;
    }
}

// The numbers have gaps, and one inside a gap returns null just as one past the end does; draw
// number 1 reads "Unknown Event 8, 1".
const char* DrawName(int number) {
    switch (number) {
    case 0:
        return "Draw Event";
    case 64:
        return "Draw GUI Event";
    case 65:
        return "Resize Event";
    case 72:
        return "Draw Begin Event";
    case 73:
        return "Draw End Event";
    case 74:
        return "Draw GUI Begin Event";
    case 75:
        return "Draw GUI End Event";
    case 76:
        return "Pre-Draw Event";
    case 77:
        return "Post-Draw Event";
    default:
        return nullptr;
    }
}

} // namespace

// Hands out the one shared context by reference, so what a caller writes through it is seen by the
// next reader.
EventContext& Event_Context() {
    return g_context;
}

namespace {

// Declared ahead because the hook table below needs its address before the body appears; the
// reopened unnamed namespace is the same one, so both name one function.
const char* StandIn_Event_FormatName(char* out, size_t size, int eventType, int eventNumber);

constinit EventServiceHooks s_eventHooks = {StandIn_Event_FormatName};

} // namespace

// A table without formatName counts as no table. That keeps s_eventHooks.formatName from ever
// being null, which Event_FormatName relies on when it calls it untested.
void EventServices_SetHooks(const EventServiceHooks* hooks) {
    s_eventHooks = hooks && hooks->formatName ? *hooks : EventServiceHooks{StandIn_Event_FormatName};
}

const char* Event_FormatName(char* out, size_t size, int eventType, int eventNumber) {
    return s_eventHooks.formatName(out, size, eventType, eventNumber);
}

namespace {

// A case sets either fixed or numbered and leaves the writing to the end; if both stay null, the
// type and number are printed as unknown.
const char* StandIn_Event_FormatName(char* out, size_t size, int eventType, int eventNumber) {
    // A buffer of size 0 has no room even for the terminator, so nothing is written.
    if (!out || size == 0) return out;
    const char* fixed = nullptr;    // the whole name
    const char* numbered = nullptr; // a name the event number follows
    switch (eventType) {
    case kEventCreate:
        fixed = "Create Event";
        break;
    case kEventDestroy:
        fixed = "Destroy Event";
        break;
    case kEventAlarm:
        numbered = "Alarm Event for alarm ";
        break;
    case kEventStep:
        fixed = StepName(eventNumber);
        break;
    case kEventCollision:
        // Written at once because its tail is an object's name, which neither of the two patterns
        // can hold.
        std::snprintf(out, size, "Collision Event with object %s", Object_GetName(eventNumber));
        return out;
    case kEventKeyboard:
        numbered = "Keyboard Event for key ";
        break;
    case kEventMouse:
        numbered = "Mouse Event ";
        break;
    case kEventOther:
        numbered = "Other Event ";
        break;
    case kEventDraw:
        fixed = DrawName(eventNumber);
        break;
    case kEventKeyPress:
        numbered = "Key Press Event for key ";
        break;
    case kEventKeyRelease:
        numbered = "Key Release Event for key ";
        break;
    case kEventTrigger:
        numbered = "Trigger Event ";
        break;
    case kEventCleanUp:
        fixed = "Clean Up Event";
        break;
    case kEventGesture:
        numbered = "Gesture Event ";
        break;
    case kEventPreCreate:
        fixed = "Pre-Create Event";
        break;
    default:
        break;
    }
    // Alarm number 3 gives "Alarm Event for alarm 3". snprintf cuts to size and still terminates,
    // so a buffer of 8 would hold "Alarm E".
    if (numbered)
        std::snprintf(out, size, "%s%d", numbered, eventNumber);
    else if (fixed)
        std::snprintf(out, size, "%s", fixed);
    else
        std::snprintf(out, size, "Unknown Event %d, %d", eventType, eventNumber);
    return out;
}

} // namespace

const char* Room_GetName(int room) {
    return NameIn(g_roomNames, room);
}
const char* TimeLine_GetName(int timeLine) {
    return NameIn(g_timeLineNames, timeLine);
}
void Room_SetName(int room, const char* name) {
    SetNameIn(g_roomNames, room, name);
}
void TimeLine_SetName(int timeLine, const char* name) {
    SetNameIn(g_timeLineNames, timeLine, name);
}
