#pragma once
// Driftling's data file from the project description game/data/driftling.json
// and the compiled-function list game/module/functions.txt: header, code
// entries, scripts, global-init list, texture pages (packed), sprites,
// sounds, objects (event keys from the code names) and rooms with layers.
// Every reference is by name; unknown names, duplicate or missing indexes and
// malformed fields are refused with a std::runtime_error naming the place.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace gamebuild {

// The function list: one name per line; blank lines and lines starting with
// '#' are skipped. Throws for a name that is not a compiled-function name or
// that appears twice.
std::vector<std::string> ParseFunctionList(const std::string& text);

// An event key {type, subtype} from an event's code-name part: "Create_0",
// "Step_1", "Alarm_0", "Collision_obj_Player" (the subtype is that object's
// index), "Keyboard_32", "KeyPress_113", "Other_62", "Draw_64",
// "PreCreate_0" ...
struct EventKey {
    int type = 0;
    int subtype = 0;
    bool operator==(const EventKey&) const = default;
};
EventKey EventKeyFromName(const std::string& event, const std::vector<std::string>& objectNames);

// Splits "qvl_Object_<object>_<event>" at the longest object name that
// matches; false when no object does.
bool SplitObjectFunction(const std::string& function, const std::vector<std::string>& objectNames,
                         std::string* object, std::string* event);

// Texture pages are this many pixels square; images keep this gap around them.
constexpr int kPageSize = 2048;
constexpr int kPageGap = 2;

struct BuildReport {
    int pages = 0;
    int pageEntries = 0;
    int sprites = 0;
    int sounds = 0;
    int fonts = 0;
    int shaders = 0;
    int objects = 0;
    int rooms = 0;
    int instances = 0;
};

// The data file's bytes. debug: the header says debug mode. Files the
// project names (shaders) are read relative to projectDir, TrueType fonts
// from fontDir (each ending in '/').
std::vector<uint8_t> BuildGameData(const nlohmann::json& project, const std::vector<std::string>& functions,
                                   bool debug, BuildReport* report = nullptr,
                                   const std::string& projectDir = "", const std::string& fontDir = "");

} // namespace gamebuild
