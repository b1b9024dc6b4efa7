#pragma once
// The renderer's side of the cameras: what CCamera::Apply hands over lands
// in the transform matrices and the view area, and the camera built-ins are
// registered at start-up.

// Installs the camera render hooks, the shell's camera registration and
// the cameras' part of room start and room end.
void RenderCamera_Install();

// The hook bodies, for tests that drive them directly.
void RenderCamera_SetMatrices(const float view[16], const float projection[16]);
void RenderCamera_SetViewArea(float x, float y, float width, float height, float angle);
