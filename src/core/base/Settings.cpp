/*
 * Reads a whole-number setting from the environment; an invalid one is logged and answered with 0,
 * which lies below the accepted range and so cannot pass for a setting.
 */
#include "core/base/Settings.h"

#include "core/base/Console.h"
#include "platform/Environment.h"

#include <cinttypes>

uint64_t Setting_WholeNumber(const char* name, uint64_t high, const char* unit) {
    uint64_t value = 0;
    if (platform::ReadEnvironmentWholeNumber(name, 1, high, &value) != platform::WholeNumber::Invalid) return value;
    g_LogConsole->Output("%s=%s is not a whole number%s%s from 1 to %" PRIu64 "; the default applies\n", name,
                         platform::ReadEnvironmentVariable(name), unit ? " of " : "", unit ? unit : "", high);
    return 0;
}
