// Defaults of the shell services until the shell fills them in: a runner
// without a window, whose message pump has nothing to pump.
#include "core/ShellServices.h"

#include <string>

namespace {
RunnerOptions g_options;
int g_parameterCount = 0;
char** g_parameters = nullptr;
MessagePumpHook g_pump = nullptr;
std::string g_caption;
} // namespace

int g_GameExitCode = 0;

RunnerOptions& Runner_Options() {
    return g_options;
}

int Runner_ParameterCount() {
    return g_parameterCount;
}
const char* Runner_Parameter(int index) {
    if (index < 0 || index >= g_parameterCount || !g_parameters) return nullptr;
    return g_parameters[index];
}
void Runner_SetParameters(int count, char** values) {
    g_parameterCount = count;
    g_parameters = values;
}

void Platform_SetMessagePump(MessagePumpHook hook) {
    g_pump = hook;
}
void Platform_ProcessMessages() {
    if (g_pump) g_pump();
}

void Display_BeforeDialog() {}

const char* Platform_MessageCaption() {
    return g_caption.c_str();
}
void Platform_SetMessageCaption(const char* caption) {
    g_caption = caption ? caption : "";
}
