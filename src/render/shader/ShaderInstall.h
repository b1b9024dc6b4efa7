#pragma once
// Puts the shaders, vertex formats and buffers and the GPU-state built-ins
// in place: the SHDR reader, the batch's program choice, the built-in
// groups and the release-mode writer switch.

void Render_InstallShaders();

// Only the batch's program choice and the vertex-format lookup (tests).
void Shader_InstallBatchHooks();
