#pragma once
// TErrStreamConsole: a console that gathers everything written to it into one
// growing text, used to assemble error reports before they are shown.

#include "core/base/Console.h"

#include <cstddef>

class TErrStreamConsole : public tagIConsole {
public:
    static constexpr size_t kInitialCapacity = 102400;
    static constexpr size_t kFormatBufferSize = 16384;

    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    // Formats (cut to kFormatBufferSize - 1 characters) and appends.
    void OutputV(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));

    // The collected NUL-terminated text; empty when nothing was written.
    const char* Text() const { return m_text ? m_text : ""; }
    size_t Length() const { return m_length; }
    size_t Capacity() const { return m_capacity; }

private:
    size_t m_capacity;
    size_t m_length = 0; // strlen of m_text, kept to avoid rescanning
    char* m_text;
};
