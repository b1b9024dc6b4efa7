#include "audio/AudioInstall.h"
#include "debugger/DebuggerInstall.h"
#include "sequences/SequencesInstall.h"
#include "layers/LayerStore.h"
#include "net/Net.h"
#include "particles/ParticlesInstall.h"
#include "physics/PhysicsInstall.h"
#include "render/gpu/RenderInstall.h"
#include "shell/Runner.h"
#include "shell/StopRequest.h"
#include "shell/Window.h"
#include "skeleton/SkeletonInstall.h"
#include "vm/VMCode.h"

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end the game as its window's close does.
    StopRequest_HandleSignals();
    // The areas above the shell install their back ends before it starts.
    Net_Init();
    Layers_Install();
    Particles_Install();
    Physics_Install();
    Audio_Install();
    Sequences_Install();
    Skeleton_Install();
    Window_Install();
    Render_InstallGpu();
    VM_Install();
    Debugger_Install();
    return Runner_Main(argc, argv);
}
