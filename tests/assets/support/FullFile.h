#pragma once
// A sound file that uses every chunk the loader reads itself, for tests that
// then break one thing in it, and the module that matches it.

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "assets/datafile/ChunkTable.h"

#include <cstring>
#include <vector>

namespace loadertest {

// Chunk order: GEN8 OPTN SCPT CODE VARI FUNC GLOB SHDR STRG.
inline void BuildFullFile(databuilder::DataFileBuilder& file, bool newLayout = true) {
    using namespace databuilder;
    HeaderFields header;
    header.bytecodeVersion = newLayout ? 17 : 14;
    header.roomOrder = {0, 1};
    AddHeader(file, header);
    OptionsFields options;
    options.constants = {{"A", "1"}, {"B", "2"}};
    AddOptions(file, options);
    AddScripts(file, {{"scr_one", 0}});
    CodeFields code;
    code.newLayout = newLayout;
    code.entries = {{"qvl_Script_scr_one", std::vector<uint32_t>(8, 0)},
                    {"qvl_Object_obj_a_Create_0", std::vector<uint32_t>(8, 0)}};
    AddCode(file, code);
    VariablesFields variables;
    variables.newLayout = newLayout;
    variables.globals = 1;
    variables.instances = 1;
    variables.variables = {{"hp", -1, 0, {{0, 8}, {1, 8}}}};
    AddVariables(file, variables);
    FunctionsFields functions;
    functions.newLayout = newLayout;
    functions.functions = {{std::string("scr_one"), {{1, 0}}}};
    AddFunctions(file, functions);
    AddCodeIndexList(file, "GLOB", {1});
    file.RawChunk("SHDR", {1, 2, 3, 4});
}

// The file offset of the body of the first chunk with that id; 0 when none.
inline size_t BodyOffset(const std::vector<uint8_t>& bytes, const char (&id)[5]) {
    std::vector<DataChunk> chunks;
    if (!DataFile_TryWalkChunks(bytes.data(), bytes.size(), &chunks)) return 0;
    for (const DataChunk& c : chunks)
        if (c.id == ChunkId(id)) return size_t(c.bodyOffset);
    return 0;
}

inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
}

} // namespace loadertest
