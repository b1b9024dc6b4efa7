/*
 * Splits one command-line text into tokens, keeps them as the parameters scripts can read and
 * turns the known options into settings. Runner_NextToken walks the line, leaves the token in one
 * shared buffer and appends a copy to the list; an option with a value takes its value by the same
 * call. When the line is done, the list goes to the core as raw pointers and the settings the core
 * reads itself are copied over. The texts stay owned here, so the core's list must be emptied
 * before they are freed.
 */
#include "shell/CommandLine.h"

#include "core/base/Console.h"
#include "core/services/ShellServices.h"
#include "data/misc/MiscServices.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Made on first use and never destroyed; a run's texts are freed by
// Shell_ResetOptions and CommandLine_Release at its end.
ShellOptions& CommandLine_Options() {
    // Placement new into static storage registers no destructor, so code that runs while statics
    // are being destroyed can still read the settings.
    alignas(ShellOptions) static unsigned char s_storage[sizeof(ShellOptions)];
    static ShellOptions* const s_options = new (s_storage) ShellOptions();
    return *s_options;
}
std::string& CommandLine_GamePath() {
    alignas(std::string) static unsigned char s_storage[sizeof(std::string)];
    static std::string* const s_path = new (s_storage) std::string();
    return *s_path;
}

char s_token[kCommandLineTokenMax + 1] = {};
// The texts and the pointer vector the core's parameter readers see.
std::vector<std::string> s_parameters;
std::vector<char*> s_parameterPointers;
bool s_tokenCutLogged = false;
bool s_tokenLimitReached = false;

// Space, control bytes and bytes from 0x80 up end a token outside quotes, so a path with a space
// or an accented UTF-8 letter has to be quoted to stay whole.
bool CommandLine_IsTokenByte(unsigned char c) {
    return c >= 0x21 && c <= 0x7F;
}

// Hands over addresses inside the strings, not copies. It has to run after the last append,
// because the core's list does not follow later changes to s_parameters.
void CommandLine_Publish() {
    s_parameterPointers.clear();
    for (std::string& text : s_parameters)
        s_parameterPointers.push_back(text.data());
    Runner_SetParameters(int(s_parameterPointers.size()),
                         s_parameterPointers.empty() ? nullptr : s_parameterPointers.data());
}

// With 99 tokens stored the next one still fits; with 100 it is dropped and the flag is set, which
// ends the parse loop.
void CommandLine_Append(const char* token) {
    if (int(s_parameters.size()) >= kCommandLineTokenLimit) {
        s_tokenLimitReached = true;
        return;
    }
    s_parameters.emplace_back(token);
}

// An empty setting reaches the core as null. Otherwise the pointer leads into the setting's own
// string, so CommandLine_SyncCore has to run again after that string changes.
const char* CommandLine_TextOrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// The core's copy of the settings it reads itself.
void CommandLine_SyncCore() {
    const ShellOptions& options = CommandLine_Options();
    RunnerOptions& core = Runner_Options();
    core.headless = options.headless;
    core.noErrors = options.noErrors;
    core.steam = options.steam;
    core.oldExec = !options.newExecution;
    core.outputDebugString = options.outputDebugString;
    // Copied only when the option was given, so the core otherwise keeps the margin it already
    // has.
    if (options.sleepMarginGiven) core.sleepMarginMs = options.sleepMargin;
    core.outputFile = CommandLine_TextOrNull(options.outputFile);
    core.debugOutputFile = CommandLine_TextOrNull(options.debugOutputFile);
}

} // namespace

ShellOptions& Shell_Options() {
    return CommandLine_Options();
}

void Shell_ResetOptions() {
    CommandLine_Options() = ShellOptions();
    CommandLine_SyncCore();
    // The sync above skips the margin, since sleepMarginGiven is false again, so the core's value
    // is put back here.
    Runner_Options().sleepMarginMs = 10;
}

std::string& Runner_GameFilePath() {
    return CommandLine_GamePath();
}

const char* Runner_Token() {
    return s_token;
}

int Runner_NextToken(int position, const char* line) {
    // Cleared before the early returns, so a call that finds no token leaves the empty text and
    // not the token before it.
    s_token[0] = '\0';
    if (!line || position < 0) return position;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line);
    int p = position;
    // The position may only be reached by walking the line, never jumped past
    // its end: callers pass back what this returned.
    while (bytes[p] && !CommandLine_IsTokenByte(bytes[p]))
        ++p;
    if (!bytes[p]) return p;
    int length = 0;
    bool quoted = false;
    bool cut = false;
    for (; bytes[p]; ++p) {
        const unsigned char c = bytes[p];
        if (!quoted && !CommandLine_IsTokenByte(c)) break;
        // Quotes switch the mode anywhere in a token and are not stored: ab"c d"e becomes the one
        // token abc de. A pair with nothing between gives an empty token that is still appended,
        // and an unclosed quote runs to the end of the line.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // Bytes past the limit are walked but not stored, so the position still ends behind the
        // whole token and the remainder is not taken for a new one.
        if (length < kCommandLineTokenMax)
            s_token[length++] = char(c);
        else
            cut = true;
    }
    s_token[length] = '\0';
    if (cut && !s_tokenCutLogged) {
        s_tokenCutLogged = true;
        g_LogConsole->Output("Command-line token longer than %d bytes cut\n", kCommandLineTokenMax);
    }
    CommandLine_Append(s_token);
    return p;
}

