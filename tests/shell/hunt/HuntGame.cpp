/*
 * Builds a test game in which every listed callback can meet every listed built-in call, runs it
 * in child processes and works out from their output what became of each pair. BuildHuntGame turns
 * the Callbacks, Kinds and Rows tables into scripts, objects and rooms, which GameWriter collects
 * and writes as assembly files and a manifest. A driver object in that game reads its pairs from
 * HUNT_PAIRS and prints marker lines as it works through them. RunPairs and RunText start the
 * runner on the built data file, and Read turns the markers and exit status into an Outcome. Table
 * positions are the shared key between generated scripts, pair text and results, so the same
 * tables must serve both building and running.
 */
#include "shell/hunt/HuntGame.h"

#include "shell/hunt/HuntAsm.h"
#include "shell/hunt/HuntScript.h"

#include "AudioChunks.h"
#include "core/code/ConstantTable.h"
#include "support/AssemblyGame.h"
#include "support/ChildProgram.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>

namespace hunt {

namespace fs = std::filesystem;

namespace {

// Built-in variables the tables' code reads or writes.
const char* const kBuiltinVariables[] = {"x",
                                         "y",
                                         "id",
                                         "object_index",
                                         "sprite_index",
                                         "mask_index",
                                         "image_index",
                                         "image_speed",
                                         "image_xscale",
                                         "image_yscale",
                                         "path_index",
                                         "path_position",
                                         "path_speed",
                                         "timeline_index",
                                         "timeline_running",
                                         "timeline_position",
                                         "timeline_speed",
                                         "timeline_loop",
                                         "alarm",
                                         "room",
                                         "room_width",
                                         "room_height",
                                         "async_load",
                                         "view_camera",
                                         "view_enabled",
                                         "view_visible",
                                         "view_xport",
                                         "view_wport",
                                         "lives",
                                         "health",
                                         "score",
                                         "layer",
                                         "depth",
                                         "visible",
                                         "persistent",
                                         "solid",
                                         "hspeed",
                                         "vspeed",
                                         "speed",
                                         "direction",
                                         "gravity",
                                         "application_surface",
                                         "event_type",
                                         "event_number",
                                         "event_object",
                                         "phy_active",
                                         "phy_position_x",
                                         "phy_speed_x",
                                         "skeleton_animation",
                                         "image_number",
                                         "bbox_left",
                                         "friction",
                                         "event_data",
                                         "view_surface_id"};

// Replaces whole identifiers only, and leaves one that follows a dot, since that is a field name.
// With word "T" and by "argument0", "f(T, a.T, T2)" becomes "f(argument0, a.T, T2)". The word must
// not be empty, as the scan moves on by its length.
std::string ReplaceWord(const std::string& text, const std::string& word, const std::string& by) {
    std::string out;
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, word.size(), word) == 0 && (i == 0 || !isWordChar(text[i - 1])) &&
            (i + word.size() >= text.size() || !isWordChar(text[i + word.size()])) &&
            (i == 0 || text[i - 1] != '.')) {
            // The replacement goes to the output and the scan stays in the source text, so a
            // replacement that contains the word itself is not expanded again.
            out += by;
            i += word.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// A code entry and, for scripts, its place in the script list.
struct Entry {
    std::string name; // the code entry's name
    std::string file; // its assembly file in the game's folder
    // Held in memory until GameWriter::Write puts it into the file.
    std::string text;
};

// What the OBJT chunk says of one object. The sprite is pasted into the manifest as it stands, so
// a sprite's name must have been turned into its number before Write; "-1" is passed on unchanged.
// The parent is an index returned by AddObject, and each event's last number an index returned by
// AddEntry.
struct ObjectSpec {
    std::string name = {};
    std::string sprite = "-1";
    bool persistent = false;
    int parent = -1;
    std::string physics = {};                                     // the manifest's physics object, or empty
    std::vector<std::pair<std::pair<int, int>, int>> events = {}; // (type, subtype) -> code entry
};

// The position in the table is the event type, 0 to 14. The result only goes into the names of
// code entries; the manifest carries the number itself, so a type outside the table still gets its
// event, under the name "Unknown".
const char* EventKindName(int type) {
    static const char* const kNames[] = {"Create",     "Destroy", "Alarm",   "Step",    "Collision",
                                         "Keyboard",   "Mouse",   "Other",   "Draw",    "KeyPress",
                                         "KeyRelease", "Trigger", "CleanUp", "Gesture", "PreCreate"};
    return type >= 0 && type < 15 ? kNames[type] : "Unknown";
}

// Collects a game's objects, scripts and code, then writes them at once. Code is compiled when it
// is handed over, against the names known at that moment, so constants, objects and scripts must
// be registered before the code that uses them. Positions in the three lists are the numbers the
// manifest and the compiled code refer to, so entries are only appended and never reordered or
// removed.
class GameWriter {
public:
    // Fills the compiler's names with the runner's own constant table and the built-in variables,
    // so generated code may use both without further registration.
    explicit GameWriter(const fs::path& dir) : m_dir(dir) {
        int count = 0;
        const ConstantRow* rows = Code_Constant_BuiltinRows(&count);
        for (int i = 0; i < count; ++i)
            m_names.numbers[rows[i].name] = rows[i].value;
        for (const char* name : kBuiltinVariables)
            m_names.builtins.insert(name);
        // Set after the table's rows, so these values hold even if the table has rows of the same
        // names.
        m_names.numbers["true"] = 1;
        m_names.numbers["false"] = 0;
    }

    ScriptNames& Names() { return m_names; }

    // Declares a script before any code is compiled, so every script's
    // number is known to the code that names it.
    void DeclareScript(const std::string& name) {
        // The number is the place in the script list, which Write keeps. The third script declared
        // gets 2 under its own name and 100002 under its "fn_" name; since both rise by one per
        // script, code can reach a neighbour by adding to a number, as read_pair does with
        // fn_act_0.
        const int index = int(m_scripts.size());
        m_scripts.push_back(name);
        m_names.numbers[name] = index;
        m_names.numbers["fn_" + name] = 100000 + index;
    }
    // Definitions may come in any order, because Write looks the code up by name while walking the
    // declared list. The arguments line is written only for a count above zero, and the closing
    // exit.i ends the code even when the assembly is empty, as for hunt_nothing.
    void DefineScript(const std::string& name, const std::string& assembly, int arguments = 0) {
        const std::string text =
            (arguments ? ".arguments " + std::to_string(arguments) + "\n" : std::string()) + assembly +
            "    exit.i\n";
        m_scriptCode[name] = AddEntry("qvl_Script_" + name, text);
    }
    // Uses the names as they are now: a name registered later is unknown to code compiled earlier.
    std::string Compile(const std::string& source, const std::string& where) {
        return CompileScript(source, m_names, where);
    }
    std::string Value(const std::string& source, const std::string& where) {
        return CompileValue(source, m_names, where);
    }
    // Each statement in a try block of its own, its error ignored.
    std::string CompileEach(const std::vector<std::string>& statements, const std::string& where) {
        // The statements come without their semicolon, which is added here. Because each has its
        // own try block, one that fails does not keep the following ones from running.
        std::string code;
        for (const std::string& s : statements)
            code += Try(Compile(s + ";", where), "");
        return code;
    }

    // Registers the name as a number too, so code compiled afterwards can name the object. The
    // copy is what counts: later changes must go through Object().
    int AddObject(const ObjectSpec& spec) {
        m_objects.push_back(spec);
        const int index = int(m_objects.size()) - 1;
        m_names.numbers[spec.name] = index;
        return index;
    }
    // The reference lasts only until the next AddObject, which may move the list's storage.
    ObjectSpec& Object(int index) { return m_objects[size_t(index)]; }
    // A code entry of no object or script (creation code); its index.
    int AddCode(const std::string& name, const std::string& assembly) {
        return AddEntry(name, assembly + "    exit.i\n");
    }
    // The entry's name is built from object, event and subtype: type 3 and subtype 1 of obj_driver
    // give "qvl_Object_obj_driver_Step_1". The object must have been added already.
    void AddEvent(int object, int type, int subtype, const std::string& assembly) {
        const std::string name = "qvl_Object_" + m_objects[size_t(object)].name + "_" + EventKindName(type) +
                                 "_" + std::to_string(subtype);
        m_objects[size_t(object)].events.push_back(
            {{type, subtype}, AddEntry(name, assembly + "    exit.i\n")});
    }

    void Write(const std::string& head, const std::string& assets, const std::string& rooms) {
        std::string scripts, entries, objects;
        for (size_t i = 0; i < m_scripts.size(); ++i) {
            // A script's manifest record needs the index of its code entry, so a script that was
            // declared but never defined stops the build here instead of yielding a record that
            // points nowhere.
            const auto code = m_scriptCode.find(m_scripts[i]);
            if (code == m_scriptCode.end())
                throw std::runtime_error("script " + m_scripts[i] + " has no code");
            scripts += std::string(i ? ", " : "") + R"({"name": ")" + m_scripts[i] + R"(", "code": )" +
                       std::to_string(code->second) + "}";
        }
        for (size_t i = 0; i < m_entries.size(); ++i) {
            // The temporary stream is closed at the end of the statement, so each assembly file is
            // complete before Build is called on the manifest that names it.
            std::ofstream(m_dir / m_entries[i].file) << m_entries[i].text;
            entries += std::string(i ? ",\n     " : "") + R"({"name": ")" + m_entries[i].name +
                       R"(", "assembly": ")" + m_entries[i].file + R"("})";
        }
        for (size_t i = 0; i < m_objects.size(); ++i) {
            const ObjectSpec& o = m_objects[i];
            std::string events;
            for (size_t e = 0; e < o.events.size(); ++e)
                events += std::string(e ? ", " : "") + R"({"type": )" +
                          std::to_string(o.events[e].first.first) + R"(, "subtype": )" +
                          std::to_string(o.events[e].first.second) + R"(, "code": )" +
                          std::to_string(o.events[e].second) + "}";
            objects += std::string(i ? ",\n     " : "") + R"({"name": ")" + o.name + R"(", "sprite": )" +
                       o.sprite + R"(, "persistent": )" + (o.persistent ? "true" : "false") +
                       R"(, "parent": )" + std::to_string(o.parent) +
                       (o.physics.empty() ? "" : R"(, "physics": )" + o.physics) + R"(, "events": [)" +
                       events + "]}";
        }
        std::string top = head;
        // The music group's file beside the data file.
        const std::string chunks = "{\"chunks\": [";
        // Puts the audioGroups list in front of the chunks, and only when the head begins with
        // exactly this text; any other head is used unchanged.
        if (top.rfind(chunks, 0) == 0)
            top = R"({"audioGroups": [{"group": 1, "entries": [{"file": "a.wav"}]}], "chunks": [)" +
                  top.substr(chunks.size());
        // The pieces are joined as plain text. The head must leave the chunks list open, and
        // assets and rooms must each be whole chunks ending in a comma, since another chunk
        // follows both. STRG comes last and closes the list.
        const std::string manifest = top + R"(  {"id": "SCPT", "scripts": [)" + scripts + R"(]},
  {"id": "CODE", "layout": "new", "entries": [)" +
                                     entries + R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + assets + R"(  {"id": "OBJT", "objects": [)" +
                                     objects + R"(]},
)" + rooms + R"(  {"id": "STRG"}
]})";
        assemblygame::Build(m_dir, manifest);
    }

