#include "shell/Runner.h"
#include "shell/RunnerAreas.h"
#include "shell/StopRequest.h"

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end the game as its window's close does.
    StopRequest_HandleSignals();
    // The floors and every area above the shell install their back ends
    // before it starts; Runner_Main installs nothing.
    Runner_InstallAreas();
    return Runner_Main(argc, argv);
}
