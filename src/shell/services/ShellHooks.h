#pragma once
// What start-up, the frame and shutdown call of the areas above the shell
// (window, graphics, input, audio, particles, physics, networking, the
// interpreter and debugger). Each area installs its entries at start-up
// (copy Shell_Hooks(), set its entries, Shell_SetHooks). Until then an
// entry is null and the shell does what a runner without that area does:
// nothing, a started graphics layer, no splash, no errors, no pause.

#include <cstdint>

struct ShellHooks {
    // Start-up (Runner_Init, Runner_Start).
    void (*initCommonControls)();
    void (*graphicsInitDraw)();
    void (*constantsInit)();
    void (*windowInitViewPorts)();
    void (*particleInit)();
    void (*cameraRegisterFunctions)();
    void (*createErrorForm)();
    void (*windowCreate)(int width, int height);
    // Whether the window must be GL-capable; null: it must.
    bool (*windowNeedsGl)();
    bool (*initGraphics)(); // false stops the start
    void (*ioInit)();
    bool (*hasSplash)();           // null: Platform_HasSplash
    void (*drawSplash)(int frame); // the picture letterboxed (Splash_Letterbox); negative releases
    void (*particleCreateTextures)();
    // Starts the remote debugger's server when one is asked for.
    void (*debugInitRemoteInterface)();
    void (*vmInit)();
    int (*skeletonErrorCount)();
    const char* (*skeletonLastError)();
    void (*audioPostSystemStatus)();
    // A game's start values of the areas above: the default draw colour,
    // the cursor the game shows and its texture interpolation.
    void (*runStateReset)();

    // The window's message queue emptied; true when a quit message came.
    bool (*pumpWindowMessages)();
    void (*postQuit)();

    // The frame.
    void (*audioTick)();
    void (*startFrame)();
    void (*endFrame)(bool drawn);
    void (*drawVirtualButtons)();
    void (*applyPendingWindowSize)();
    void (*displayReset)();
    void (*gamepadAnnounceConnected)();
    void (*debugNotifyRestart)();
    void (*tickDebugger)();
    bool (*debuggerPaused)();
    void (*profilerInit)(const char* dumpFile, int count);
    bool (*debuggerWaitsForConnection)();
    void (*profilerBeginFrame)();
    void (*profilerEndFrame)();
    void (*profilerBeginStep)();
    void (*profilerEndStep)();

    // The end of a run and shutdown, in the order they are called.
    void (*ioShutdown)();
    void (*profilerFinish)();
    void (*gestureShutdown)();
    void (*platformServicesFree)();
    void (*socketsFreeAll)();
    void (*steamShutdown)();
    void (*sequenceManagerFree)();
    void (*constantsFree)();
    void (*motionGridsFree)();
    void (*particlesFreeAll)();
    void (*vertexFormatsFreeAll)();
    void (*displayShutdown)();
    void (*texturesFreeAll)();
    void (*fontsFreeAll)();
    void (*textShutdown)();
    void (*pushNotificationsFree)();
    void (*sequenceAssetsFree)();
    // Every voice stopped at once: sounds play from the data file's image,
    // which goes in the next step.
    void (*audioStopAll)();
    void (*profilerFree)();
    void (*graphicsShutdown)();
    void (*windowDestroy)();
    void (*shutdownGdiplus)();

    // The checked (true) or unchecked vertex writers of the release-mode switch.
    void (*selectVertexWriters)(bool checked);

    // Built-in groups registered by InitQVLFunctions.
    void (*registerGraphics)();
    void (*registerInteraction)();
    void (*registerGpu)();
    void (*registerParticles)();
    void (*registerAudio)();
    void (*registerPhysics)();
    void (*registerGamepad)();
    void (*registerVertexBuffers)();
    void (*registerNetwork)();
    void (*registerShaders)();
    void (*registerVertexFormats)();
    void (*registerSteam)();
    void (*registerPushNotifications)();
    void (*registerPlatformServices)();
    void (*registerWin8)();
    void (*registerLayers)();
    // The runner's own built-ins that no listed group holds: registered
    // after every group, so they move no listed built-in's index.
    void (*registerAdditions)();

    // The step: a timing marker opened and closed around a phase.
    void (*timingMarkerBegin)(const char* name, uint32_t colour);
    void (*timingMarkerEnd)();
};

const ShellHooks& Shell_Hooks();
void Shell_SetHooks(const ShellHooks& hooks);
// Every entry null again.
void Shell_ResetHooks();

// Calls an entry when it is installed.
template <typename... Params, typename... Args>
inline void Shell_Call(void (*hook)(Params...), Args... args) {
    if (hook) hook(args...);
}
