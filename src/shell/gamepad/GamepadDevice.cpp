/*
 * Keeps the table of gamepad slots and, for each device in it, the current and previous values of
 * its controls. A pad layer sizes a device and then passes in new values, and the old ones become
 * the previous set from which pressed and released are worked out. Script constants are first
 * translated by slot into a device code, and the device applies its threshold and dead zone when
 * it is read, not when it is filled. The table owns its devices, so pointers to them held
 * elsewhere last only as long as the slot keeps them.
 */
#include "shell/gamepad/GamepadDevice.h"

#include "core/base/Console.h"
#include "data/containers/DsNative.h"
#include "shell/gamepad/GamepadMapping.h"
#include "world/async/AsyncEvents.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// The asynchronous system event's subtype.
constexpr int kSystemEventSubtype = 75;

std::vector<std::unique_ptr<GamepadDevice>> s_slots;

void Gamepad_QueueSystemEvent(const char* what, int slot) {
    const DsMapPair pairs[] = {{"event_type", 0.0, what}, {"pad_index", double(slot), nullptr}};
    Async_QueueEvent(DS_CreateMapFromPairs(2, pairs), kSystemEventSubtype);
}

// Counts are kept sane whatever a back end reports.
int Gamepad_ClampCount(int n) {
    // The limit ties in with the button codes: the highest index is 4095, so it can't contain the
    // flag kGpAxisAsButton (4096).
    return std::clamp(n, 0, 4096);
}

// Clears both sets together, so a change of size can't show up as a press or release.
template <class T> void Gamepad_ResizeZeroed(std::vector<T>& a, std::vector<T>& b, int n) {
    a.assign(size_t(n), T{});
    b.assign(size_t(n), T{});
}

// XInput button index of gp_face1 .. gp_padr.
constexpr int kXInputButtonOf[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
// The second and fourth entries carry the negation bit, which makes AxisValue flip the sign: a
// stored 0.5 is returned as -0.5.
constexpr int kXInputAxisOf[4] = {0, kGpAxisNegated | 1, 2, kGpAxisNegated | 3};

} // namespace

GamepadDevice::GamepadDevice(int buttonsWanted, int axesWanted) {
    Resize(buttonsWanted, axesWanted);
}

GamepadDevice::~GamepadDevice() {
    ReleaseMapping();
    for (Option& o : m_options) o.value.Free();
}

void GamepadDevice::Reset() {
    std::fill(buttons.begin(), buttons.end(), 0.0f);
    std::fill(previousButtons.begin(), previousButtons.end(), 0.0f);
    std::fill(axes.begin(), axes.end(), 0.0f);
    std::fill(previousAxes.begin(), previousAxes.end(), 0.0f);
    std::fill(hats.begin(), hats.end(), 0);
    std::fill(previousHats.begin(), previousHats.end(), 0);
}

// The event is queued only on a change, but the values are zeroed on each call with false. A
// device outside the slot table would be reported with pad_index -1.
void GamepadDevice::SetConnected(bool flag) {
    if (flag != connected) Gamepad_QueueSystemEvent(flag ? "gamepad discovered" : "gamepad lost", Gamepad_SlotOf(this));
    connected = flag;
    if (!flag) Reset();
}

void GamepadDevice::SetDescription(const char* text) {
    const std::string cut = std::string(text ? text : "").substr(0, kGamepadDescriptionMax);
    if (cut != description) description = cut;
}

// Each array passed in must hold at least buttonCount or axisCount values, so resize first. A null
// array keeps the current values, which also ends any pressed or released state.
void GamepadDevice::Update(const float* newButtons, const float* newAxes) {
    previousButtons = buttons;
    previousAxes = axes;
    if (newButtons) std::copy(newButtons, newButtons + buttonCount, buttons.begin());
    if (newAxes) std::copy(newAxes, newAxes + axisCount, axes.begin());
}

void GamepadDevice::UpdateWithHats(const float* newButtons, const float* newAxes, const int32_t* newHats) {
    Update(newButtons, newAxes);
    previousHats = hats;
    if (newHats) std::copy(newHats, newHats + hatCount, hats.begin());
}

