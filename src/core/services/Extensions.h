#pragma once
// What the core needs of the extension packages: their functions by name.
// The extension area installs its look-up at start-up; without it no name is
// an extension function.

// The id of the extension function with exactly that name, or -1.
int Extension_FindFunction(const char* name);
// Installs the look-up; null removes it.
void Extension_SetFinder(int (*find)(const char* name));
