#pragma once
// Visible virtual buttons drawn as white rectangles over the finished
// frame, in GUI coordinates scaled onto the letterboxed game image.

void IO_DrawVirtualButtons();
