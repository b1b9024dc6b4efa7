// The event context the dispatcher keeps up to date, and the names of rooms
// and time lines that their registries register by index.
#include "core/services/EventContext.h"

#include <map>
#include <string>

namespace {

EventContext s_eventContext;
std::map<int, std::string> g_roomNames;
std::map<int, std::string> g_timeLineNames;

const char* EventContext_NameIn(const std::map<int, std::string>& names, int index) {
    auto found = names.find(index);
    return found == names.end() ? "<undefined>" : found->second.c_str();
}

void EventContext_SetNameIn(std::map<int, std::string>& names, int index, const char* name) {
    if (name)
        names[index] = name;
    else
        names.erase(index);
}

} // namespace

EventContext& Event_Context() {
    return s_eventContext;
}

const char* Room_GetName(int room) {
    return EventContext_NameIn(g_roomNames, room);
}
const char* TimeLine_GetName(int timeLine) {
    return EventContext_NameIn(g_timeLineNames, timeLine);
}
void Room_SetName(int room, const char* name) {
    EventContext_SetNameIn(g_roomNames, room, name);
}
void TimeLine_SetName(int timeLine, const char* name) {
    EventContext_SetNameIn(g_timeLineNames, timeLine, name);
}
