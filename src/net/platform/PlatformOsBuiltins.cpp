// What the game runs on: operating system, language and region, DPI,
// network state, configuration name, pointer positions per device and the
// GUI layer's size and scaling.
#include <cmath>

#include "assets/header/GameHeader.h"
#include "core/code/ArgumentReaders.h"
#include "net/platform/PlatformBackend.h"
#include "net/platform/PlatformBuiltins.h"
#include "net/platform/PlatformInternal.h"
#include "world/input/InputState.h"
#include "world/run/RunState.h"

namespace {

// Pointer devices are numbered 0 to 9.
constexpr int kPlatformPointerDevices = 10;

// Asked only by the two GUI conversions; the other device built-ins pass the number on as it came.
bool PlatformOs_IsPointer(int device) {
    return device >= 0 && device < kPlatformPointerDevices;
}

} // namespace

void F_OsGetInfo(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, Platform_GetVideoAdapterInfo());
}

void F_OsGetConfig(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetString(result, Game_Header().configName.c_str());
}

void F_OsGetLanguage(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetString(result, Platform_GetLanguage());
}

void F_OsGetRegion(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetString(result, Platform_GetRegion().c_str());
}

void F_OsIsNetworkConnected(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Without an argument the flag is true, so a bare call and a call with true ask the same.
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

// The script gives the device first and the button second, while IO_MouseDown takes the button
// first. Both are ints, so the compiler would not notice a swap. The pressed and released
// built-ins follow the same order.
void F_DeviceMouseCheckButton(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0), button = Arg_GetInt32(args, argc, 1);
    PlatformBuiltin_SetReal(result, IO_MouseDown(button, device) ? 1.0 : 0.0);
}

void F_DeviceMouseCheckButtonPressed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0), button = Arg_GetInt32(args, argc, 1);
    PlatformBuiltin_SetReal(result, IO_MousePressed(button, device) ? 1.0 : 0.0);
}

void F_DeviceMouseCheckButtonReleased(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0), button = Arg_GetInt32(args, argc, 1);
    PlatformBuiltin_SetReal(result, IO_MouseReleased(button, device) ? 1.0 : 0.0);
}

void F_DeviceMouseX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformBuiltin_SetReal(result, Window_GetDeviceMouseX(Arg_GetInt32(args, argc, 0)));
}

void F_DeviceMouseY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformBuiltin_SetReal(result, Window_GetDeviceMouseY(Arg_GetInt32(args, argc, 0)));
}

void F_DeviceMouseRawX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0);
    PlatformBuiltin_SetReal(result, Platform_MouseRawX(device));
}

void F_DeviceMouseRawY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0);
    PlatformBuiltin_SetReal(result, Platform_MouseRawY(device));
}

// The window-to-GUI mapping is the identity until a GUI layer is drawn.
void F_DeviceMouseXToGui(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0);
    // For a device outside 0 to 9 the result is not written at all and keeps what the caller put
    // in it.
    if (!PlatformOs_IsPointer(device)) return;
    // floor rounds down and not towards zero, so a position of -0.5 would give -1. The value
    // passes through float first, which holds whole numbers exactly up to 16777216.
    PlatformBuiltin_SetReal(result, std::floor(float(Platform_MouseRawX(device))));
}

void F_DeviceMouseYToGui(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int device = Arg_GetInt32(args, argc, 0);
    // Leaves the result unwritten for an unknown device, in step with the X conversion; the two
    // should change together.
    if (!PlatformOs_IsPointer(device)) return;
    PlatformBuiltin_SetReal(result, std::floor(float(Platform_MouseRawY(device))));
}

// Nothing stores a tilt or opens a keypad here.
void F_DeviceGetTiltX(RValue* result, CInstance*, CInstance*, int, RValue*) {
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

// Replaces every GUI setting, so no scale or offset of an earlier F_DisplaySetGuiMaximise
// survives. A negative width or height is stored as it is and makes the matching getter report the
// application surface: 320 by -1 gives a GUI width of 320 and the surface's height.
void F_DisplaySetGuiSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformGuiSettings& g = Platform_GuiSettings();
    g.width = Arg_GetInt32(args, argc, 0);
    g.height = Arg_GetInt32(args, argc, 1);
    g.maximise = false;
    // The same value that F_DisplaySetGuiMaximise leaves when the script gives no offset, so both
    // functions have to keep it alike.
    g.offsetX = g.offsetY = 2147483648.0f;
    g.scaleX = g.scaleY = 1.0f;
    PlatformBuiltin_SetReal(result, 0.0);
}

// Resets every setting first and then lets the given arguments replace them one by one, so nothing
// is carried over from an earlier call. With the single argument 2, scaleX is 2, scaleY stays 1
// and both offsets keep their default. Unlike F_DisplaySetGuiSize it doesn't write the result.
void F_DisplaySetGuiMaximise(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformGuiSettings& g = Platform_GuiSettings();
    g.maximise = true;
    g.offsetX = g.offsetY = 2147483648.0f;
    g.scaleX = g.scaleY = 1.0f;
    // Forgets a size set earlier: at -1 both getters fall back to the application surface.
    g.width = g.height = -1;
    // The arguments count by position, so an offset can only be given together with both scales.
    if (argc > 0) g.scaleX = float(Arg_GetReal(args, argc, 0));
    if (argc > 1) g.scaleY = float(Arg_GetReal(args, argc, 1));
    if (argc > 2) g.offsetX = float(Arg_GetReal(args, argc, 2));
    if (argc > 3) g.offsetY = float(Arg_GetReal(args, argc, 3));
}

void F_DisplayGetGuiWidth(RValue* result, CInstance*, CInstance*, int, RValue*) {
    const int w = Platform_GuiSettings().width;
    // Zero counts as a set width and is reported as 0; only a negative one falls back to the
    // surface, whose width is read anew at each call.
    PlatformBuiltin_SetReal(result, w >= 0 ? w : Run_State().applicationSurfaceWidth);
}

void F_DisplayGetGuiHeight(RValue* result, CInstance*, CInstance*, int, RValue*) {
    const int h = Platform_GuiSettings().height;
    // Decided apart from the width, so one of the two can come from the script and the other from
    // the surface.
    PlatformBuiltin_SetReal(result, h >= 0 ? h : Run_State().applicationSurfaceHeight);
}
