/*
 * Applies the settings of an ini text to the runner's options and to one shared settings record.
 * Options_ReadIniFile loads and parses the file, then hands Options_ReadIni a lookup function, so
 * the key handling does not depend on where the values come from.
 */
#include "assets/options/OptionsIni.h"

#include "core/memory/MemoryManager.h"
#include "core/services/ShellServices.h"
#include "data/file/IniFile.h"
#include "data/file/LoadSave.h"

#include <cstdlib>
#include <cstring>

namespace {

OptionsIniSettings s_settings;

bool CommandLineHas(const char* option) {
    for (int i = 0; i < Runner_ParameterCount(); ++i) {
        const char* p = Runner_Parameter(i);
        if (p && std::strcmp(p, option) == 0) return true;
    }
    return false;
}

// "True" 1, "False" 0, any other text true when its integer is not 0.
int Flag(const char* text) {
    if (std::strcmp(text, "True") == 0) return 1;
    if (std::strcmp(text, "False") == 0) return 0;
    return std::atoi(text) != 0 ? 1 : 0;
}

} // namespace

OptionsIniSettings& Options_IniSettings() {
    return s_settings;
}

void Options_ReadIni(const IniKeyLookup& find) {
    // The command line wins: with "-sleepmargin" given, the key is not even looked up.
    if (!CommandLineHas("-sleepmargin"))
        if (const char* margin = find("Windows", "SleepMargin")) {
            const int ms = std::atoi(margin);
            // Values below 1, and text without a leading number, become 0.
            Runner_Options().sleepMarginMs = ms < 1 ? 0 : ms;
        }
    static const char* const kOrientations[4] = {"OrientLandscape", "OrientPortrait",
                                                 "OrientLandscapeFlipped", "OrientPortraitFlipped"};
    for (int i = 0; i < 4; ++i)
        if (const char* value = find("DEFAULT", kOrientations[i])) s_settings.orientation[i] = Flag(value);
    // Debug and trace are only ever switched on here; a 0 in a later file does not clear them.
    if (const char* debug = find("DEFAULT", "Debug"); debug && std::atoi(debug) != 0) s_settings.debug = true;
    if (const char* trace = find("DEFAULT", "Trace"); trace && std::atoi(trace) != 0) s_settings.trace = true;
    ++s_settings.reads;
}

bool Options_ReadIniFile(const std::string& path) {
    // The file sits beside the game file, outside the sandbox's mapping.
    size_t length = 0;
    char* text = LoadSave_ReadWholeFile(path.c_str(), &length);
    if (!text) return false;
    IniFile* ini = IniFile::OpenFromString(text, length);
    MemoryManager::Free(text);
    if (!ini) return false;
    Options_ReadIni(
        [ini](const char* section, const char* key) { return ini->ReadString(section, key, nullptr); });
    // Options_ReadIni turns each text into a number before it returns, so nothing points into ini
    // by now.
    delete ini;
    return true;
}
