// Without a window system the message goes to standard error, and the box
// counts as acknowledged at once.
#include "platform/MessageBox.h"

#include <cstdio>

namespace platform {

int ShowMessageBox(const char* caption, const char* text) {
    if (!text) text = "";
    if (caption && *caption)
        std::fprintf(stderr, "%s: %s\n", caption, text);
    else
        std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    return kMessageBoxOk;
}

} // namespace platform
