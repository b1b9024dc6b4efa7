#pragma once
// What the loader read of the game data file's header and chunks that the
// code table and the script registry need. The data-file loader fills it in;
// before a load it holds the values of a compiled game without code entries.

#include <cstdint>
#include <string>

struct GameDataInfo {
    bool compiledMode = true;    // scripts bind to the compiled module's functions
    bool hasCodeEntries = false; // the file carries code entries (bytecode)
    bool debugBuild = false;
    int codeEntryCount = 0; // declared by the code chunk; first capacity of the code table
    // The global initialisation code (GLOB chunk): code indexes, not owned.
    const int32_t* globalInitCode = nullptr;
    int globalInitCount = 0;
    // The game's name (general chunk); names the save area.
    std::string gameName = "runner";
};

GameDataInfo& GameData_Info();
