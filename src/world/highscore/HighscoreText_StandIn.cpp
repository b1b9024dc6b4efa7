// Stand-in until the render seam draws text: the table's texts are laid out
// (Highscore_Layout) but not drawn.
#include "world/highscore/Highscore.h"

void Highscore_DrawText(const HighscoreLine&) {}
