// The gamepad built-ins: every slot alike, translating the script's button
// and axis constants by the slot's pad layer.
#include "shell/gamepad/GamepadBuiltins.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"
#include "shell/gamepad/GamepadBackends.h"
#include "shell/gamepad/GamepadDevice.h"
#include "shell/gamepad/GamepadMapping.h"

#include <string>

namespace {

// Stores the plain number result. Most built-ins here call it first with a default, then again
// once the device and arguments have given a real answer.
void Pad_Real(RValue* result, double value) {
    RValue_MakeReal(result, value);
}

// The value goes in as the real 1 or 0 and the kind is then changed to Bool. The tag has to be set
// last, since RValue_MakeReal makes the result a real.
void Pad_Bool(RValue* result, bool value) {
    RValue_MakeReal(result, value ? 1.0 : 0.0);
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
}

// The device of argument 0, or null (the result keeps its default).
GamepadDevice* Pad_Arg(int argc, RValue* args) {
    return Gamepad_Device(Arg_GetInt32(args, argc, 0));
}

// Tells whether the pad layer got loaded, not whether a pad is attached; the raw controllers play
// no part in the answer.
void F_GamepadIsSupported(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Pad_Real(result, XInput_IsLoaded() ? 1.0 : 0.0);
}

// Counts slots, not attached pads: four pad slots and a raw pool of eight give 12 even with
// nothing plugged in. A script has to test each index with gamepad_is_connected.
void F_GamepadGetDeviceCount(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Pad_Real(result, Gamepad_Count());
}

void F_GamepadIsConnected(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const GamepadDevice* d = Pad_Arg(argc, args);
    Pad_Real(result, d && d->connected ? 1.0 : 0.0);
}

// The connected flag isn't tested: a raw controller whose read failed keeps its description until
// a rescan finds it gone.
void F_GamepadGetDescription(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const GamepadDevice* d = Pad_Arg(argc, args);
    RValue_SetString(result, d ? d->description.c_str() : "");
}

void F_GamepadGetButtonThreshold(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const GamepadDevice* d = Pad_Arg(argc, args);
    Pad_Real(result, d ? d->buttonThreshold : 0.0);
}

void F_GamepadSetButtonThreshold(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // 0 is stored before the slot is looked up, so each early return below leaves a defined
    // result. Success returns 0 as well.
    Pad_Real(result, 0.0);
    GamepadDevice* d = Pad_Arg(argc, args);
    if (!d) return;
    const float v = Arg_GetFloat(args, argc, 1);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too. 0
    // and 1 themselves are accepted, and a refused value leaves the old threshold in place.
    if (!(v >= 0.0f && v <= 1.0f)) {
        Error_Report("Button threshold is outside the accepted range");
        return;
    }
    d->buttonThreshold = v;
}

void F_GamepadGetAxisDeadzone(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const GamepadDevice* d = Pad_Arg(argc, args);
    Pad_Real(result, d ? d->axisDeadZone : 0.0);
}

void F_GamepadSetAxisDeadzone(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Pad_Real(result, 0.0);
    GamepadDevice* d = Pad_Arg(argc, args);
    if (!d) return;
    const float v = Arg_GetFloat(args, argc, 1);
    // Refuses NaN like the threshold test. The 0..1 range matters to GamepadDevice::AxisValue,
    // which divides by 1 minus the dead zone and treats 1 as a case of its own.
    if (!(v >= 0.0f && v <= 1.0f)) {
        Error_Report("Axis dead zone is outside the accepted range");
        return;
    }
    d->axisDeadZone = v;
}

// The connected test is needed because a device keeps its counts while unplugged: a pool device
// nobody has claimed still has 128 buttons.
void F_GamepadButtonCount(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const GamepadDevice* d = Pad_Arg(argc, args);
    Pad_Real(result, d && d->connected ? d->buttonCount : 0);
}

void F_GamepadAxisCount(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const GamepadDevice* d = Pad_Arg(argc, args);
    Pad_Real(result, d && d->connected ? d->axisCount : 0);
}

void F_GamepadHatCount(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const GamepadDevice* d = Pad_Arg(argc, args);
    Pad_Real(result, d && d->connected ? d->hatCount : 0);
}

enum class ButtonRead { Down, Pressed, Released, Value };

// Shared body of the four button built-ins. A slot without a device leaves the default 0; a
// disconnected one needs no test here, because SetConnected(false) zeroed its current and previous
// values.
void Pad_Button(RValue* result, int argc, RValue* args, ButtonRead read) {
    XInput_WarnMissing();
    Pad_Real(result, 0.0);
    const int slot = Arg_GetInt32(args, argc, 0);
    const int code = Arg_GetInt32(args, argc, 1);
    const GamepadDevice* d = Gamepad_Device(slot);
    if (!d) return;
    // Needs the slot as well as the constant: gp_face1 (32769) is button 12 in slot 0 but button 0
    // in slot 4.
    const int button = Gamepad_TranslateButton(slot, code);
    switch (read) {
    case ButtonRead::Down: Pad_Real(result, d->ButtonDown(button) ? 1.0 : 0.0); break;
    case ButtonRead::Pressed: Pad_Real(result, d->ButtonPressed(button) ? 1.0 : 0.0); break;
    case ButtonRead::Released: Pad_Real(result, d->ButtonReleased(button) ? 1.0 : 0.0); break;
    // The strength itself, with no threshold applied: a button at 0.3 gives 0.3 here, while Down
    // reads false at the default threshold of 0.5. The false asks for the current poll, not the
    // previous one.
    case ButtonRead::Value: Pad_Real(result, d->ButtonValue(button, false)); break;
    }
}

void F_GamepadButtonCheck(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Pad_Button(result, argc, args, ButtonRead::Down);
}
void F_GamepadButtonCheckPressed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Pad_Button(result, argc, args, ButtonRead::Pressed);
}
void F_GamepadButtonCheckReleased(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Pad_Button(result, argc, args, ButtonRead::Released);
}
void F_GamepadButtonValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Pad_Button(result, argc, args, ButtonRead::Value);
}

