/*
 * Turns a JSON project and a list of compiled function names into the bytes of one game data file.
 * ParseFunctionList reads the list; BuildGameData then indexes the assets, turns the function
 * names into code entries and object events, paints, rasterises and packs the images, and adds the
 * records to one DataFileBuilder. Records refer to each other by position, so the vectors of
 * function names, frames, page entries and sounds must keep their order throughout. Input that
 * breaks a rule stops the build with a std::runtime_error naming the place.
 */
#include "GameBuild.h"

#include "AudioChunks.h"
#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "FontWriter.h"
#include "GameAssets.h"
#include "PagePacker.h"
#include "ShaderWriter.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace gamebuild {

using nlohmann::json;

namespace {

// The noreturn mark matters: GameBuild_Get and GameBuild_GroundCells end in a call to this with no
// return after it. The message has the form "where: what", and callers build `where` from the
// asset's kind, index and name so that the project's author can find the entry.
[[noreturn]] void GameBuild_Fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

// Used to compare layer names ignoring case. The cast to unsigned char is needed because
// std::tolower is undefined for negative values, which bytes above 127 give where char is signed.
std::string GameBuild_Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A field of an object, of the expected JSON type, or a fallback when absent.
template <class T> T GameBuild_Get(const json& j, const char* key, T fallback, const std::string& where) {
    // Only a missing key gives the fallback. A key that is present with null still goes through
    // the conversion, so a null where a string is wanted is refused. On a value that is not an
    // object, contains() is false and the fallback comes back too.
    if (!j.contains(key)) return fallback;
    try {
        // The JSON library converts between kinds of number here, so 2.7 read as an int gives 2
        // and is not an error. A string where a number is wanted throws and is reported with the
        // key.
        return j.at(key).get<T>();
    } catch (const json::exception&) {
        GameBuild_Fail(where, std::string("field \"") + key + "\" has the wrong type");
    }
}
template <class T> T GameBuild_Need(const json& j, const char* key, const std::string& where) {
    // The object test comes first so that a list or a plain number in place of an object is
    // reported as a missing field. Once past this line the key exists, so the T{} handed on as a
    // fallback is not used.
    if (!j.is_object() || !j.contains(key))
        GameBuild_Fail(where, std::string("field \"") + key + "\" is missing");
    return GameBuild_Get<T>(j, key, T{}, where);
}

// Gives the colour as 0xRRGGBB: "#ff8000" becomes 0xFF8000. An absent key gives the fallback, but
// a malformed text is refused.
uint32_t GameBuild_Colour(const json& j, const char* key, uint32_t fallback, const std::string& where) {
    if (!j.contains(key)) return fallback;
    const std::string text = GameBuild_Get<std::string>(j, key, "", where);
    // The length and digit checks run before std::stoul, which would otherwise accept a shorter
    // run of digits or throw its own exception. Exactly six hex digits also keep the result within
    // 24 bits.
    if (text.size() != 7 || text[0] != '#' || !std::all_of(text.begin() + 1, text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        GameBuild_Fail(where, std::string("field \"") + key + "\" is not a colour \"#rrggbb\": " + text);
    return uint32_t(std::stoul(text.substr(1), nullptr, 16));
}

// A colour as the runner keeps it: red in the low byte, blue in the high.
uint32_t GameBuild_RunnerColour(const json& j, const char* key, const std::string& where) {
    // Swaps the outer bytes and leaves green in place: "#102030" is read as 0x102030 and comes out
    // as 0x302010. An absent colour is black.
    const uint32_t rgb = GameBuild_Colour(j, key, 0, where);
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

// Two numbers [a, b] or four [a, b, c, d].
std::vector<int> GameBuild_Ints(const json& j, const char* key, size_t count, const std::string& where) {
    // The conversion to vector<int> checks the elements as well, so a text inside the list is
    // refused as a wrong type before the count is looked at. Callers can index the result up to
    // count - 1 without a further check.
    const auto values = GameBuild_Need<std::vector<int>>(j, key, where);
    if (values.size() != count)
        GameBuild_Fail(where,
                       std::string("field \"") + key + "\" needs " + std::to_string(count) + " numbers");
    return values;
}

// One kind of asset: its entries by index, each index 0..n-1 exactly once,
// names unique.
struct GameBuild_Assets {
    std::string kind;
    // Pointers into the project's own JSON, not copies. The project must outlive this struct and
    // must not be changed while it is in use.
    std::vector<const json*> byIndex;
    std::map<std::string, int> indexByName;

    // No bounds check: i must be below size().
    const json& operator[](size_t i) const { return *byIndex[i]; }
    size_t size() const { return byIndex.size(); }
    // Gives, for example, "sprite 3 (boat)", the prefix of error messages about that entry.
    std::string Where(size_t i) const { return kind + " " + std::to_string(i) + " (" + Name(i) + ")"; }
    std::string Name(size_t i) const { return byIndex[i]->at("name").get<std::string>(); }

    // The index of a name; an unknown name is refused.
    int Find(const std::string& name, const std::string& where) const {
        auto it = indexByName.find(name);
        if (it == indexByName.end()) GameBuild_Fail(where, "unknown " + kind + " \"" + name + "\"");
        return it->second;
    }
    // A field naming an asset of this kind; absent or null gives -1.
    int FindField(const json& j, const char* key, const std::string& where) const {
        // The -1 stands for "no asset" in the records that take it. A name that is given but
        // unknown is still refused through Find, so a misspelt reference does not turn silently
        // into none.
        if (!j.contains(key) || j.at(key).is_null()) return -1;
        return Find(GameBuild_Get<std::string>(j, key, "", where), where);
    }
};

// Builds the lookup for one kind of asset in two passes. The first reads each entry and refuses
// duplicates; the second walks the entries in index order and refuses gaps. The list in the
// project may stand in any order, because the "index" field decides the position.
GameBuild_Assets GameBuild_Index(const json& project, const char* key, const char* kind) {
    GameBuild_Assets assets;
    assets.kind = kind;
    // A project may leave out a whole kind; it then counts as an empty list. BuildGameData insists
    // on at least one room itself.
    if (!project.contains(key)) return assets;
    const json& list = project.at(key);
    if (!list.is_array()) GameBuild_Fail(key, "is not a list");
    std::map<int, const json*> seen;
    for (size_t k = 0; k < list.size(); ++k) {
        const json& e = list[k];
        const std::string where = std::string(key) + "[" + std::to_string(k) + "]";
        const int index = GameBuild_Need<int>(e, "index", where);
        const std::string name = GameBuild_Need<std::string>(e, "name", where);
        if (name.empty()) GameBuild_Fail(where, "empty name");
        if (index < 0) GameBuild_Fail(where, "negative index " + std::to_string(index));
        // emplace leaves an existing key alone and reports false, which is how a repeated index,
        // and below it a repeated name, is noticed.
        if (!seen.emplace(index, &e).second)
            GameBuild_Fail(key, std::string(kind) + " index " + std::to_string(index) + " appears twice");
        if (!assets.indexByName.emplace(name, index).second)
            GameBuild_Fail(key, std::string(kind) + " name \"" + name + "\" appears twice");
    }
    for (const auto& [index, entry] : seen) {
        // std::map yields its keys in ascending order, so each index must equal the number of
        // entries stored so far. With indices 0 and 2, the second step finds 2 while one entry is
        // stored, and reports index 1 as missing.
        if (size_t(index) != assets.byIndex.size())
            GameBuild_Fail(key, std::string(kind) + " index " + std::to_string(assets.byIndex.size()) +
                                    " is missing");
        assets.byIndex.push_back(entry);
    }
    return assets;
}

// The three kinds of name a compiled function can have. The prefix decides whether BuildGameData
// makes the function an object event, a script or a global-init entry.
constexpr const char* kGameBuild_ObjectPrefix = "qvl_Object_";
constexpr const char* kGameBuild_ScriptPrefix = "qvl_Script_";
constexpr const char* kGameBuild_GlobalPrefix = "qvl_GlobalScript_";

bool GameBuild_StartsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text is not scanned.
    return text.rfind(prefix, 0) == 0;
}

// The sprite's own collision box [left, top, right, bottom] when the
// project gives one, else the whole image.
std::vector<int> GameBuild_Bbox(const json& e, const std::vector<int>& size, const std::string& where) {
    // Right and bottom are inclusive: a 32 by 16 image gives {0, 0, 31, 15}. Code that needs an
    // exclusive edge adds 1.
    if (!e.contains("bbox")) return {0, 0, size[0] - 1, size[1] - 1};
    const auto box = GameBuild_Ints(e, "bbox", 4, where);
    // Requires 0 <= left <= right < width, and the same from top to bottom. A box of one pixel,
    // with left equal to right, is allowed.
    if (box[0] < 0 || box[1] < 0 || box[2] < box[0] || box[3] < box[1] || box[2] >= size[0] || box[3] >= size[1])
        GameBuild_Fail(where, "field \"bbox\" lies outside the image");
    return box;
}

// The collision boxes, in the sprite's pixels, of every instance of an
// object (or of its children) in the room whose asset layer shows the
// sprite: the ground that sprite is drawn over.
std::vector<gameassets::PixelRect> GameBuild_GroundCells(const json& project, const std::string& spriteName,
                                                         const json& sprite, const std::string& object,
                                                         const std::string& where) {
    // Works on the raw JSON instead of the indexed assets, so elements that are not objects are
    // skipped here. The search stops at the first asset-layer element that shows the sprite, in
    // room, layer and element order; later placements of the same sprite have no effect on the
    // cells.
    const json rooms = project.value("rooms", json::array());
    const json sprites = project.value("sprites", json::array());
    const json objects = project.value("objects", json::array());
    const auto findByName = [&](const json& list, const std::string& name) -> const json* {
        for (const json& e : list)
            if (e.is_object() && e.value("name", std::string()) == name) return &e;
        return nullptr;
    };
    const std::vector<int> origin =
        sprite.contains("origin") ? GameBuild_Ints(sprite, "origin", 2, where) : std::vector<int>{0, 0};
    for (const json& room : rooms) {
        if (!room.is_object()) continue;
        for (const json& layer : room.value("layers", json::array())) {
            if (!layer.is_object() || layer.value("type", std::string()) != "assets") continue;
            for (const json& element : layer.value("sprites", json::array())) {
                if (!element.is_object() || element.value("sprite", std::string()) != spriteName) continue;
                // The room position of the image's top left pixel: the element's x and y are where
                // the sprite's origin lies, so the origin is taken off. Cells are measured from
                // this point.
                const int left = element.value("x", 0) - origin[0], top = element.value("y", 0) - origin[1];
                std::vector<gameassets::PixelRect> cells;
                for (const json& i : room.value("instances", json::array())) {
                    if (!i.is_object()) continue;
                    // The object itself or one of its children.
                    const json* o = findByName(objects, i.value("object", std::string()));
                    bool match = false;
                    // Climbs from the instance's object through its parents until the name
                    // matches. The cap of 64 steps ends the climb when parents form a loop, since
                    // BuildGameData checks for loops only after the sprites have been painted.
                    for (int depth = 0; o && depth < 64 && !match; ++depth) {
                        match = o->value("name", std::string()) == object;
                        const json parent = o->value("parent", json());
                        o = parent.is_string() ? findByName(objects, parent.get<std::string>()) : nullptr;
                    }
                    if (!match) continue;
                    // The climb has moved `o` away from the instance's own object, so that is
                    // looked up again. It is known to exist, as a match needs at least one object
                    // found. Its own mask or sprite gives the box, not the one of the parent that
                    // matched.
                    const json* obj = findByName(objects, i.value("object", std::string()));
                    // A mask that is absent or null falls back to the object's sprite. If that
                    // gives no known sprite either, there is no box to take and the build stops.
                    const json mask = obj->contains("mask") && !obj->at("mask").is_null() ? obj->at("mask")
                                                                                          : obj->value("sprite", json());
                    const json* m = mask.is_string() ? findByName(sprites, mask.get<std::string>()) : nullptr;
                    if (!m) GameBuild_Fail(where, "an instance of " + object + " has no collision box");
                    const auto size = GameBuild_Ints(*m, "size", 2, where);
                    const auto box = GameBuild_Bbox(*m, size, where);
                    const auto mo =
                        m->contains("origin") ? GameBuild_Ints(*m, "origin", 2, where) : std::vector<int>{0, 0};
                    // From room pixels to the drawn sprite's pixels. If that sprite's left edge is
                    // at 96, an instance at x 160 with a mask origin of 16 gives 160 - 16 - 96 =
                    // 48.
                    const int x = i.value("x", 0) - mo[0] - left, y = i.value("y", 0) - mo[1] - top;
                    // The inclusive box becomes a rectangle with exclusive right and bottom edges.
                    // With x = 48 and a box from 0 to 31, the cell runs from 48 to 80. Cells may
                    // lie partly or wholly outside the image, as nothing is clipped here.
                    cells.push_back({x + box[0], y + box[1], x + box[2] + 1, y + box[3] + 1});
                }
                if (cells.empty()) GameBuild_Fail(where, "the room showing it has no instance of " + object);
                return cells;
            }
        }
    }
    GameBuild_Fail(where, "no room's asset layer shows it, so it has no ground to follow");
}

// A line of text in one font as coverage (alpha) in an image of the given
// size, centred across it and on the row centreY (-1: the middle).
gameassets::Image GameBuild_Lettering(const std::string& text, const std::string& ttf, float size, int width,
                                      int height, int centreY, const std::string& where) {
    std::vector<uint32_t> codes;
    // Bytes are tested one by one, so a UTF-8 letter outside ASCII is refused at its first byte,
    // which is above 126.
    for (unsigned char c : text)
        if (c < 32 || c > 126) GameBuild_Fail(where, "the lettering takes plain ASCII letters only");
        else codes.push_back(c);
    // The rasteriser is asked for each letter once, however often the text repeats it. std::unique
    // removes only neighbours that are equal, hence the sort.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    databuilder::RasterisedFont font;
    std::string error;
    if (!databuilder::RasteriseGlyphs(ttf, size, codes, true, 0, &font, &error)) GameBuild_Fail(where, error);
    // Holds pointers into font.glyphs, so that vector must stay unchanged until the drawing is
    // done.
    std::map<uint32_t, const databuilder::FontGlyphFields*> glyphs;
    for (const auto& g : font.glyphs)
        glyphs[g.character] = &g;
    int total = 0, lineHeight = 0;
    // The width is the sum of the glyphs' shifts, the same amounts the pen moves by below, and the
    // line is as high as its tallest glyph. Letters for which the font gave no glyph are left out
    // here and in the drawing loop, so both agree.
    for (unsigned char c : text)
        if (glyphs.count(c)) total += glyphs[c]->shift, lineHeight = std::max<int>(lineHeight, glyphs[c]->height);
    if (total > width || lineHeight > height) GameBuild_Fail(where, "the lettering does not fit the image");
    gameassets::Image out;
    out.width = width;
    out.height = height;
    out.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    int pen = (width - total) / 2;
    const int top = centreY < 0 ? (height - lineHeight) / 2 : centreY - lineHeight / 2;
    // A line that passes the size check can still be pushed over an edge by centreY, so the rows
    // are checked again once the top is known.
    if (top < 0 || top + lineHeight > height) GameBuild_Fail(where, "the lettering does not fit the image");
    for (unsigned char c : text) {
        if (!glyphs.count(c)) continue;
        const auto& g = *glyphs[c];
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int px = pen + g.offset + x, py = top + y;
                // A glyph's offset and width can reach past the span its shift covers, so single
                // pixels may fall outside the image and are dropped.
                if (px < 0 || px >= width || py < 0 || py >= height) continue;
                const uint8_t a = uint8_t(font.pixels[size_t(g.y + y) * font.width + size_t(g.x + x)] >> 24);
                uint8_t& dst = out.rgba[(size_t(py) * size_t(width) + size_t(px)) * 4 + 3];
                // Only the alpha byte is written; the colour bytes stay 0. Where neighbouring
                // glyphs overlap, the stronger coverage is kept, so a later glyph's empty pixels
                // do not erase an earlier glyph's edge.
                dst = std::max(dst, a);
            }
        pen += g.shift;
    }
    return out;
}

std::string GameBuild_FontFile(const std::string& fontDir, const json& e, const std::string& where) {
    const std::string file = GameBuild_Need<std::string>(e, "ttf", where);
    // Only a bare file name passes: a slash or ".." is refused, so the project cannot name a file
    // in another folder that way.
    if (file.empty() || file.find('/') != std::string::npos || file.find("..") != std::string::npos)
        GameBuild_Fail(where, "field \"ttf\" must name a file of the font folder");
    if (fontDir.empty()) GameBuild_Fail(where, "needs a font folder, and none was given");
    // The two parts are joined as they are, so fontDir has to end with its separator.
    return fontDir + file;
}

} // namespace

// Reads one function name per line and keeps the order of the lines, because BuildGameData uses a
// name's position as its code entry index. Blank lines and lines that start with # after trimming
// are skipped but still counted, so the line numbers in messages match the text.
std::vector<std::string> ParseFunctionList(const std::string& text) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // This also removes the carriage return that std::getline leaves at the end of a line with
        // Windows line endings.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        size_t start = 0;
        while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start])))
            ++start;
        line.erase(0, start);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "functions.txt line " + std::to_string(number);
        const bool known = GameBuild_StartsWith(line, kGameBuild_ObjectPrefix) ||
                           GameBuild_StartsWith(line, kGameBuild_ScriptPrefix) ||
                           GameBuild_StartsWith(line, kGameBuild_GlobalPrefix);
        const bool plain = std::all_of(line.begin(), line.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        });
        const size_t prefix = GameBuild_StartsWith(line, kGameBuild_ObjectPrefix)
                                  ? std::string(kGameBuild_ObjectPrefix).size()
                              : GameBuild_StartsWith(line, kGameBuild_ScriptPrefix)
                                  ? std::string(kGameBuild_ScriptPrefix).size()
                                  : std::string(kGameBuild_GlobalPrefix).size();
        // The last test refuses a bare prefix with nothing after it. For a line with none of the
        // three prefixes, `prefix` holds the length of the global one, but `known` has already
        // settled the matter.
        if (!known || !plain || line.size() <= prefix)
            GameBuild_Fail(where, "not a compiled-function name: " + line);
        if (!seen.insert(line).second) GameBuild_Fail(where, line + " appears twice");
        names.push_back(line);
    }
    return names;
}

