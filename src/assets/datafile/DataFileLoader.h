#pragma once
// Loading the game data file: RunnerLoadGame finds and reads it whole (with
// "options.ini" and the debug-symbol file beside it) and fills the link
// descriptor; LoadGameHeader walks the chunks a first time (header, code,
// strings, variables); LoadGameData walks them again, hands each chunk to
// its reader and runs the link step; PrepareGame prepares the loaded game;
// FreeGameData undoes the load. Main thread only.
//
// A corrupt file (a chunk past the end, a size word that does not match the
// file, a truncated header, an offset outside the file, a chain that would
// patch a word outside its code chunk) is refused: the pass returns false
// and DataFile_Refused() / DataFile_LastError() give "corrupt data file: ...".

#include "assets/code/LinkStep.h"
#include "assets/datafile/ChunkTable.h"

#include <cstdint>
#include <string>
#include <vector>

struct LoaderPaths {
    std::string gameFile;
    std::string optionsIni;
    std::string debugFile;
};

// What the runner learnt from the game file, for the shell and the tests.
struct DataFileLoaderState {
    LoaderPaths paths;
    std::string workingDirectory;
    LinkDescriptor* descriptor = nullptr;
    std::vector<DataChunk> chunks;
    bool codePresent = false;
    uint32_t stringCount = 0;
    uint64_t stringListOffset = 0;
    std::vector<int32_t> globalInitCode;
    std::vector<int32_t> gameEndCode;
    const uint8_t* texturePageList = nullptr;
    uint32_t texturePageListSize = 0;
    uint8_t* debugImage = nullptr;
    uint64_t debugLength = 0;
    bool refused = false;
    std::string lastError;
    int unknownChunks = 0;
    LinkResult link;
    bool linked = false;
};

DataFileLoaderState& DataFile_State();
bool DataFile_Refused();
// Whether the loader reads (or passes over) chunk id itself, so that no area
// can register a reader for it.
bool DataFile_LoaderReadsChunk(uint32_t id);
const std::string& DataFile_LastError();

// The shell's registration of every built-in group, run when the first pass
// meets the header (with the header's major version).
using BuiltinRegistration = void (*)(int majorVersion);
void DataFile_SetBuiltinRegistration(BuiltinRegistration registration);

// Finds and reads the game file named gameFile (none: "-headless" and an
// empty name end the load, as does a missing file), the "options.ini" and
// debug-symbol file beside it, and fills the link descriptor through fill
// (none: no compiled module). False when the game cannot be read; the
// caller ends the process with status 1.
bool RunnerLoadGame(const std::string& gameFile, LinkDescriptorFill fill);
// First pass over an image (which becomes the data image).
bool LoadGameHeader(uint8_t* image, uint64_t length);
// Logs "LoadGameData()\n" and runs LoadGameChunks over the data image.
bool LoadGameData();
// Second pass and link step; false when a chunk was unknown or the file was
// refused (DataFile_Refused tells which).
bool LoadGameChunks(uint8_t* image, uint64_t length);
// The preparation steps in their fixed order; false after the first failure.
bool PrepareGame();
// Releases what the load owns; the image itself stays.
void FreeGameData();
// Releases the block RunnerLoadGame read once FreeGameData has run (at
// process end or before a benchmark's next load); nothing while a load uses it.
void DataFile_ReleaseImage();
// Walks the debug-symbol file; nothing when it is not a sound container.
void LoadDebugFile(uint8_t* image, uint64_t length);

// The string at index i of the STRG list; none outside it.
const char* DataFile_String(uint32_t i);

// Points of the second pass where areas above the loader step in.
enum class LoadHook {
    ScriptObjects, // after each header read, with the script-object flag: standard script objects
    ResourceNames, // after the chunks, with the script-object flag: the "resource" struct
    ChunksRead,    // after the chunks: the particle shapes' embedded images
    Count
};
using LoadHookFunction = void (*)();
void DataFile_SetLoadHook(LoadHook hook, LoadHookFunction function);

// One preparation step, in PrepareGame's order; areas above the loader set
// their steps. A step without a function is skipped.
enum class PrepareStep {
    Extensions,
    Constants,
    Scripts,
    TimeLines,
    Objects,
    Rooms,
    AudioInit,
    Sequences,
    AudioSounds,
    Graphics,
    Count
};
using PrepareFunction = bool (*)();
void DataFile_SetPrepareStep(PrepareStep step, PrepareFunction function);
