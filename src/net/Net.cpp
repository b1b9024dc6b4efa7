/*
 * Wires HTTP, extensions, platform services and sockets into the program, partly through the hook
 * tables of the shell and the world step.
 */
#include "net/Net.h"

#include "data/misc/ExternalCalls.h"
#include "net/HttpTransportCurl.h"
#include "net/extension/Extensions.h"
#include "net/platform/PlatformServices.h"
#include "net/sockets/Network.h"
#include "shell/CommandLine.h"
#include "shell/services/ShellHooks.h"
#include "world/step/WorldStep.h"

namespace {

// Reached through the registerNetwork hook, so the options are read when that runs, not during
// Net_Init.
void Net_RegisterBuiltins() {
    NetworkDebug = Shell_Options().networkDebug;
    ExternalCallsOff = Shell_Options().extensionCalls;
    Network_Register();
}

} // namespace

void Net_Init() {
    HttpCurl_Install();
    Extension_Install();
    PlatformServices_Install();
    // Start from the current table, since setting a fresh one would drop hooks installed earlier.
    ShellHooks shell = Shell_Hooks();
    shell.registerNetwork = Net_RegisterBuiltins;
    shell.socketsFreeAll = Network_FreeAll;
    Shell_SetHooks(shell);
    StepHooks step = WorldStep_Hooks();
    step.networkPoll = Network_Poll;
    WorldStep_SetHooks(step);
}
