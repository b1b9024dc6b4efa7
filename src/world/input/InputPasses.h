#pragma once
// The input phases of the step: keyboard, joystick and mouse events.

void HandleKeyboard();
void HandleJoystick();
void HandleMouse();
// Availability bits of the two legacy joysticks.
void Joystick_Detect();