void Runner_ParseCommandLine(const char* line) {
    ShellOptions& o = CommandLine_Options();
    o.debug = false;
    o.extensionCalls = false;
    o.recording = false;
    o.playback = false;
    o.newExecution = true;
    o.audio = true;
    o.forceWindowed = false;
    o.overlayFlags = 0;
    if (!line) {
        CommandLine_SyncCore();
        return;
    }
    s_parameters.clear();
    s_parameters.reserve(kCommandLineTokenLimit);
    s_tokenCutLogged = false;
    s_tokenLimitReached = false;

    int position = 0;
    // The next token as a value; the empty text at the end of the line.
    auto value = [&]() -> std::string {
        // Takes whatever comes next, even text that looks like an option: in "-game -debug" the
        // path becomes "-debug" and debug mode is not switched on.
        position = Runner_NextToken(position, line);
        return s_token;
    };
    while (line[position] && !s_tokenLimitReached) {
        const int before = position;
        position = Runner_NextToken(position, line);
        // A token over the limit is dropped here before it is compared. Trailing separators give
        // an empty token, which matches no option, and the position then stands at the end of the
        // line.
        if (position == before || s_tokenLimitReached) break;
        const std::string option = s_token;
        if (option == "-debug") {
            // Works only while no game path is known at this point, so order counts: with no path
            // set beforehand, "-debug -game x" turns debugging on and "-game x -debug" does not.
            if (Runner_GameFilePath().empty()) {
                o.debug = true;
                o.overlayFlags = kOverlayFrameRate;
                o.physicsAssertsReported = true;
            }
        } else if (option == "-trace") {
            o.trace = true;
        } else if (option == "-vmtrace") {
            // Bytecode is listed on the debug console before it runs.
            o.vmTrace = true;
            VM_DisassemblyFlag() = true;
        } else if (option == "-ext") {
            o.extensionCalls = true;
        } else if (option == "-noerrors") {
            o.noErrors = true;
        } else if (option == "-oldexec") {
            o.newExecution = false;
        } else if (option == "-noaudio") {
            o.audio = false;
        } else if (option == "-inawindow") {
            o.forceWindowed = true;
        } else if (option == "-minidump") {
            o.dumps = true;
        } else if (option == "-fullminidump") {
            o.dumps = true;
            o.fullDumps = true;
        } else if (option == "-outputdebugstring") {
            o.outputDebugString = true;
        } else if (option == "-minidumpdir") {
            o.dumpDirectory = value();
        } else if (option == "-game") {
            Runner_GameFilePath() = value();
        } else if (option == "-exit") {
            o.exitGame = value();
        } else if (option == "-dir") {
            o.directory = value();
        } else if (option == "-kxdebugpath") {
            o.debugPath = value();
        } else if (option == "-record") {
            o.recording = true;
            o.inputFile = value();
        } else if (option == "-steam") {
            o.steam = true;
        } else if (option == "-audiodebug") {
            // Added to the flags already set: "-debug -audiodebug" gives 2 | 0x10 = 0x12.
            o.overlayFlags |= kOverlayAudio;
        } else if (option == "-networkdebug") {
            o.networkDebug = true;
        } else if (option == "-playback") {
            o.playback = true;
            o.inputFile = value();
        } else if (option == "-output") {
            o.outputFile = value();
        } else if (option == "-debugoutput") {
            o.debugOutputFile = value();
            Console_EnableStartupOutput();
        } else if (option == "-headless") {
            o.headless = true;
            o.dumps = true;
        } else if (option == "-profiledump") {
            o.profileDumpFile = value();
            // The option takes two tokens, the file and then the count; atoi turns a missing or
            // non-numeric count into 0.
            o.profileDumpCount = std::atoi(value().c_str());
        } else if (option == "-sleepmargin") {
            o.sleepMargin = std::atoi(value().c_str());
            // Tells an explicit margin from the default, which CommandLine_SyncCore needs to know.
            o.sleepMarginGiven = true;
        } else if (option == "-multivb") {
            o.vertexBufferMethod = VertexBufferMethod::Multiple;
            o.vertexBufferMethodGiven = true;
        } else if (option == "-novb") {
            o.vertexBufferMethod = VertexBufferMethod::None;
            o.vertexBufferMethodGiven = true;
        } else if (option == "-manualvsync") {
            o.manualVsync = true;
            o.manualVsyncGiven = true;
        } else if (option == "-nodirectinput") {
            o.noDirectInput = true;
        }
    }
    if (s_tokenLimitReached)
        g_LogConsole->Output("Command line holds more than %d tokens; the rest is ignored\n",
                             kCommandLineTokenLimit);
    CommandLine_Publish();
    CommandLine_SyncCore();
}

void CommandLine_Release() {
    // The core lets go of the pointers before the strings they lead to are freed. Swapping with
    // empty vectors also gives back the capacity, which clear() would keep.
    Runner_SetParameters(0, nullptr);
    std::vector<std::string>().swap(s_parameters);
    std::vector<char*>().swap(s_parameterPointers);
}

std::string CommandLine_Join(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        // An empty or null argument is written as "" so it still counts as a token: run, my game
        // and an empty argument give run "my game" "".
        bool quote = *arg == '\0';
        for (const char* p = arg; *p && !quote; ++p)
            quote = !CommandLine_IsTokenByte(static_cast<unsigned char>(*p));
        if (i > 0) line += ' ';
        if (quote) line += '"';
        line += arg;
        if (quote) line += '"';
    }
    return line;
}
