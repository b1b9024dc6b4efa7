// Without joystick support every id answers "unplugged".
#include "platform/Joystick.h"

namespace platform {

namespace {

class NullJoystick final : public JoystickDevice {
public:
    int GetPos(unsigned, JoystickPosition*) override { return kJoystickUnplugged; }
    // Neither read writes to its output structure, so only the return code means anything.
    int GetPosEx(unsigned, JoystickPositionEx*) override { return kJoystickUnplugged; }
};

NullJoystick s_null;
JoystickDevice* s_device = &s_null;

} // namespace

JoystickDevice& Joystick_Device() {
    return *s_device;
}

// Keeps a borrowed pointer, and null puts the fallback back, so Joystick_Device never dereferences
// null.
void Joystick_SetDevice(JoystickDevice* device) {
    s_device = device ? device : &s_null;
}

} // namespace platform
