#include "core/base/ErrStreamConsole.h"

#include "core/memory/MemoryManager.h"

#include <cstdio>
#include <cstring>

namespace {
// One formatting buffer per thread: error reports are built on the main
// thread, but a per-thread buffer costs nothing and cannot be raced.
thread_local char t_formatBuffer[TErrStreamConsole::kFormatBufferSize];
} // namespace

TErrStreamConsole::TErrStreamConsole()
    : m_capacity(kInitialCapacity), m_text(static_cast<char*>(MM_ALLOC(kInitialCapacity, true))) {
    if (m_text) m_text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() {
    if (m_text) MM_FREE(m_text);
    m_text = nullptr;
}

void TErrStreamConsole::OutputV(const char* format, va_list args) {
    if (!format || !m_text) return;
    const int formatted = std::vsnprintf(t_formatBuffer, sizeof t_formatBuffer, format, args);
    if (formatted < 0) return;
    // vsnprintf answers the untruncated length; only what fits was written.
    const size_t n = static_cast<size_t>(formatted) < sizeof t_formatBuffer ? static_cast<size_t>(formatted)
                                                                            : sizeof t_formatBuffer - 1;

    if (m_length + n + 2 >= m_capacity) {
        const size_t grown = m_capacity + n + 1024;
        char* text = static_cast<char*>(MM_REALLOC(m_text, grown));
        if (!text) return; // keeps what was collected so far
        m_text = text;
        m_capacity = grown;
    }
    // A %c of 0 ends the text early; what follows it would be unreachable.
    const size_t visible = std::strlen(t_formatBuffer);
    std::memcpy(m_text + m_length, t_formatBuffer, visible + 1);
    m_length += visible;
}