void F_GamepadAxisValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    XInput_WarnMissing();
    Pad_Real(result, 0.0);
    const int slot = Arg_GetInt32(args, argc, 0);
    const int code = Arg_GetInt32(args, argc, 1);
    // The slot chooses the translation here too, and AxisValue applies the dead zone and any sign
    // change the translated code asks for.
    if (const GamepadDevice* d = Gamepad_Device(slot)) Pad_Real(result, d->AxisValue(Gamepad_TranslateAxis(slot, code)));
}

void F_GamepadHatValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    XInput_WarnMissing();
    Pad_Real(result, 0.0);
    const GamepadDevice* d = Pad_Arg(argc, args);
    const int hat = Arg_GetInt32(args, argc, 1);
    // A negative index is refused before the cast to size_t would turn it into a huge one. For raw
    // controllers the value is a bit set, 1 up, 2 right, 4 down and 8 left, so 3 means up and
    // right.
    if (d && hat >= 0 && hat < d->hatCount && size_t(hat) < d->hats.size()) Pad_Real(result, d->hats[size_t(hat)]);
}

// A raw controller goes back to its own layout at the next poll, since DInput_PollOne looks at the
// mapping each time; its button and axis counts can change with it.
void F_GamepadRemoveMapping(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (GamepadDevice* d = Pad_Arg(argc, args)) d->RemoveMapping();
}

// The parsed mapping is given to this one device, whereas gamepad_add_hardware_mapping_from_string
// hands its mapping to the database.
void F_GamepadTestMapping(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    GamepadDevice* d = Pad_Arg(argc, args);
    const char* text = Arg_GetString(args, argc, 1);
    if (d) d->TestMapping(text);
}

void F_GamepadGetMapping(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const GamepadDevice* d = Pad_Arg(argc, args);
    // Both failures are told in the returned text itself, so a script has to compare against these
    // strings to notice them.
    if (!d)
        RValue_SetString(result, "device index out of range");
    else
        RValue_SetString(result, d->mapping ? d->mapping->ToText().c_str() : "no mapping");
}

void F_GamepadGetGuid(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const GamepadDevice* d = Pad_Arg(argc, args);
    if (!d)
        RValue_SetString(result, "device index out of range");
    else
        RValue_SetString(result, d->hasGuid ? d->guid.c_str() : "none");
}

void F_GamepadSetVibration(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    XInput_WarnMissing();
    Pad_Real(result, 0.0);
    GamepadDevice* d = Pad_Arg(argc, args);
    const float left = Arg_GetFloat(args, argc, 1), right = Arg_GetFloat(args, argc, 2);
    // Stores the two strengths after clamping them to 0..1: 1.7 becomes 1 and -0.5 becomes 0. No
    // motor is driven by this call itself.
    if (d) d->SetVibration(left, right);
}

