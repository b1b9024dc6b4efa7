// Pads and raw controllers over SDL: game controllers of the Xbox type are
// the pads (users 0..3 in the order they were first seen), every other
// joystick is a raw controller. SDL's stick Y grows downwards; the pad
// layer's grows upwards.
#include "platform/Gamepads.h"
#include "platform/Joystick.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace platform {

namespace {

// The index is SDL's device index, which shifts as devices come and go, so callers ask again on
// each scan. A device that fails this test is left to the raw controllers.
bool SdlGamepads_IsXboxType(int index) {
    if (!SDL_IsGameController(index)) return false;
    const SDL_GameControllerType type = SDL_GameControllerTypeForIndex(index);
    return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

// Works out -1 - v and not -v, so that both ends fit in 16 bits: -32768 becomes 32767 and 32767
// becomes -32768. A centred 0 therefore reads as -1.
int16_t SdlGamepads_FlipY(int16_t v) {
    return int16_t(-1 - int(v));
}

// Angles are in hundredths of a degree, clockwise from up. A centred hat, or any other value
// outside the eight directions, falls to the default.
uint32_t SdlGamepads_Pov(uint8_t hat) {
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
    }
}

// A raw controller is known by its SDL instance id in the first word.
constexpr char kInstanceTag[] = "sdljoystick";

// Bytes 0..3 hold the id, lowest byte first, bytes 4..14 the tag without its terminator, and byte
// 15 stays 0. ReadJoystick takes this layout apart again, so the two must change together.
void SdlGamepads_InstanceGuid(SDL_JoystickID id, uint8_t out[16]) {
    std::memset(out, 0, 16);
    const uint32_t word = uint32_t(id);
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(word >> (8 * i));
    std::memcpy(out + 4, kInstanceTag, sizeof kInstanceTag - 1);
}

// Vendor and product fill the first four bytes, lowest byte first: vendor 0x1234 and product
// 0x5678 give 34 12 78 56. With "PIDVID" in the last six bytes this is the product GUID form known
// from DirectInput.
void SdlGamepads_ProductGuid(uint16_t vendor, uint16_t product, uint8_t out[16]) {
    std::memset(out, 0, 16);
    const uint32_t word = uint32_t(vendor) | uint32_t(product) << 16;
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(word >> (8 * i));
    std::memcpy(out + 10, "PIDVID", 6);
}

// SDL drops pad input while none of its windows has the focus; the runner
// decides that itself (pads are polled only while its window is active), and
// a headless window never has the focus.
void SdlGamepads_AllowBackground() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
}

// State is polled: Update refreshes SDL's view and the read methods report what it left. Pads are
// opened on demand by Pad, raw controllers by EnumerateJoysticks, so a raw controller has to be
// enumerated before ReadJoystick can find it.
class SdlGamepads final : public GamepadSystem {
public:
    bool StartPads() override {
        SdlGamepads_AllowBackground();
        // SDL counts the starts of a subsystem and Stop quits once, so a repeated call must not
        // start it again. After a failure the flag stays false and the next call retries.
        if (!m_padsStarted) m_padsStarted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        return m_padsStarted;
    }

    void Update() override {
        // SDL's controller update refreshes the joysticks as well, so one call serves both kinds.
        if (m_padsStarted)
            SDL_GameControllerUpdate();
        else if (m_joysticksStarted)
            SDL_JoystickUpdate();
    }

