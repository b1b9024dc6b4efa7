#pragma once
// The record by which the compiled game module describes itself, and the
// link step that binds its name tables to the loaded game. Each program (the
// game, a test) passes its own fill routine to the runner entry; nothing
// registers itself.

#include "core/code/CoreBootstrap.h"

#include <cstdint>
#include <string>

struct LinkDescriptor {
    const uint8_t* embeddedImage = nullptr; // a data image compiled in; none: read from disk
    uint32_t embeddedImageLength = 0;
    CompiledModuleDescriptor module;
};
using LinkDescriptorFill = void (*)(LinkDescriptor* descriptor);

// Checks that the module fits the data file: as many compiled functions as
// code entries, and each function named as the code entry of its index.
// Empty when it fits, else the reason.
std::string Link_CheckModule(const CompiledModuleDescriptor& module);

// The link step: every variable-name record gets its id (a built-in's index,
// else its position in the variable names, appended when new), every
// function-name record its function number (-1 when nothing has the name),
// and every compiled function's record the number its name resolves to when
// positive (else the preset 100000 + index stays). Counts of names that
// stayed unresolved are returned for the summary.
struct LinkResult {
    int variables = 0;
    int functions = 0;
    int unresolvedFunctions = 0;
    int compiledFunctions = 0;
};
class FunctionLookup;
LinkResult Link_Run(const CompiledModuleDescriptor& module, const FunctionLookup& functions);
