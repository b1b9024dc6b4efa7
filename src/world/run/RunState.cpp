#include "world/run/RunState.h"

RunState& Run_State() {
    static RunState state;
    return state;
}

void Game_ResetState() {
    RunState& s = Run_State();
    s.score = 0;
    s.lives = -1;
    s.health = 100.0;
    s.showScore = true;
    s.showScoreSet = false;
    s.showLives = false;
    s.showHealth = false;
    s.cursorSprite = -1;
    s.transitionKind = 0;
    s.viewDrawn = 0;
    s.gameId = 0;
    s.captionScore = "Score: '";
    s.captionLives = "Lives: ";
    s.captionHealth = "Health: ";
    s.captionScore.clear();
    s.captionLives.clear();
}
