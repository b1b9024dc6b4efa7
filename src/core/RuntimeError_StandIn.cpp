// Stand-in reporter until the runtime-errors work lands: the exception's
// value is the message as a string; the struct with "message", "longMessage",
// "script", "line" and "stacktrace" comes with it.
#include "core/RuntimeError.h"

#include <cstdarg>
#include <cstdio>

bool Error_Suppressed = false;
bool Error_Pending = false;

KXQVLException::KXQVLException(const RValue* v) {
    RValue_InitUnset(&value);
    value.CopyFrom(v);
}

KXQVLException::KXQVLException(const KXQVLException& other) : std::exception(other) {
    RValue_InitUnset(&value);
    value.CopyFrom(&other.value);
}

KXQVLException::~KXQVLException() {
    value.Free();
}

const char* KXQVLException::what() const noexcept {
    return "KXQVLException";
}

void Error_ReportText(const char* text) {
    if (Error_Suppressed) {
        Error_Pending = true;
        return;
    }
    RValue message;
    RValue_InitUnset(&message);
    RValue_MakeString(&message, text ? text : "");
    KXQVLException exception(&message);
    message.Free();
    throw exception;
}

void Error_Report(const char* format, ...) {
    if (Error_Suppressed) {
        Error_Pending = true;
        return;
    }
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Error_ReportText(buffer);
}
