/*
 * Turns mapping text into GamepadMapping objects and keeps them in a singly linked list headed by
 * s_head. Text from the built-in rows, a file or an environment variable is cut into lines, a line
 * into GUID, name and key:value items, and an item into one GamepadElement. New mappings go in at
 * the head and a lookup walks from there, so load order decides which of two equal GUIDs is found.
 * The list owns its nodes until GamepadMapping_Clear deletes them, which ends the life of pointers
 * a lookup returned.
 */
#include "shell/gamepad/GamepadMapping.h"

#include "core/base/Console.h"
#include "core/base/Support.h"
#include "core/memory/MemoryManager.h"
#include "data/file/LoadSave.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// A key's position is its element number, both when reading and in ToText: "leftx" is 16 and
// "guide" is 20. Reordering the table changes what stored elements mean to their users.
constexpr const char* kElementKeys[kGamepadElementCount] = {
    "a",     "b",          "x",          "y",    "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "back", "start",     "leftstick", "rightstick", "dpup",      "dpdown",
    "dpleft", "dpright",   "leftx",      "lefty", "rightx",      "righty",        "guide"};

// Raw indexes and hat masks beyond these name nothing a controller has.
constexpr int kMaxRawIndex = 256;
// Both limits are exclusive, so hat masks 0 to 15 pass, which is every combination of four bits.
constexpr int kMaxHatMask = 16;

// The platform this runner reports for mappings: the database keeps the
// platform match of the original system, whose rows are Windows rows.
constexpr int32_t kCurrentPlatform = kMappingWindows;

GamepadMapping* s_head = nullptr;

// The length test comes first because a is not terminated at length: it points into "key:value"
// text. It also stops a prefix from matching, as "left" (4) against "leftx" (5).
bool GamepadMapping_EqualNoCase(const char* a, size_t length, const char* b) {
    return std::strlen(b) == length && strncasecmp(a, b, length) == 0;
}

int32_t GamepadMapping_PlatformOf(const std::string& value) {
    static constexpr struct {
        const char* name;
        int32_t platform;
    } kPlatforms[] = {{"windows", kMappingWindows},
                      {"mac os x", kMappingMacOs},
                      {"linux", kMappingLinux},
                      {"android", kMappingAndroid}};
    for (const auto& p : kPlatforms)
        if (strcasecmp(value.c_str(), p.name) == 0) return p.platform;
    return kMappingWindows;
}

// The items after the second comma; an item without ':' ends the line.
void GamepadMapping_ReadItems(GamepadMapping& m, const std::string& items) {
    size_t pos = 0;
    while (pos < items.size()) {
        size_t end = items.find(',', pos);
        if (end == std::string::npos) end = items.size();
        const std::string item = items.substr(pos, end - pos);
        // With a trailing comma, as in "a:b0,", pos becomes 5, the size, and the loop ends without
        // an empty item. Without one it lands one past the size and ends too.
        pos = end + 1;
        const size_t colon = item.find(':');
        if (colon == std::string::npos) return;
        const std::string value = item.substr(colon + 1);
        // Handled apart from the element table, so the platform item may stand anywhere in the
        // line.
        if (GamepadMapping_EqualNoCase(item.c_str(), colon, "platform")) {
            m.platform = GamepadMapping_PlatformOf(value);
            continue;
        }
        const int element = GamepadMapping_ElementOfKey(item.c_str(), colon);
        // A skipped or rejected item does not end the line. When a key is repeated, the last value
        // that parses stays.
        if (element < 0 || value.empty()) continue;
        m.ParseElement(element, value.c_str());
    }
}

// One line into a new mapping; null (logged) when it lacks its two commas
// or is too long.
std::unique_ptr<GamepadMapping> GamepadMapping_FromLine(const std::string& line, tagIConsole* console) {
    if (line.size() > kGamepadMappingLineMax) {
        console->Output("Gamepad mapping line of %zu bytes is longer than %zu and ignored\n", line.size(),
                        kGamepadMappingLineMax);
        return nullptr;
    }
    const size_t first = line.find(',');
    const size_t second = first == std::string::npos ? std::string::npos : line.find(',', first + 1);
    if (second == std::string::npos) {
        console->Output("Unable to parse mapping string - %s\n", line.c_str());
        return nullptr;
    }
    auto m = std::make_unique<GamepadMapping>();
    m->guid = line.substr(0, first);
    m->name = line.substr(first + 1, second - first - 1);
    // Set before the items are read, so a line without a platform item belongs to the current
    // platform and one with it overrides this.
    m->platform = kCurrentPlatform;
    GamepadMapping_ReadItems(*m, line.substr(second + 1));
    return m;
}

} // namespace

int GamepadMapping_ElementOfKey(const char* key, size_t length) {
    for (int i = 0; i < kGamepadElementCount; ++i)
        if (GamepadMapping_EqualNoCase(key, length, kElementKeys[i])) return i;
    return -1;
}

