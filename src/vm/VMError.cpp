#include "vm/VMError.h"

#include "core/error/RuntimeError.h"

#include <cstdarg>
#include <cstdio>

bool& VM_DebugWatchMode() {
    static bool watchMode = false;
    return watchMode;
}

bool& VM_LastErrorFlag() {
    static bool flag = false;
    return flag;
}

void VM_Error(VMContext*, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    VM_LastErrorFlag() = true;
    // A watch's error must neither stop the game nor reach a try block of
    // the watch.
    if (VM_DebugWatchMode()) throw VMWatchEnd{};
    Common_RaiseCodeError(text, true, false);
    Error_Exit(-1);
    RValue value;
    RValue_MakeUndefined(&value);
    throw KXQVLException(&value);
}
