/*
 * Simulates a fixed set of joysticks in memory. Plug, Set and FailExtended shape a stick's state,
 * and the two read methods answer from that state after logging the call in reads.
 */
#include "platform/null/RecordingJoystick.h"

namespace platform {

void RecordingJoystick::Plug(unsigned id, bool present) {
    if (id >= kSticks) return;
    // Resets the whole slot, so earlier Set values and a FailExtended flag are lost; call Plug
    // before those two.
    m_sticks[id] = Stick{};
    m_sticks[id].present = present;
}

void RecordingJoystick::Set(unsigned id, uint32_t x, uint32_t y, uint32_t buttons) {
    if (id >= kSticks) return;
    m_sticks[id].x = x;
    m_sticks[id].y = y;
    m_sticks[id].buttons = buttons;
}

void RecordingJoystick::FailExtended(unsigned id, bool fail) {
    if (id < kSticks) m_sticks[id].failExtended = fail;
}

int RecordingJoystick::GetPos(unsigned id, JoystickPosition* out) {
    // Logged before the id check, so refused reads show up too.
    reads.push_back(Read{false, id, 0, 0});
    if (id >= kSticks) return kJoystickBadId;
    const Stick& s = m_sticks[id];
    if (!s.present) return kJoystickUnplugged;
    // The short read reports just the low four buttons: a mask of 0x13 comes back as 0x3.
    if (out) *out = JoystickPosition{s.x, s.y, 0, s.buttons & 0xF};
    return kJoystickOk;
}

int RecordingJoystick::GetPosEx(unsigned id, JoystickPositionEx* info) {
    reads.push_back(Read{true, id, info ? info->size : 0, info ? info->flags : 0});
    // Size is checked before id, so a wrong size with a bad id gives kJoystickBadParam.
    if (!info || info->size != sizeof(JoystickPositionEx)) return kJoystickBadParam;
    if (id >= kSticks) return kJoystickBadId;
    const Stick& s = m_sticks[id];
    if (!s.present || s.failExtended) return kJoystickUnplugged;
    info->x = s.x;
    info->y = s.y;
    info->buttons = s.buttons;
    uint32_t down = 0;
    // Each pass clears the lowest set bit, so 1011 takes three passes and gives 3.
    for (uint32_t b = s.buttons; b; b &= b - 1)
        ++down;
    info->buttonNumber = down;
    return kJoystickOk;
}

} // namespace platform