bool GamepadMapping::ParseElement(int element, const char* value) {
    if (element < 0 || element >= kGamepadElementCount || !value) return false;
    const char* v = value;
    int32_t flags = 0;
    if (*v == '+') {
        flags = kElementPositiveHalf;
        ++v;
    } else if (*v == '-') {
        flags = kElementNegativeHalf;
        ++v;
    }
    // Built in a local and stored after the checks, so a bad value leaves the earlier element
    // untouched.
    GamepadElement e;
    e.flags = flags;
    bool ok = false;
    switch (*v) {
    case 'a':
        e.kind = kElementAxis;
        e.index = std::atoi(v + 1);
        // "a2~" gives index 2, inverted. The test of v[1] keeps v[2] from being read past the
        // terminator of a bare "a".
        if (v[1] != '\0' && v[2] == '~') e.flags |= kElementInverted;
        ok = e.index >= 0 && e.index < kMaxRawIndex;
        break;
    case 'b':
        e.kind = kElementButton;
        e.index = std::atoi(v + 1);
        ok = e.index >= 0 && e.index < kMaxRawIndex;
        break;
    case 'h':
        e.kind = kElementHat;
        // One digit, a dot, then a decimal mask: "h0.8" is hat 0 with mask 8. "h10.1" is refused
        // because its third character is not the dot.
        if (v[1] >= '0' && v[1] <= '9' && v[2] == '.') {
            e.index = v[1] - '0';
            e.hatMask = std::atoi(v + 3);
            ok = e.hatMask >= 0 && e.hatMask < kMaxHatMask;
        }
        break;
    default:
        break;
    }
    if (!ok) {
        g_LogConsole->Output("Unable to parse gamepad mapping value - %s", value);
        return false;
    }
    elements[element] = e;
    return true;
}

// Elements come out in table order, not in the order they were read: "x:b2,a:b0" returns as
// "a:b0,x:b2,". The closing comma is harmless to GamepadMapping_ReadItems.
std::string GamepadMapping::ToText() const {
    std::string out = guid + "," + name + ",platform:";
    switch (platform) {
    case kMappingMacOs: out += "Mac OS X"; break;
    case kMappingAndroid: out += "android"; break;
    case kMappingLinux: out += "linux"; break;
    default: out += "Windows"; break;
    }
    out += ",";
    for (int i = 0; i < kGamepadElementCount; ++i) {
        const GamepadElement& e = elements[i];
        if (e.kind == kElementUnset) continue;
        out += kElementKeys[i];
        out += ':';
        if (e.kind == kElementAxis)
            out += "a" + std::to_string(e.index);
        else if (e.kind == kElementButton)
            out += "b" + std::to_string(e.index);
        else
            out += "h" + std::to_string(e.index) + "." + std::to_string(e.hatMask);
        out += ',';
    }
    return out;
}

bool GamepadMapping::HasElements() const {
    for (const GamepadElement& e : elements)
        if (e.kind != kElementUnset) return true;
    return false;
}

int GamepadMapping_ParseText(const char* text, size_t length) {
    if (!text) return 0;
    const std::string copy(text, length);
    int added = 0;
    size_t pos = 0;
    while (pos < copy.size()) {
        size_t end = copy.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = copy.size();
        const std::string line = copy.substr(pos, end - pos);
        // Skips a whole run of break characters, so "\r\n" counts as one break and blank lines
        // vanish. An empty line can arise just at the very start of the text.
        pos = copy.find_first_not_of("\r\n", end);
        if (pos == std::string::npos) pos = copy.size();
        if (line.empty() || line[0] == '#') continue;
        if (auto m = GamepadMapping_FromLine(line, g_DebugConsole)) {
            GamepadMapping_Add(std::move(m));
            ++added;
        }
    }
    return added;
}

std::unique_ptr<GamepadMapping> GamepadMapping_ParseLine(const char* text) {
    if (!text) return nullptr;
    return GamepadMapping_FromLine(text, g_LogConsole);
}

// Null is accepted quietly, so the result of GamepadMapping_ParseLine can be passed straight in.
void GamepadMapping_Add(std::unique_ptr<GamepadMapping> mapping) {
    if (!mapping) return;
    mapping->inDatabase = true;
    mapping->next = s_head;
    s_head = mapping.release();
}

int GamepadMapping_LoadFile(const char* name) {
    if (!name) return 0;
    size_t size = 0;
    char* text = nullptr;
    if (LoadSave_SaveFileExists(name))
        text = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name))
        text = LoadSave_ReadBundleFile(name, &size);
    if (!text) return 0;
    const int added = GamepadMapping_ParseText(text, size);
    MemoryManager::Free(text);
    return added;
}

GamepadMapping* GamepadMapping_FindByGuid(const uint8_t guid[16]) {
    // Holds 32 hex digits and a terminator. Each snprintf writes two digits and a terminator that
    // the next one overwrites.
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", guid[i]);
    for (GamepadMapping* m = s_head; m; m = m->next)
        if (m->platform == kCurrentPlatform && strcasecmp(m->guid.c_str(), text) == 0) return m;
    return nullptr;
}

std::string GamepadMapping_DatabaseText() {
    std::string out;
    for (const GamepadMapping* m = s_head; m; m = m->next) out += m->ToText() + "\n";
    return out;
}

// Later sources shadow earlier ones, so this order is the precedence. Nothing is cleared first: a
// second call adds the mappings again in front of the old ones.
void GamepadMapping_LoadStartup() {
    const char* builtin = GamepadMapping_BuiltinText();
    GamepadMapping_ParseText(builtin, std::strlen(builtin));
    GamepadMapping_LoadFile("gamecontrollerdb.txt");
    if (char* env = Support_GetEnvironmentVariable("SDL_GAMECONTROLLERCONFIG")) {
        GamepadMapping_Add(GamepadMapping_ParseLine(env));
        MemoryManager::Free(env);
    }
}

void GamepadMapping_Clear() {
    while (s_head) {
        GamepadMapping* next = s_head->next;
        delete s_head;
        s_head = next;
    }
}