    uint32_t PadGetState(int user, PadState* out) override {
        SDL_GameController* pad = Pad(user);
        if (!pad) return kPadNotConnected;
        PadState s;
        // The place in this table is the bit number in the button word, so the order is fixed: A
        // stands at 12 and sets 0x1000. Bits 10 and 11 have no button and stay clear.
        static constexpr SDL_GameControllerButton kBits[16] = {
            SDL_CONTROLLER_BUTTON_DPAD_UP,      SDL_CONTROLLER_BUTTON_DPAD_DOWN,     SDL_CONTROLLER_BUTTON_DPAD_LEFT,
            SDL_CONTROLLER_BUTTON_DPAD_RIGHT,   SDL_CONTROLLER_BUTTON_START,         SDL_CONTROLLER_BUTTON_BACK,
            SDL_CONTROLLER_BUTTON_LEFTSTICK,    SDL_CONTROLLER_BUTTON_RIGHTSTICK,    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
            SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID,     SDL_CONTROLLER_BUTTON_INVALID,
            SDL_CONTROLLER_BUTTON_A,            SDL_CONTROLLER_BUTTON_B,             SDL_CONTROLLER_BUTTON_X,
            SDL_CONTROLLER_BUTTON_Y};
        for (int bit = 0; bit < 16; ++bit)
            if (kBits[bit] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(pad, kBits[bit]))
                s.buttons = uint16_t(s.buttons | (1u << bit));
        auto trigger = [pad](SDL_GameControllerAxis axis) {
            // Negative readings are cut to 0 before scaling to a byte: 16384 * 255 / 32767 gives
            // 127, and the full 32767 gives 255.
            const int v = std::max<int>(0, SDL_GameControllerGetAxis(pad, axis));
            return uint8_t(v * 255 / 32767);
        };
        s.leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        s.rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        s.thumbLX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
        s.thumbLY = SdlGamepads_FlipY(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
        s.thumbRX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
        s.thumbRY = SdlGamepads_FlipY(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
        if (out) *out = s;
        return 0;
    }

    uint32_t PadGetSubType(int user, int* subType) override {
        // Pad does more than look up: it may close detached pads and open new ones, so this query
        // can itself connect a user.
        if (!Pad(user)) return kPadNotConnected;
        if (subType) *subType = kPadSubTypeGamepad;
        return 0;
    }

    void PadSetRumble(int user, uint16_t left, uint16_t right) override {
        // Refreshed by the caller well within this time.
        if (SDL_GameController* pad = Pad(user)) SDL_GameControllerRumble(pad, left, right, 2000);
    }

    bool StartJoysticks() override {
        SdlGamepads_AllowBackground();
        if (!m_joysticksStarted) m_joysticksStarted = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        return m_joysticksStarted;
    }

    // Lists the raw controllers and opens each one on the way, since ReadJoystick works only from
    // opened handles. Xbox pads are left out so that one device does not appear as both kinds.
    // With nothing attached the result is true and an empty list.
    bool EnumerateJoysticks(std::vector<JoystickDesc>* out) override {
        if (!m_joysticksStarted || !out) return false;
        out->clear();
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (SdlGamepads_IsXboxType(i)) continue;
            // The instance id stays with a device while it is attached, unlike the index, so the
            // guid and the handle map are built on it.
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            SDL_Joystick* stick = OpenRaw(id, i);
            if (!stick) continue;
            JoystickDesc d;
            SdlGamepads_InstanceGuid(id, d.instanceGuid);
            SdlGamepads_ProductGuid(SDL_JoystickGetVendor(stick), SDL_JoystickGetProduct(stick), d.productGuid);
            const char* name = SDL_JoystickName(stick);
            d.instanceName = d.productName = name ? name : "";
            // SDL reports a failed count as a negative number, hence the lower bound; the upper
            // bounds match the limits ReadJoystick fills up to.
            d.buttons = std::clamp(SDL_JoystickNumButtons(stick), 0, kJoystickMaxButtons);
            d.axes = std::clamp(SDL_JoystickNumAxes(stick), 0, kJoystickMaxAxes);
            d.hats = std::clamp(SDL_JoystickNumHats(stick), 0, kJoystickMaxHats);
            out->push_back(std::move(d));
        }
        return true;
    }

    bool ReadJoystick(const uint8_t instanceGuid[16], JoystickState* out) override {
        // The tag is compared before the first word is taken as an id, so a guid of another make
        // is refused.
        if (std::memcmp(instanceGuid + 4, kInstanceTag, sizeof kInstanceTag - 1) != 0) return false;
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word |= uint32_t(instanceGuid[i]) << (8 * i);
        const auto it = m_raw.find(SDL_JoystickID(word));
        // The handle of an unplugged controller stays in the map until Stop, so finding it is not
        // enough.
        if (it == m_raw.end() || !SDL_JoystickGetAttached(it->second)) return false;
        SDL_Joystick* stick = it->second;
        JoystickState s;
        const int buttons = std::min(SDL_JoystickNumButtons(stick), kJoystickMaxButtons);
        for (int b = 0; b < buttons; ++b) s.buttons[b] = SDL_JoystickGetButton(stick, b) ? 1 : 0;
        const int axes = std::min(SDL_JoystickNumAxes(stick), kJoystickMaxAxes);
        for (int a = 0; a < axes; ++a) {
            const int v = SDL_JoystickGetAxis(stick, a);
            // Adding half the divisor with the sign of v rounds to the nearest step, as integer
            // division cuts towards zero: 17 gives 33383 / 32767 = 1, where the plain quotient
            // would be 0.
            s.axes[a] = std::clamp(int((int64_t(v) * 1000 + (v < 0 ? -16383 : 16383)) / 32767), -1000, 1000);
        }
        const int hats = std::min(SDL_JoystickNumHats(stick), kJoystickMaxHats);
        for (int h = 0; h < hats; ++h) s.povs[h] = SdlGamepads_Pov(SDL_JoystickGetHat(stick, h));
        if (out) *out = s;
        return true;
    }

    // Handles are closed before the subsystems they belong to are quit. Cleared slots, map and
    // flags make a second call do nothing and let the Start methods begin anew.
    void Stop() override {
        for (SDL_GameController*& pad : m_pads)
            if (pad) {
                SDL_GameControllerClose(pad);
                pad = nullptr;
            }
        for (auto& [id, stick] : m_raw) SDL_JoystickClose(stick);
        m_raw.clear();
        if (m_padsStarted) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        if (m_joysticksStarted) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        m_padsStarted = m_joysticksStarted = false;
    }

private:
    // The pad of a user, taking newly attached pads into free users first.
    SDL_GameController* Pad(int user) {
        if (!m_padsStarted || user < 0 || user >= kPadUsers) return nullptr;
        // Every slot is checked, not just the one asked for, so that a pad plugged in again can
        // take any freed user.
        for (SDL_GameController*& pad : m_pads)
            if (pad && !SDL_GameControllerGetAttached(pad)) {
                SDL_GameControllerClose(pad);
                pad = nullptr;
            }
        // The device scan runs only for a user without a pad, which spares it while that user's
        // pad stays connected.
        if (!m_pads[user]) TakeNewPads();
        return m_pads[user];
    }

    // Gives each Xbox pad not yet held the lowest free user. If users 0 and 1 have pads and the
    // first is unplugged, the next new pad becomes user 0 while user 1 keeps its place.
    void TakeNewPads() {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (!SdlGamepads_IsXboxType(i)) continue;
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            bool taken = false;
            // Compared by instance id, because opening a held device again would put the same pad
            // in two slots.
            for (SDL_GameController* pad : m_pads)
                if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id) taken = true;
            if (taken) continue;
            SDL_GameController** free = std::find(m_pads, m_pads + kPadUsers, nullptr);
            if (free == m_pads + kPadUsers) return;
            *free = SDL_GameControllerOpen(i);
        }
    }

    // Opens a device once per id: SDL counts opens, and Stop closes each map entry a single time.
    // The index must be the current one of the same device. A failed open is not stored, so the
    // next enumeration tries again.
    SDL_Joystick* OpenRaw(SDL_JoystickID id, int index) {
        if (const auto it = m_raw.find(id); it != m_raw.end()) return it->second;
        SDL_Joystick* stick = SDL_JoystickOpen(index);
        if (stick) m_raw[id] = stick;
        return stick;
    }

    bool m_padsStarted = false;
    bool m_joysticksStarted = false;
    SDL_GameController* m_pads[kPadUsers] = {};
    std::map<SDL_JoystickID, SDL_Joystick*> m_raw;
};

