// What the game runs on: operating system, language and region, DPI,
// network state, configuration name, pointer positions per device and the
// GUI layer's size and scaling.
#include <cmath>

#include "assets/header/GameHeader.h"
#include "core/code/ArgumentReaders.h"
#include "net/platformservices/PlatformBackend.h"
#include "net/platformservices/PlatformBuiltins.h"
#include "net/platformservices/PlatformInternal.h"
#include "shell/Interaction.h"
#include "shell/WindowGeometry.h"
#include "shell/services/RenderControls.h"
#include "shell/services/ShellHooks.h"
#include "world/input/InputState.h"

namespace {

// Devices 0 to 9 pass the check of the two GUI-coordinate built-ins. The other device built-ins
// hand the number on as given.
constexpr int kPlatformPointerDevices = 10;

// Guards the GUI-coordinate built-ins before they ask the platform for a position; negative
// numbers are refused as well.
bool PlatformOs_IsPointer(int device) {
    return device >= 0 && device < kPlatformPointerDevices;
}

} // namespace

void F_OsGetInfo(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, Platform_GetVideoAdapterInfo());
}

void F_OsGetConfig(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // The pointer comes from the loaded game header, so the answer is the configuration the game
    // was built with, not a setting of the machine.
    PlatformBuiltin_SetString(result, Game_Header().configName.c_str());
}

void F_OsGetLanguage(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetString(result, Platform_GetLanguage());
}

void F_OsGetRegion(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Should the region come back as a temporary string, it lives until the end of this statement,
    // so the characters stay valid for the whole call. Keeping the pointer in a variable first
    // would lose that.
    PlatformBuiltin_SetString(result, Platform_GetRegion().c_str());
}

void F_OsIsNetworkConnected(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The argument is optional, and leaving it out counts as true.
    const bool flag = argc > 0 ? Arg_GetBool(args, argc, 0) : true;
    PlatformBuiltin_SetReal(result, Platform_IsNetworkConnected(flag) ? 1.0 : 0.0);
}

void F_DisplayGetDpiX(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, Platform_GetDpiX());
}

void F_DisplayGetDpiY(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, Platform_GetDpiY());
}

void F_NimbGetDevice(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, Platform_GetDeviceType());
}

// The per-device forms share the mouse_check_button workers, so mb_any, mb_none and an unknown device
// answer the same way.
void F_DeviceMouseCheckButton(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Scripts pass the device first and the button second, while the shared workers take the
    // button before the device. Keep the swap in mind when editing these three functions.
    const int device = Arg_GetInt32(args, argc, 0), button = Arg_GetInt32(args, argc, 1);
    Interaction_MouseCheckButton(result, self, other, button, device);
}

void F_DeviceMouseCheckButtonPressed(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0), button = Arg_GetInt32(args, argc, 1);
    Interaction_MouseCheckButtonPressed(result, self, other, button, device);
}

void F_DeviceMouseCheckButtonReleased(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0), button = Arg_GetInt32(args, argc, 1);
    Interaction_MouseCheckButtonReleased(result, self, other, button, device);
}

void F_DeviceMouseX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // No range check is made here, so the answer for an unknown device is whatever
    // Window_GetDeviceMouseX gives.
    PlatformBuiltin_SetReal(result, Window_GetDeviceMouseX(Arg_GetInt32(args, argc, 0)));
}

void F_DeviceMouseY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformBuiltin_SetReal(result, Window_GetDeviceMouseY(Arg_GetInt32(args, argc, 0)));
}

void F_DeviceMouseRawX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0);
    // The raw position goes out as the platform reports it, without the GUI matrix that
    // F_DeviceMouseXToGui applies.
    PlatformBuiltin_SetReal(result, Platform_MouseRawX(device));
}

void F_DeviceMouseRawY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0);
    PlatformBuiltin_SetReal(result, Platform_MouseRawY(device));
}

// Through the window-to-GUI matrix the last GUI pass kept.
void F_DeviceMouseXToGui(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0);
    // An unknown device leaves the result as the caller set it; no value is written.
    if (!PlatformOs_IsPointer(device)) return;
    float x = 0, y = 0;
    // Both raw coordinates go in although only x is answered, because the transform works on a
    // whole point. The y built-in repeats the same call and keeps the other half.
    GUI_TransformPoint(float(Platform_MouseRawX(device)), float(Platform_MouseRawY(device)), &x, &y);
    // Floor rounds towards minus infinity, so -0.5 becomes -1, where a cast to int would give 0
    // and make the cell at the origin twice as wide.
    PlatformBuiltin_SetReal(result, std::floor(x));
}

void F_DeviceMouseYToGui(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0);
    // Same rule as for x: the result stays untouched for a device outside 0 to 9.
    if (!PlatformOs_IsPointer(device)) return;
    float x = 0, y = 0;
    GUI_TransformPoint(float(Platform_MouseRawX(device)), float(Platform_MouseRawY(device)), &x, &y);
    PlatformBuiltin_SetReal(result, std::floor(y));
}

// Nothing stores a tilt or opens a keypad here.
void F_DeviceGetTiltX(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // The constant 0 is a real number like any other answer, so scripts that do sums with the tilt
    // keep working.
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_DeviceGetTiltY(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_DeviceGetTiltZ(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}
void F_DeviceIsKeypadOpen(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}

void F_WindowHasFocus(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, Window_HasFocus() ? 1.0 : 0.0);
}

void F_DisplaySetGuiSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int width = Arg_GetInt32(args, argc, 0), height = Arg_GetInt32(args, argc, 1);
    // The size goes to the renderer's hook unchecked; the 0 written below does not tell the script
    // whether it was accepted.
    Shell_Call(Render_Controls().setGuiSize, width, height);
    PlatformBuiltin_SetReal(result, 0.0);
}

void F_DisplaySetGuiMaximise(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Arguments the script leaves out keep these values: 1 for the first two and 2^31, which a
    // float holds exactly, for the last two.
    float values[4] = {1.0f, 1.0f, 2147483648.0f, 2147483648.0f};
    // Arguments past the fourth are ignored, which keeps the loop inside the array.
    const int count = argc < 4 ? argc : 4;
    for (int i = 0; i < count; ++i) values[i] = float(Arg_GetReal(args, argc, i));
    // The count goes along so that the receiver can tell given values from defaults: with two
    // arguments it is 2, though four floats are readable. The array is local, so the pointer is
    // good only during the call.
    Shell_Call(Render_Controls().setGuiMaximise, count, static_cast<const float*>(values));
}

// Without a renderer there is no GUI layer and no application surface.
void F_DisplayGetGuiWidth(RValue* result, CInstance*, CInstance*, int, RValue*) {
    const RenderControls& c = Render_Controls();
    // The hook is tested first because calling an empty one would fail; -1 tells the script that
    // there is no size, which a width of 0 would not.
    PlatformBuiltin_SetReal(result, c.guiWidth ? c.guiWidth() : -1);
}

void F_DisplayGetGuiHeight(RValue* result, CInstance*, CInstance*, int, RValue*) {
    const RenderControls& c = Render_Controls();
    // Follows the width's rule, so both answer -1 when neither hook is set.
    PlatformBuiltin_SetReal(result, c.guiHeight ? c.guiHeight() : -1);
}
