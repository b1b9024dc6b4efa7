/*
 * Runs the install calls of the floors and of the areas above them in one straight sequence, with
 * no branch and no result to check. The order of the lines is the whole logic; only the renderer
 * takes something from the caller's options.
 */
#include "shell/RunnerAreas.h"

#include "audio/AudioInstall.h"
#include "debugger/DebuggerInstall.h"
#include "layers/LayersInstall.h"
#include "net/NetInstall.h"
#include "particles/ParticlesInstall.h"
#include "physics/PhysicsInstall.h"
#include "render/gpu/RenderInstall.h"
#include "sequences/SequencesInstall.h"
#include "shell/Runner.h"
#include "shell/WindowInstall.h"
#include "skeleton/SkeletonInstall.h"
#include "vm/VMInstall.h"

void Runner_InstallAreas(const RunnerAreaOptions& options) {
    // Lower first: an area's entries replace the defaults of those below.
    Runner_InstallFloors();
    Net_Install();
    Layers_Install();
    Particles_Install();
    Physics_Install();
    Audio_Install();
    Sequences_Install();
    Skeleton_Install();
    Window_Install();
    Render_Install(options.gpuDevice);
    VM_Install();
    Debugger_Install();
}
