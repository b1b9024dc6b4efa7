#pragma once
// The "Gamepad.." group: the 29 gamepad built-ins, then the mapping
// database and the pad layer.

void Gamepad_RegisterFunctions();