private:
    // The file is named by position, "e0.asm", "e1.asm" and so on, so two entries never share a
    // file even if their names are alike. The returned index is what scripts, events and room code
    // store.
    int AddEntry(const std::string& name, const std::string& text) {
        m_entries.push_back({name, "e" + std::to_string(m_entries.size()) + ".asm", text});
        return int(m_entries.size()) - 1;
    }

    fs::path m_dir;
    ScriptNames m_names;
    std::vector<std::string> m_scripts;
    // From a script's name to the index of its code in m_entries.
    std::map<std::string, int> m_scriptCode;
    std::vector<Entry> m_entries;
    std::vector<ObjectSpec> m_objects;
};

// The texture pages and sprites: spr_a and spr_b (4 x 4, one frame), spr_anim
// (two frames), spr_skel (a skeleton whose animation raises an event), and
// the tileset ts.
const char* const kAssets = R"(  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 4, "sourceHeight": 4},
                             {"page": 0, "sourceX": 4, "sourceWidth": 4, "sourceHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 8, "height": 4, "pixels": [1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4,
     5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8]}}]},
  {"id": "BGND", "backgrounds": [{"name": "ts", "pageEntry": 0, "tilesetFormat": 2, "tileWidth": 2,
                                  "tileHeight": 2, "columns": 2, "framesPerTile": 1, "tileCount": 4,
                                  "tiles": [0, 1, 2, 3]}]},
  {"id": "OPTN", "flags": 4},
  {"id": "SOND", "sounds": [{"name": "snd_hunt", "fileName": "a.wav", "audioIndex": 0},
                            {"name": "snd_grouped", "fileName": "a.wav", "group": 1, "audioIndex": 0}]},
  {"id": "AGRP", "groups": ["audiogroup_default", "music"]},
  {"id": "AUDO", "entries": [{"file": "a.wav"}]},
  {"id": "SPRT", "newMode": true, "sprites": [
     {"name": "spr_a", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "frames": [0]},
     {"name": "spr_b", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "frames": [1]},
     {"name": "spr_anim", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "frames": [0, 1]},
     {"name": "spr_skel", "width": 32, "height": 32,
      "skeleton": {"json": "skeleton.json", "atlas": "skeleton.atlas", "pages": ["skeleton.png"]}}]},
)";

// The sample's skeleton with an event its animation raises twice a loop.
const char* const kSkeletonJson = R"({"bones": [{"name": "root"},
   {"name": "arm", "parent": "root", "y": -12, "rotation": 90, "length": 24}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body"}, {"name": "arm", "bone": "arm", "attachment": "arm"}],
 "skins": [{"name": "default", "attachments": {"body": {"body": {"width": 24, "height": 24}},
   "arm": {"arm": {"x": 12, "width": 24, "height": 8}}}}],
 "events": {"hit": {"int": 1, "string": "hunt"}},
 "animations": {"sway": {"bones": {"arm": {"rotate": [{"time": 0, "value": -30}, {"time": 0.1, "value": 30},
   {"time": 0.2, "value": -30}]}}, "events": [{"time": 0.02, "name": "hit"}, {"time": 0.12, "name": "hit"}]}}})";

