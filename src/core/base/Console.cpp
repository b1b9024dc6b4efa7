#include "core/base/Console.h"

#include "core/services/DebuggerServices.h"
#include "core/services/ShellServices.h"

#include <cstdio>
#include <cstring>

void tagIConsole::Output(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

namespace {
ConsoleSink g_sink = nullptr;
void* g_sinkUser = nullptr;
bool g_newFormat = false;

TConsole g_debugConsoleObject(0);
TConsole g_logConsoleObject(1);
DummyConsole g_startupDummy;
TConsole g_startupConsoleObject(1);

void AppendToFile(const char* path, const char* text) {
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "a+");
    if (!f) return; // the other sinks still get the text
    std::fputs(text, f);
    std::fclose(f);
}

// "\r\n" and "\n\r" pairs become a single "\n" on standard output.
void WriteNormalised(const char* text) {
    char out[TConsole::kBufferSize];
    size_t n = 0;
    for (const char* p = text; *p && n + 1 < sizeof out; ++p) {
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
            out[n++] = '\n';
            ++p;
        } else {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
    std::fputs(out, stdout);
}
} // namespace

tagIConsole* g_DebugConsole = &g_debugConsoleObject;
tagIConsole* g_LogConsole = &g_logConsoleObject;
tagIConsole* g_StartupConsole = &g_startupDummy;

void Console_SetSink(ConsoleSink sink, void* user) {
    g_sink = sink;
    g_sinkUser = user;
}

void Console_SetNewFormat(bool newFormat) {
    g_newFormat = newFormat;
}

void Console_EnableStartupOutput() {
    g_StartupConsole = &g_startupConsoleObject;
}

void TConsole::OutputV(const char* format, va_list args) {
    if (!format) return;
    if (!g_newFormat) {
        // Older data prints the whole text at once, uncut.
        va_list whole;
        va_copy(whole, args);
        std::vfprintf(stdout, format, whole);
        va_end(whole);
    }
    char text[kBufferSize];
    const int length = std::vsnprintf(text, sizeof text, format, args); // cut to the buffer
    // A cut line keeps its end, or the next output would continue it.
    const size_t formatLength = std::strlen(format);
    if (length >= int(sizeof text) && formatLength && format[formatLength - 1] == '\n')
        text[sizeof text - 2] = '\n';

    if (Debug_IsConnected()) Debug_QueueOutput(text);
    if (g_sink) g_sink(this, text, g_sinkUser);

    const RunnerOptions& options = Runner_Options();
    // The debugger-output channel of this platform is standard error.
    if (options.outputDebugString) std::fputs(text, stderr);
    AppendToFile(m_fileSelector ? options.debugOutputFile : options.outputFile, text);

    if (g_newFormat) WriteNormalised(text);
    std::fflush(stdout);
}
