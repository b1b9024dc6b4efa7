// The table's texts are drawn by the text layer of the renderer, which sits
// above the world and installs its drawer at start-up; without one they are
// laid out but not drawn.
#include "world/highscore/Highscore.h"

namespace {

void (*g_HighscoreText_drawer)(const HighscoreLine&) = nullptr;

} // namespace

void Highscore_SetTextDrawer(void (*drawer)(const HighscoreLine& line)) {
    g_HighscoreText_drawer = drawer;
}

void Highscore_DrawText(const HighscoreLine& line) {
    if (g_HighscoreText_drawer) g_HighscoreText_drawer(line);
}