// Physics bodies: a static box and a moving one, of spr_a's size.
const char* const kStaticBox =
    R"({"shape": "box", "points": [[0, 0], [4, 0], [4, 4], [0, 4]], "density": 0, "friction": 0.5})";
const char* const kMovingBox =
    R"({"shape": "box", "points": [[0, 0], [4, 0], [4, 4], [0, 4]], "density": 1, "restitution": 0.2})";

// The skeleton's files beside the manifest: its data, and the sample's atlas
// and page.
void WriteAssetFiles(const fs::path& dir) {
    // The file names written here are the ones kAssets refers to, so the two must change together.
    std::ofstream(dir / "skeleton.json") << kSkeletonJson;
    // A second of a steady tone, and a tenth of a second of a sine to stream.
    const std::vector<uint8_t> wav =
        databuilder::MakeWav16(1, 8000, std::vector<int16_t>(8000, int16_t(4000)));
    // Opened as binary so no byte of the sound is altered as a line end. At 8000 samples a second,
    // 8000 samples make the one second of tone, and the 800 below the tenth of a second.
    std::ofstream(dir / "a.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    const std::vector<uint8_t> ogg =
        databuilder::MakeOgg(1, 8000, databuilder::SineSamples(1, 8000, 800, 440, 0.5));
    std::ofstream(dir / "hunt.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
    const fs::path sample =
        fs::path(RUNNER_SHELL_FIXTURES) / ".." / ".." / ".." / "tools" / "sample" / "assets";
    // Overwriting lets a game be built again into a folder that already has these files.
    for (const char* name : {"skeleton.atlas", "skeleton.png", "sprites.png"})
        fs::copy_file(sample / name, dir / name, fs::copy_options::overwrite_existing);
}

} // namespace

const std::vector<Row>& Rows() {
    // Built on the first call and kept for the life of the process. A row's position is its
    // identity: it names the act_ script, fills Pair::row and is sent in HUNT_PAIRS.
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        for (const BuiltinClass& b : BuiltinClasses()) {
            // A built-in without a kind has no fixture to aim at and gives no row. Positions
            // therefore count the kept rows, not the entries of the built-in table.
            if (!b.kind || !*b.kind) continue;
            const Kind* kind = FindKind(b.kind);
            if (!kind) throw std::runtime_error(std::string("row ") + b.name + " names no kind " + b.kind);
            // A room's records changed stay so for the rest of the run: the
            // room a later pair's callback is raised in would lack its victim.
            const std::string name = b.name;
            // The last value marks rows that RunPairs must put at the end of a run. A call
            // containing "game_" counts only when its kind is Game; the two room functions count
            // by name.
            out.push_back({b.name, kind, b.call,
                           (std::string(b.kind) == "Game" && std::string(b.call).find("game_") != std::string::npos) ||
                               name == "room_assign" || name == "room_instance_clear"});
        }
        for (const VariableClass& v : VariableClasses()) {
            const Kind* kind = FindKind(v.kind);
            if (!kind) throw std::runtime_error(std::string("row ") + v.name + " names no kind " + v.kind);
            // Variable rows follow the built-in rows, so adding a built-in shifts their positions.
            out.push_back({v.name, kind, v.call, false});
        }
        return out;
    }();
    return rows;
}

// Goes by callback, then row, then aim, so the list has the same order for the same tables. A row
// whose kind has two aims gives two pairs with each callback it may meet.
std::vector<Pair> AllPairs() {
    std::vector<Pair> pairs;
    const std::vector<Callback>& callbacks = Callbacks();
    const std::vector<Row>& rows = Rows();
    for (size_t c = 0; c < callbacks.size(); ++c)
        for (size_t r = 0; r < rows.size(); ++r) {
            // A kind that needs physics can only be made where the room has a physics world, and
            // of the rooms built here only rm_phys does.
            if (rows[r].kind->physics && std::string(callbacks[c].room) != "rm_phys") continue;
            for (const char* aim : rows[r].kind->aims)
                pairs.push_back({int(c), int(r), aim});
        }
    return pairs;
}

// Draws count different pairs by shuffling positions and keeping the first ones. The same seed and
// list give the same sample with one standard library, but std::shuffle may order them otherwise
// under another.
std::vector<Pair> SamplePairs(const std::vector<Pair>& all, size_t count, uint64_t seed) {
    if (count >= all.size()) return all;
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::mt19937_64 random(seed);
    std::shuffle(order.begin(), order.end(), random);
    order.resize(count);
    // Brings the sample back into the full list's order: drawn positions 7, 2, 5 are returned as
    // 2, 5, 7.
    std::sort(order.begin(), order.end());
    std::vector<Pair> out;
    for (size_t i : order)
        out.push_back(all[i]);
    return out;
}

std::string Describe(const Pair& pair) {
    const Row& row = Rows()[size_t(pair.row)];
    return Callbacks()[size_t(pair.callback)].name + " x " + row.call + " at the " + row.kind->name + "'s " +
           pair.aim;
}

