#include "data/misc/TextSupport.h"

#include "script/text/UTF8.h"

bool Support_StringMode = false;

int Support_ConvertHashNewlines(char* text) {
    if (!text) return 0;
    if (Support_StringMode) return UTF8_Length(text);
    // The output never runs ahead of the input: each code point is written
    // in as many bytes as it was read from (a "#" replaces the backslash).
    const char* in = text;
    char* out = text;
    char* previous = nullptr; // where the last code point was written
    uint32_t last = 0;
    int count = 0;
    for (;;) {
        uint32_t cp = UTF8_GetChar(&in);
        if (cp == 0) break; // the terminator, or a sequence it cuts short
        if (cp == '#') {
            if (previous && last == '\\') {
                *previous = '#';
                last = '#';
                continue;
            }
            cp = '\n';
        }
        previous = out;
        UTF8_PutChar(&out, cp);
        last = cp;
        ++count;
    }
    *out = 0;
    return count;
}
