#pragma once
// The debug-symbol file (".kxdebug"): a FORM container with DBGI (per code
// entry the pairs {bytecode offset, source position}), SCPT (per code entry
// its source text) and INST (per room a text; none written).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace databuilder {

struct DebugCodeFields {
    std::string source; // empty: the entry has no debug information
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

std::vector<uint8_t> BuildDebugSymbols(const std::vector<DebugCodeFields>& codes);

} // namespace databuilder