// Works in an order the compiler needs: objects and the numbers of assets and rooms first, then
// all script declarations, then script and event code, and last the rooms and sequence that refer
// to that code. Nothing is built until the final Write.
void BuildHuntGame(const fs::path& dir) {
    GameWriter w(dir);
    const std::vector<Callback>& callbacks = Callbacks();
    const std::span<const Kind> kinds = Kinds();
    const std::vector<Row>& rows = Rows();

    // Objects: the driver, the plain ones, the victims' common parent, one
    // victim object per callback.
    const int driver = w.AddObject({"obj_driver", "-1", true});
    w.AddObject({"obj_block", "0"});
    w.AddObject({"obj_plain", "0"});
    // As every victim object has this parent, end_pair can destroy whatever victims are left with
    // a single instance_destroy on it.
    const int base = w.AddObject({"obj_victim_base", "-1"});
    ObjectSpec pblock{"obj_pblock", "0"};
    pblock.physics = kStaticBox;
    w.AddObject(pblock);
    std::vector<int> victimObjects;
    for (size_t c = 0; c < callbacks.size(); ++c) {
        const Callback& cb = callbacks[c];
        ObjectSpec o;
        // The callback's position is part of the name, so generated code can name its victim
        // object from the number alone.
        o.name = "obj_cb_" + std::to_string(c);
        o.sprite = cb.sprite;
        o.persistent = cb.persistent;
        o.parent = base;
        if (cb.physics) o.physics = kMovingBox;
        victimObjects.push_back(w.AddObject(o));
    }
    // These numbers are positions in the lists of kAssets and of the SEQN chunk below. Adding or
    // moving an asset there means changing them here.
    w.Names().numbers["spr_a"] = 0;
    w.Names().numbers["spr_b"] = 1;
    w.Names().numbers["spr_anim"] = 2;
    w.Names().numbers["spr_skel"] = 3;
    w.Names().numbers["seq_hunt"] = 0;
    w.Names().numbers["snd_hunt"] = 0;
    w.Names().numbers["snd_grouped"] = 1;
    // Turns sprite names into the numbers the manifest takes: "spr_anim" becomes "2". "-1" stays,
    // text that starts with a digit is taken to be a number already, and an unknown name stops the
    // build.
    for (auto& o : victimObjects) {
        ObjectSpec& spec = w.Object(o);
        if (spec.sprite != "-1" && w.Names().numbers.count(spec.sprite))
            spec.sprite = std::to_string(long(w.Names().numbers.at(spec.sprite)));
        else if (spec.sprite != "-1" && !std::isdigit(static_cast<unsigned char>(spec.sprite[0])))
            throw std::runtime_error("no sprite " + spec.sprite);
    }
    w.Names().numbers["ts"] = 0;
    // Room numbers must equal the places of the rooms in the ROOM chunk written further down,
    // where these four come first in this order.
    w.Names().numbers["rm_start"] = 0;
    w.Names().numbers["rm_a"] = 1;
    w.Names().numbers["rm_b"] = 2;
    w.Names().numbers["rm_phys"] = 3;
    int nextRoom = 4;
    // Gives the rooms with code their numbers from 4 on, in callback order. If only callbacks 2
    // and 5 have such code, rm_cb_2 is 4 and rm_cb_5 is 5. The loop that writes those rooms skips
    // the same callbacks in the same order, which keeps numbers and places equal.
    for (size_t c = 0; c < callbacks.size(); ++c)
        if (!callbacks[c].roomCode.empty()) w.Names().numbers["rm_cb_" + std::to_string(c)] = nextRoom++;

    // Scripts, declared first so code may name any of them.
    const std::vector<std::string> fixed = {"hunt_report", "hunt_nothing", "take_field", "premake_kind",
                                            "make_kind",   "use_kind",     "free_kind",  "start_pair",
                                            "end_pair",    "pair_room",    "read_pair",  "later_pair"};
    for (const std::string& s : fixed)
        w.DeclareScript(s);
    // With the twelve fixed scripts before them, callback c's six start at number 12 + 6 * c. All
    // are declared for each callback, even where it has nothing to finish or to do later, so each
    // also needs its definition below.
    for (size_t c = 0; c < callbacks.size(); ++c) {
        w.DeclareScript("hook_" + std::to_string(c));
        w.DeclareScript("cb_" + std::to_string(c));
        w.DeclareScript("setup_" + std::to_string(c));
        w.DeclareScript("finish_" + std::to_string(c));
        w.DeclareScript("later_" + std::to_string(c));
        w.DeclareScript("make_" + std::to_string(c));
    }
    // These must be declared one directly after another: read_pair finds a row's script as
    // fn_act_0 + global.row. With ten callbacks act_0 is script 72, so row 3 is called through
    // 100072 + 3.
    for (size_t r = 0; r < rows.size(); ++r)
        w.DeclareScript("act_" + std::to_string(r));

    // hunt_report(where): the caught error's text.
    w.DefineScript("hunt_report",
                   w.Compile(R"(
        global.text = global.caught;
        if (is_struct(global.caught)) {
            if (variable_struct_exists(global.caught, "message")) global.text = global.caught.message;
        }
        show_debug_message("hunt error " + argument0 + ": " + string(global.text));
    )",
                             "hunt_report"),
                   1);
    w.DefineScript("hunt_nothing", "");
    // take_field(): the text of global.rest up to its next ",", cut off it.
    w.DefineScript("take_field", w.Compile(R"(
        global.cut = string_pos(",", global.rest);
        if (global.cut == 0) { global.field = global.rest; global.rest = ""; return global.field; }
        global.field = string_copy(global.rest, 1, global.cut - 1);
        global.rest = string_delete(global.rest, 1, global.cut);
        return global.field;
    )",
                                           "take_field"));

    // The kinds' fixtures, chosen by global.kind.
    std::string premake, make, use, freeing;
    // Joins the fixtures of all kinds into four scripts, one branch per kind. The number compared
    // with global.kind is the kind's position in Kinds(), the same one PairText sends. A kind
    // without code for a step simply has no branch there.
    for (size_t k = 0; k < kinds.size(); ++k) {
        const Kind& kind = kinds[k];
        const std::string is = "global.kind == " + std::to_string(k);
        const std::string where = std::string("kind ") + kind.name;
        if (kind.premake && *kind.premake) premake += If(w.Value(is, where), w.Compile(kind.premake, where));
        if (kind.make && *kind.make) make += If(w.Value(is, where), w.Compile(kind.make, where));
        if (kind.use && *kind.use) use += If(w.Value(is, where), w.Compile(kind.use, where));
        // Freed statement by statement, because the tested call may already have released part of
        // the fixture: the failure of one free must not leave the others undone.
        if (!kind.free.empty()) {
            std::vector<std::string> statements(kind.free.begin(), kind.free.end());
            freeing += If(w.Value(is, where), w.CompileEach(statements, where));
        }
    }
    w.DefineScript("premake_kind", premake);
    w.DefineScript("make_kind", make);
    // Takes the target as its argument, so the fixture's use runs on the very value that was given
    // to the tested call.
    w.DefineScript("use_kind", use, 1);
    w.DefineScript("free_kind", freeing);

    // The rows' calls.
    for (size_t r = 0; r < rows.size(); ++r)
        w.DefineScript("act_" + std::to_string(r),
                       w.Compile(ReplaceWord(rows[r].call, "T", "argument0") + ";", "row " + rows[r].name),
                       1);

    // The callbacks: the hook, the script form, setup and finish.
    std::string roomChoice;
    // Per callback, setup_ prepares the victim and pulls the trigger; the runner then raises the
    // callback, which reaches hook_ either through an event of the victim, through cb_ or through
    // room code. hook_ runs the row's call in the middle of that callback, and finish_ tidies up
    // after the pair.
    for (size_t c = 0; c < callbacks.size(); ++c) {
        const Callback& cb = callbacks[c];
        const std::string n = std::to_string(c);
        const std::string where = "callback " + cb.name;
        std::string provided;
        for (const Provided& p : cb.provides) {
            const Kind* kind = FindKind(p.kind);
            if (!kind) throw std::runtime_error(where + " provides no kind " + p.kind);
            // The subtraction yields the kind's number only because FindKind is expected to return
            // an element of the Kinds() table itself, not a copy.
            provided += If(w.Value("global.kind == " + std::to_string(kind - kinds.data()), where),
                           w.Compile(p.code, where));
        }
        // The kind's fixture, or the callback's own for that kind.
        std::string makeOwn, makeOthers = "make_kind();";
        for (const Provided& m : cb.makes) {
            const Kind* kind = FindKind(m.kind);
            if (!kind) throw std::runtime_error(where + " makes no kind " + m.kind);
            // Each piece ends in "else", so the pieces chain and the common fixture closes them:
            // "if (global.kind == 3) { ... } else make_kind();". A callback with no fixtures of
            // its own is left with just "make_kind();".
            makeOwn +=
                "if (global.kind == " + std::to_string(kind - kinds.data()) + ") { " + m.code + " } else ";
        }
        w.DefineScript("make_" + n, w.Compile(makeOwn + makeOthers, where));
        // Only callbacks raised as events record the running instance as a target. For the others
        // t_self keeps the noone that start_pair gave it.
        const std::string self = cb.events.empty() ? "" : "global.t_self = @@This@@();";
        // Tested before the hook disarms itself, so a raise that does not meet the condition is
        // passed over and a later one can still count.
        const std::string when = cb.when.empty() ? "" : "if (!(" + cb.when + ")) exit;";
        // Runs the pair's call once. It disarms before anything else can run, so a call that
        // raises the same callback again finds nothing to do. If setup had no victim yet, as when
        // the callback comes during creation, the current instance becomes the victim and the
        // fixture is made now. The target is then looked up by name, called and used, each under
        // its own try so that an error in the call still lets the use be tried. global.fired is
        // set last and tells the driver's step that the hook has come through.
        w.DefineScript("hook_" + n,
                       w.Compile("if (!global.armed) exit; if (global.cb != " + n + ") exit;" + when +
                                     " global.armed = 0; show_debug_message(\"hunt fired\");" + self,
                                 where) +
                           provided +
                           w.Compile(R"(
            if (!global.made) {
                if (global.victim == noone) global.victim = @@This@@();
                try { make_)" + n + R"((); } catch { hunt_report("make"); }
                global.made = 1;
            }
            global.target = variable_global_get(global.target_name);
            try { script_execute(global.act, global.target); } catch { hunt_report("call"); }
            // What the call let go of is collected before the callback goes
            // on, so a use of it reads freed memory the sanitizer sees.
            gc_collect();
            try { use_kind(global.target); } catch { hunt_report("use"); }
            global.fired = 1;
        )",
                                     where));
        // Called as a comparator too: it answers 0.
        w.DefineScript("cb_" + n, w.Compile("hook_" + n + "(); return 0;", where));
        // Without preparation of its own, a callback gets a fresh victim at 64, 64.
        std::string prepare = cb.prepare.empty()
                                  ? "global.victim = instance_create_depth(64, 64, 0, global.victim_object);"
                                  : cb.prepare;
        // This victim already stands in rm_start's record, so it is looked up rather than created,
        // whatever the callback's own preparation says.
        if (cb.atStart) prepare = "global.victim = instance_find(obj_cb_" + n + ", 0);";
        // The order matters: premake comes before the victim so that its creation can already use
        // the result, and the fixture before the trigger, which may raise the callback at once. A
        // failed make still sets global.made, so the hook does not try it a second time. With no
        // victim, making is left to the hook.
        w.DefineScript("setup_" + n,
                       w.Compile("global.victim = noone; global.victim_object = obj_cb_" + n +
                                     "; global.victim_kind_object = obj_cb_" + n + "; premake_kind();" +
                                     prepare + " if (global.victim != noone) { try { make_" + n +
                                     "(); } catch { hunt_report(\"make\"); } global.made = 1; }" + cb.trigger,
                                 where));
        w.DefineScript("finish_" + n, w.CompileEach(cb.finish, where));
        w.DefineScript("later_" + n, w.Compile(cb.later, where));
        // Sets where the pair must run and how many steps the driver waits before it gives the
        // callback up as not raised. Pairs of callbacks raised at the start must run in rm_start,
        // whatever room the callback names.
        roomChoice += If(w.Value("global.cb == " + n, where),
                         w.Compile(std::string("global.pair_room = ") + (cb.atStart ? "rm_start" : cb.room) +
                                       "; global.patience = " + std::to_string(cb.patience) + ";",
                                   where));
        const std::string hook = w.Compile("hook_" + n + "();", where);
        // A victim's events stay bound for the whole game. The check of global.cb in the hook
        // keeps those of other callbacks quiet while a pair is under way.
        for (const auto& [type, subtype] : cb.events)
            w.AddEvent(victimObjects[c], type, subtype, hook);
    }
    w.DefineScript("pair_room", roomChoice);

    // start_pair: reads the next pair ("callback,row,kind,aim;") and sets it up.
    std::string setupChoice, finishChoice, laterChoice;
    for (size_t c = 0; c < callbacks.size(); ++c) {
        const std::string n = std::to_string(c);
        // Only callbacks with later code get a branch, while setup and finish get one for each
        // callback.
        if (!callbacks[c].later.empty())
            laterChoice +=
                If(w.Value("global.cb == " + n, "later"), w.Compile("later_" + n + "();", "later"));
        setupChoice += If(w.Value("global.cb == " + n, "start"), w.Compile("setup_" + n + "();", "start"));
        finishChoice += If(w.Value("global.cb == " + n, "end"), w.Compile("finish_" + n + "();", "end"));
    }
    // Arms the hook before setup runs, so a callback raised by the setup itself counts. The
    // printed number is the pair's place in this run's list, from which Read finds the caller's
    // pair. The driver then sets global.state to 1, waiting for the callback; 2 means the pair is
    // ending and 0 that the next may start.
    w.DefineScript("start_pair", w.Compile(R"(
        show_debug_message("hunt pair " + string(global.at));
        global.fired = 0; global.made = 0; global.armed = 1; global.wait = 0;
        global.t_self = noone;
    )",
                                           "start") +
                                     setupChoice);
    // Called by the driver in each step until the callback has come, for callbacks that need a
    // push after the setup.
    w.DefineScript("later_pair", laterChoice);
    // Frees the fixture while the instances still exist, then runs the callback's finish, then
    // removes the instances so the next pair starts without them. "hunt end" is printed last, so
    // when it is missing the game stopped somewhere inside the pair.
    w.DefineScript("end_pair", w.Compile("free_kind();", "end") + finishChoice +
                                   w.Compile(R"(
        try { instance_destroy(obj_victim_base); } catch { }
        try { instance_destroy(obj_plain); } catch { }
        try { instance_destroy(obj_block); } catch { }
        show_debug_message("hunt end");
    )",
                                             "end"));

    // The driver.
    // A game restarted by a pair ends at once: the pair was its run's last.
    w.AddEvent(driver, 0, 0,
               w.Compile(R"(
        // The first room entered again (room_goto_previous) makes another.
        if (instance_number(obj_driver) > 1) { instance_destroy(); exit; }
        if (variable_global_exists("rest") || file_exists("hunt.started")) {
            show_debug_message("hunt restarted");
            game_end();
            exit;
        }
        global.marker = file_text_open_write("hunt.started");
        file_text_close(global.marker);
        global.rest = environment_get_variable("HUNT_PAIRS");
        global.at = 0; global.state = 0; global.armed = 0; global.done = 0; global.have = 0;
        global.linger = 0; global.wait = 0; global.fired = 0; global.made = 0; global.cb = -1;
        global.pair_room = room;
        // A pair raised as the game starts starts here, before the room's
        // start events.
        read_pair();
        if (global.pair_room == rm_start && global.cb != -1) { start_pair(); global.state = 1; }
    )",
                         "driver create"));
    // Reads the pair's fields into the globals; -1 callback when none is left.
    w.DefineScript("read_pair", w.Compile(R"(
        if (global.rest == "") { global.cb = -1; }
        else {
            global.cb = real(take_field());
            global.row = real(take_field());
            global.kind = real(take_field());
            global.target_name = "t_" + take_field();
            global.act = fn_act_0 + global.row;
            pair_room();
        }
        global.have = 1;
    )",
                                          "read_pair"));
    // One frame after the callback came, the pair ends and the next one
    // starts in the same step.
    w.AddEvent(driver, 3, 1,
               w.Compile(R"(
        if (global.state == 2) {
            if (global.linger > 0) { global.linger = global.linger - 1; exit; }
            end_pair();
            global.at = global.at + 1;
            global.have = 0;
            global.state = 0;
        }
        if (global.state == 0) {
            if (!global.have) read_pair();
            if (global.cb == -1) {
                if (!global.done) { global.done = 1; show_debug_message("hunt done"); game_end(); }
                exit;
            }
            if (room != global.pair_room) { room_goto(global.pair_room); exit; }
            start_pair();
            global.state = 1;
            exit;
        }
        global.wait = global.wait + 1;
        if (!global.fired) later_pair();
        if (global.fired) { global.state = 2; global.linger = 1; }
        else if (global.wait > global.patience) {
            show_debug_message("hunt not raised");
            global.state = 2; global.linger = 0;
        }
    )",
                         "driver step"));

    // The first room holds the victims raised as the game starts, then the
    // driver; it is never entered again.
    std::string startRecord;
    // One counter serves the first room and the rooms with code, so no two instance records share
    // an id.
    int nextId = 100001;
    for (size_t c = 0; c < callbacks.size(); ++c)
        if (callbacks[c].atStart)
            startRecord += R"({"x": 64, "y": 64, "object": )" + std::to_string(victimObjects[c]) +
                           R"(, "id": )" + std::to_string(nextId++) + "}, ";
    // The driver's record comes after the victims' because its create event may already start a
    // pair, and the setup of such a pair looks for its victim with instance_find.
    startRecord += R"({"x": 0, "y": 0, "object": )" + std::to_string(driver) + R"(, "id": )" +
                   std::to_string(nextId++) + "}";
    // The rooms whose creation code raises a callback: the victim in the
    // record with its creation or pre-create code, or the room's own.
    std::string codeRooms, order;
    for (size_t c = 0; c < callbacks.size(); ++c) {
        const std::string& kind = callbacks[c].roomCode;
        if (kind.empty()) continue;
        const std::string n = std::to_string(c);
        // Room code only calls the hook, so it does nothing when the room is entered for another
        // callback's pair.
        const int code = w.AddCode("qvl_Room_rm_cb_" + n, w.Compile("hook_" + n + "();", "room code " + n));
        std::string room = R"(,
     {"name": "rm_cb_)" + n +
                           R"(", "width": 256, "height": 256)";
        // Here the code belongs to the room itself and no victim is placed; the hook takes the
        // current instance as its victim if setup left none.
        if (kind == "room") {
            codeRooms += room + R"(, "code": )" + std::to_string(code) + "}";
            continue;
        }
        room += R"(, "instances": [{"x": 64, "y": 64, "object": )" + std::to_string(victimObjects[c]) +
                R"(, "id": )" + std::to_string(nextId++);
        // "instance" makes it the instance's creation code, and any other value its pre-create
        // code.
        room += std::string(kind == "instance" ? R"(, "code": )" : R"(, "preCode": )") + std::to_string(code);
        codeRooms += room + "}]}";
    }
    const std::string rooms = R"(  {"id": "ROOM", "rooms": [
     {"name": "rm_start", "width": 256, "height": 256, "instances": [)" +
                              startRecord + R"(]},
     {"name": "rm_a", "width": 256, "height": 256},
     {"name": "rm_b", "width": 256, "height": 256},
     {"name": "rm_phys", "width": 256, "height": 256, "physics": true, "gravity": [0, 10]})" +
                              codeRooms + R"(]},
)";
    // Lists each room number once, in rising order: with nextRoom at 6 the text is "0, 1, 2, 3, 4,
    // 5".
    for (int r = 0; r < nextRoom; ++r)
        order += std::string(r ? ", " : "") + std::to_string(r);
    // Every room in the order.
    std::string head = assemblygame::ManifestHead(0x8000);
    const std::string roomOrder = "\"roomOrder\": [0]";
    // The head is changed only where it holds exactly this text; otherwise its own order stays.
    if (const size_t at = head.find(roomOrder); at != std::string::npos)
        head.replace(at, roomOrder.size(), "\"roomOrder\": [" + order + "]");
    // seq_hunt: a looping sequence with a message, a moment and the event
    // methods the sequence callbacks ask for.
    std::string moments, events;
    // Sequence callbacks name cb_ scripts by text, not by number. "moment" puts the script at
    // position 3, within the sequence's length of 8, and for "event 5" the text after the six
    // characters of "event " gives event number 5.
    for (size_t c = 0; c < callbacks.size(); ++c) {
        const std::string& hook = callbacks[c].sequenceHook;
        const std::string script = "cb_" + std::to_string(c);
        if (hook == "moment") {
            moments += std::string(moments.empty() ? "" : ", ") + R"({"position": 3, "function": ")" +
                       script + "\"}";
        } else if (hook.rfind("event ", 0) == 0) {
            events += std::string(events.empty() ? "" : ", ") + R"({"event": )" + hook.substr(6) +
                      R"(, "function": ")" + script + "\"}";
        }
    }
    const std::string sequences =
        R"(  {"id": "SEQN", "sequences": [{"name": "seq_hunt", "length": 8, "loopMode": 1,
     "speed": 1, "speedType": 1, "messages": [{"position": 2, "texts": ["hunt"]}], "moments": [)" +
        moments + R"(], "events": [)" + events + R"(]}]},
)";
    // The manifest names its sounds and skeleton files without a folder, so they have to lie in
    // dir before Write builds the game.
    fs::create_directories(dir / "save");
    WriteAssetFiles(dir);
    w.Write(head, std::string(kAssets) + sequences, rooms);
}

