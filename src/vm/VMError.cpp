#include "vm/VMError.h"

#include "core/error/RuntimeError.h"

#include <cstdarg>
#include <cstdio>

void VM_Error(VMContext*, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Error_Occurred = true;
    Common_RaiseCodeError(text, true, false);
    Error_Exit(-1);
    RValue value;
    RValue_MakeUndefined(&value);
    throw KXQVLException(&value);
}
