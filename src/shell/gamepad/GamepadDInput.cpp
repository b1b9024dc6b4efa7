// The raw controllers in slots 4..11: a pool of eight devices that keep
// their slots, handed to controllers as they come; a controller with a
// mapping is shown in the common layout (17 buttons, 4 stick axes, then
// what the mapping leaves unused), one without is shown raw.
#include "core/base/Console.h"
#include "platform/Gamepads.h"
#include "shell/CommandLine.h"
#include "shell/gamepad/GamepadBackends.h"
#include "shell/gamepad/GamepadDevice.h"
#include "shell/gamepad/GamepadMapping.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Size of a pool device before a controller uses it; the first successful poll resizes it to the
// controller's own or mapped layout.
constexpr int kPoolButtons = 128, kPoolAxes = 40;
constexpr int kLogicalButtons = 17, kLogicalAxes = 4;
// What a failed read reports: the device was lost.
constexpr uint32_t kInputLost = 0x8007001Eu;

// One attached controller. The device pointer doesn't own anything, so records can be copied
// between lists; null means the pool had no free device, and the controller is then listed but
// shown in no slot.
struct DInputDevice {
    uint8_t instanceGuid[16] = {};
    uint8_t productGuid[16] = {};
    std::string instanceName, productName;
    GamepadDevice* device = nullptr;
    int buttons = 0, axes = 0, hats = 0;
};

struct DInputState {
    bool available = false;
    // Owned until placed in the slot table.
    std::vector<std::unique_ptr<GamepadDevice>> poolOwned;
    // Every pool device in creation order. These pointers stay good after poolOwned gives its
    // devices to the slot table, because moving a unique_ptr doesn't move the object.
    std::vector<GamepadDevice*> pool;
    std::vector<GamepadDevice*> freeStack; // top at the back
    std::vector<DInputDevice> devices;     // newest first
};
DInputState s_dinput;

DInputDevice DInput_FromDesc(const platform::JoystickDesc& d) {
    DInputDevice r;
    std::memcpy(r.instanceGuid, d.instanceGuid, 16);
    std::memcpy(r.productGuid, d.productGuid, 16);
    r.instanceName = d.instanceName;
    r.productName = d.productName;
    // The counts are limited here because DInput_PollOne uses them as loop bounds when it indexes
    // the arrays of the state it read.
    r.buttons = std::clamp(d.buttons, 0, platform::kJoystickMaxButtons);
    r.axes = std::clamp(d.axes, 0, platform::kJoystickMaxAxes);
    r.hats = std::clamp(d.hats, 0, platform::kJoystickMaxHats);
    return r;
}

// The attached controllers, newest first as the enumeration links them.
bool DInput_Enumerate(std::vector<DInputDevice>* out) {
    std::vector<platform::JoystickDesc> found;
    // A failed enumeration leaves the caller's list untouched.
    if (!platform::Gamepads_Get().EnumerateJoysticks(&found)) return false;
    out->clear();
    for (auto it = found.rbegin(); it != found.rend(); ++it) out->push_back(DInput_FromDesc(*it));
    return true;
}

GamepadDevice* DInput_TakeFree() {
    if (s_dinput.freeStack.empty()) return nullptr;
    GamepadDevice* d = s_dinput.freeStack.back();
    s_dinput.freeStack.pop_back();
    return d;
}

void DInput_Attach(DInputDevice& r) {
    r.device = DInput_TakeFree();
    if (!r.device) return;
    // The guid goes first: SetGuid looks up the mapping, and the next line prefers that mapping's
    // name to the product name.
    r.device->SetGuid(r.productGuid);
    r.device->SetDescription(r.device->mapping ? r.device->mapping->name.c_str() : r.productName.c_str());
}

float DInput_HatElement(const GamepadElement& e, const std::vector<int32_t>& hats) {
    if (e.index < 0 || size_t(e.index) >= hats.size()) return 0.0f;
    return (hats[size_t(e.index)] & e.hatMask) != 0 ? 1.0f : 0.0f;
}