void F_GamepadAddHardwareMappingFromString(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    GamepadMapping_Add(GamepadMapping_ParseLine(Arg_GetString(args, argc, 0)));
}

void F_GamepadAddHardwareMappingFromFile(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Pad_Real(result, GamepadMapping_LoadFile(Arg_GetString(args, argc, 0)));
}

void F_GamepadGetHardwareMappings(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetString(result, GamepadMapping_DatabaseText().c_str());
}

void F_GamepadSetColour(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    XInput_WarnMissing();
    Pad_Real(result, 0.0);
    GamepadDevice* d = Pad_Arg(argc, args);
    const int colour = Arg_GetInt32(args, argc, 1);
    // Keeps the low 24 bits and sets bit 24, so black (0) is passed as 0x1000000 and differs from
    // a plain 0.
    if (d) d->SetColour((colour & 0xFFFFFF) | 0x1000000);
}

void F_GamepadSetOption(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    XInput_WarnMissing();
    Pad_Bool(result, false);
    const int slot = Arg_GetInt32(args, argc, 0);
    const std::string name = Arg_GetString(args, argc, 1);
    GamepadDevice* d = Gamepad_Device(slot);
    // args[2] is read directly rather than through an argument reader, so argc must be checked
    // first. This exit returns false without the console line that an unknown option gets.
    if (!d || argc < 3) return;
    if (d->SetOption(name.c_str(), args[2]))
        Pad_Bool(result, true);
    else
        g_LogConsole->Output("Failed to set option '%s' for gamepad %d.\n", name.c_str(), slot);
}

void F_GamepadGetOption(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    XInput_WarnMissing();
    // Undefined is the answer for a missing slot or an unknown name, which keeps it apart from an
    // option whose value is 0.
    RValue_MakeUndefined(result);
    const int slot = Arg_GetInt32(args, argc, 0);
    const std::string name = Arg_GetString(args, argc, 1);
    const GamepadDevice* d = Gamepad_Device(slot);
    if (!d) return;
    if (const RValue* value = d->FindOption(name.c_str()))
        result->Assign(value);
    else
        g_LogConsole->Output("Could not get option '%s' for gamepad %d.\n", name.c_str(), slot);
}

// The number in each row is how many arguments the function reads. Both spellings of the colour
// built-in share one function.
constexpr BuiltinRow kPadRows[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
    {"gamepad_is_connected", F_GamepadIsConnected, 1},
    {"gamepad_get_description", F_GamepadGetDescription, 1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
    {"gamepad_button_count", F_GamepadButtonCount, 1},
    {"gamepad_button_check", F_GamepadButtonCheck, 2},
    {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2},
    {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2},
    {"gamepad_button_value", F_GamepadButtonValue, 2},
    {"gamepad_axis_count", F_GamepadAxisCount, 1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2},
    {"gamepad_hat_value", F_GamepadHatValue, 2},
    {"gamepad_hat_count", F_GamepadHatCount, 1},
    {"gamepad_remove_mapping", F_GamepadRemoveMapping, 1},
    {"gamepad_test_mapping", F_GamepadTestMapping, 2},
    {"gamepad_get_mapping", F_GamepadGetMapping, 1},
    {"gamepad_get_guid", F_GamepadGetGuid, 1},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3},
    {"gamepad_add_hardware_mapping_from_string", F_GamepadAddHardwareMappingFromString, 1},
    {"gamepad_add_hardware_mapping_from_file", F_GamepadAddHardwareMappingFromFile, 1},
    {"gamepad_get_hardware_mappings", F_GamepadGetHardwareMappings, 0},
    {"gamepad_set_color", F_GamepadSetColour, 2},
    {"gamepad_set_colour", F_GamepadSetColour, 2},
    {"gamepad_set_option", F_GamepadSetOption, 3},
    {"gamepad_get_option", F_GamepadGetOption, 2},
};
// Adding or removing a row means changing this count as well, or the build stops here.
static_assert(sizeof kPadRows / sizeof kPadRows[0] == 29);

} // namespace

void Gamepad_RegisterFunctions() {
    Builtin_Register(kPadRows);
    // The database is emptied before the startup mappings are loaded; the other order would throw
    // away what was just read.
    GamepadMapping_Clear();
    GamepadMapping_LoadStartup();
    XInput_Load();
}