void GamepadDevice::Resize(int newButtons, int newAxes) {
    newButtons = Gamepad_ClampCount(newButtons);
    newAxes = Gamepad_ClampCount(newAxes);
    // Only a changed count clears the values, and then all of them: going from 10 to 12 buttons
    // zeroes the first 10 too. The raw layer calls this at each poll, so clearing every time would
    // lose the previous values.
    if (newButtons != buttonCount || buttons.size() != size_t(newButtons))
        Gamepad_ResizeZeroed(buttons, previousButtons, newButtons);
    if (newAxes != axisCount || axes.size() != size_t(newAxes)) Gamepad_ResizeZeroed(axes, previousAxes, newAxes);
    buttonCount = newButtons;
    axisCount = newAxes;
}

void GamepadDevice::ResizeWithHats(int newButtons, int newAxes, int newHats) {
    Resize(newButtons, newAxes);
    newHats = Gamepad_ClampCount(newHats);
    if (newHats != hatCount) Gamepad_ResizeZeroed(hats, previousHats, newHats);
    hatCount = newHats;
}

void GamepadDevice::SetVibration(float left, float right) {
    // NaN goes to 0, so the motor speed written later is defined.
    vibrationLeft = left >= 0.0f ? std::min(left, 1.0f) : 0.0f;
    vibrationRight = right >= 0.0f ? std::min(right, 1.0f) : 0.0f;
}

void GamepadDevice::ReleaseMapping() {
    // A mapping in the database is shared and only let go of; one parsed for this device alone is
    // deleted.
    if (mapping && !mapping->inDatabase) delete mapping;
    mapping = nullptr;
}

void GamepadDevice::SetGuid(const uint8_t bytes[16]) {
    ReleaseMapping();
    // 32 hex digits and the terminator. Each step writes two digits and a terminator, which the
    // next step overwrites, so bytes 5E 04 begin the text "5e04".
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    guid = text;
    hasGuid = true;
    mapping = GamepadMapping_FindByGuid(bytes);
}

void GamepadDevice::TestMapping(const char* text) {
    ReleaseMapping();
    mapping = GamepadMapping_ParseLine(text).release();
}

void GamepadDevice::RemoveMapping() {
    ReleaseMapping();
}

void GamepadDevice::SetColour(int) {}

bool GamepadDevice::SetOption(const char* name, const RValue& value) {
    for (Option& o : m_options)
        if (name && strcasecmp(o.name.c_str(), name) == 0) {
            o.value.Assign(&value);
            o.changed = true;
            return true;
        }
    return false;
}

const RValue* GamepadDevice::FindOption(const char* name) const {
    for (const Option& o : m_options)
        if (name && strcasecmp(o.name.c_str(), name) == 0) return &o.value;
    return nullptr;
}

float GamepadDevice::AxisAsButton(int code, const std::vector<float>& from) const {
    // Strips the flags to get the axis: 0x3002 is the negative half of axis 2, where -0.8 reads
    // 0.8 and +0.8 reads 0. Unlike AxisValue, the part beyond the dead zone isn't rescaled.
    const int axis = code & ~(kGpAxisAsButton | kGpNegativeHalf | kGpPositiveHalf);
    if (axis < 0 || axis >= axisCount || size_t(axis) >= from.size()) return 0.0f;
    const float v = from[size_t(axis)];
    if (code & kGpNegativeHalf) return v < -axisDeadZone ? -v : 0.0f;
    return v > axisDeadZone ? v : 0.0f;
}

float GamepadDevice::ButtonValue(int code, bool previous) const {
    if (code < 0) return 0.0f;
    if (code & kGpAxisAsButton) return AxisAsButton(code, previous ? previousAxes : axes);
    const std::vector<float>& from = previous ? previousButtons : buttons;
    if (code >= buttonCount || size_t(code) >= from.size()) return 0.0f;
    return from[size_t(code)];
}

