#include "core/base/Support.h"

#include "core/base/CString.h"
#include "core/memory/MemoryManager.h"
#include "core/services/ShellServices.h"
#include "platform/Environment.h"
#include "platform/MessageBox.h"

char* Support_GetEnvironmentVariable(const char* name) {
    // Names and values are UTF-8 bytes on this system: no conversion needed.
    return String_Dup(platform::ReadEnvironmentVariable(name));
}

char* Support_ExtractFilePath(const char* path, bool keepSeparator) {
    if (!path) return String_DupBytes("", 0);
    // Both separators are ASCII, and UTF-8 never uses ASCII bytes inside a
    // multi-byte character, so a byte scan finds the same last separator a
    // code-point scan would.
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') last = p;
    if (!last) return String_DupBytes("", 0);
    size_t length = static_cast<size_t>(last - path) + (keepSeparator ? 1 : 0);
    return String_DupBytes(path, length);
}

int Support_ShowMessage(const char* text) {
    if (Runner_Options().headless) return platform::kMessageBoxOk;
    Display_BeforeDialog();
    return platform::ShowMessageBox(Platform_MessageCaption(), text ? text : "");
}

bool Support_VertexConversionNeeded() {
    return false;
}
