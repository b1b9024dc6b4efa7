#pragma once
// The keyboard and mouse built-ins scripts call, and their workers; every
// query reads the frame state, so it answers the same for a whole step.

class CInstance;
struct RValue;

// Key 0: no key down; key 1: any key down; 2..255: that key; else false.
// Compiled game code calls it directly.
bool Interaction_KeyboardCheck(int key);
bool Interaction_KeyboardCheckPressed(int key);
bool Interaction_KeyboardCheckReleased(int key);
// Button -1 any, 0 none, 1..3 that button, for a device 0..9 (an unknown
// device has no button, so "none" answers 1). The result is a real.
void Interaction_MouseCheckButton(RValue* result, CInstance* self, CInstance* other, int button, int device);
void Interaction_MouseCheckButtonPressed(RValue* result, CInstance* self, CInstance* other, int button, int device);
void Interaction_MouseCheckButtonReleased(RValue* result, CInstance* self, CInstance* other, int button,
                                          int device);
// The virtual key is down on the keyboard right now (between steps too).
bool Interaction_KeyboardCheckDirect(int key);
// The interaction family: the 40 splash, show, highscore, info and dialog
// built-ins, then the 25 keyboard and mouse built-ins.
void Interaction_RegisterFunctions();