namespace {

// Recognises the reports of the address and leak sanitizers by name, and those of the undefined
// behaviour sanitizer by its "runtime error:" wording.
bool HasSanitizerReport(const std::string& output) {
    return output.find("AddressSanitizer") != std::string::npos ||
           output.find("LeakSanitizer") != std::string::npos ||
           output.find("runtime error:") != std::string::npos;
}

// Callback 3, row 17, kind 2 and aim "thing" give "3,17,2,thing,". The comma after the last field
// is needed: pairs are simply strung together, take_field cuts at commas, and RunText counts four
// of them per pair. An aim must therefore hold no comma.
std::string PairText(const Pair& pair) {
    const Row& row = Rows()[size_t(pair.row)];
    return std::to_string(pair.callback) + "," + std::to_string(pair.row) + "," +
           std::to_string(row.kind - Kinds().data()) + "," + pair.aim + ",";
}

struct Run {
    std::vector<int> pairs; // indexes into the caller's list
};

// Replays the markers to learn which pair was running and how far it came, then weighs that
// against the exit status. The pairs list turns the game's own pair numbers into the caller's
// indexes. For a whole run stoppedAt and stop are left as Outcome starts them.
Outcome Read(const std::vector<int>& pairs, int status, const std::string& output, double cpu) {
    Outcome o;
    o.output = output;
    o.cpuSeconds = cpu;
    int current = -1;
    bool fired = false, ended = false;
    std::istringstream in(output);
    // The game's notices may lack their line end: a marker ends its line.
    auto ends = [](const std::string& line, const char* marker) {
        const size_t n = std::strlen(marker);
        return line.size() >= n && line.compare(line.size() - n, n, marker) == 0;
    };
    bool restarted = false;
    for (std::string line; std::getline(in, line);) {
        // Searched for anywhere in the line, since a notice without a line end may stand before
        // it. The ten characters of the marker are skipped, so "hunt pair 4" sets current to 4,
        // and the state of the pair before is dropped.
        if (const size_t at = line.find("hunt pair "); at != std::string::npos) {
            current = std::atoi(line.c_str() + at + 10);
            fired = ended = false;
        } else if (ends(line, "hunt fired")) {
            fired = true;
        } else if (ends(line, "hunt not raised")) {
            if (current >= 0 && current < int(pairs.size())) o.notRaised.push_back(pairs[size_t(current)]);
        } else if (ends(line, "hunt end")) {
            // "hunt end" is printed for pairs that were never raised as well, so only those that
            // fired count as finished.
            if (current >= 0 && current < int(pairs.size()) && fired)
                o.finished.push_back(pairs[size_t(current)]);
            ended = true;
        } else if (ends(line, "hunt restarted")) {
            restarted = true;
        }
    }
    const bool done = output.find("hunt done\n") != std::string::npos;
    // Stays -1 when no pair had begun, which tells RunPairs that there is no rest of the list to
    // go on with.
    const int at = current >= 0 && current < int(pairs.size()) ? pairs[size_t(current)] : -1;
    // Asked first, because a report decides the outcome whether the process then died by a signal,
    // exited with an error or carried on to the end.
    if (HasSanitizerReport(output)) {
        o.stoppedAt = at;
        o.stop = "sanitizer report";
    } else if (!WIFEXITED(status)) {
        o.stoppedAt = at;
        o.stop = "signal " + std::to_string(WTERMSIG(status));
    } else if (done && WEXITSTATUS(status) == 0) {
        // A whole run.
    } else if (!done && current >= 0 && !ended) {
        // Ended inside a pair: a pair that ends the game, a reported error, or a stall.
        o.stoppedAt = at;
        const bool reported =
            output.find("ERROR in") != std::string::npos || output.find("############") != std::string::npos;
        // A stop before "hunt fired" happened during setup or while waiting, so the row's call had
        // not run yet, and it is kept apart from stops during or after the call.
        if (!fired) {
            o.stop = "exit status " + std::to_string(WEXITSTATUS(status)) + " before the callback";
        } else if (WEXITSTATUS(status) != 0 && reported) {
            o.reportedError = true;
            o.stop = "reported error";
            // The message: the first line after the report's blank line.
            const size_t head = output.find("ERROR in");
            // The message is the text between the first blank line after "ERROR in" and the next
            // line end. For "ERROR in x\n\nbad index\n" that is "bad index"; if no line end
            // follows, the rest of the output is taken.
            const size_t blank = head == std::string::npos ? head : output.find("\n\n", head);
            if (blank != std::string::npos) o.error = output.substr(blank + 2, output.find('\n', blank + 2) - blank - 2);
        } else if (WEXITSTATUS(status) == 0 && (fired || restarted)) {
            o.stop = "game ended";
            o.reportedError = true; // a clean end
            // The pair prints no "hunt end" when it ends the game, so it is added to the finished
            // ones here.
            o.finished.push_back(at);
        } else {
            o.stop = "exit status " + std::to_string(WEXITSTATUS(status));
        }
    } else {
        // Reached when the process stopped between pairs or before the first, or returned an error
        // after "hunt done". The pair named is then the last one begun, if there was one.
        o.stoppedAt = at;
        o.stop = "exit status " + std::to_string(WEXITSTATUS(status)) + " without its end";
    }
    return o;
}

} // namespace

