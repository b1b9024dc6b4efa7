// The error dialog's text: a rule line, then the error text with its line
// breaks made "\r\n" and its tabs made spaces, as the dialog shows it.
#include "core/error/RuntimeError.h"

#include "core/memory/MemoryManager.h"
#include "core/services/DebuggerServices.h"
#include "core/services/ShellServices.h"

#include <cstring>

namespace {

DebuggerErrorWaitHook g_debuggerWait = nullptr;

// The rule frame takes 47 bytes (2 + 43 + 2) and the NUL one more, which leaves 208 of the 256 for
// tabs. Doubling the length pays for breaks that grow from 1 byte to 2, but a tab grows to 7 and
// so needs 5 more: a text of 41 tabs still fits whole, while one of 42 is cut.
constexpr size_t kLayoutExtra = 256;
constexpr int kTabSpaces = 7;
constexpr int kRuleLength = 43;

// Appends into a block of fixed capacity, cutting what does not fit.
struct BoundedText {
    char* text;
    size_t capacity; // bytes, the terminating NUL included
    size_t length = 0;

    void Append(const char* data, size_t count) {
        // Keeps length below capacity, so the NUL has a place and the unsigned subtraction below
        // cannot wrap.
        if (length + 1 >= capacity) return;
        const size_t room = capacity - 1 - length;
        if (count > room) count = room;
        std::memcpy(text + length, data, count);
        length += count;
        text[length] = '\0';
    }
    void Append(const char* data) { Append(data, std::strlen(data)); }
    void AppendRepeated(char c, int count) {
        for (int i = 0; i < count; ++i)
            Append(&c, 1);
    }
};

bool IsBreak(char c) {
    return c == '\r' || c == '\n';
}

} // namespace

void Error_SetDebuggerWaitHook(DebuggerErrorWaitHook hook) {
    g_debuggerWait = hook;
}

char* ErrorDialog_LayoutText(const char* text) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    const size_t capacity = 2 * length + kLayoutExtra;
    char* out = static_cast<char*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
    char* line = static_cast<char*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
    if (!out || !line) {
        MemoryManager::Free(out);
        MemoryManager::Free(line);
        return nullptr;
    }
    BoundedText dialog{out, capacity};
    // As large as the dialog's block, since a text without breaks is one single line.
    BoundedText current{line, capacity};

    dialog.Append("\r\n");
    dialog.AppendRepeated('_', kRuleLength);
    dialog.Append("\r\n");
    for (const char* p = text; *p; ++p) {
        if (IsBreak(*p)) {
            dialog.Append(current.text, current.length);
            dialog.Append("\r\n");
            current.length = 0;
            current.text[0] = '\0';
            // Any second break is swallowed, whatever its kind, so "\n\n\n" gives two line breaks.
            // p[1] is at worst the terminating NUL.
            if (IsBreak(p[1])) ++p;
        } else if (*p == '\t') {
            current.AppendRepeated(' ', kTabSpaces);
        } else {
            current.Append(p, 1);
        }
    }
    dialog.Append(current.text, current.length);
    MemoryManager::Free(line);
    return out;
}

bool Common_ShowErrorDialog(const char* text, bool mayContinue) {
    char* laidOut = ErrorDialog_LayoutText(text);
    // Without memory for the layout the raw text is shown instead.
    const char* shown = laidOut ? laidOut : (text ? text : "");
    bool abort = false;
    if (Debug_IsConnected()) {
        // The text is freed below, so it is valid only during this call. With a debugger connected
        // the answer stays false.
        if (g_debuggerWait) g_debuggerWait(shown);
    } else {
        abort = Platform_ShowErrorDialog(shown, mayContinue) == 1;
    }
    MemoryManager::Free(laidOut);
    return abort;
}
