// driftling: the runner with the game's compiled module, run on the game's
// data file (build/game/data.win, or the one "-game" names).

#include "module/GameModule.h"
#include "shell/Runner.h"
#include "shell/RunnerAreas.h"
#include "shell/StopRequest.h"

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end the game as its window's close does.
    StopRequest_HandleSignals();
    // The areas above the shell install their back ends before it starts.
    Runner_InstallAreas();
    return Runner_Main(argc, argv, game::FillModule);
}