bool GamepadDevice::ButtonDown(int code) const {
    return ButtonValue(code, false) >= buttonThreshold;
}

bool GamepadDevice::ButtonPressed(int code) const {
    // Both polls are compared with the present threshold: 0.4 and then 0.5 is a press at 0.5.
    return ButtonValue(code, false) >= buttonThreshold && ButtonValue(code, true) < buttonThreshold;
}

bool GamepadDevice::ButtonReleased(int code) const {
    return ButtonValue(code, false) < buttonThreshold && ButtonValue(code, true) >= buttonThreshold;
}

float GamepadDevice::AxisValue(int code) const {
    if (code < 0) return 0.0f;
    if (code & kGpAxisAsButton) {
        // A button read as an axis gives its plain value, with neither dead zone nor sign change.
        const int b = code - kGpAxisAsButton;
        return b < buttonCount && size_t(b) < buttons.size() ? buttons[size_t(b)] : 0.0f;
    }
    const float sign = (code & kGpAxisNegated) ? -1.0f : 1.0f;
    const int axis = code & ~kGpAxisNegated;
    if (axis >= axisCount || size_t(axis) >= axes.size()) return 0.0f;
    float v = axes[size_t(axis)];
    const float z = axisDeadZone;
    // Rescales what lies beyond the dead zone so the value starts from 0 and still reaches 1: with
    // 0.2, an input of 0.6 gives 0.4 / 0.8 = 0.5. A dead zone of 1 is handled apart to avoid
    // dividing by zero.
    if (z > 0.0f) {
        if (std::fabs(v) < z)
            v = 0.0f;
        else if (z >= 1.0f)
            v = v < 0.0f ? -1.0f : 1.0f;
        else
            v = std::copysign((std::fabs(v) - z) / (1.0f - z), v);
    }
    return v * sign;
}

void Gamepad_SetCount(int count) {
    count = std::max(count, 0);
    g_LogConsole->Output("Attempting to set gamepadcount to %d\n", count);
    // Growing adds empty slots, for which Gamepad_Device returns null; shrinking deletes the
    // devices in the slots cut off.
    s_slots.resize(size_t(count));
}

int Gamepad_Count() {
    return int(s_slots.size());
}

GamepadDevice* Gamepad_Device(int slot) {
    return slot >= 0 && size_t(slot) < s_slots.size() ? s_slots[size_t(slot)].get() : nullptr;
}

void Gamepad_SetDevice(int slot, std::unique_ptr<GamepadDevice> device) {
    // The slot's former device is deleted. With a slot out of range the device passed in is
    // deleted instead, as this function owns it.
    if (slot >= 0 && size_t(slot) < s_slots.size()) s_slots[size_t(slot)] = std::move(device);
}

int Gamepad_SlotOf(const GamepadDevice* device) {
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (s_slots[i].get() == device) return int(i);
    return -1;
}

int Gamepad_TranslateButton(int slot, int code) {
    // Smaller codes are plain indexes or flagged codes and pass through unchanged. On raw slots
    // gp_face1 becomes 0, which is where DInput_ApplyMapping puts the first mapped button.
    if (code < 32768) return code;
    const bool pad = slot >= 0 && slot < kXInputSlots;
    if (code >= kGpFace1 && code <= kGpPadR) return pad ? kXInputButtonOf[code - kGpFace1] : code - kGpFace1;
    return pad ? 0 : code;
}

int Gamepad_TranslateAxis(int slot, int code) {
    if (code < 32768) return code;
    const bool pad = slot >= 0 && slot < kXInputSlots;
    if (code >= kGpAxisLH && code <= kGpAxisRV) return pad ? kXInputAxisOf[code - kGpAxisLH] : code - kGpAxisLH;
    return pad ? 0 : code;
}

// SetConnected reports only changes, so pads that stay connected across a restart have to be
// announced again from here.
void Gamepad_AnnounceConnected() {
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (s_slots[i] && s_slots[i]->connected) Gamepad_QueueSystemEvent("gamepad discovered", int(i));
}