// Builds and runs a game of the caller's own objects and scripts with the same assets. Only one
// instance is placed, of the first object in the list, so there must be at least one object and
// the first has to bring about everything else.
assemblygame::Run RunSmallGame(const fs::path& dir, const std::vector<SmallObject>& objects,
                               const std::vector<SmallScript>& scripts, int frames,
                               const std::vector<std::string>& environment, const std::string& chunks,
                               const std::string& firstRoomLayers) {
    GameWriter w(dir);
    w.Names().numbers["spr_a"] = 0;
    w.Names().numbers["spr_b"] = 1;
    w.Names().numbers["spr_anim"] = 2;
    w.Names().numbers["spr_skel"] = 3;
    w.Names().numbers["rm_a"] = 0;
    w.Names().numbers["rm_b"] = 1;
    for (const SmallObject& o : objects) {
        ObjectSpec spec;
        spec.name = o.name;
        spec.persistent = o.persistent;
        w.AddObject(spec);
    }
    // A second pass, after all objects have their numbers, so an object may name a parent that
    // stands later in the list. A parent or sprite that is not known makes at() throw.
    for (size_t i = 0; i < objects.size(); ++i) {
        ObjectSpec& spec = w.Object(int(i));
        if (!objects[i].parent.empty()) spec.parent = int(w.Names().numbers.at(objects[i].parent));
        if (!objects[i].sprite.empty())
            spec.sprite = std::to_string(long(w.Names().numbers.at(objects[i].sprite)));
    }
    for (const SmallScript& s : scripts)
        w.DeclareScript(s.name);
    // Scripts were all declared in the loop before, so they may call one another in any order.
    // Each is given four arguments.
    for (const SmallScript& s : scripts)
        w.DefineScript(s.name, w.Compile(s.code, s.name), 4);
    for (size_t i = 0; i < objects.size(); ++i)
        for (const auto& [type, subtype, code] : objects[i].events)
            w.AddEvent(int(i), type, subtype, w.Compile(code, objects[i].name));
    std::string head = assemblygame::ManifestHead(0x8000);
    const std::string roomOrder = "\"roomOrder\": [0]";
    if (const size_t at = head.find(roomOrder); at != std::string::npos)
        head.replace(at, roomOrder.size(), "\"roomOrder\": [0, 1]");
    fs::create_directories(dir / "save");
    WriteAssetFiles(dir);
    // The text is pasted into rm_a's record as it is, so it must be a complete JSON value.
    const std::string layers = firstRoomLayers.empty() ? "" : ", \"layers\": " + firstRoomLayers;
    w.Write(head, std::string(kAssets) + chunks, R"(  {"id": "ROOM", "rooms": [
     {"name": "rm_a", "width": 256, "height": 256, "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}])" +
                                                     layers + R"(},
     {"name": "rm_b", "width": 256, "height": 256}]},
)");
    std::vector<std::string> env = environment;
    env.push_back("RUNNER_FRAMES=" + std::to_string(frames));
    env.push_back("RUNNER_FAKE_CLOCK=1");
    // The folder must exist before the run, since the child is told to put its temporary files
    // there.
    fs::create_directories(dir / "tmp");
    env.push_back("TMPDIR=" + (dir / "tmp").string());
    return assemblygame::RunData(dir, {}, env);
}

