#pragma once
// "options.ini" beside the game file: the frame pacing's sleep margin
// ("Windows"), the allowed orientations and the debug and trace switches
// ("DEFAULT"). Keys are compared case-sensitively; a missing key leaves its
// setting as it was.

#include <cstdint>
#include <functional>
#include <string>

// The value text of a key, or none when the section or key is absent.
using IniKeyLookup = std::function<const char*(const char* section, const char* key)>;

struct OptionsIniSettings {
    bool debug = false;
    bool trace = false;
    // Landscape, portrait, landscape flipped, portrait flipped.
    int orientation[4] = {1, 1, 1, 1};
    // Counts the files read: a game restarted into another reads its own.
    uint32_t reads = 0;
};
OptionsIniSettings& Options_IniSettings();

// Reads the keys through find.
void Options_ReadIni(const IniKeyLookup& find);

// Reads "options.ini" at path; false when it cannot be read.
bool Options_ReadIniFile(const std::string& path);
