// The hook table of the areas above the shell; empty until they install
// their entries, and the shell treats every empty entry as that area's
// absence.
#include "shell/services/ShellHooks.h"

namespace {
ShellHooks s_shellHooks{};
}

const ShellHooks& Shell_Hooks() {
    return s_shellHooks;
}

void Shell_SetHooks(const ShellHooks& hooks) {
    s_shellHooks = hooks;
}

void Shell_ResetHooks() {
    s_shellHooks = ShellHooks{};
}