// Rebuilds the values in the common layout, then appends the raw buttons and axes that weren't
// marked as used. With 12 raw buttons, 10 of them mapped to buttons, the device gets 17 + 2 = 19
// buttons.
void DInput_ApplyMapping(DInputDevice& r, const std::vector<float>& rawAxes, const std::vector<float>& rawButtons,
                         const std::vector<int32_t>& rawHats) {
    const GamepadMapping& m = *r.device->mapping;
    std::vector<bool> usedButtons(rawButtons.size()), usedAxes(rawAxes.size());
    auto raw = [](const std::vector<float>& from, int index) {
        return index >= 0 && size_t(index) < from.size() ? from[size_t(index)] : 0.0f;
    };
    std::vector<float> buttons, axes;
    for (int b = 0; b < kLogicalButtons; ++b) {
        // Elements 0..15 are the first sixteen buttons and 16..19 the stick axes, so the
        // seventeenth button is found at 20.
        const GamepadElement& e = m.elements[b < 16 ? b : 20];
        float v = 0.0f;
        if (e.kind == kElementButton) {
            v = raw(rawButtons, e.index);
            if (e.index >= 0 && size_t(e.index) < usedButtons.size()) usedButtons[size_t(e.index)] = true;
        } else if (e.kind == kElementAxis) {
            // Turns the axis range -1..1 into a button's 0..1: -1 gives 0, 0 gives 0.5 and 1 gives
            // 1.
            v = (raw(rawAxes, e.index) + 1.0f) / 2.0f;
        } else if (e.kind == kElementHat) {
            v = DInput_HatElement(e, rawHats);
        }
        buttons.push_back(v);
    }
    for (int a = 0; a < kLogicalAxes; ++a) {
        const GamepadElement& e = m.elements[16 + a];
        float v = 0.0f;
        if (e.kind == kElementAxis) {
            v = raw(rawAxes, e.index);
            if (e.index >= 0 && size_t(e.index) < usedAxes.size()) usedAxes[size_t(e.index)] = true;
        } else if (e.kind == kElementButton) {
            v = raw(rawButtons, e.index);
        } else if (e.kind == kElementHat) {
            v = DInput_HatElement(e, rawHats);
        }
        axes.push_back(v);
    }
    for (size_t i = 0; i < rawButtons.size(); ++i)
        if (!usedButtons[i]) buttons.push_back(rawButtons[i]);
    for (size_t i = 0; i < rawAxes.size(); ++i)
        if (!usedAxes[i]) axes.push_back(rawAxes[i]);
    // Must come before Update, which copies as many values as the device's counts say. With
    // unchanged counts it keeps the old values, so pressed and released still work.
    r.device->Resize(int(buttons.size()), int(axes.size()));
    r.device->Update(buttons.data(), axes.data());
}

void DInput_PollOne(DInputDevice& r) {
    platform::JoystickState state;
    if (!platform::Gamepads_Get().ReadJoystick(r.instanceGuid, &state)) {
        // Zeroes the values and queues the lost event only on the first failure; the record and
        // its device stay, so a later successful read reconnects the same slot.
        if (r.device) r.device->SetConnected(false);
        g_LogConsole->Output("Lost device -> %s - %08x\n", r.instanceName.c_str(), kInputLost);
        return;
    }
    if (!r.device) return;
    std::vector<float> buttons(size_t(r.buttons)), axes(size_t(r.axes));
    std::vector<int32_t> hats(size_t(r.hats));
    for (int b = 0; b < r.buttons; ++b) buttons[size_t(b)] = state.buttons[b] ? 1.0f : 0.0f;
    // The low 16 bits are taken as a signed number in thousandths: 500 gives 0.5, and 0xFC18 is
    // -1000 and gives -1.0.
    for (int a = 0; a < r.axes; ++a) axes[size_t(a)] = float(int16_t(state.axes[a] & 0xFFFF)) / 1000.0f;
    for (int h = 0; h < r.hats; ++h) hats[size_t(h)] = DInput_HatBits(state.povs[h]);
    // A mapping without elements would hide every control: read it raw.
    if (r.device->mapping && r.device->mapping->HasElements()) {
        DInput_ApplyMapping(r, axes, buttons, hats);
    } else {
        r.device->ResizeWithHats(r.buttons, r.axes, r.hats);
        r.device->UpdateWithHats(buttons.data(), axes.data(), hats.data());
    }
    // Set after the values are in, so a device is never marked connected while still holding only
    // its zeroes.
    r.device->SetConnected(true);
}

} // namespace

