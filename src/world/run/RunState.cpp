/*
 * Keeps the one RunState of the process and gives it its values at the start of a pass, at its end
 * and on a game reset. RunState_Init and RunState_Release share the application surface reset,
 * which Game_ResetState leaves out.
 */
#include "world/run/RunState.h"

#include <new>

RunState& Run_State() {
    // Made on first use and never destroyed: RunState_Release frees what a
    // run allocated, so nothing is left for an exit-time release to do.
    alignas(RunState) static unsigned char s_storage[sizeof(RunState)];
    // Placement new into static storage registers no destructor, so the reference stays usable
    // even while other statics are destroyed at exit.
    static RunState* const s_state = new (s_storage) RunState();
    return *s_state;
}

namespace {
void RunState_ResetApplicationSurface(RunState& s) {
    s.applicationSurface = kApplicationSurfaceNone;
    s.applicationSurfaceWidth = -1;
    s.applicationSurfaceHeight = -1;
    s.applicationSurfaceEnabled = true;
    s.applicationSurfaceSetting1 = -1;
    s.applicationSurfaceSetting2 = -1;
    s.applicationSurfaceSetting3 = false;
    s.applicationSurfaceSetting4 = nullptr;
}
} // namespace

void RunState_Init() {
    RunState& s = Run_State();
    s.captionScore = "Score: '";
    s.captionLives = "Lives: ";
    s.captionHealth = "Health: ";
    s.running = false;
    s.debuggerPaused = false;
    s.quitReceived = false;
    s.transitionKind = 0;
    s.score = 0;
    s.lives = -1;
    s.health = 100.0;
    s.showScore = true;
    s.showScoreSet = false;
    s.showLives = false;
    s.showHealth = false;
    s.viewDrawn = 0;
    s.cursorSprite = -1;
    s.stepCount = 0;
    s.drawingEnabled = true;
    s.gameId = 0;
    RunState_ResetApplicationSurface(s);
}

void RunState_Release() {
    RunState& s = Run_State();
    // Swapping with an empty temporary gives the string's memory back; clear() could keep its
    // capacity.
    std::string().swap(s.captionScore);
    std::string().swap(s.captionLives);
    std::string().swap(s.captionHealth);
    std::string().swap(s.loadFileName);
    s.gameId = 0;
    RunState_ResetApplicationSurface(s);
}

// The running flag, step count, drawing switch and application surface are left alone, so the
// frame loop goes on undisturbed.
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
