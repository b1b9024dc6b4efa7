// Without a pad layer: no pads and no raw controllers.
#include "platform/Gamepads.h"

namespace platform {

namespace {

// Stateless fallback whose start calls fail and whose pad queries answer not connected. It leaves
// the output arguments unwritten, so callers must go by the return value.
class NullGamepads final : public GamepadSystem {
public:
    bool StartPads() override { return false; }
    void Update() override {}
    uint32_t PadGetState(int, PadState*) override { return kPadNotConnected; }
    uint32_t PadGetSubType(int, int*) override { return kPadNotConnected; }
    void PadSetRumble(int, uint16_t, uint16_t) override {}
    bool StartJoysticks() override { return false; }
    bool EnumerateJoysticks(std::vector<JoystickDesc>*) override { return false; }
    bool ReadJoystick(const uint8_t*, JoystickState*) override { return false; }
    void Stop() override {}
};

NullGamepads s_nullPads;
// Starts at the fallback, so Gamepads_Get has a valid object to return before Gamepads_Set is
// called.
GamepadSystem* s_pads = &s_nullPads;

} // namespace

GamepadSystem& Gamepads_Get() {
    return *s_pads;
}

// The pointer is stored without taking ownership, so the system must outlive its use here; null
// reinstates the fallback.
void Gamepads_Set(GamepadSystem* system) {
    s_pads = system ? system : &s_nullPads;
}

} // namespace platform