// Runs a list of pairs again from its text alone, as kept in Outcome::pairsText. BuildHuntGame
// must have written data.win into dir before. Unlike RunPairs it makes one run only: pairs after a
// stop are not taken up again.
Outcome RunText(const fs::path& dir, const std::string& text) {
    const fs::path work = dir / "replay";
    fs::create_directories(work / "tmp");
    // Four commas close each pair, so "3,17,2,thing,4,0,1,thing," has eight and counts as two.
    const size_t count = size_t(std::count(text.begin(), text.end(), ',')) / 4;
    // The frame limit grows with the list, 180 for two pairs, so that a longer list is not cut
    // short. The audio file is set for every replay, whether or not its pairs need the mixer.
    const std::vector<std::string> env = assemblygame::Environment(
        work, {"HUNT_PAIRS=" + text, "RUNNER_FAKE_CLOCK=1", "RUNNER_NET_LOOPBACK=1",
               "RUNNER_AUDIO_WAV=" + (work / "mix.wav").string(),
               "RUNNER_FRAMES=" + std::to_string(100 + 40 * count), "TMPDIR=" + (work / "tmp").string()});
    double cpu = 0;
    const int status = childprogram::RunToEnd({RUNNER_PROGRAM, "-game", (dir / "data.win").string()}, env,
                                              work / "runner.txt", nullptr, &cpu);
    // With no caller's list to refer to, each pair's index is its place in the text.
    std::vector<int> pairs(count);
    for (size_t i = 0; i < count; ++i)
        pairs[i] = int(i);
    Outcome o = Read(pairs, status, childprogram::ReadText(work / "runner.txt"), cpu);
    o.pairsText = text;
    return o;
}

