// The window and the input layer take their places in the shell's and the
// step's hooks.

#include "assets/datafile/DataFileLoader.h"
#include "core/services/ShellServices.h"
#include "platform/Gamepads.h"
#include "platform/Joystick.h"
#include "platform/WindowSystem.h"
#include "shell/CommandLine.h"
#include "shell/Interaction.h"
#include "shell/VirtualButtonInput.h"
#include "shell/Window.h"
#include "shell/WindowInstall.h"
#include "shell/WindowGeometry.h"
#include "shell/dialog/Dialogs.h"
#include "shell/gamepad/GamepadBuiltins.h"
#include "shell/gamepad/GamepadDevice.h"
#include "shell/gesture/Gestures.h"
#include "shell/services/ShellHooks.h"
#include "world/input/InputState.h"
#include "world/room/RoomRun.h"
#include "world/step/WorldStep.h"
#include "world/variables/BuiltinVariableFamilies.h"


namespace {

void WindowInstall_ScreenCursor(int* x, int* y) {
    platform::WindowSystem_Get().GlobalMouse(x, y);
}

bool WindowInstall_ShiftDown(bool right) {
    const uint8_t* keys = platform::WindowSystem_Get().KeyboardState();
    return keys && keys[WindowKeys_SidedScancode(right ? kVkRShift : kVkLShift)] != 0;
}

// Each start-up, a restart by -exit too, begins with no pointer held: the
// window's messages may have left a slot pressed in the last pass.
void WindowInstall_ClearStagedPointers() {
    for (PointerSlot& slot : IO_Staging().pointers) slot = PointerSlot{};
}

void WindowInstall_IoInit() {
    const ShellOptions& options = Shell_Options();
    InputRecordSettings& settings = IO_RecordSettings();
    settings.record = options.recording;
    settings.playback = options.playback;
    settings.fileName = options.inputFile;
    IO_Init();
    // The options file was read before the table existed: its buttons go in now.
    IO_LoadVirtualButtonsFile(DataFile_State().paths.optionsIni);
}

// The gamepads go first, as the input layer's own shutdown follows them.
void WindowInstall_IoShutdown() {
    Gamepad_Shutdown();
    IO_Shutdown();
}

bool WindowInstall_Active() {
    return Window_Info().focus;
}

void WindowInstall_Destroy() {
    Window_Destroy();
}

// browser_width and browser_height: the client size as window_get_width and
// window_get_height give it (the screen's in full screen).
void WindowInstall_ClientSize(int* width, int* height) {
    *width = Window_GetClientWidth();
    *height = Window_GetClientHeight();
}

// A restarted game starts with the default cursor.
void WindowInstall_GameEnded() {
    Window_SetCursor(0);
}

} // namespace

void Window_Install() {
    ShellHooks shell = Shell_Hooks();
    shell.windowCreate = Window_Create;
    shell.windowDestroy = WindowInstall_Destroy;
    shell.windowInitViewPorts = Window_InitViewPorts;
    shell.initCommonControls = WindowInstall_ClearStagedPointers;
    shell.ioInit = WindowInstall_IoInit;
    shell.ioShutdown = WindowInstall_IoShutdown;
    shell.registerGamepad = Gamepad_RegisterFunctions;
    shell.gamepadAnnounceConnected = Gamepad_AnnounceConnected;
    shell.pumpWindowMessages = Window_PumpMessages;
    shell.postQuit = Window_PostQuit;
    shell.registerInteraction = Interaction_RegisterFunctions;
    Shell_SetHooks(shell);
    StepHooks step = WorldStep_Hooks();
    step.inputUpdate = IO_Update;
    step.windowActive = WindowInstall_Active;
    WorldStep_SetHooks(step);
    RoomRun_AddListener(RoomRunEvent::GameEnded, WindowInstall_GameEnded);
    InputWindowHooks input{};
    input.screenCursor = WindowInstall_ScreenCursor;
    input.shiftDown = WindowInstall_ShiftDown;
    input.pointToRoom = Window_PointToRoom;
    input.gamepadUpdate = Gamepad_Poll;
    IO_SetWindowHooks(input);
    Variable_SetWindowSizeHook(WindowInstall_ClientSize);
    VirtualButtons_Install();
    Gestures_Install();
    Dialogs_Install();
    platform::Gamepads_Set(&platform::Gamepads_Sdl());
    platform::Joystick_SetDevice(&platform::Joystick_Sdl());
}
