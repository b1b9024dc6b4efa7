#pragma once
// The legacy joystick interface: presence of a joystick by id and its full
// state record. The game reads joysticks 0 and 1 through it once per step.
// Back ends: src/platform/null/Joystick.cpp (no joystick; the default) and
// src/platform/null/RecordingJoystick.cpp (scripted states for tests).

#include <cstdint>

namespace platform {

// Answers of the two reads.
constexpr int kJoystickOk = 0;
constexpr int kJoystickUnplugged = 167;
constexpr int kJoystickBadId = 2;
constexpr int kJoystickBadParam = 165;

// The flags that ask for every field of the state record.
constexpr uint32_t kJoystickReturnAll = 255;

// The short state: axes on 0..65535 and the first four buttons.
struct JoystickPosition {
    uint32_t x = 0, y = 0, z = 0;
    uint32_t buttons = 0;
};

// The full state record; size must be sizeof (52) and flags say which fields
// the caller wants.
struct JoystickPositionEx {
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t x = 0, y = 0, z = 0, r = 0, u = 0, v = 0;
    uint32_t buttons = 0;      // bit i: button i + 1 down
    uint32_t buttonNumber = 0; // how many buttons are down
    uint32_t pov = 0;
    uint32_t reserved1 = 0, reserved2 = 0;
};
static_assert(sizeof(JoystickPositionEx) == 52, "the full state record is 52 bytes");

class JoystickDevice {
public:
    virtual ~JoystickDevice() = default;
    // kJoystickOk when joystick id is present, its short state in *out.
    virtual int GetPos(unsigned id, JoystickPosition* out) = 0;
    // kJoystickOk with the state in *info (its size and flags set by the
    // caller); kJoystickBadParam when the size is wrong.
    virtual int GetPosEx(unsigned id, JoystickPositionEx* info) = 0;
};

// The device in use: the null back end unless one was installed.
JoystickDevice& Joystick_Device();
// Installs a back end (not owned); null puts the null back end back.
void Joystick_SetDevice(JoystickDevice* device);

} // namespace platform
