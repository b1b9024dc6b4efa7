#pragma once
// Gamepads as the runner's two pad layers see them: up to four pads of the
// Xbox type, read as one button word, two triggers and two sticks, and any
// other game controllers, read raw (buttons, axes, point-of-view hats).
// Back ends: src/platform/sdl/SdlGamepads.cpp (SDL game controllers and
// joysticks; virtual joysticks in tests) and src/platform/null/Gamepads.cpp
// (no pads; the default until the shell installs the SDL one).

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr int kPadUsers = 4;
// The answer of a pad read when no pad is there.
constexpr uint32_t kPadNotConnected = 1167;

// Button word bits: 0 d-pad up, 1 down, 2 left, 3 right, 4 start, 5 back,
// 6 left stick, 7 right stick, 8 left shoulder, 9 right shoulder, 12 A,
// 13 B, 14 X, 15 Y. Stick Y is positive upwards.
struct PadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};

// Pad sub-types as the pad layer names them (1 the ordinary gamepad).
constexpr int kPadSubTypeGamepad = 1;

// Limits of one raw controller's state record.
constexpr int kJoystickMaxButtons = 128;
constexpr int kJoystickMaxAxes = 8; // X, Y, Z, Rx, Ry, Rz, two sliders
constexpr int kJoystickMaxHats = 4;
// A point-of-view hat at rest.
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

// One attached raw controller. The product GUID's first word is
// vendor | product << 16 (little-endian), its last six bytes "PIDVID".
struct JoystickDesc {
    uint8_t instanceGuid[16] = {};
    uint8_t productGuid[16] = {};
    std::string instanceName, productName;
    int buttons = 0, axes = 0, hats = 0;
};

// A raw controller's state: buttons 0 or 1, axes on -1000..1000, hats as a
// point-of-view angle in hundredths of a degree clockwise from up.
struct JoystickState {
    uint8_t buttons[kJoystickMaxButtons] = {};
    int32_t axes[kJoystickMaxAxes] = {};
    uint32_t povs[kJoystickMaxHats] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
};

class GamepadSystem {
public:
    virtual ~GamepadSystem() = default;

    // Starts the pad layer; false when there is none.
    virtual bool StartPads() = 0;
    // Takes every device's latest state; once per poll.
    virtual void Update() = 0;
    // 0 with the state of pad user 0..3, else kPadNotConnected.
    virtual uint32_t PadGetState(int user, PadState* out) = 0;
    virtual uint32_t PadGetSubType(int user, int* subType) = 0;
    // Motor speeds 0..65535.
    virtual void PadSetRumble(int user, uint16_t left, uint16_t right) = 0;

    // Starts the raw layer; false when there is none.
    virtual bool StartJoysticks() = 0;
    // Every attached controller that is not a pad of the Xbox type; false
    // when the list cannot be had.
    virtual bool EnumerateJoysticks(std::vector<JoystickDesc>* out) = 0;
    // False when the controller is gone.
    virtual bool ReadJoystick(const uint8_t instanceGuid[16], JoystickState* out) = 0;

    // Closes every device and both layers.
    virtual void Stop() = 0;
};

// The system in use: the null back end unless another was installed.
GamepadSystem& Gamepads_Get();
// Installs a back end (not owned); null puts the null back end back.
void Gamepads_Set(GamepadSystem* system);
// The SDL back end (one per process).
GamepadSystem& Gamepads_Sdl();

// The legacy joystick interface over SDL joysticks 0 and 1.
class JoystickDevice;
JoystickDevice& Joystick_Sdl();

} // namespace platform