// Gives one Outcome per run, not per pair, in the order the runs end; the indexes inside refer to
// the pairs argument. A run that stops early leads to another for the pairs behind the stop, so
// there may be more outcomes than runs first planned.
std::vector<Outcome> RunPairs(const fs::path& dir, const std::vector<Pair>& pairs, size_t pairsPerRun) {
    // The runs: pairs that may go anywhere in chunks, each ended by one pair
    // that ends the game; those raised only at a game's start alone.
    std::vector<int> any, mixed, last, alone;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Callback& cb = Callbacks()[size_t(pairs[i].callback)];
        const Row& row = Rows()[size_t(pairs[i].row)];
        bool ends = row.endsGame || cb.place == RunPlace::Last;
        // What a callback provides for a kind may itself be marked as last; that applies only when
        // the row is of this kind and the aim is "thing".
        for (const Provided& p : cb.provides)
            ends = ends || (p.last && row.kind == FindKind(p.kind) && pairs[i].aim == "thing");
        const bool mixes = cb.audio || row.kind->audio;
        (cb.place == RunPlace::Alone || cb.atStart ? alone
         : ends                                    ? last
         : mixes                                   ? mixed
                                                   : any)
            .push_back(int(i));
    }
    // Runs of pairs that need the mixer, on the offline audio device (which
    // mixes every frame), and of the others.
    std::vector<std::vector<int>> queue;
    // Runs parallel to queue: each push or pop on one needs the same on the other, or runs would
    // start with the wrong audio setting.
    std::vector<bool> mixing;
    // Cuts each list into runs of at most pairsPerRun, which must be above zero: 250 pairs at 100
    // a run give 100, 100 and 50.
    for (const std::vector<int>* list : {&mixed, &any})
        for (size_t i = 0; i < list->size(); i += pairsPerRun) {
            queue.emplace_back(list->begin() + long(i),
                               list->begin() + long(std::min(list->size(), i + pairsPerRun)));
            mixing.push_back(list == &mixed);
        }
    // Each ends a run of its own: one after another, the first's rooms
    // changed for good would meet the second.
    size_t q = 0;
    for (int p : last) {
        // Hands one ending pair to each run already queued, and gives those left over a run of
        // their own.
        if (q < queue.size()) {
            queue[q++].push_back(p);
        } else {
            queue.push_back({p});
            mixing.push_back(false);
            // Steps past the run just added, or the next ending pair would be put behind this one.
            // With two runs and four ending pairs, the first two are appended and the other two
            // run by themselves.
            q = queue.size();
        }
    }
    for (int p : alone) {
        queue.push_back({p});
        mixing.push_back(false);
    }
    // A run that ends with a pair of audio needs the mixer too.
    for (size_t r = 0; r < queue.size(); ++r) {
        // Only the last pair needs a look: pairs before it were already sorted by their need for
        // audio, and it alone may have been added without regard to that.
        const Pair& end = pairs[size_t(queue[r].back())];
        if (Callbacks()[size_t(end.callback)].audio || Rows()[size_t(end.row)].kind->audio) mixing[r] = true;
    }

    std::vector<Outcome> outcomes;
    int serial = 0;
    const char* jobsText = std::getenv("HUNT_JOBS");
    // Without HUNT_JOBS one child runs at a time; text that is no number reads as 0 and is raised
    // to 1.
    const size_t jobs = jobsText ? std::max(1, std::atoi(jobsText)) : 1;
    // Keeps what is needed once the child has ended: its pairs and text for the Outcome, and its
    // audio setting for a follow-up run.
    struct Running {
        std::vector<int> pairs;
        std::string text;
        bool mix = false;
        std::unique_ptr<childprogram::Child> child;
        fs::path output;
    };
    std::vector<Running> running;
    // Each run gets a new numbered folder, follow-up runs too, so children running side by side
    // share no output or temporary files and no run meets what an earlier one left behind.
    auto start = [&](std::vector<int> list, bool mix) {
        std::string text;
        for (int p : list)
            text += PairText(pairs[size_t(p)]);
        const fs::path work = dir / ("run" + std::to_string(serial++));
        fs::create_directories(work / "tmp");
        // As in RunText, the frame limit follows the number of pairs: 50 pairs get 2100 frames.
        std::vector<std::string> extra = {
            "HUNT_PAIRS=" + text, "RUNNER_FAKE_CLOCK=1", "RUNNER_NET_LOOPBACK=1",
            "RUNNER_FRAMES=" + std::to_string(100 + 40 * list.size()), "TMPDIR=" + (work / "tmp").string()};
        if (mix) extra.push_back("RUNNER_AUDIO_WAV=" + (work / "mix.wav").string());
        const std::vector<std::string> env = assemblygame::Environment(work, extra);
        Running r;
        r.pairs = std::move(list);
        r.text = text;
        r.mix = mix;
        r.output = work / "runner.txt";
        r.child = std::make_unique<childprogram::Child>(
            std::vector<std::string>{RUNNER_PROGRAM, "-game", (dir / "data.win").string()}, env,
            r.output.string());
        running.push_back(std::move(r));
    };
    // Goes on while runs are waiting or under way, since one that ends may put a new one in the
    // queue. Runs are taken from the back, so their order is not that of the pairs.
    while (!queue.empty() || !running.empty()) {
        while (!queue.empty() && running.size() < jobs) {
            start(queue.back(), mixing.back());
            queue.pop_back();
            mixing.pop_back();
        }
        bool any_ended = false;
        for (size_t i = 0; i < running.size(); ++i) {
            Running& r = running[i];
            const std::optional<int> status = r.child->Ended();
            if (!status) continue;
            any_ended = true;
            Outcome o = Read(r.pairs, *status, childprogram::ReadText(r.output), r.child->CpuSeconds());
            o.pairsText = r.text;
            if (o.stoppedAt >= 0) {
                // The rest of the run's pairs go on in a run of their own.
                const auto at = std::find(r.pairs.begin(), r.pairs.end(), o.stoppedAt);
                // The pair that stopped the run is not tried again: if a run of 4, 9, 12, 20 stops
                // at 12, only 20 is queued. Each follow-up is thus shorter than the run before it,
                // so the chain comes to an end.
                if (at != r.pairs.end() && at + 1 != r.pairs.end()) {
                    queue.emplace_back(at + 1, r.pairs.end());
                    mixing.push_back(r.mix);
                }
            }
            // Replaces whatever Read made of the empty or missing output of a child that never
            // began.
            if (!r.child->Started()) o.stop = "runner did not start";
            outcomes.push_back(std::move(o));
            running.erase(running.begin() + long(i));
            // The next entry has moved into this place. At 0 the unsigned index wraps round and
            // the loop's increment brings it back to 0.
            --i;
        }
        // Waits only when a whole pass found nothing ended; otherwise the free places are filled
        // at once.
        if (!any_ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return outcomes;
}

} // namespace hunt
