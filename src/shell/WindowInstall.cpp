// The window and the input layer take their places in the shell's and the
// step's hooks.

#include "core/services/ShellServices.h"
#include "platform/WindowSystem.h"
#include "shell/CommandLine.h"
#include "shell/Interaction.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "shell/dialog/Dialogs.h"
#include "shell/services/ShellHooks.h"
#include "world/input/InputState.h"
#include "world/step/WorldStep.h"


namespace {

void WindowInstall_ScreenCursor(int* x, int* y) {
    platform::WindowSystem_Get().GlobalMouse(x, y);
}

bool WindowInstall_ShiftDown(bool right) {
    const uint8_t* keys = platform::WindowSystem_Get().KeyboardState();
    return keys && keys[WindowKeys_SidedScancode(right ? kVkRShift : kVkLShift)] != 0;
}

void WindowInstall_IoInit() {
    const ShellOptions& options = Shell_Options();
    InputRecordSettings& settings = IO_RecordSettings();
    settings.record = options.recording;
    settings.playback = options.playback;
    settings.fileName = options.inputFile;
    IO_Init();
}

bool WindowInstall_Active() {
    return Window_Info().focus;
}

void WindowInstall_Destroy() {
    Window_Destroy();
}

} // namespace

void Window_Install() {
    ShellHooks shell = Shell_Hooks();
    shell.windowCreate = Window_Create;
    shell.windowDestroy = WindowInstall_Destroy;
    shell.windowInitViewPorts = Window_InitViewPorts;
    shell.ioInit = WindowInstall_IoInit;
    shell.ioShutdown = IO_Shutdown;
    shell.pumpWindowMessages = Window_PumpMessages;
    shell.postQuit = Window_PostQuit;
    shell.registerInteraction = Interaction_RegisterFunctions;
    Shell_SetHooks(shell);
    StepHooks step = WorldStep_Hooks();
    step.inputUpdate = IO_Update;
    step.windowActive = WindowInstall_Active;
    WorldStep_SetHooks(step);
    InputWindowHooks input{};
    input.screenCursor = WindowInstall_ScreenCursor;
    input.shiftDown = WindowInstall_ShiftDown;
    input.pointToRoom = Window_PointToRoom;
    IO_SetWindowHooks(input);
    Dialogs_Install();
}
