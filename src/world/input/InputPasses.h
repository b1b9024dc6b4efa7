#pragma once
// The input phases of the step: keyboard, joystick and mouse events.

void HandleKeyboard();
void HandleJoystick();
void HandleMouse();
// Availability bits of the two legacy joysticks.
void Joystick_Detect();

// One event pass each: a pass stamp, then the listed-instance walk over
// (5, key), (9, key), (10, key) and (6, subtype), raising the event on
// every instance reached.
void HandleKeyboardEvent(int key);
void HandleKeyPressEvent(int key);
void HandleKeyReleaseEvent(int key);
void HandleMouseEvent(int subtype);
// As HandleMouseEvent, for instances under the mouse only (precise test).
void HandleMouseOverEvent(int subtype);
// Updates every mouse-over state, then raises mouse enter and leave.
void HandleMouseEnterLeave();

// Joystick availability: bit 0 joystick 1, bit 1 joystick 2, bit 16 detect
// before the next poll (the state at start).
constexpr int kJoystickOne = 0x1;
constexpr int kJoystickTwo = 0x2;
constexpr int kJoystickCheckAgain = 0x10000;
int Joystick_Availability();
void Joystick_SetAvailability(int bits);
// True when "-nodirectinput" is among the command-line parameters.
bool Input_DirectInputDisabled();