// Splits the name of an object event into object and event. Both may contain underscores, so the
// known object names decide where to cut. Returns false and leaves the outputs alone when the
// prefix is different or no object fits.
bool SplitObjectFunction(const std::string& function, const std::vector<std::string>& objectNames,
                         std::string* object, std::string* event) {
    if (!GameBuild_StartsWith(function, kGameBuild_ObjectPrefix)) return false;
    const std::string rest = function.substr(std::string(kGameBuild_ObjectPrefix).size());
    const std::string* best = nullptr;
    // The longest fitting name wins. With objects "obj" and "obj_door", the rest
    // "obj_door_Create_0" fits both; choosing "obj_door" leaves the event "Create_0", while "obj"
    // would leave "door_Create_0". The size test makes sure that at least one character is left
    // for the event.
    for (const std::string& name : objectNames)
        if (rest.size() > name.size() + 1 && rest.compare(0, name.size(), name) == 0 &&
            rest[name.size()] == '_' && (!best || name.size() > best->size()))
            best = &name;
    if (!best) return false;
    *object = *best;
    *event = rest.substr(best->size() + 1);
    return true;
}

// Turns "Alarm_3" into type 2, subtype 3. For a collision the tail is an object name, and the
// subtype is that object's position in objectNames, so the list must be in index order.
EventKey EventKeyFromName(const std::string& event, const std::vector<std::string>& objectNames) {
    static const std::map<std::string, int> kTypes = {
        {"Create", 0},      {"Destroy", 1},  {"Alarm", 2},    {"Step", 3},     {"Collision", 4},
        {"Keyboard", 5},    {"Mouse", 6},    {"Other", 7},    {"Draw", 8},     {"KeyPress", 9},
        {"KeyRelease", 10}, {"Trigger", 11}, {"CleanUp", 12}, {"Gesture", 13}, {"PreCreate", 14},
    };
    // The first underscore ends the event name. A collision's object name may hold more of them,
    // and they stay in the tail.
    const size_t underscore = event.find('_');
    if (underscore == std::string::npos || underscore + 1 >= event.size())
        GameBuild_Fail("event " + event, "needs the form <Event>_<number>");
    const auto type = kTypes.find(event.substr(0, underscore));
    if (type == kTypes.end()) GameBuild_Fail("event " + event, "unknown event name");
    const std::string tail = event.substr(underscore + 1);
    if (type->second == 4) {
        for (size_t i = 0; i < objectNames.size(); ++i)
            if (objectNames[i] == tail) return {4, int(i)};
        GameBuild_Fail("event " + event, "collision with an unknown object");
    }
    // At most four digits are let through, so std::stoi cannot overflow; the tail cannot be empty
    // after the underscore check above.
    if (tail.size() > 4 || !std::all_of(tail.begin(), tail.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        GameBuild_Fail("event " + event, "subtype is not a number");
    return {type->second, std::stoi(tail)};
}

// Builds the whole file in one pass and returns its bytes. Sprites are painted before objects and
// rooms are checked in full, so a mistake in a room shows up only after that work. projectDir and
// fontDir are put in front of file names unchanged and need their trailing separator.
std::vector<uint8_t> BuildGameData(const json& project, const std::vector<std::string>& functions, bool debug,
                                   BuildReport* report, const std::string& projectDir, const std::string& fontDir) {
    if (!project.is_object()) GameBuild_Fail("project", "is not a JSON object");
    if (functions.empty()) GameBuild_Fail("functions.txt", "lists no function");
    const GameBuild_Assets sprites = GameBuild_Index(project, "sprites", "sprite");
    const GameBuild_Assets sounds = GameBuild_Index(project, "sounds", "sound");
    const GameBuild_Assets objects = GameBuild_Index(project, "objects", "object");
    const GameBuild_Assets rooms = GameBuild_Index(project, "rooms", "room");
    const GameBuild_Assets fonts = GameBuild_Index(project, "fonts", "font");
    const GameBuild_Assets shaders = GameBuild_Index(project, "shaders", "shader");
    if (rooms.size() == 0) GameBuild_Fail("rooms", "the game needs at least one room");

    // In index order, so that a position in this list is also the object's index; EventKeyFromName
    // relies on that for collisions.
    std::vector<std::string> objectNames;
    for (size_t i = 0; i < objects.size(); ++i)
        objectNames.push_back(objects.Name(i));

    databuilder::DataFileBuilder file;

    // Header.
    const json header = project.value("header", json::object());
    databuilder::HeaderFields h;
    h.debugByte = debug ? 0 : 1; // debug_mode is on when bit 0 is clear
    h.bytecodeVersion = 17;
    h.gameFileName = GameBuild_Need<std::string>(header, "name", "header");
    h.configName = std::string("Default");
    // One project field fills both names, and it is also the display name unless the project gives
    // a separate one.
    h.projectName = h.gameFileName;
    h.displayName = GameBuild_Get<std::string>(header, "displayName", h.gameFileName, "header");
    h.windowWidth = GameBuild_Need<uint32_t>(header, "width", "header");
    h.windowHeight = GameBuild_Need<uint32_t>(header, "height", "header");
    h.gameSpeed = GameBuild_Need<float>(header, "speed", "header");
    h.infoFlags = GameBuild_Get<uint32_t>(header, "flags", 0, "header");
    h.gameId = GameBuild_Get<uint32_t>(header, "gameId", 0, "header");
    h.featureFlags =
        GameBuild_Get<uint64_t>(header, "featureFlags", databuilder::kHeaderFeaturePads, "header");
    h.majorVersion = 2;
    // Without a list of its own the project runs its rooms in index order. A list that is given
    // must use known names and must not be empty.
    if (header.contains("roomOrder")) {
        for (const std::string& name :
             GameBuild_Get<std::vector<std::string>>(header, "roomOrder", {}, "header"))
            h.roomOrder.push_back(uint32_t(rooms.Find(name, "header roomOrder")));
    } else {
        for (size_t i = 0; i < rooms.size(); ++i)
            h.roomOrder.push_back(uint32_t(i));
    }
    if (h.roomOrder.empty()) GameBuild_Fail("header", "the room order is empty");
    // The instance ids: 100001 upwards in room order, then instance order.
    int instanceCount = 0;
    for (size_t r = 0; r < rooms.size(); ++r)
        if (rooms[r].contains("instances")) instanceCount += int(rooms[r].at("instances").size());
    // Has to agree with the numbering in the rooms loop below: three instances in all get 100001
    // to 100003, and this field is 100003. The ids follow the room index, not roomOrder.
    h.lastInstanceId = uint32_t(100000 + instanceCount);
    databuilder::AddHeader(file, h);
    const json options = project.value("options", json::object());
    databuilder::OptionsFields optionFields;
    optionFields.flags = GameBuild_Get<uint32_t>(options, "flags", 0, "options");
    databuilder::AddOptions(file, optionFields);

    // Code entries, scripts and the global-init list, from the function list.
    databuilder::CodeFields code;
    std::vector<std::pair<std::string, uint32_t>> scripts;
    std::vector<uint32_t> globalInit;
    // Indexed by object, then by event type, then a list of subtype and code entry. It is filled
    // from the function names here and copied into the object records later.
    std::vector<std::vector<std::vector<databuilder::ObjectEventFields>>> events(objects.size());
    std::set<std::pair<int, std::pair<int, int>>> eventKeys;
    for (size_t i = 0; i < functions.size(); ++i) {
        const std::string& name = functions[i];
        // One entry per function, in list order, with four zero words as its code. The entry's
        // position i is what scripts, the global-init list and the object events refer to.
        code.entries.push_back({name, std::vector<uint32_t>(4, 0)});
        if (GameBuild_StartsWith(name, kGameBuild_ScriptPrefix)) {
            scripts.emplace_back(name.substr(std::string(kGameBuild_ScriptPrefix).size()), uint32_t(i));
        } else if (GameBuild_StartsWith(name, kGameBuild_GlobalPrefix)) {
            globalInit.push_back(uint32_t(i));
        } else {
            std::string object, event;
            if (!SplitObjectFunction(name, objectNames, &object, &event))
                GameBuild_Fail("functions.txt", name + " names no object of the project");
            const int o = objects.Find(object, "functions.txt");
            EventKey key;
            // The event parser knows only the event part, so its error is caught and thrown again
            // with the full function name in front.
            try {
                key = EventKeyFromName(event, objectNames);
            } catch (const std::runtime_error& error) {
                GameBuild_Fail("functions.txt", name + ": " + error.what());
            }
            // Different names can mean the same event: Alarm_0 and Alarm_00 both give type 2,
            // subtype 0. ParseFunctionList compares whole lines and lets that pair through, so the
            // parsed key is checked here.
            if (!eventKeys.insert({o, {key.type, key.subtype}}).second)
                GameBuild_Fail("functions.txt", name + ": the object has that event twice");
            auto& byType = events[size_t(o)];
            // Event types run from 0 to 14, and an object gets a list for each of them, empty or
            // not.
            if (byType.size() < 15) byType.resize(15);
            if (size_t(key.type) >= byType.size()) byType.resize(size_t(key.type) + 1);
            byType[size_t(key.type)].push_back({key.subtype, int32_t(i)});
        }
    }
    databuilder::AddScripts(file, scripts);
    databuilder::AddCode(file, code);
    databuilder::VariablesFields variables;
    databuilder::AddVariables(file, variables);
    databuilder::AddFunctions(file, databuilder::FunctionsFields{});
    databuilder::AddCodeIndexList(file, "GLOB", globalInit);

    // Sprite frames and font images: painted, packed on pages, one page
    // entry each (the fonts' after every sprite frame).
    struct Frame {
        // Where the image came from, kept only to name it when packing fails.
        std::string owner;
        gameassets::Image image;
    };
    std::vector<Frame> frames;
    // For each sprite, the positions of its frames in `frames`. These double as page entry
    // indexes: if sprite 0 has two frames and sprite 1 has three, they hold 0, 1 and 2, 3, 4, and
    // the first font image after them is 5.
    std::vector<std::vector<size_t>> spriteFrames(sprites.size());
    for (size_t s = 0; s < sprites.size(); ++s) {
        const json& e = sprites[s];
        const std::string where = sprites.Where(s);
        const auto size = GameBuild_Ints(e, "size", 2, where);
        const int count = GameBuild_Get<int>(e, "frames", 1, where);
        if (count < 1 || count > 64) GameBuild_Fail(where, "frame count outside 1..64");
        const json paint = GameBuild_Need<json>(e, "paint", where);
        gameassets::Paint p;
        p.shape = GameBuild_Need<std::string>(paint, "shape", where);
        p.colour = GameBuild_Colour(paint, "colour", 0xFFFFFF, where);
        p.accent = GameBuild_Colour(paint, "accent", 0x000000, where);
        const auto box = GameBuild_Bbox(e, size, where);
        // Only this shape needs to know the rooms, as it is painted around the ground it will be
        // drawn over. Its "ground" field names the object and is required.
        if (p.shape == "shore")
            p.cells = GameBuild_GroundCells(project, sprites.Name(s), e,
                                            GameBuild_Need<std::string>(paint, "ground", where), where);
        // The collision box is the single cell, with 1 added to turn the inclusive right and
        // bottom into exclusive ones: {0, 0, 31, 15} becomes {0, 0, 32, 16}.
        if (p.shape == "islet") p.cells = {{box[0], box[1], box[2] + 1, box[3] + 1}};
        // The lettering is drawn once per sprite and shared by its frames. For other shapes a
        // "text" field is ignored; without one, these two shapes need no font folder.
        if ((p.shape == "logo" || p.shape == "title") && paint.contains("text"))
            p.lettering = GameBuild_Lettering(GameBuild_Need<std::string>(paint, "text", where),
                                              GameBuild_FontFile(fontDir, paint, where),
                                              GameBuild_Need<float>(paint, "size", where), size[0], size[1],
                                              GameBuild_Get<int>(paint, "textY", -1, where), where);
        for (int f = 0; f < count; ++f) {
            // The painter reports sizes or shapes it refuses as invalid_argument without knowing
            // the sprite, so the sprite's name is added here.
            try {
                frames.push_back({where, gameassets::PaintFrame(p, size[0], size[1], f, count)});
            } catch (const std::invalid_argument& error) {
                GameBuild_Fail(where, error.what());
            }
            spriteFrames[s].push_back(frames.size() - 1);
        }
    }
    // Fonts: rasterised from a TrueType file of the font folder ("ttf"), or
    // the project's own pixel font ("scale").
    std::vector<databuilder::FontFields> fontRecords;
    std::vector<size_t> fontFrames;
    for (size_t f = 0; f < fonts.size(); ++f) {
        const std::string where = fonts.Where(f);
        const json& e = fonts[f];
        databuilder::FontFields font;
        font.name = fonts.Name(f);
        gameassets::Image image;
        if (e.contains("ttf")) {
            const std::string ttf = GameBuild_FontFile(fontDir, e, where);
            const float size = GameBuild_Need<float>(e, "size", where);
            const int topSpace = GameBuild_Get<int>(e, "topSpace", 0, where);
            // Latin-1 and the ellipsis.
            std::vector<uint32_t> codes;
            // Leaves out 127 to 159, which are control characters with nothing to draw. That makes
            // 95 + 96 codes, and the ellipsis brings the total to 192.
            for (uint32_t c = 32; c <= 255; ++c)
                if (c < 127 || c > 159) codes.push_back(c);
            codes.push_back(0x2026);
            databuilder::RasterisedFont raster;
            std::string error;
            if (!databuilder::RasteriseGlyphs(ttf, size, codes, true, topSpace, &raster, &error))
                GameBuild_Fail(where, error);
            image.width = int(raster.width);
            image.height = int(raster.height);
            // Unpacks each 32-bit pixel from its lowest byte up, so the top byte, read as coverage
            // in GameBuild_Lettering, becomes the fourth byte of the pixel: alpha.
            for (uint32_t pixel : raster.pixels)
                for (int shift : {0, 8, 16, 24})
                    image.rgba.push_back(uint8_t(pixel >> shift));
            font.family = ttf.substr(ttf.find_last_of('/') + 1);
            font.size = int32_t(size);
            // The first character sits in the low 16 bits with the two settings above it, which
            // gives 0x03010020.
            font.rangeStart = 32 | 1u << 16 | 3u << 24; // character set 1, anti-aliased
            font.last = 0x2026;
            font.glyphs = std::move(raster.glyphs);
        } else {
            const int scale = GameBuild_Need<int>(e, "scale", where);
            gameassets::PixelFont pixel;
            try {
                pixel = gameassets::DrawPixelFont(scale);
            } catch (const std::invalid_argument& error) {
                GameBuild_Fail(where, error.what());
            }
            // Copied before the glyph loop, whose x and y are positions within this image.
            image = pixel.image;
            font.family = "Driftling Pixel";
            font.size = GameBuild_Get<int32_t>(e, "size", pixel.lineHeight, where);
            font.rangeStart = 32;
            font.last = 126;
            for (const gameassets::PixelGlyph& g : pixel.glyphs) {
                databuilder::FontGlyphFields glyph;
                glyph.character = g.character;
                glyph.x = int16_t(g.x);
                glyph.y = int16_t(g.y);
                glyph.width = int16_t(g.width);
                glyph.height = int16_t(g.height);
                glyph.shift = int16_t(g.advance);
                glyph.offset = int16_t(g.offset);
                font.glyphs.push_back(glyph);
            }
        }
        fontRecords.push_back(std::move(font));
        // Font images join the same list after the sprite frames, so they are packed on the same
        // pages. The position is kept in fontFrames, as the record's page entry is filled in only
        // later.
        frames.push_back({where, std::move(image)});
        fontFrames.push_back(frames.size() - 1);
    }
    std::vector<PackSize> packSizes;
    for (const Frame& f : frames)
        packSizes.push_back({f.image.width, f.image.height});
    int pageCount = 0;
    std::vector<PackPlace> places;
    try {
        // places[k] belongs to packSizes[k], and so to frames[k]; the copying loop below depends
        // on that.
        places = PackPages(packSizes, kPageSize, kPageGap, &pageCount);
    } catch (const std::runtime_error& error) {
        // Name the sprite rather than the frame's position.
        std::string text = error.what();
        // Relies on the packer's wording: a message that starts with "image 7 " has that part
        // replaced by the owner of frame 7, such as "sprite 2 (boat): ". Any other message is
        // passed on unchanged.
        const size_t at = text.find("image ");
        if (at == 0) {
            const size_t n = std::stoul(text.substr(6));
            text = frames[n].owner + ": " + text.substr(text.find(' ', 6) + 1);
        }
        throw std::runtime_error(text);
    }
    std::vector<databuilder::PageEntryFields> entries;
    std::vector<gameassets::Image> pages(static_cast<size_t>(pageCount));
    for (gameassets::Image& page : pages) {
        page.width = page.height = kPageSize;
        // Pages start fully transparent, so the gaps and unused areas keep an alpha of 0.
        page.rgba.assign(size_t(kPageSize) * kPageSize * 4, 0);
    }
    for (size_t k = 0; k < frames.size(); ++k) {
        const gameassets::Image& img = frames[k].image;
        const PackPlace& at = places[k];
        // Copies row by row, because a row of the image and a row of the page have different
        // lengths. The index counts pixels and is multiplied by 4 at the end for the RGBA bytes.
        for (int y = 0; y < img.height; ++y)
            std::copy_n(&img.rgba[size_t(y) * size_t(img.width) * 4], size_t(img.width) * 4,
                        &pages[size_t(at.page)].rgba[(size_t(at.y + y) * kPageSize + size_t(at.x)) * 4]);
        databuilder::PageEntryFields entry;
        entry.sourceX = uint16_t(at.x);
        entry.sourceY = uint16_t(at.y);
        // Images are stored whole, without trimming empty borders, so the source, target and frame
        // sizes are the same.
        entry.sourceWidth = entry.targetWidth = entry.frameWidth = uint16_t(img.width);
        entry.sourceHeight = entry.targetHeight = entry.frameHeight = uint16_t(img.height);
        entry.page = int16_t(at.page);
        // One entry per frame in the same order, which is what makes a position in `frames` valid
        // as a page entry index in the sprite and font records.
        entries.push_back(entry);
    }
    if (!entries.empty()) databuilder::AddTexturePageEntries(file, entries);
    databuilder::TexturesFields textures;
    for (const gameassets::Image& page : pages) {
        databuilder::PageFields p;
        p.image = gameassets::EncodePng(page);
        textures.pages.push_back(std::move(p));
    }
    databuilder::AddTextures(file, textures);

    databuilder::SpritesFields spriteFields;
    for (size_t s = 0; s < sprites.size(); ++s) {
        const json& e = sprites[s];
        const std::string where = sprites.Where(s);
        const auto size = GameBuild_Ints(e, "size", 2, where);
        databuilder::SpriteFields f;
        f.name = sprites.Name(s);
        f.width = size[0];
        f.height = size[1];
        const auto origin =
            e.contains("origin") ? GameBuild_Ints(e, "origin", 2, where) : std::vector<int>{0, 0};
        f.originX = origin[0];
        f.originY = origin[1];
        // The same function gave the box used for painting, so the picture and the collision box
        // agree.
        const auto box = GameBuild_Bbox(e, size, where);
        f.bboxLeft = box[0];
        f.bboxTop = box[1];
        f.bboxRight = box[2];
        f.bboxBottom = box[3];
        f.bboxMode = e.contains("bbox") ? 2 : 1; // as given, or the whole image
        f.collisionKind = 1; // rectangle
        f.speed = GameBuild_Get<float>(e, "speed", 15.0f, where);
        f.speedType = 0;
        f.versioned = true;
        f.version = 1;
        // Stores page entry indexes, in the order the frames play.
        for (size_t k : spriteFrames[s])
            f.frames.push_back(k);
        spriteFields.sprites.push_back(f);
    }
    databuilder::AddSprites(file, spriteFields);

    // Fonts, each on its own page entry.
    databuilder::FontsFields fontFields;
    for (size_t f = 0; f < fonts.size(); ++f) {
        // Fills in the one field that was open when the font was read, then moves the record out,
        // so fontRecords is not to be read after this loop.
        fontRecords[f].pageEntry = fontFrames[f];
        fontFields.fonts.push_back(std::move(fontRecords[f]));
    }
    if (!fontFields.fonts.empty()) databuilder::AddFonts(file, fontFields);

    // Sounds, each a WAV image of its own in AUDO.
    databuilder::AddAudioGroups(file, {"audiogroup_default"});
    std::vector<databuilder::SoundFields> soundFields;
    std::vector<databuilder::AudioEntry> audio;
    for (size_t s = 0; s < sounds.size(); ++s) {
        const json& e = sounds[s];
        const std::string where = sounds.Where(s);
        gameassets::SoundRecipe r;
        r.voice = GameBuild_Need<std::string>(e, "voice", where);
        r.seconds = GameBuild_Need<double>(e, "seconds", where);
        r.frequency = GameBuild_Get<double>(e, "frequency", 440.0, where);
        // The default is the start frequency, so a sweep that gives no end frequency stays on one
        // pitch.
        r.endFrequency = GameBuild_Get<double>(e, "endFrequency", r.frequency, where);
        r.gain = GameBuild_Get<double>(e, "gain", 0.5, where);
        r.notes = GameBuild_Get<std::vector<double>>(e, "notes", {}, where);
        r.seed = GameBuild_Get<uint32_t>(e, "seed", 1, where);
        std::vector<int16_t> samples;
        // Synthesise refuses a length outside its range, a tune without notes and an unknown voice
        // with invalid_argument; the sound's name is put in front here.
        try {
            samples = gameassets::Synthesise(r);
        } catch (const std::invalid_argument& error) {
            GameBuild_Fail(where, error.what());
        }
        databuilder::SoundFields f;
        f.name = sounds.Name(s);
        f.kind = 0;
        f.fileName = f.name + ".wav";
        f.volume = GameBuild_Get<float>(e, "volume", 1.0f, where);
        // Read before the push below, so it is the position this sound's WAV is about to take. The
        // audio list must reach AddAudio later in the same order.
        f.audioIndex = uint32_t(audio.size());
        soundFields.push_back(f);
        audio.push_back({databuilder::MakeWav16(1, gameassets::kSoundRate, samples), false});
    }
    databuilder::AddSounds(file, soundFields);

    // Shaders: GLSL 330 pairs (one file, "// @vertex" and "// @fragment"),
    // compiled now.
    std::vector<databuilder::ShaderEntry> shaderEntries;
    for (size_t i = 0; i < shaders.size(); ++i) {
        const std::string where = shaders.Where(i);
        // The file name is appended directly, so projectDir has to end with its separator.
        const std::string path = projectDir + GameBuild_Need<std::string>(shaders[i], "file", where);
        std::ifstream in(path, std::ios::binary);
        if (!in) GameBuild_Fail(where, "cannot read " + path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        databuilder::ShaderSource source;
        source.name = shaders.Name(i);
        source.attributes = {"inPosition", "inColour", "inTexCoord"};
        source.vertex = databuilder::ShaderSource_Section(text, "vertex");
        source.fragment = databuilder::ShaderSource_Section(text, "fragment");
        databuilder::ShaderEntry entry;
        std::string reason;
        // Two kinds of failure are kept apart: a false return carries a reason for not compiling
        // at all, while a compile that ran may still leave error texts for either stage in the
        // entry, checked next.
        if (!databuilder::CompileShader(source, &entry, &reason)) GameBuild_Fail(where, reason);
        if (entry.vertexError || entry.pixelError)
            GameBuild_Fail(where, "does not compile: " + entry.vertexError.value_or("") +
                                      entry.pixelError.value_or(""));
        shaderEntries.push_back(std::move(entry));
    }
    if (!shaderEntries.empty()) databuilder::AddShaders(file, shaderEntries);

    // Objects.
    databuilder::ObjectsFields objectFields;
    for (size_t o = 0; o < objects.size(); ++o) {
        const json& e = objects[o];
        const std::string where = objects.Where(o);
        databuilder::ObjectFields f;
        f.name = objects.Name(o);
        const int sprite = sprites.FindField(e, "sprite", where);
        // No sprite is written as all ones in this unsigned field, while the mask and the parent
        // below keep the -1 that FindField gives.
        f.sprite = sprite < 0 ? 0xFFFFFFFFu : uint32_t(sprite);
        f.mask = sprites.FindField(e, "mask", where);
        f.parent = objects.FindField(e, "parent", where);
        // The loop check further down would catch this too; testing here gives a clearer message.
        if (f.parent == int(o)) GameBuild_Fail(where, "is its own parent");
        f.depth = GameBuild_Get<int32_t>(e, "depth", 0, where);
        f.visible = GameBuild_Get<bool>(e, "visible", true, where);
        f.solid = GameBuild_Get<bool>(e, "solid", false, where);
        f.persistent = GameBuild_Get<bool>(e, "persistent", false, where);
        f.events = events[o];
        // An object without functions still gets its 15 event lists, all empty, so object records
        // have the same layout.
        if (f.events.empty()) f.events.resize(15);
        objectFields.objects.push_back(f);
    }
    // A parent chain that comes back to where it began would never end.
    for (size_t o = 0; o < objects.size(); ++o) {
        // Runs after the list is complete, since a parent may have a higher index than its child.
        // A chain without a loop has fewer parents than there are objects. With two objects that
        // are each other's parent, the walk alternates between them and fails once steps reaches
        // 3.
        int p = objectFields.objects[o]->parent;
        for (size_t steps = 0; p >= 0; ++steps, p = objectFields.objects[size_t(p)]->parent)
            if (steps > objects.size()) GameBuild_Fail(objects.Where(o), "its parents form a loop");
    }
    databuilder::AddObjects(file, objectFields);

    // Rooms with their views, layers and instances.
    databuilder::RoomsFields roomFields;
    // Both counters run on across rooms instead of starting again in each, so instance and layer
    // ids are unique in the whole game.
    int nextInstance = 100001;
    int nextLayer = 1;
    int placed = 0;
    for (size_t r = 0; r < rooms.size(); ++r) {
        const json& e = rooms[r];
        const std::string where = rooms.Where(r);
        databuilder::RoomFields f;
        f.name = rooms.Name(r);
        f.caption = std::string();
        const auto size = GameBuild_Ints(e, "size", 2, where);
        f.width = size[0];
        f.height = size[1];
        // A room without a speed of its own takes the header's, cut to a whole number.
        f.speed = GameBuild_Get<int32_t>(e, "speed", int32_t(h.gameSpeed), where);
        f.persistent = GameBuild_Get<bool>(e, "persistent", false, where);
        f.colour = GameBuild_RunnerColour(e, "colour", where);
        const json views = GameBuild_Get<json>(e, "views", json::array(), where);
        if (views.size() > 8) GameBuild_Fail(where, "has more than 8 views");
        for (const json& v : views) {
            databuilder::RoomViewFields view;
            view.visible = true;
            const auto area = GameBuild_Ints(v, "view", 4, where + " view");
            const auto port = GameBuild_Ints(v, "port", 4, where + " view");
            view.viewX = area[0], view.viewY = area[1], view.viewWidth = area[2], view.viewHeight = area[3];
            view.portX = port[0], view.portY = port[1], view.portWidth = port[2], view.portHeight = port[3];
            // A view that follows nothing gets -1; a name that is given must be an object of the
            // project.
            view.object = objects.FindField(v, "follow", where + " view");
            f.views.push_back(view);
        }
        f.flags = f.views.empty() ? 0 : 1; // views enabled
        // Layers, found ignoring case as the runner finds them.
        std::map<std::string, size_t> layerByName;
        const json layers = GameBuild_Get<json>(e, "layers", json::array(), where);
        for (const json& l : layers) {
            const std::string name = GameBuild_Need<std::string>(l, "name", where + " layer");
            const std::string lwhere = where + " layer \"" + name + "\"";
            if (!layerByName.emplace(GameBuild_Lower(name), f.layers.size()).second)
                GameBuild_Fail(lwhere, "appears twice (names are compared ignoring case)");
            databuilder::RoomLayerFields layer;
            layer.name = name;
            layer.id = nextLayer++;
            layer.depth = GameBuild_Need<int32_t>(l, "depth", lwhere);
            const std::string type = GameBuild_Need<std::string>(l, "type", lwhere);
            if (type == "background") {
                layer.type = 1;
                // Adds a full top byte to the swapped colour: "#102030" becomes 0xFF302010. The
                // room's own colour above is stored without it.
                layer.background.colour = 0xFF000000u | GameBuild_RunnerColour(l, "colour", lwhere);
                layer.background.sprite = sprites.FindField(l, "sprite", lwhere);
            } else if (type == "instances") {
                layer.type = 2;
            } else if (type == "assets") {
                layer.type = 3;
                for (const json& s : GameBuild_Get<json>(l, "sprites", json::array(), lwhere)) {
                    databuilder::RoomLayerSpriteFields sprite;
                    // The layer id is unique in the game and the number is the sprite's place on
                    // the layer, so no two names are alike: the third sprite on layer 5 is
                    // graphic_5_2.
                    sprite.name =
                        "graphic_" + std::to_string(layer.id) + "_" + std::to_string(layer.sprites.size());
                    // A sprite is required here, while a background layer may go without one and
                    // be a plain colour.
                    sprite.sprite = sprites.Find(GameBuild_Need<std::string>(s, "sprite", lwhere), lwhere);
                    sprite.x = GameBuild_Get<int32_t>(s, "x", 0, lwhere);
                    sprite.y = GameBuild_Get<int32_t>(s, "y", 0, lwhere);
                    // A chosen frame is shown still.
                    if (s.contains("frame")) {
                        sprite.imageIndex = float(GameBuild_Need<int32_t>(s, "frame", lwhere));
                        sprite.imageSpeed = 0.0f;
                    }
                    if (s.contains("scale")) {
                        const auto scale = GameBuild_Need<std::vector<float>>(s, "scale", lwhere);
                        if (scale.size() != 2) GameBuild_Fail(lwhere, "field \"scale\" needs 2 numbers");
                        sprite.xscale = scale[0];
                        sprite.yscale = scale[1];
                    }
                    layer.sprites.push_back(sprite);
                }
            } else {
                GameBuild_Fail(lwhere, "unknown layer type \"" + type + "\"");
            }
            f.layers.push_back(layer);
        }
        if (!f.layers.empty()) f.level = 2;
        for (const json& i : GameBuild_Get<json>(e, "instances", json::array(), where)) {
            const std::string iwhere = where + " instance " + std::to_string(f.instances.size());
            databuilder::RoomInstanceFields instance;
            instance.object = objects.Find(GameBuild_Need<std::string>(i, "object", iwhere), iwhere);
            instance.x = GameBuild_Need<int32_t>(i, "x", iwhere);
            instance.y = GameBuild_Need<int32_t>(i, "y", iwhere);
            instance.id = nextInstance++;
            // In a room with layers an instance must name one. In a room without layers the field
            // may be left out, and giving it fails as an unknown layer.
            if (!f.layers.empty() || i.contains("layer")) {
                const std::string layerName = GameBuild_Need<std::string>(i, "layer", iwhere);
                auto layer = layerByName.find(GameBuild_Lower(layerName));
                if (layer == layerByName.end()) GameBuild_Fail(iwhere, "unknown layer \"" + layerName + "\"");
                auto& target = *f.layers[layer->second];
                if (target.type != 2)
                    GameBuild_Fail(iwhere, "layer \"" + layerName + "\" holds no instances");
                // The layer keeps only the id; the full record goes into the room's own list
                // below. Both use the same id, which ties them together.
                target.instances.push_back(instance.id);
            }
            f.instances.push_back(instance);
            ++placed;
        }
        roomFields.rooms.push_back(f);
    }
    databuilder::AddRooms(file, roomFields);
    databuilder::AddAudio(file, audio);
    file.StringChunk();

    // The report is optional and is filled only after the project has passed the checks above, so
    // a build refused by one of them leaves the caller's values untouched. pageEntries counts
    // sprite frames and font images together.
    if (report) {
        report->pages = pageCount;
        report->pageEntries = int(entries.size());
        report->sprites = int(sprites.size());
        report->sounds = int(sounds.size());
        report->fonts = int(fonts.size());
        report->shaders = int(shaders.size());
        report->objects = int(objects.size());
        report->rooms = int(rooms.size());
        report->instances = placed;
    }
    return file.Build();
}

} // namespace gamebuild