// Joysticks 0 and 1 of the legacy interface are SDL's first two joysticks;
// axes on 0..65535.
class SdlLegacyJoystick final : public JoystickDevice {
public:
    // Needs no Update call first, as Stick starts the subsystem and refreshes the state itself.
    int GetPos(unsigned id, JoystickPosition* out) override {
        SDL_Joystick* stick = Stick(id);
        if (!stick) return kJoystickUnplugged;
        if (out) {
            out->x = Axis(stick, 0);
            out->y = Axis(stick, 1);
            out->z = Axis(stick, 2);
            out->buttons = Buttons(stick, 4, nullptr);
        }
        return kJoystickOk;
    }

    int GetPosEx(unsigned id, JoystickPositionEx* info) override {
        // The caller has to fill in the size beforehand; a mismatch is refused before anything is
        // written.
        if (!info || info->size != sizeof(JoystickPositionEx)) return kJoystickBadParam;
        SDL_Joystick* stick = Stick(id);
        if (!stick) return kJoystickUnplugged;
        uint32_t* axes[6] = {&info->x, &info->y, &info->z, &info->r, &info->u, &info->v};
        for (int a = 0; a < 6; ++a) *axes[a] = Axis(stick, a);
        // With buttons 0 and 3 held the mask is 9 and the button number is 2, the count of held
        // buttons.
        info->buttons = Buttons(stick, 32, &info->buttonNumber);
        const uint32_t pov = SDL_JoystickNumHats(stick) > 0 ? SdlGamepads_Pov(SDL_JoystickGetHat(stick, 0)) : kPovCentred;
        info->pov = pov == kPovCentred ? 0xFFFFu : pov;
        return kJoystickOk;
    }

private:
    SDL_Joystick* Stick(unsigned id) {
        if (id > 1) return nullptr;
        if (!m_started) m_started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (!m_started) return nullptr;
        SDL_JoystickUpdate();
        // A detached stick is closed first so that its slot can be opened again below, for
        // whatever device then has that index.
        if (m_sticks[id] && !SDL_JoystickGetAttached(m_sticks[id])) {
            SDL_JoystickClose(m_sticks[id]);
            m_sticks[id] = nullptr;
        }
        if (!m_sticks[id] && int(id) < SDL_NumJoysticks()) m_sticks[id] = SDL_JoystickOpen(int(id));
        return m_sticks[id];
    }

    // Shifts -32768..32767 up to 0..65535. An axis the stick lacks reads as the middle, not as 0,
    // which would look like a full push to one side.
    static uint32_t Axis(SDL_Joystick* stick, int axis) {
        if (axis >= SDL_JoystickNumAxes(stick)) return 32767;
        return uint32_t(int(SDL_JoystickGetAxis(stick, axis)) + 32768);
    }

    // The callers pass at most 32 for max, which keeps the shift inside the 32-bit mask.
    static uint32_t Buttons(SDL_Joystick* stick, int max, uint32_t* down) {
        uint32_t bits = 0, n = 0;
        const int count = std::min(SDL_JoystickNumButtons(stick), max);
        for (int b = 0; b < count; ++b)
            if (SDL_JoystickGetButton(stick, b)) {
                bits |= 1u << b;
                ++n;
            }
        if (down) *down = n;
        return bits;
    }

    bool m_started = false;
    SDL_Joystick* m_sticks[2] = {};
};

} // namespace

GamepadSystem& Gamepads_Sdl() {
    static SdlGamepads s_sdl;
    return s_sdl;
}

JoystickDevice& Joystick_Sdl() {
    static SdlLegacyJoystick s_legacy;
    return s_legacy;
}

} // namespace platform
