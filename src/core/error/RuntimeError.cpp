// The reporter of runtime errors: formats the message, works out where the
// game was (event, object, action, call stack) and throws the exception that
// carries both.
#include "core/error/RuntimeError.h"

#include "core/code/CoreBootstrap.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool Error_Suppressed = false;
bool Error_Pending = false;
bool Error_Aborting = false;
bool Error_Occurred = false;

namespace {

constexpr size_t kMessageBufferSize = 1024;
constexpr size_t kHeaderBufferSize = 32768;

VMErrorPlaceHook g_placeHook = nullptr;

// A formatted memory-manager text of any length; null when memory ran out.
char* FormatNew(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* FormatNew(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char* text = nullptr;
    if (length >= 0) {
        text = static_cast<char*>(MemoryManager::Alloc(size_t(length) + 1, __FILE__, __LINE__, false));
        if (text) std::vsnprintf(text, size_t(length) + 1, format, args);
    }
    va_end(args);
    return text;
}

// The number formed by the trailing digits of name (0 when it ends otherwise).
int TrailingNumber(const char* name) {
    const char* end = name + std::strlen(name);
    const char* start = end;
    while (start > name && start[-1] >= '0' && start[-1] <= '9')
        --start;
    int number = 0;
    for (const char* p = start; p < end; ++p) {
        if (number > 214748363) break; // more digits would overflow
        number = number * 10 + (*p - '0');
    }
    return number;
}

// The place header before the error text, by the kind of event running.
void FormatHeader(char* header, size_t size, const char* text, int actionNumber) {
    const EventContext& context = Event_Context();
    switch (context.eventType) {
    case kEventTypeRoomCreationCode:
        std::snprintf(header, size, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                      Room_GetName(context.currentRoom), text);
        break;
    case kEventTypeShaderCompilation: {
        const char* stage = context.shaderFragment
                                ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        std::snprintf(header, size, "%s%s\n\n\n%s\n", stage, context.shaderName ? context.shaderName : "",
                      text);
        break;
    }
    case kEventTypeTimeLine:
        std::snprintf(header, size, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                      "", actionNumber, context.eventNumber, TimeLine_GetName(context.eventObject), text);
        break;
    default: {
        // No object's event runs (the step's own work, a layer's draw, a
        // global script): naming the last event that ran would mislead.
        if (context.eventObject < 0) {
            std::snprintf(header, size, "%sERROR in\nthe runner, outside any event:\n\n\n%s", "", text);
            break;
        }
        // A collision event's name holds the other object's name whole.
        char eventName[512];
        Event_FormatName(eventName, sizeof eventName, context.eventType, context.eventNumber);
        std::snprintf(header, size, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", "",
                      actionNumber, eventName, Object_GetName(context.eventObject), text);
        break;
    }
    }
}

// The texts of the call-stack frames from the innermost outwards.
struct FrameTexts {
    FrameTexts() = default;
    FrameTexts(const FrameTexts&) = delete;
    FrameTexts& operator=(const FrameTexts&) = delete;
    ~FrameTexts() {
        for (int i = 0; i < count; ++i)
            MemoryManager::Free(texts[i]);
        MemoryManager::Free(texts);
    }

    void Collect(CallStackFrame* head) {
        int n = 0;
        for (CallStackFrame* frame = head; frame; frame = frame->previous)
            ++n;
        if (n == 0) return;
        texts =
            static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * size_t(n), __FILE__, __LINE__, true));
        if (!texts) return;
        for (CallStackFrame* frame = head; frame && count < n; frame = frame->previous) {
            const char* name = frame->functionName ? frame->functionName : "";
            char* text =
                frame->line < 0 ? FormatNew("%s", name) : FormatNew("%s (line %d)", name, frame->line);
            if (!text) break; // out of memory: the frames so far
            texts[count++] = text;
        }
    }

    char** texts = nullptr;
    int count = 0;
};

} // namespace

void VM_SetErrorPlaceHook(VMErrorPlaceHook hook) {
    g_placeHook = hook;
}

void Common_RaiseCodeError(const char* text, bool /*abort*/, bool noThrow) {
    if (!text) text = "";
    char header[kHeaderBufferSize]; // every header form writes it whole
    int actionNumber = Event_Context().actionIndex + 1;

    VMErrorPlace place;
    const bool bytecode = g_placeHook && g_placeHook(&place);
    const char* codeName = bytecode && place.codeName ? place.codeName : nullptr;
    int line = 0;
    const char* sourceLine = "";
    if (bytecode && place.hasDebugInfo) {
        line = place.line;
        if (place.sourceLine) sourceLine = place.sourceLine;
        if (codeName && std::strncmp(codeName, "qvl_Object_", 11) == 0)
            actionNumber = TrailingNumber(codeName);
    }

    CallStackFrame* head = CoreBootstrap_CallStackHead();
    FrameTexts frames;
    frames.Collect(head);

    FormatHeader(header, sizeof header, text, actionNumber);

    char* longMessage = nullptr;
    if (bytecode) {
        // A code entry the data file gives no name still gets a word here.
        const char* name = codeName ? codeName : "<unnamed>";
        longMessage = place.hasDebugInfo
                          ? FormatNew("%s\n at %s (line %d) - %s\n", header, name, line, sourceLine)
                          : FormatNew("%s\nat %s\n", header, name);
    } else if (const size_t length = std::strlen(header); length == 0 || header[length - 1] != '\n') {
        // The report's closing rule goes on a line of its own.
        longMessage = FormatNew("%s\n", header);
    }

    KXObjectBase* self = GC_GlobalObject();
    KXObjectBase* other = self;
    if (bytecode) {
        self = place.self;
        other = place.other;
    }
    const char* script = "unknown";
    if (head && head->functionName)
        script = head->functionName;
    else if (codeName)
        script = codeName;

    if (noThrow) {
        MemoryManager::Free(longMessage);
        return;
    }
    KXQVLException exception(self, other, text, longMessage ? longMessage : header, script, line,
                             frames.texts, frames.count);
    MemoryManager::Free(longMessage);
    throw exception;
}

void Error_Report(const char* format, ...) {
    if (Error_Suppressed) {
        Error_Pending = true;
        return;
    }
    char buffer[kMessageBufferSize];
    buffer[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
    }
    Common_RaiseCodeError(buffer, true, false);
    Error_Exit(1);
}

void Error_ReportText(const char* text) {
    Error_Report("%s", text ? text : "");
}
