#pragma once
// Installs the window, the input update, the gamepads, virtual buttons,
// gestures, dialogs and the interaction built-ins into the shell's, the
// step's and the room change's hooks.

void Window_Install();
