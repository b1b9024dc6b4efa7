#pragma once
// Puts the room layer store behind the world's layer hooks and the saved
// game's, the layer built-ins into the shell's registration and the layer
// walks into the draw pipeline.

void Layers_Install();
