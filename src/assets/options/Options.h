#pragma once
// The options chunk (OPTN): the option flags, display settings used at
// start-up, the window colour and the configuration constants. Two layouts:
// the new one (first word negative, version 2) with a flag word, the old one
// with one word per option.

#include <cstdint>
#include <string>
#include <vector>

// Flag bits of the new layout (the old layout's words map onto them).
constexpr uint32_t kOptionFullScreen = 1u << 0;
constexpr uint32_t kOptionAudio = 1u << 2;
constexpr uint32_t kOptionShowCursor = 1u << 4;
constexpr uint32_t kOptionSetDisplayMode = 1u << 7;
constexpr uint32_t kOptionAltEnter = 1u << 9;
constexpr uint32_t kOptionFreezeInactive = 1u << 15;
constexpr uint32_t kOptionErrorsAbort = 1u << 21;
constexpr uint32_t kOptionBit23 = 1u << 23;
constexpr uint32_t kOptionSandboxOff = 1u << 28;

struct GameOptionsRecord {
    uint32_t flags = 0; // every bit read, named or not
    bool audioEnabled = false;
    bool showCursor = true;
    bool setDisplayMode = false;
    int32_t colourDepth = 0;
    int32_t resolution = 0;
    int32_t frequency = 0;
    bool altEnter = true;
    bool freezeInactive = false;
    bool errorsAbort = false;
    bool sandboxOff = false;
    uint32_t scale = 0;
    bool hasWindowColour = false;
    uint32_t windowColour = 0; // 0xBBGGRR
    bool showErrorDialog = true;
    bool hasSleepMargin = false;
    int sleepMargin = 0;
    int versionMajor = 0;
    int versionMinor = 0;
    // Configuration constants (name, value text), "@@" names taken out.
    std::vector<std::string> constantNames;
    std::vector<std::string> constantValues;
};

GameOptionsRecord& Game_Options();
// The draw colour the options set (alpha in the top byte); opaque white at
// start and never reset between loads.
uint32_t Options_DrawColour();

// Every option to its default.
void Options_SetDefaults();
// Reads the chunk body at bodyOffset; false for a new-layout chunk whose
// version is not 2 (nothing read then). Offsets and counts are checked
// against the file; a bad one is refused (DataFileError).
bool Option_Load(const uint8_t* image, uint64_t length, uint32_t chunkId, uint64_t bodyOffset, uint32_t size,
                 uint8_t bytecodeVersion);

// (width, height) of a resolution code, false for a code outside the table.
bool Options_Resolution(int code, int* width, int* height);
// Hz of a frequency code; 0 outside the table.
int Options_Frequency(int code);
// Bits per pixel of a colour depth code; 0 outside the table.
int Options_ColourDepth(int code);
