#pragma once
// What the core needs of the extension layer: the extension functions by
// name. The extension layer is built later; Extensions_StandIn.cpp stands in
// with no extension functions at all.

// The index (from 0) of the extension function with exactly that name, or -1.
int Extension_FindFunction(const char* name);
