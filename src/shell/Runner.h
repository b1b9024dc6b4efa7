#pragma once
// The runner's entry: start-up banner and the search for the game file.

#include "assets/code/LinkStep.h"

#include <string>

// Prints the start-up banner to the log console.
void Runner_PrintBanner();

// The game file: the "-game" option's value, else "data.win" beside the
// program. Empty when none exists.
std::string Runner_FindGameFile(int argc, char** argv, const std::string& programPath);

// Runs the runner with the compiled game module that fill describes (none:
// no module); returns the process exit code. The game file is found, read,
// walked, linked and prepared; a corrupt file, a module that does not match
// it or a failed preparation gives 1.
int Runner_Main(int argc, char** argv, LinkDescriptorFill fill);
// Without a compiled module.
int Runner_Main(int argc, char** argv);

// Registers every built-in group (run by the first chunk pass).
void InitQVLFunctions(int majorVersion);
