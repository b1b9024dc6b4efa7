#include "net/NetInstall.h"

#include "data/misc/ExternalCalls.h"
#include "net/HttpTransportCurl.h"
#include "net/extension/Extensions.h"
#include "net/platformservices/PlatformServices.h"
#include "net/sockets/Network.h"
#include "net/store/Store.h"
#include "shell/CommandLine.h"
#include "shell/services/ShellHooks.h"
#include "world/step/WorldStep.h"

namespace {

void Net_RegisterBuiltins() {
    NetworkDebug = Shell_Options().networkDebug;
    ExternalCallsOff = Shell_Options().extensionCalls;
    Network_Register();
}

// The step's network phase: the sockets, then the store's callbacks, so
// events of both reach scripts in the same step.
void Net_PollStep() {
    Network_Poll();
    Steam_Process();
}

} // namespace

void Net_Install() {
    HttpCurl_Install();
    Extension_Install();
    PlatformServices_Install();
    Store_Install();
    ShellHooks shell = Shell_Hooks();
    shell.registerNetwork = Net_RegisterBuiltins;
    shell.registerAdditions = Network_RegisterAdditions;
    shell.socketsFreeAll = Network_FreeAll;
    Shell_SetHooks(shell);
    StepHooks step = WorldStep_Hooks();
    step.networkPoll = Net_PollStep;
    WorldStep_SetHooks(step);
}
