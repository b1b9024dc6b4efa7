#pragma once
// The composition root: the floors up to the shell, then every area above
// it, each putting its back ends into the hooks of the areas below, one
// after the other in one order. Each program that runs the runner (the
// runner itself, Driftling, the sample game, Driftling's in-process tests)
// installs them all through Runner_InstallAreas before Runner_Main, which
// installs nothing itself; what a program needs of its own it passes as an
// option or does after the call. This file and its source are the only ones
// of src/shell/ that include areas above the shell (the source is built
// apart from the shell's library, see cmake/Areas.cmake).

#include "render/gpu/GpuCore.h"

struct RunnerAreaOptions {
    // Makes the GPU device; none: the OpenGL device on the main window, or
    // the one RUNNER_GPU names.
    GR_DeviceFactory gpuDevice;
};

// Installs the floors (Runner_InstallFloors, shell/Runner.h), then every
// area above the shell (networking, layers, particles, physics, audio,
// sequences, skeletons, the window, the GPU renderer with its fonts, display
// modes and overlay, the bytecode machine, the debugger), each once, in the
// order its source lists them. Installing again changes nothing but the
// options.
void Runner_InstallAreas(const RunnerAreaOptions& options = {});
