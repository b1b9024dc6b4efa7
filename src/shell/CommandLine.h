#pragma once
// The runner's command line: one UTF-8 text split into tokens, every token
// kept for parameter_count / parameter_string, each compared with the
// option table. Settings live for one pass of the restart loop; the flags
// the parse does not reset keep their value from an earlier pass.

#include <cstdint>
#include <string>

// A token holds at most this many bytes; longer ones are cut.
constexpr int kCommandLineTokenMax = 4095;
// At most this many tokens are kept; the rest of the line is ignored.
constexpr int kCommandLineTokenLimit = 100;

// Overlay flags the options set (read by the debug overlay).
constexpr int kOverlayFrameRate = 2;
constexpr int kOverlayAudio = 0x10;

enum class VertexBufferMethod { Single, Multiple, None };

struct ShellOptions {
    // Reset by every parse.
    bool debug = false;
    bool extensionCalls = false;
    bool recording = false;
    bool playback = false;
    bool newExecution = true;
    bool audio = true;
    bool forceWindowed = false;
    int overlayFlags = 0;
    // Kept across passes unless the new line sets them again.
    bool trace = false;
    bool vmTrace = false;
    bool noErrors = false;
    bool dumps = false;
    bool fullDumps = false;
    bool outputDebugString = false;
    bool steam = false;
    bool networkDebug = false;
    bool headless = false;
    bool physicsAssertsReported = false;
    bool sleepMarginGiven = false;
    bool vertexBufferMethodGiven = false;
    bool manualVsync = false;
    bool manualVsyncGiven = false;
    bool noDirectInput = false;
    int sleepMargin = 10;
    int profileDumpCount = 0;
    VertexBufferMethod vertexBufferMethod = VertexBufferMethod::Single;
    std::string dumpDirectory;
    std::string exitGame;
    std::string directory;
    std::string debugPath;
    std::string inputFile; // "-record" and "-playback" share it
    std::string outputFile;
    std::string debugOutputFile;
    std::string profileDumpFile;
};

ShellOptions& Shell_Options();
// Back to the defaults of a new process (tests).
void Shell_ResetOptions();

// The game file path of this pass: set from "data.win" beside the program
// before the parse, replaced by "-game"; empty when none is known.
std::string& Runner_GameFilePath();

// Takes the token starting at or after position into the token buffer,
// appends it to the parameter list and returns the position after it. No
// token (end of line, only separators) leaves the buffer empty and appends
// nothing.
int Runner_NextToken(int position, const char* line);
// The token Runner_NextToken took last.
const char* Runner_Token();

// Splits line and acts on its options; a null line only resets the flags.
void Runner_ParseCommandLine(const char* line);

// Frees the parameter list.
void CommandLine_Release();

// One text from an argument vector: arguments that hold a byte outside
// 0x21..0x7F, or are empty, are put in double quotes so they stay one token.
std::string CommandLine_Join(int argc, char** argv);