int DInput_HatBits(uint32_t pov) {
    if ((pov & 0xFFFF) == 0xFFFF) return 0;
    static constexpr int kBits[8] = {1, 3, 2, 6, 4, 12, 8, 9};
    // Adding half a sector (22.5 degrees) rounds to the nearest of eight directions: 9000 gives
    // 11250 / 4500 = 2, the right bit. The modulo brings 33750 and above back to up.
    return kBits[((pov + 2250) % 36000) / 4500];
}

void DInput_CreateDevicePool() {
    // Drops the whole state, the controller list and the available flag included, so the pool has
    // to be created before DInput_Init enumerates.
    s_dinput = DInputState{};
    for (int k = 0; k < kDInputSlots; ++k) {
        s_dinput.poolOwned.push_back(std::make_unique<GamepadDevice>(kPoolButtons, kPoolAxes));
        s_dinput.pool.push_back(s_dinput.poolOwned.back().get());
    }
    // The first-created device on top.
    s_dinput.freeStack.assign(s_dinput.pool.rbegin(), s_dinput.pool.rend());
}

void DInput_Init() {
    if (Shell_Options().noDirectInput) {
        Gamepad_CreateSlots(0);
        return;
    }
    s_dinput.devices.clear();
    // The list has to be filled before the slots are created, since DInput_AssignSlots hands pool
    // devices to the controllers it finds there.
    s_dinput.available = platform::Gamepads_Get().StartJoysticks() && DInput_Enumerate(&s_dinput.devices);
    Gamepad_CreateSlots(kDInputSlots);
}

void DInput_AssignSlots(int n) {
    n = std::clamp(n, 0, int(s_dinput.pool.size()));
    int assigned = 0;
    for (DInputDevice& r : s_dinput.devices) {
        if (assigned++ >= n) break;
        DInput_Attach(r);
    }
    // Gives ownership to the slot table and leaves null behind in poolOwned, so this can be done
    // once per pool; a second pass would put nulls into the slots.
    for (int k = 0; k < n; ++k) Gamepad_SetDevice(kXInputSlots + k, std::move(s_dinput.poolOwned[size_t(k)]));
}

void DInput_Poll() {
    if (!s_dinput.available) return;
    for (DInputDevice& r : s_dinput.devices) DInput_PollOne(r);
}

void DInput_Rescan() {
    if (!s_dinput.available) return;
    std::vector<DInputDevice> found;
    if (!DInput_Enumerate(&found)) return;
    std::vector<DInputDevice> current;
    std::vector<bool> kept(s_dinput.devices.size());
    for (DInputDevice& r : found) {
        bool known = false;
        for (size_t i = 0; i < s_dinput.devices.size() && !known; ++i)
            if (std::memcmp(s_dinput.devices[i].instanceGuid, r.instanceGuid, 16) == 0) {
                // The old record is kept, not the new one, because only the old one knows its
                // device; this is what holds a controller in its slot across rescans.
                current.push_back(s_dinput.devices[i]);
                kept[i] = true;
                known = true;
            }
        if (known) continue;
        DInput_Attach(r);
        current.push_back(r);
    }
    for (size_t i = 0; i < s_dinput.devices.size(); ++i) {
        if (kept[i]) continue;
        DInputDevice& gone = s_dinput.devices[i];
        if (!gone.device) continue;
        gone.device->SetConnected(false);
        gone.device->SetDescription("");
        // Freed devices come back after the new controllers have taken theirs, so a newcomer
        // doesn't get a slot vacated in the same scan. The last one freed is the next one taken.
        s_dinput.freeStack.push_back(gone.device);
    }
    s_dinput.devices = std::move(current);
}

// Deletes only devices still in poolOwned; those already moved belong to the slot table.
void DInput_Release() {
    s_dinput.devices.clear();
    s_dinput.freeStack.clear();
    s_dinput.pool.clear();
    s_dinput.poolOwned.clear();
    s_dinput.available = false;
}
