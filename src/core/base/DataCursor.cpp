/*
 * Formats a cursor's refusal, cut to 511 characters, and throws it through DataFile_Refuse under
 * the cursor's chunk.
 */
#include "core/base/DataCursor.h"

#include <cstdarg>
#include <cstdio>

void DataCursor::Refuse(uint64_t offset, const char* format, ...) const {
    char what[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    DataFile_Refuse(m_chunk, offset, "%s", what);
}
