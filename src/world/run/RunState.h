#pragma once
// The values of the running game that the main loop keeps and scripts,
// saved games and the room change read and write. The pending room code
// itself is the core's (Run_SetPendingRoom / Run_PendingRoom).

#include <cstdint>
#include <string>

// Pending room codes beyond a room index.
constexpr int kRoomCodeRestart = -200;
constexpr int kRoomCodeLoadGame = -300;
constexpr int kRoomCodeEnd = -100;

// The application surface's id before one exists.
constexpr int kApplicationSurfaceNone = int(0xFEEEDEADu);

struct RunState {
    // The frame loop runs while it is set.
    bool running = false;
    // Set by the remote debugger: the frame skips the step.
    bool debuggerPaused = false;
    // The message pump saw the quit message.
    bool quitReceived = false;
    // When clear the step draws nothing (draw_enable_drawevent; saved games
    // keep it).
    bool drawingEnabled = true;
    int gameId = 0;
    int currentRoomIndex = -1;
    int exitCode = 0;
    int transitionKind = 0;
    int score = 0;
    bool showScore = true;
    bool showScoreSet = false;
    std::string captionScore;
    int lives = -1;
    bool showLives = false;
    std::string captionLives;
    double health = 100.0;
    bool showHealth = false;
    std::string captionHealth;
    int cursorSprite = -1;
    int64_t stepCount = 0;
    int viewDrawn = 0;
    // The file the main loop loads when the room code is kRoomCodeLoadGame.
    std::string loadFileName;
    // Frame timing the main loop measures: frames completed in the last whole
    // second, 1000000 / the last frame's microseconds, and the microseconds
    // between the starts of this step and the previous one.
    int fps = 0;
    float fpsReal = 0.0f;
    int64_t deltaTime = 0;
    // The application surface's settings.
    int applicationSurface = kApplicationSurfaceNone;
    int applicationSurfaceWidth = -1;
    int applicationSurfaceHeight = -1;
    bool applicationSurfaceEnabled = true;
    int applicationSurfaceSetting1 = -1;
    int applicationSurfaceSetting2 = -1;
    bool applicationSurfaceSetting3 = false;
    void* applicationSurfaceSetting4 = nullptr;
};

RunState& Run_State();
// The start values of a pass: not running, no pause, captions "Score: '",
// "Lives: " and "Health: ", score 0, lives -1, health 100, show score on,
// cursor sprite -1, step counter 0, drawing on, no application surface.
void RunState_Init();
// The end of a pass: the captions, the pending load's file name and the
// per-run texts freed, the game id 0 and the application surface back to its
// start values.
void RunState_Release();
// Score 0, lives -1, health 100, show score on, the rest off; only the
// health caption "Health: " survives (the score and lives captions are
// emptied again right after they are made).
void Game_ResetState();
