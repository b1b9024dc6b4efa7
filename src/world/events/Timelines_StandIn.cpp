// Stand-in of the timeline registry's moment look-up until timelines are
// loaded: moments registered by tests, by timeline index.
#include "world/events/Timelines_StandIn.h"

#include <map>

namespace {

std::map<int, std::vector<TimelineMoment>>& Moments() {
    static std::map<int, std::vector<TimelineMoment>> moments;
    return moments;
}

} // namespace

bool Timeline_GetMoment(int timelineIndex, int momentIndex, TimelineMoment* out) {
    auto found = Moments().find(timelineIndex);
    if (found == Moments().end() || momentIndex < 0 || size_t(momentIndex) >= found->second.size())
        return false;
    *out = found->second[size_t(momentIndex)];
    return true;
}

void Timeline_StandInSetMoments(int timelineIndex, std::vector<TimelineMoment> moments) {
    if (moments.empty())
        Moments().erase(timelineIndex);
    else
        Moments()[timelineIndex] = std::move(moments);
}
