// No room copies yet: the room registry brings them.
#include "world/resources/RoomCopy.h"

int Room_Duplicate(int) {
    return -1;
}

bool Room_Assign(int, int) {
    return false;
}
