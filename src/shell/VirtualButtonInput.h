#pragma once
// Virtual buttons meet the input: the options file's buttons, the per-step
// hit test of the pointers against them, and their place in the input
// update and at a room's end.

#include <string>

class IniFile;

// Reads the "IO_VIRTUAL_BUTTONS" section into free entries of the table.
void IO_LoadVirtualButtons(IniFile* ini);
// The options file beside the game file, when there is one.
void IO_LoadVirtualButtonsFile(const std::string& path);
// Once per step after the window input: pointers inside buttons become
// their keys' and mouse buttons' pressed, down and released flags.
void IO_UpdateVirtualButtons();
// The texture name the options file gave (kept, not drawn with).
const std::string& VirtualButton_TextureName();

// The update in the input hooks and the clear at every room end.
void VirtualButtons_Install();
