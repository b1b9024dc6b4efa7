// The input phases are not built yet: they raise no events.
#include "world/input/InputPasses.h"

void HandleKeyboard() {}
void HandleJoystick() {}
void HandleMouse() {}
void Joystick_Detect() {}
