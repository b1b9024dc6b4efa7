#pragma once
// Code entries given as assembly files: their words go into CODE, and the
// functions, variables and source lines they name are kept here until the
// FUNC and VARI writers add their reference chains and the debug-symbol
// file (".kxdebug": DBGI, SCPT, INST) is written beside the data file.

#include "ChunkHelpers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace databuild {

// Forgets everything kept (a new manifest).
void Assembly_Reset();
// Assembles the file's text for code entry `entry` into fields.
void Assembly_AddEntry(size_t entry, const std::string& path, const std::string& text, bool newLayout,
                       databuilder::CodeEntryFields* fields);
// Adds the assembly's occurrences to the records of these names (and
// records for names the manifest does not list).
void Assembly_AddFunctions(databuilder::FunctionsFields* fields);
void Assembly_AddVariables(databuilder::VariablesFields* fields);
// Throws when references were kept but no FUNC or VARI chunk took them.
void Assembly_CheckUsed();
// The debug-symbol file of the assembled entries; empty without any.
std::vector<uint8_t> Assembly_DebugSymbols(size_t codeCount);

} // namespace databuild
