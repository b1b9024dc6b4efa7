// The Xbox-type pads in slots 0..3: 16 buttons (the pad word's bits, the
// triggers in 10 and 11) and 4 axes, polled while the window is active.
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "platform/Gamepads.h"
#include "shell/CommandLine.h"
#include "shell/Window.h"
#include "shell/gamepad/GamepadBackends.h"
#include "shell/gamepad/GamepadDevice.h"

#include <cstdint>

namespace {

// GamepadDevice objects are made with these counts, and the arrays passed to Update have the same
// sizes; change them together.
constexpr int kPadButtons = 16, kPadAxes = 4;
// The feature-flag bit that lets a game use the pads.
constexpr uint64_t kFeaturePads = 4;

bool s_loaded = false;
bool s_warned = false;

// Both conditions gate polling and connection checks. XInput_IsLoaded reports the first alone.
bool XInput_InUse() {
    return s_loaded && (Game_Header().featureFlags & kFeaturePads) != 0;
}

void XInput_SetDescription(int j) {
    int subType = 0;
    if (platform::Gamepads_Get().PadGetSubType(j, &subType) != 0) return;
    const char* text = "XInput device";
    switch (subType) {
    case 1: text = "XInput STANDARD GAMEPAD"; break;
    case 2: text = "XInput WHEEL"; break;
    case 3: text = "XInput ARCADE STICK"; break;
    case 4: text = "XInput FLIGHT STICK"; break;
    case 5: text = "XInput DANCE PAD"; break;
    case 6:
    case 7:
    case 11: text = "XInput GUITAR"; break;
    case 8: text = "XInput DRUM KIT"; break;
    case 19: text = "XInput ARCADE PAD"; break;
    default: break;
    }
    if (GamepadDevice* d = Gamepad_Device(j)) d->SetDescription(text);
}

// Acts on changes: a pad that stays connected is not asked for its subtype again, and a
// description is cleared just when its pad drops out.
void XInput_ConnectionCheck() {
    for (int j = 0; j < kXInputSlots; ++j) {
        GamepadDevice* d = Gamepad_Device(j);
        if (!d) continue;
        platform::PadState state;
        if (platform::Gamepads_Get().PadGetState(j, &state) != 0) {
            if (d->connected) d->SetDescription("");
            d->SetConnected(false);
        } else if (!d->connected) {
            d->SetConnected(true);
            XInput_SetDescription(j);
        }
    }
}

uint16_t XInput_MotorSpeed(float level) {
    return uint16_t(level * 65535.0f);
}

// Sent on every poll: a pad stops its motors a while after its last news,
// however slowly the game steps, and a pad plugged back in hears at once.
void XInput_SendRumble(int j, const GamepadDevice& d) {
    platform::Gamepads_Get().PadSetRumble(j, XInput_MotorSpeed(d.vibrationLeft),
                                          XInput_MotorSpeed(d.vibrationRight));
}

void XInput_UpdateDevice(int j, const platform::PadState& state) {
    GamepadDevice* d = Gamepad_Device(j);
    if (!d) return;
    float buttons[kPadButtons];
    for (int i = 0; i < kPadButtons; ++i) buttons[i] = (state.buttons >> i) & 1 ? 1.0f : 0.0f;
    // Replaces the on/off value taken from bit 10 with an analogue one: a trigger at 128 gives
    // 0.5. The next line does the same for bit 11.
    buttons[10] = float(state.leftTrigger) / 256.0f;
    buttons[11] = float(state.rightTrigger) / 256.0f;
    const float axes[kPadAxes] = {float(state.thumbLX) / 32768.0f, float(state.thumbLY) / 32768.0f,
                                  float(state.thumbRX) / 32768.0f, float(state.thumbRY) / 32768.0f};
    d->Update(buttons, axes);
    XInput_SendRumble(j, *d);
}

} // namespace

void XInput_Load() {
    s_loaded = platform::Gamepads_Get().StartPads();
    // Lets XInput_WarnMissing report once more if this start fails.
    s_warned = false;
}

bool XInput_IsLoaded() {
    return s_loaded;
}

void XInput_WarnMissing() {
    if (s_loaded || s_warned) return;
    s_warned = true;
    g_DebugConsole->Output("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
}

void Gamepad_CreateSlots(int rawSlots) {
    // The count comes first, then the pad slots, then the raw slots after them. The connection
    // check runs last because it skips slots without a device.
    Gamepad_SetCount(kXInputSlots + rawSlots);
    for (int j = 0; j < kXInputSlots; ++j) Gamepad_SetDevice(j, std::make_unique<GamepadDevice>(kPadButtons, kPadAxes));
    if (!Shell_Options().noDirectInput) DInput_AssignSlots(rawSlots);
    if (XInput_InUse()) XInput_ConnectionCheck();
}

void XInput_Rescan() {
    if (XInput_InUse()) XInput_ConnectionCheck();
}

void XInput_Poll() {
    // Without focus nothing is read and no rumble is sent, so devices keep their last values.
    if (!XInput_InUse() || !Window_Info().focus) return;
    for (int j = 0; j < kXInputSlots; ++j) {
        GamepadDevice* d = Gamepad_Device(j);
        // Disconnected slots are left to XInput_ConnectionCheck, which finds newly plugged pads.
        if (!d || !d->connected) continue;
        platform::PadState state;
        if (platform::Gamepads_Get().PadGetState(j, &state) != 0) {
            d->SetDescription("");
            d->SetConnected(false);
        } else {
            XInput_UpdateDevice(j, state);
        }
    }
}

void XInput_Release() {
    s_loaded = false;
}

void Gamepad_Poll() {
    platform::Gamepads_Get().Update();
    if (!Shell_Options().noDirectInput) DInput_Poll();
    XInput_Poll();
}

void Gamepad_Shutdown() {
    // Devices are dropped while the count still covers their slots; the backends and then the
    // platform layer stop afterwards.
    for (int i = 0; i < Gamepad_Count(); ++i) Gamepad_SetDevice(i, nullptr);
    Gamepad_SetCount(0);
    if (!Shell_Options().noDirectInput) DInput_Release();
    XInput_Release();
    platform::Gamepads_Get().Stop();
}
