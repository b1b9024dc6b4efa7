#pragma once
// The runner's entry: start-up banner and the search for the game file.

#include <string>

// Prints the start-up banner to the log console.
void Runner_PrintBanner();

// The game file: the "-game" option's value, else "data.win" beside the
// program. Empty when none exists.
std::string Runner_FindGameFile(int argc, char** argv, const std::string& programPath);

// Runs the runner; returns the process exit code.
int Runner_Main(int argc, char** argv);
