#pragma once
// The splash's drawing: one frame of the picture (frame >= 0), or the
// picture let go (negative).

void Platform_DrawSplash(int frame);
