#pragma once
// Consoles: printf-style text sinks. TConsole writes to standard output (and
// the files the command line names), DummyConsole discards, and
// TErrStreamConsole (ErrStreamConsole.h) collects text in memory.

#include <cstdarg>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual void OutputV(const char* format, va_list args) = 0;

    void Output(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

class TConsole : public tagIConsole {
public:
    // fileSelector non-zero: the "-debugoutput" file; zero: the "-output" file.
    explicit TConsole(int fileSelector) : m_fileSelector(fileSelector) {}
    void OutputV(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));

    static constexpr int kBufferSize = 4096;

private:
    int m_fileSelector;
};

class DummyConsole : public tagIConsole {
public:
    void OutputV(const char*, va_list) override {}
};

// The three global consoles. The debug console takes script output and error
// texts; the log console the runtime's own progress and consistency lines; the
// start-up console start-up progress (discarded unless "-debugoutput").
extern tagIConsole* g_DebugConsole;
extern tagIConsole* g_LogConsole;
extern tagIConsole* g_StartupConsole;

// Where console text goes besides standard output and files: the remote
// debugger today, a test's capture tomorrow. Called with the formatted text.
using ConsoleSink = void (*)(const tagIConsole* console, const char* text, void* user);
void Console_SetSink(ConsoleSink sink, void* user);

// Turns "-debugoutput" on for the start-up console (for the rest of the process).
void Console_EnableStartupOutput();

// Whether the loaded data file is of format 2 or later: older data has every
// text printed to standard output at once, whole; newer data has it printed
// after the other sinks, cut to the buffer, with "\r\n" and "\n\r" pairs as
// one "\n". Until a header says so the data counts as older.
void Console_SetNewFormat(bool newFormat);
