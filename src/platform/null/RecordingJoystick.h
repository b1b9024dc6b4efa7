#pragma once
// A joystick back end whose sticks the test sets, recording every read.

#include "platform/Joystick.h"

#include <vector>

namespace platform {

class RecordingJoystick final : public JoystickDevice {
public:
    static constexpr int kSticks = 16;

    struct Read {
        bool extended = false;
        unsigned id = 0;
        uint32_t size = 0;
        uint32_t flags = 0;
    };

    // Plugs joystick id in (or out); a plugged stick starts centred.
    void Plug(unsigned id, bool present);
    // The axes and button mask the next reads of id answer.
    void Set(unsigned id, uint32_t x, uint32_t y, uint32_t buttons);
    // Makes the extended read of id fail while the short one still succeeds.
    void FailExtended(unsigned id, bool fail);

    int GetPos(unsigned id, JoystickPosition* out) override;
    int GetPosEx(unsigned id, JoystickPositionEx* info) override;

    std::vector<Read> reads;

private:
    struct Stick {
        bool present = false;
        bool failExtended = false;
        uint32_t x = 32767, y = 32767, buttons = 0;
    };
    Stick m_sticks[kSticks];
};

} // namespace platform
