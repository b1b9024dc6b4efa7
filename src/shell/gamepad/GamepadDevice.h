#pragma once
// The gamepad slots: slots 0..3 are the Xbox-type pads, 4 and up the raw
// controllers; every slot holds one GamepadDevice for the whole run, whose
// values the per-step poll replaces (pressed and released are edges between
// two polls).

#include "core/value/RValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GamepadMapping;

// Script constants of the gamepad built-ins.
constexpr int kGpFace1 = 32769, kGpPadR = 32784, kGpAxisLH = 32785, kGpAxisRV = 32788;
// Button codes: an axis read as a button, its negative half, its positive
// half made explicit; an axis code's negation bit.
constexpr int kGpAxisAsButton = 0x1000, kGpNegativeHalf = 0x2000, kGpPositiveHalf = 0x4000;
constexpr int kGpAxisNegated = 0x8000;
constexpr size_t kGamepadDescriptionMax = 511;
constexpr int kXInputSlots = 4;
constexpr int kDInputSlots = 8;

class GamepadDevice {
public:
    GamepadDevice(int buttons, int axes);
    ~GamepadDevice();
    GamepadDevice(const GamepadDevice&) = delete;
    GamepadDevice& operator=(const GamepadDevice&) = delete;

    void Reset();
    // Queues "gamepad discovered" or "gamepad lost" when the flag changes.
    void SetConnected(bool connected);
    void SetDescription(const char* text);
    // Previous values become the current ones' copy, then the new arrays
    // (each may be null) the current ones.
    void Update(const float* buttons, const float* axes);
    void UpdateWithHats(const float* buttons, const float* axes, const int32_t* hats);
    // New entries read 0.
    void Resize(int buttons, int axes);
    void ResizeWithHats(int buttons, int axes, int hats);
    void SetVibration(float left, float right);
    void SetGuid(const uint8_t guid[16]);
    void TestMapping(const char* text);
    void RemoveMapping();
    void SetColour(int colour);
    bool SetOption(const char* name, const RValue& value);
    const RValue* FindOption(const char* name) const;

    // A button code's value (after translation): current or previous.
    float ButtonValue(int code, bool previous) const;
    bool ButtonDown(int code) const;
    bool ButtonPressed(int code) const;
    bool ButtonReleased(int code) const;
    // An axis code's value with the dead zone applied.
    float AxisValue(int code) const;

    bool connected = false;
    int32_t buttonCount = 0, axisCount = 0, hatCount = 0;
    std::vector<float> buttons, previousButtons, axes, previousAxes;
    std::vector<int32_t> hats, previousHats;
    GamepadMapping* mapping = nullptr;
    bool hasGuid = false;
    std::string guid;
    float buttonThreshold = 0.5f;
    float axisDeadZone = 0.0f;
    float vibrationLeft = 0.0f, vibrationRight = 0.0f;
    std::string description;

private:
    struct Option {
        std::string name;
        RValue value;
        bool changed = false;
    };
    void ReleaseMapping();
    float AxisAsButton(int code, const std::vector<float>& from) const;
    std::vector<Option> m_options;
};

// The slot table.
void Gamepad_SetCount(int count);
int Gamepad_Count();
GamepadDevice* Gamepad_Device(int slot);
void Gamepad_SetDevice(int slot, std::unique_ptr<GamepadDevice> device);
int Gamepad_SlotOf(const GamepadDevice* device);

int Gamepad_TranslateButton(int slot, int code);
int Gamepad_TranslateAxis(int slot, int code);

// Once per step from the input update: the raw controllers, then the pads.
void Gamepad_Poll();
// "gamepad discovered" for every connected slot (a game restart).
void Gamepad_AnnounceConnected();
// Every slot deleted, count 0, the raw layer released.
void Gamepad_Shutdown();
