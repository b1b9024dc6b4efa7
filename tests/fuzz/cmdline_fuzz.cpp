// Hostile command lines through the tokenizer and the option table. The
// parameter list must stay within its bounds, hold no quote, and split back
// into itself when joined again as an argument vector would be.
#include "core/base/Console.h"
#include "core/services/ShellServices.h"
#include "shell/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DummyConsole quiet;
    g_LogConsole = &quiet;
    // The line ends at its first zero byte, as a C text does.
    const std::string line(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    Shell_ResetOptions();
    Runner_GameFilePath().clear();
    Runner_ParseCommandLine(line.c_str());

    const int count = Runner_ParameterCount();
    if (count < 0 || count > kCommandLineTokenLimit) std::abort();
    std::vector<std::string> first;
    for (int i = 0; i < count; ++i) {
        const char* token = Runner_Parameter(i);
        if (!token || std::strlen(token) > size_t(kCommandLineTokenMax) || std::strchr(token, '"')) std::abort();
        first.emplace_back(token);
    }
    // The sleep margin is whatever atoi made of its value; the core copy follows.
    if (Shell_Options().sleepMarginGiven && Runner_Options().sleepMarginMs != Shell_Options().sleepMargin)
        std::abort();

    std::vector<char*> argv;
    for (std::string& token : first)
        argv.push_back(token.data());
    const std::string joined = CommandLine_Join(int(argv.size()), argv.data());
    Shell_ResetOptions();
    Runner_ParseCommandLine(joined.c_str());
    if (Runner_ParameterCount() != count) std::abort();
    for (int i = 0; i < count; ++i)
        if (first[size_t(i)] != Runner_Parameter(i)) std::abort();
    // Nothing of this input stays behind, file options included.
    CommandLine_Release();
    Shell_ResetOptions();
    return 0;
}
