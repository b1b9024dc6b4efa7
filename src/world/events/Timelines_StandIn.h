#pragma once
// Stand-in of the timeline registry: tests register the moments of a
// timeline index (an empty list forgets it).

#include "world/events/EventDispatch.h"

#include <vector>

void Timeline_StandInSetMoments(int timelineIndex, std::vector<TimelineMoment> moments);
