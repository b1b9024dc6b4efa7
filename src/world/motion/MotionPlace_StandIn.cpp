// place_meeting until the instance commands provide it: the opposite of the
// place-empty test against the same target.
#include "world/instance/InstanceMotion.h"
#include "world/motion/MotionStep.h"

bool Instance_PlaceMeeting(KXObjectBase* self, float x, float y, int target) {
    return !Instance_PlaceEmpty(self, x, y, target);
}
