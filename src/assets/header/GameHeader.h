#pragma once
// The general header chunk (GEN8; GEN7 and GENL read the same way): the
// game's names, the bytecode version that decides how other chunks are laid
// out, window size and flags, feature flags, the room order and the game
// speed. Read twice: the first pass before the main window exists, the
// second (Game_ReadHeader) with the assets.

#include <cstdint>
#include <string>

struct GameHeader {
    const uint8_t* address = nullptr; // the chunk body in the data image
    uint32_t size = 0;
    bool read = false; // the second pass has read it

    uint8_t debugByte = 0;
    uint8_t bytecodeVersion = 0;
    std::string gameFileName; // the name the debug overlay shows
    std::string configName = "Default";
    std::string projectName;
    bool hasProjectName = false;
    std::string displayName;
    bool hasDisplayName = false;
    uint32_t gameId = 0;
    uint32_t lastInstanceId = 0;
    uint32_t lastTileId = 0;
    int32_t majorVersion = 0;
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    uint32_t infoFlags = 0;
    uint64_t featureFlags = ~uint64_t(0);
    uint32_t steamAppId = 0;
    bool noExternalCalls = false;

    // Room order, used in place: count and the file offset of the list.
    uint32_t roomOrderCount = 0;
    uint64_t roomOrderOffset = 0;
    double gameSpeed = 0.0;
    bool hasGameSpeed = false;

    int formatNumber = 0;   // 800, or 700 for GEN7 and GENL in the second pass
    bool newLayout = false; // bytecode version 15 or more
    bool newMode = false;   // the word at +44 is 2 or more
};

// Info flag bits.
constexpr uint32_t kHeaderFullScreen = 0x1;
constexpr uint32_t kHeaderSyncVertical = 0x2;
constexpr uint32_t kHeaderInterpolate = 0x8;
constexpr uint32_t kHeaderKeepAspect = 0x10;
constexpr uint32_t kHeaderShowCursor = 0x20;
constexpr uint32_t kHeaderResizable = 0x40;
constexpr uint32_t kHeaderNoExternalCalls = 0x1000;
constexpr uint32_t kHeaderRoamingSaves = 0x2000;
constexpr uint32_t kHeaderBorderless = 0x4000;
constexpr uint32_t kHeaderScriptObjects = 0x8000;
constexpr uint32_t kHeaderBuiltinSplash = 0x10000;
// Feature flag bits.
constexpr uint64_t kFeatureXInput = uint64_t(1) << 2;
constexpr uint64_t kFeatureCollisionPairs = uint64_t(1) << 57;
// The highest game speed the header gives the frame loop, frames a second.
constexpr float kHeaderMaxGameSpeed = 1000000.0f;

GameHeader& Game_Header();

// Where the room order count lies for a bytecode version (the list follows).
uint64_t Header_RoomOrderAt(uint8_t bytecodeVersion);

// First pass on the header body at bodyOffset in the image (bounds-checked;
// a body too short for its version is refused).
void Header_ReadFirstPass(const uint8_t* image, uint64_t length, uint32_t chunkId, uint64_t bodyOffset,
                          uint32_t size);
// Second pass. Always true.
bool Game_ReadHeader(const uint8_t* image, uint64_t length, uint32_t chunkId, uint64_t bodyOffset,
                     uint32_t size);
// The room at position i of the header's order; -1 outside it.
int Header_RoomOrder(uint32_t i);
// The script-object flag (bit 15 of the info flags).
bool Header_ScriptObjects();
// Whether "-inawindow" is among the command-line parameters.
bool Header_InAWindow();
