/*
 * Turns a JSON manifest into the chunks of a data file. AddManifest walks "chunks" in order and
 * finds a writer by chunk id; a typical writer copies JSON values and defaults into a fields
 * struct and hands it to the matching databuilder call, while other chunks go in as raw bytes.
 * Some results cross chunk borders through function-local statics: the asset folders, the
 * rasterised fonts, the code entry count and the assembly references. Fonts are therefore prepared
 * before the first chunk is written, SetExtraAssetDirs belongs before AddManifest, and
 * ManifestDebugSymbols after it.
 */
#include "Manifest.h"

#include <nlohmann/json.hpp>

#include "AssemblyRefs.h"

#include "SequenceWriter.h"

#include <array>

#include "AudioChunks.h"
#include "ShaderWriter.h"
#include "ChunkHelpers.h"
#include "ExtensionWriter.h"
#include "FontWriter.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>

namespace databuild {

using databuilder::DataFileBuilder;
using nlohmann::json;

namespace {

// The fallback stands in only for a missing key. A key that is present with the wrong type throws,
// and so does null for a number, string or list; with T = json a null comes back as it is and
// loops as an empty list. Numbers are converted without a range check, so 300 read as uint8_t
// gives 44.
template <class T> T Get(const json& j, const char* key, T fallback) {
    return j.contains(key) ? j.at(key).get<T>() : fallback;
}

// Each occurrence is an array of two numbers. A shorter one throws from at(), and further elements
// are ignored. Without the key the list is empty, which is normal for names whose occurrences come
// from assembly files.
std::vector<databuilder::Occurrence> Occurrences(const json& j) {
    std::vector<databuilder::Occurrence> list;
    if (!j.contains("occurrences")) return list;
    for (const json& o : j.at("occurrences"))
        list.push_back({o.at(0).get<size_t>(), o.at(1).get<uint32_t>()});
    return list;
}

// The number of entries in the last CODE chunk written, kept for ManifestDebugSymbols, which runs
// after the manifest is gone. Code sets it and AddManifest zeroes it. It is one value for the
// whole process, like the other statics here, so two manifests must not be built at the same time.
size_t& Manifest_CodeCount() {
    static size_t count = 0;
    return count;
}

// An [x, y] pair of floats.
std::array<float, 2> Two(const json& o, const char* key, std::array<float, 2> fallback) {
    // A list shorter than the array throws, and numbers past its end are ignored. The four-number
    // reads further down follow the same rule.
    return Get<std::array<float, 2>>(o, key, fallback);
}

// Only the exact word "old" selects the old layout; a missing key or another spelling such as
// "Old" gives the new one.
bool NewLayout(const json& j) {
    return Get<std::string>(j, "layout", "new") != "old";
}

// Serves GEN8, GEN7 and GENL, which is why the id is taken from the chunk. Most fallbacks are the
// values HeaderFields starts with, so changing a default there changes what a sparse manifest
// produces.
void Header(DataFileBuilder& file, const json& j, const std::string&) {
    databuilder::HeaderFields s;
    s.id = j.at("id").get<std::string>();
    s.debugByte = Get<uint8_t>(j, "debugByte", s.debugByte);
    s.bytecodeVersion = Get<uint8_t>(j, "bytecodeVersion", s.bytecodeVersion);
    s.gameFileName = Get<std::string>(j, "gameFileName", s.gameFileName);
    // Assigned only when the key is present, so the struct's own initial value remains otherwise;
    // "displayName" below works the same way.
    if (j.contains("configName")) s.configName = j.at("configName").get<std::string>();
    s.lastInstanceId = Get<uint32_t>(j, "lastInstanceId", s.lastInstanceId);
    s.lastTileId = Get<uint32_t>(j, "lastTileId", s.lastTileId);
    s.gameId = Get<uint32_t>(j, "gameId", s.gameId);
    s.projectName = Get<std::string>(j, "projectName", s.projectName);
    s.majorVersion = Get<int32_t>(j, "majorVersion", s.majorVersion);
    s.windowWidth = Get<uint32_t>(j, "windowWidth", s.windowWidth);
    s.windowHeight = Get<uint32_t>(j, "windowHeight", s.windowHeight);
    s.infoFlags = Get<uint32_t>(j, "infoFlags", s.infoFlags);
    if (j.contains("displayName")) s.displayName = j.at("displayName").get<std::string>();
    // Unlike its neighbours, this fallback is a named constant and not the struct's initial value.
    s.featureFlags = Get<uint64_t>(j, "featureFlags", databuilder::kHeaderFeaturePads);
    s.steamAppId = Get<uint32_t>(j, "steamAppId", s.steamAppId);
    s.roomOrder = Get<std::vector<uint32_t>>(j, "roomOrder", {});
    s.gameSpeed = Get<float>(j, "gameSpeed", s.gameSpeed);
    databuilder::AddHeader(file, s);
}

// Apart from "version", a missing number becomes 0. Constants are [name, value] pairs, and both
// parts must be JSON strings: a value written as the number 5 throws, while "5" is accepted.
void Options(DataFileBuilder& file, const json& j, const std::string&) {
    databuilder::OptionsFields s;
    s.newLayout = NewLayout(j);
    s.version = Get<uint32_t>(j, "version", s.version);
    s.flags = Get<uint32_t>(j, "flags", 0);
    s.scale = Get<uint32_t>(j, "scale", 0);
    s.windowColour = Get<uint32_t>(j, "windowColour", 0);
    s.colourDepth = Get<uint32_t>(j, "colourDepth", 0);
    s.resolution = Get<uint32_t>(j, "resolution", 0);
    s.frequency = Get<uint32_t>(j, "frequency", 0);
    if (j.contains("constants"))
        for (const json& c : j.at("constants"))
            s.constants.emplace_back(c.at(0).get<std::string>(), c.at(1).get<std::string>());
    databuilder::AddOptions(file, s);
}

// Declared early because Code needs it; the definition stands below, next to the folder state it
// depends on.
std::vector<uint8_t> ReadAsset(const std::string& path);

// An entry takes its bytecode from "assembly" (a file) or "bytecode" (words).
void Code(DataFileBuilder& file, const json& j, const std::string& assetDir) {
    databuilder::CodeFields s;
    s.newLayout = NewLayout(j);
    for (const json& e : j.at("entries")) {
        databuilder::CodeEntryFields fields;
        fields.name = e.at("name").get<std::string>();
        if (e.contains("assembly")) {
            const std::string path = assetDir + e.at("assembly").get<std::string>();
            const std::vector<uint8_t> text = ReadAsset(path);
            // The entry is pushed only after this call, so the current size is the index it is
            // about to get: 0 for the first entry, 1 for the second. Moving the push above this
            // line would tie the assembly's references to the wrong entry.
            Assembly_AddEntry(s.entries.size(), path, std::string(text.begin(), text.end()), s.newLayout, &fields);
        } else {
            // The word list, the locals and the arguments are read from the manifest only in this
            // branch. Beside "assembly" these keys have no effect.
            fields.bytecode = Get<std::vector<uint32_t>>(e, "bytecode", {});
            fields.locals = Get<uint16_t>(e, "locals", 0);
            fields.arguments = Get<uint16_t>(e, "arguments", 0);
        }
        s.entries.push_back(fields);
    }
    // Counts entries of both kinds, assembled or given as words, since the debug-symbol file is
    // sized by the whole CODE chunk.
    Manifest_CodeCount() = s.entries.size();
    databuilder::AddCode(file, s);
}

// Builds the records listed in the manifest first, then lets the assembly add its own occurrences
// by name, then writes. The assembly references are collected while CODE is written, so CODE has
// to come before FUNC in the manifest. "functions" is required even when the assembly supplies the
// names; an empty list will do.
void Functions(DataFileBuilder& file, const json& j, const std::string&) {
    databuilder::FunctionsFields s;
    s.newLayout = NewLayout(j);
    for (const json& f : j.at("functions")) {
        databuilder::FunctionFields fs;
        fs.name = f.at("name").get<std::string>();
        fs.occurrences = Occurrences(f);
        s.functions.push_back(fs);
    }
    // Each item ties the name of a code entry to the list of its local variable names; both keys
    // are required.
    if (j.contains("locals"))
        for (const json& l : j.at("locals"))
            s.locals.emplace_back(l.at("code").get<std::string>(),
                                  l.at("names").get<std::vector<std::string>>());
    Assembly_AddFunctions(&s);
    databuilder::AddFunctions(file, s);
}

// Works like Functions: manifest records first, then the assembly's occurrences, then the write,
// so CODE must precede VARI as well. "variables" may be empty but not missing.
void Variables(DataFileBuilder& file, const json& j, const std::string&) {
    databuilder::VariablesFields s;
    s.newLayout = NewLayout(j);
    s.globals = Get<uint32_t>(j, "globals", 0);
    s.instances = Get<uint32_t>(j, "instances", 0);
    s.locals = Get<uint32_t>(j, "locals", 0);
    for (const json& v : j.at("variables")) {
        databuilder::VariableFields vs;
        vs.name = v.at("name").get<std::string>();
        vs.scope = Get<int32_t>(v, "scope", -1);
        vs.index = Get<int32_t>(v, "index", 0);
        vs.occurrences = Occurrences(v);
        s.variables.push_back(vs);
    }
    // Has to run between filling the list and writing it: it looks for records by name and adds
    // those that the manifest does not list.
    Assembly_AddVariables(&s);
    databuilder::AddVariables(file, s);
}

// Scripts are written in manifest order. Both "name" and "code" are required, so a script without
// a code index stops the build instead of pointing at entry 0.
void Scripts(DataFileBuilder& file, const json& j, const std::string&) {
    std::vector<std::pair<std::string, uint32_t>> scripts;
    for (const json& s : j.at("scripts"))
        scripts.emplace_back(s.at("name").get<std::string>(), s.at("code").get<uint32_t>());
    databuilder::AddScripts(file, scripts);
}

// "objects": [{"name", "sprite", "visible", "solid", "depth", "persistent",
// "parent", "mask", "events": [{"type", "subtype", "code"}], "physics":
// {"shape": "circle", "box" or "polygon", "points": [[x, y] ...],
// "density", "restitution", "friction", "damping": [linear, angular],
// "group", "sensor", "awake", "kinematic"}} or null]; the bytecode version
// ("version", default 17) picks the record layout.
void Objects(DataFileBuilder& file, const json& j, const std::string&) {
    databuilder::ObjectsFields s;
    // The version comes from this chunk and not from the "bytecodeVersion" of GEN8. A manifest for
    // another version than 17 has to give it here too, and again in the ROOM chunk.
    s.bytecodeVersion = Get<uint8_t>(j, "version", 17);
    for (const json& o : j.at("objects")) {
        if (o.is_null()) {
            // A null object still takes up a record, so the indexes of the objects after it do not
            // move.
            s.objects.emplace_back();
            continue;
        }
        databuilder::ObjectFields f;
        if (o.contains("name")) f.name = o.at("name").get<std::string>();
        // Read as a signed 64-bit number so that both -1 and large unsigned values fit, then cut
        // to 32 bits: -1 becomes 0xFFFFFFFF.
        f.sprite = uint32_t(Get<int64_t>(o, "sprite", -1));
        f.visible = Get<bool>(o, "visible", true);
        f.solid = Get<bool>(o, "solid", false);
        f.depth = Get<int32_t>(o, "depth", 0);
        f.persistent = Get<bool>(o, "persistent", false);
        f.parent = Get<int32_t>(o, "parent", -1);
        f.mask = Get<int32_t>(o, "mask", -1);
        if (o.contains("physics")) {
            const json& p = o.at("physics");
            static const std::map<std::string, int32_t> kShapes = {{"circle", 0}, {"box", 1}, {"polygon", 2}};
            const std::string shape = Get<std::string>(p, "shape", "circle");
            // Tested before the lookup so that a misspelt shape gives a message listing the
            // choices, not the bare out_of_range that map's at() would throw.
            if (!kShapes.count(shape)) throw std::runtime_error("physics shape must be circle, box or polygon");
            // The presence of "physics" switches physics on, even for an empty object {}, which
            // then gets a circle and the default values below.
            f.usesPhysics = true;
            f.shapeKind = kShapes.at(shape);
            // Points are taken for each shape kind alike and are not checked against it here.
            if (p.contains("points"))
                for (const json& point : p.at("points"))
                    f.shapePoints.emplace_back(point.at(0).get<float>(), point.at(1).get<float>());
            f.density = Get<float>(p, "density", 0.5f);
            f.restitution = Get<float>(p, "restitution", 0.1f);
            f.friction = Get<float>(p, "friction", 0.2f);
            const auto damping = Two(p, "damping", {0.1f, 0.1f});
            f.linearDamping = damping[0];
            f.angularDamping = damping[1];
            f.collisionGroup = Get<int32_t>(p, "group", 0);
            f.sensor = Get<bool>(p, "sensor", false);
            f.awake = Get<bool>(p, "awake", true);
            f.kinematic = Get<bool>(p, "kinematic", false);
        }
        if (o.contains("events"))
            for (const json& e : o.at("events")) {
                // Read as unsigned, so a negative type turns into a huge number and is refused by
                // the next line as well.
                const size_t type = e.at("type").get<size_t>();
                // Accepts 0 to 64. The limit also bounds the resize below, which allocates one
                // list for each type up to this one.
                if (type > 64) throw std::runtime_error("event type out of range");
                // Events are grouped in lists indexed by type, and the outer list grows only as
                // far as needed. A first event of type 3 creates four lists, with 0 to 2 left
                // empty; a later event of type 1 then fits without a resize.
                if (f.events.size() <= type) f.events.resize(type + 1);
                f.events[type].push_back({Get<int32_t>(e, "subtype", 0), Get<int32_t>(e, "code", 0)});
            }
        s.objects.push_back(f);
    }
    databuilder::AddObjects(file, s);
}

// "rooms": [{"name", "caption", "width", "height", "speed", "persistent",
// "colour", "showColour", "code", "flags", "level", "physics", "gravity":
// [x, y], "pixelsToMetres", "backgrounds": [{"visible", "foreground",
// "index", "x", "y", "tileX", "tileY", "hspeed", "vspeed", "stretch"}],
// "views": [{"visible", "view": [x, y, w, h], "port": [x, y, w, h],
// "border": [h, v], "speed": [h, v], "object"}], "instances": [{"x", "y",
// "object", "id", "code", "preCode", "scale": [x, y], "imageSpeed",
// "imageIndex", "colour", "rotation"}], "tiles": [{"x", "y", "background",
// "source": [l, t, w, h], "depth", "id", "scale": [x, y], "colour"}]} or
// null]; "version" (default 17) picks the record layout.
// A layer entry of an asset layer: {"name", "sprite" or "sequence", "x",
// "y", "scale", "colour", "imageSpeed" or "speedScale", "speedType",
// "imageIndex" or "headPosition", "angle"}.
databuilder::RoomLayerSpriteFields RoomLayerEntry(const json& e, bool sequence) {
    // One struct serves both kinds of entry, and `sequence` only picks the key names. For a
    // sequence, the sequence index lands in `sprite`, the speed scale in `imageSpeed` and the head
    // position in `imageIndex`.
    databuilder::RoomLayerSpriteFields f;
    if (e.contains("name")) f.name = e.at("name").get<std::string>();
    f.sprite = Get<int32_t>(e, sequence ? "sequence" : "sprite", -1);
    f.x = Get<int32_t>(e, "x", 0);
    f.y = Get<int32_t>(e, "y", 0);
    const auto scale = Get<std::array<float, 2>>(e, "scale", {1.0f, 1.0f});
    f.xscale = scale[0], f.yscale = scale[1];
    f.colour = Get<uint32_t>(e, "colour", 0xFFFFFFFFu);
    f.imageSpeed = Get<float>(e, sequence ? "speedScale" : "imageSpeed", 1.0f);
    f.speedType = Get<int32_t>(e, "speedType", 0);
    f.imageIndex = Get<float>(e, sequence ? "headPosition" : "imageIndex", 0.0f);
    f.angle = Get<float>(e, "angle", 0.0f);
    return f;
}

// A room layer: {"name", "id", "type" (1 background, 2 instances, 3 assets,
// 4 tiles), "depth", "x", "y", "hspeed", "vspeed", "visible", then by type
// "background": {...}, "instances": [ids], "tiles"/"sprites"/"sequences":
// [...], or "tileset", "width", "height", "cells": [words, row by row]}.
databuilder::RoomLayerFields RoomLayer(const json& l) {
    // Reads the keys of each layer kind whatever "type" says. Keys that do not belong to the type
    // are copied as well, and absent ones leave their fallback, so nothing here reports a mismatch
    // between the two.
    databuilder::RoomLayerFields f;
    if (l.contains("name")) f.name = l.at("name").get<std::string>();
    f.id = Get<int32_t>(l, "id", 0);
    f.type = Get<int32_t>(l, "type", 2);
    f.depth = Get<int32_t>(l, "depth", 0);
    f.x = Get<float>(l, "x", 0.0f);
    f.y = Get<float>(l, "y", 0.0f);
    f.hspeed = Get<float>(l, "hspeed", 0.0f);
    f.vspeed = Get<float>(l, "vspeed", 0.0f);
    f.visible = Get<bool>(l, "visible", true);
    if (l.contains("background")) {
        const json& b = l.at("background");
        // A reference, so the values below go straight into the layer; a copy would lose them at
        // the end of the block.
        databuilder::RoomLayerBackgroundFields& g = f.background;
        g.visible = Get<bool>(b, "visible", true);
        g.foreground = Get<bool>(b, "foreground", false);
        g.sprite = Get<int32_t>(b, "sprite", -1);
        g.htiled = Get<bool>(b, "htiled", false);
        g.vtiled = Get<bool>(b, "vtiled", false);
        g.stretch = Get<bool>(b, "stretch", false);
        g.colour = Get<uint32_t>(b, "colour", 0xFFFFFFFFu);
        g.imageIndex = Get<float>(b, "imageIndex", 0.0f);
        g.imageSpeed = Get<float>(b, "imageSpeed", 1.0f);
        g.speedType = Get<int32_t>(b, "speedType", 0);
    }
    f.instances = Get<std::vector<int32_t>>(l, "instances", {});
    // Get returns a json by value, and the range-for keeps that copy alive for the whole loop. A
    // missing list is an empty array, so the loop body simply does not run. The same form is used
    // for the nested lists below.
    for (const json& t : Get<json>(l, "tiles", json::array())) {
        databuilder::RoomTileFields k;
        k.x = Get<int32_t>(t, "x", 0);
        k.y = Get<int32_t>(t, "y", 0);
        k.background = Get<int32_t>(t, "background", 0);
        // Left, top, width, height: without the key a tile shows the 16 by 16 area at the top
        // left.
        const auto source = Get<std::array<int32_t, 4>>(t, "source", {0, 0, 16, 16});
        k.left = source[0], k.top = source[1], k.width = source[2], k.height = source[3];
        k.depth = Get<int32_t>(t, "depth", 0);
        k.id = Get<int32_t>(t, "id", 0);
        const auto scale = Get<std::array<float, 2>>(t, "scale", {1.0f, 1.0f});
        k.xscale = scale[0], k.yscale = scale[1];
        k.colour = Get<uint32_t>(t, "colour", 0xFFFFFFFFu);
        f.oldTiles.push_back(k);
    }
    for (const json& e : Get<json>(l, "sprites", json::array()))
        f.sprites.push_back(RoomLayerEntry(e, false));
    for (const json& e : Get<json>(l, "sequences", json::array()))
        f.sequences.push_back(RoomLayerEntry(e, true));
    f.tileset = Get<int32_t>(l, "tileset", -1);
    f.width = Get<int32_t>(l, "width", 0);
    f.height = Get<int32_t>(l, "height", 0);
    f.cells = Get<std::vector<uint32_t>>(l, "cells", {});
    return f;
}

// Builds each room with its nested lists, and writes the chunk once after the loop. A null room
// becomes an empty record and keeps its place, so room numbers used elsewhere, such as in
// "roomOrder", stay valid.
void Rooms(DataFileBuilder& file, const json& j, const std::string&) {
    databuilder::RoomsFields s;
    s.bytecodeVersion = Get<uint8_t>(j, "version", 17);
    auto four = [](const json& o, const char* key, std::array<int32_t, 4> fallback) {
        return Get<std::array<int32_t, 4>>(o, key, fallback);
    };
    for (const json& r : j.at("rooms")) {
        if (r.is_null()) {
            s.rooms.emplace_back();
            continue;
        }
        databuilder::RoomFields f;
        // A room without "name" is passed on as having no name at all, which is distinct from a
        // room named with an empty string.
        f.name =
            r.contains("name") ? std::optional<std::string>(r.at("name").get<std::string>()) : std::nullopt;
        if (r.contains("caption")) f.caption = r.at("caption").get<std::string>();
        f.width = Get<int32_t>(r, "width", 640);
        f.height = Get<int32_t>(r, "height", 480);
        f.speed = Get<int32_t>(r, "speed", 30);
        f.persistent = Get<bool>(r, "persistent", false);
        f.colour = Get<uint32_t>(r, "colour", 0);
        f.showColour = Get<bool>(r, "showColour", true);
        f.creationCode = Get<int32_t>(r, "code", -1);
        f.flags = Get<uint32_t>(r, "flags", 0);
        f.level = Get<int16_t>(r, "level", 0);
        f.sequences = Get<std::vector<int32_t>>(r, "sequences", {});
        f.physics = Get<bool>(r, "physics", false);
        const auto gravity = Two(r, "gravity", {0.0f, 10.0f});
        f.gravityX = gravity[0];
        f.gravityY = gravity[1];
        f.pixelsToMetres = Get<float>(r, "pixelsToMetres", 0.1f);
        for (const json& b : Get<json>(r, "backgrounds", json::array())) {
            databuilder::RoomBackgroundFields g;
            g.visible = Get<bool>(b, "visible", false);
            g.foreground = Get<bool>(b, "foreground", false);
            g.index = Get<int32_t>(b, "index", -1);
            g.x = Get<int32_t>(b, "x", 0);
            g.y = Get<int32_t>(b, "y", 0);
            g.tileX = Get<bool>(b, "tileX", true);
            g.tileY = Get<bool>(b, "tileY", true);
            g.hspeed = Get<int32_t>(b, "hspeed", 0);
            g.vspeed = Get<int32_t>(b, "vspeed", 0);
            g.stretch = Get<bool>(b, "stretch", false);
            f.backgrounds.push_back(g);
        }
        for (const json& v : Get<json>(r, "views", json::array())) {
            databuilder::RoomViewFields w;
            w.visible = Get<bool>(v, "visible", false);
            // The view and the port fall back to the default room size, not to the size of this
            // room. A room 1024 wide whose views omit these keys still gets 640 by 480.
            const auto view = four(v, "view", {0, 0, 640, 480});
            const auto port = four(v, "port", {0, 0, 640, 480});
            w.viewX = view[0], w.viewY = view[1], w.viewWidth = view[2], w.viewHeight = view[3];
            w.portX = port[0], w.portY = port[1], w.portWidth = port[2], w.portHeight = port[3];
            // Horizontal first, then vertical, for the border and the speed alike.
            const auto border = Get<std::array<int32_t, 2>>(v, "border", {32, 32});
            const auto speed = Get<std::array<int32_t, 2>>(v, "speed", {-1, -1});
            w.hborder = border[0], w.vborder = border[1], w.hspeed = speed[0], w.vspeed = speed[1];
            w.object = Get<int32_t>(v, "object", -1);
            f.views.push_back(w);
        }
        for (const json& n : Get<json>(r, "instances", json::array())) {
            databuilder::RoomInstanceFields i;
            i.x = Get<int32_t>(n, "x", 0);
            i.y = Get<int32_t>(n, "y", 0);
            i.object = Get<int32_t>(n, "object", 0);
            // The fallback is one fixed number, not a counter, so instances are told apart by id
            // only when the manifest gives the ids. The tile id below works the same way.
            i.id = Get<int32_t>(n, "id", 100001);
            i.creationCode = Get<int32_t>(n, "code", -1);
            i.preCreateCode = Get<int32_t>(n, "preCode", -1);
            const auto scale = Two(n, "scale", {1.0f, 1.0f});
            i.xscale = scale[0], i.yscale = scale[1];
            i.imageSpeed = Get<float>(n, "imageSpeed", 1.0f);
            i.imageIndex = Get<int32_t>(n, "imageIndex", 0);
            i.colour = Get<uint32_t>(n, "colour", 0xFFFFFFFFu);
            i.rotation = Get<float>(n, "rotation", 0.0f);
            f.instances.push_back(i);
        }
        for (const json& t : Get<json>(r, "tiles", json::array())) {
            databuilder::RoomTileFields k;
            k.x = Get<int32_t>(t, "x", 0);
            k.y = Get<int32_t>(t, "y", 0);
            k.background = Get<int32_t>(t, "background", 0);
            const auto source = four(t, "source", {0, 0, 16, 16});
            k.left = source[0], k.top = source[1], k.width = source[2], k.height = source[3];
            // Tiles directly in a room fall back to depth 1000000 and id 10000001, whereas the
            // tiles of a layer in RoomLayer fall back to 0 for both. Keep this in mind before
            // merging the two loops.
            k.depth = Get<int32_t>(t, "depth", 1000000);
            k.id = Get<int32_t>(t, "id", 10000001);
            const auto scale = Two(t, "scale", {1.0f, 1.0f});
            k.xscale = scale[0], k.yscale = scale[1];
            k.colour = Get<uint32_t>(t, "colour", 0xFFFFFFFFu);
            f.tiles.push_back(k);
        }
        // Layers are read before the level is adjusted, because the adjustment depends on whether
        // there are some. A null layer counts too. With layers, level 0 becomes 2 and level 3
        // stays 3; without them the level remains as given.
        for (const json& l : Get<json>(r, "layers", json::array())) {
            if (l.is_null()) {
                f.layers.emplace_back();
                continue;
            }
            f.layers.push_back(RoomLayer(l));
        }
        // Layer records come with record level 2.
        if (!f.layers.empty() && f.level < 2) f.level = 2;
        s.rooms.push_back(f);
    }
    databuilder::AddRooms(file, s);
}

// Shared by GLOB and GMEN, so the id has to be passed along. A missing "code" list produces a
// chunk with an empty list.
void CodeIndexList(DataFileBuilder& file, const json& j, const std::string&) {
    databuilder::AddCodeIndexList(file, j.at("id").get<std::string>(),
                                  Get<std::vector<uint32_t>>(j, "code", {}));
}

// The manifest supplies no content here. The strings are the builder's own, and the chunk's entry
// only decides when this call happens among the others.
void Strings(DataFileBuilder& file, const json&, const std::string&) {
    file.StringChunk();
}

// Two digits make one byte, so "0aff" gives 10 and 255, and an empty string gives no bytes. The
// odd-length check comes first because the last substr would otherwise return a single digit and
// pass as a byte. A pair such as "zz" makes stoul throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
    if (hex.size() % 2) throw std::runtime_error("\"hex\" has an odd number of digits");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Chunks without a typed writer: their body from a file or hex digits.
void Raw(DataFileBuilder& file, const json& j, const std::string& assetDir) {
    // Stays empty when neither key is given, so an unknown id without content yields a chunk with
    // an empty body. "file" wins when both keys are present.
    std::vector<uint8_t> body;
    if (j.contains("file")) {
        const std::string path = assetDir + j.at("file").get<std::string>();
        // Opens the file in the asset folder directly; the extra folders that ReadAsset falls back
        // to are not tried for raw chunks.
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (j.contains("hex")) {
        body = FromHex(j.at("hex").get<std::string>());
    }
    file.RawChunk(j.at("id").get<std::string>(), body);
}

// Folders searched in this order after the asset folder. AddManifest does not clear them, so they
// hold until the next SetExtraAssetDirs.
std::vector<std::string>& Manifest_ExtraAssetDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}
// The prefix that ReadAsset takes off a path before trying the extra folders. It must be the same
// string the callers put in front of their file names, trailing slash included, since names are
// appended to it without a separator.
std::string& Manifest_AssetDir() {
    static std::string dir;
    return dir;
}

// Tries the path as given first, so a file in the asset folder hides one of the same name in an
// extra folder. With the asset folder "game/" and the extra folder "gen", a missing "game/a.png"
// is looked up as "gen/a.png". The first match wins, and the error names the original path.
std::vector<uint8_t> ReadAsset(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A file made at build time lies in an extra folder under the same name.
        const std::string& base = Manifest_AssetDir();
        // An empty base matches each path, so the whole path is then tried under the extra
        // folders. A path that does not start with the base, such as an absolute font file
        // elsewhere, gets no second try.
        if (path.compare(0, base.size(), base) == 0)
            for (const std::string& dir : Manifest_ExtraAssetDirs()) {
                std::ifstream extra(dir + "/" + path.substr(base.size()), std::ios::binary);
                if (extra)
                    return std::vector<uint8_t>(std::istreambuf_iterator<char>(extra), std::istreambuf_iterator<char>());
            }
        throw std::runtime_error("cannot read " + path);
    }
    // Reads to the end of the file. An empty file gives an empty vector and is not treated as an
    // error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fonts the FONT chunk asks to be rasterised from TrueType files: their
// pages and page entries follow those of TXTR and TPAG.
databuilder::RasterisedFonts& ManifestFonts() {
    static databuilder::RasterisedFonts fonts;
    return fonts;
}
// The bytecode version found in the GEN8 chunk, picked up during PrepareFonts so that the font
// writer knows it wherever GEN8 stands in the manifest.
uint8_t& ManifestFontsBytecode() {
    static uint8_t version = 17;
    return version;
}

// {"id": "FONT", "fonts": [{"name", "ttf", "size", "bold", "italic", "first",
// "last", "antialias"}]}: "ttf" relative to the manifest unless absolute.
void PrepareFonts(const json& manifest, const std::string& assetDir) {
    // Drops the fonts of an earlier manifest. This must precede the early return below, because
    // PageEntries and Textures append whatever is stored here, even when the current manifest asks
    // for no fonts.
    ManifestFonts() = {};
    // The manifest's own counts, from which the rasterised ones continue. With 10 page entries and
    // 2 pages, the first font's entry gets index 10 and its page index 2.
    size_t entries = 0, pages = 0;
    const json* fonts = nullptr;
    bool hasPages = false, hasEntries = false;
    // A full pass before a single chunk is written, so FONT may stand before or after TPAG and
    // TXTR. If an id occurs twice, the later chunk's values are the ones kept.
    for (const json& chunk : manifest.at("chunks")) {
        const std::string id = chunk.at("id").get<std::string>();
        if (id == "TPAG" && chunk.contains("entries")) entries = chunk.at("entries").size(), hasEntries = true;
        if (id == "TXTR" && chunk.contains("pages")) pages = chunk.at("pages").size(), hasPages = true;
        if (id == "GEN8") ManifestFontsBytecode() = Get<uint8_t>(chunk, "bytecodeVersion", 17);
        // Points into the manifest instead of copying it; valid because the manifest outlives this
        // call.
        if (id == "FONT" && chunk.contains("fonts")) fonts = &chunk.at("fonts");
    }
    if (!fonts || fonts->empty()) return;
    // A TPAG or TXTR chunk given as raw bytes has no "entries" or "pages" and counts as absent
    // here, since rasterised fonts can only be appended to lists that the typed writers build.
    if (!hasPages || !hasEntries) throw std::runtime_error("chunk FONT: fonts need the TPAG and TXTR chunks");
    std::vector<databuilder::FontRequest> requests;
    for (const json& f : *fonts) {
        databuilder::FontRequest r;
        r.name = f.at("name").get<std::string>();
        const std::string ttf = f.at("ttf").get<std::string>();
        // Only a leading '/' marks an absolute path. An empty name takes the relative branch, and
        // the test for it also guards ttf[0].
        r.ttf = !ttf.empty() && ttf[0] == '/' ? ttf : assetDir + ttf;
        r.size = Get<float>(f, "size", 12.0f);
        r.bold = Get<bool>(f, "bold", false);
        r.italic = Get<bool>(f, "italic", false);
        r.first = Get<uint32_t>(f, "first", 32);
        r.last = Get<uint32_t>(f, "last", 127);
        r.antialias = Get<bool>(f, "antialias", true);
        requests.push_back(r);
    }
    std::string error;
    // The two counts go in as the starting indexes, and the result lands in the shared state read
    // by Fonts, PageEntries and Textures.
    if (!databuilder::RasteriseFonts(requests, entries, pages, &ManifestFonts(), &error))
        throw std::runtime_error("chunk FONT: " + error);
}

// Ignores its own JSON, because PrepareFonts has already turned the "fonts" list into records.
// Without such a list the chunk is written with no fonts.
void Fonts(DataFileBuilder& file, const json&, const std::string&) {
    databuilder::FontsFields fields;
    fields.bytecodeVersion = ManifestFontsBytecode();
    fields.fonts = ManifestFonts().fonts;
    databuilder::AddFonts(file, fields);
}

void PageEntries(DataFileBuilder& file, const json& j, const std::string&) {
    std::vector<databuilder::PageEntryFields> entries;
    for (const json& e : j.at("entries")) {
        databuilder::PageEntryFields s;
        s.sourceX = Get<uint16_t>(e, "sourceX", 0);
        s.sourceY = Get<uint16_t>(e, "sourceY", 0);
        s.sourceWidth = Get<uint16_t>(e, "sourceWidth", 1);
        s.sourceHeight = Get<uint16_t>(e, "sourceHeight", 1);
        s.targetX = Get<uint16_t>(e, "targetX", 0);
        s.targetY = Get<uint16_t>(e, "targetY", 0);
        // The fallbacks form a chain: target size from source size, then frame size from target
        // size. An entry giving only sourceWidth 32 gets 32 for the target and the frame as well,
        // so the order of these lines matters.
        s.targetWidth = Get<uint16_t>(e, "targetWidth", s.sourceWidth);
        s.targetHeight = Get<uint16_t>(e, "targetHeight", s.sourceHeight);
        s.frameWidth = Get<uint16_t>(e, "frameWidth", s.targetWidth);
        s.frameHeight = Get<uint16_t>(e, "frameHeight", s.targetHeight);
        s.page = Get<int16_t>(e, "page", 0);
        entries.push_back(s);
    }
    // The font entries must come last and in this order, since their indexes were fixed in
    // PrepareFonts from the number of manifest entries. Adding other entries before this loop
    // would make the fonts point at the wrong images.
    for (const databuilder::PageEntryFields& e : ManifestFonts().entries)
        entries.push_back(e);
    databuilder::AddTexturePageEntries(file, entries);
}

// Pages: {"file": "page.png"} (a PNG or "RAW " file as stored) or
// {"raw": {"width", "height", "pixels": [32-bit words]}}.
void Textures(DataFileBuilder& file, const json& j, const std::string& assetDir) {
    databuilder::TexturesFields s;
    // The texture writer's mode is driven by the same "layout" key as the code chunks, whereas the
    // sprite chunk has a "newMode" key of its own.
    s.newMode = NewLayout(j);
    for (const json& p : j.at("pages")) {
        databuilder::PageFields page;
        page.flags = Get<uint32_t>(p, "flags", 0);
        page.mipLevels = Get<uint32_t>(p, "mipLevels", 0);
        if (p.contains("file")) {
            page.image = ReadAsset(assetDir + p.at("file").get<std::string>());
        } else {
            const json& raw = p.at("raw");
            // Width, height and pixels are all required here; `raw` itself is required too when a
            // page has no "file".
            page.image =
                databuilder::RawPage(raw.at("width").get<uint32_t>(), raw.at("height").get<uint32_t>(),
                                     raw.at("pixels").get<std::vector<uint32_t>>());
        }
        s.pages.push_back(page);
    }
    // Appended after the manifest's pages for the same reason as the font entries in PageEntries:
    // the page numbers were handed out beforehand. Flags and mip levels keep the struct's own
    // defaults.
    for (const std::vector<uint8_t>& image : ManifestFonts().pages) {
        databuilder::PageFields page;
        page.image = image;
        s.pages.push_back(page);
    }
    databuilder::AddTextures(file, s);
}

// Texture groups: {"version", "groups": [{"name", "pages", "sprites",
// "skeletonSprites", "fonts", "tilesets"}]}.
void TextureGroups(DataFileBuilder& file, const json& j, const std::string&) {
    // Each group needs a name, while a missing index list is taken as empty. The indexes are
    // passed on unchecked against the chunks they refer to.
    databuilder::TextureGroupsFields s;
    s.version = Get<uint32_t>(j, "version", 1);
    for (const json& g : j.at("groups")) {
        databuilder::TextureGroupFields group;
        group.name = g.at("name").get<std::string>();
        group.pages = Get<std::vector<uint32_t>>(g, "pages", {});
        group.sprites = Get<std::vector<uint32_t>>(g, "sprites", {});
        group.skeletonSprites = Get<std::vector<uint32_t>>(g, "skeletonSprites", {});
        group.fonts = Get<std::vector<uint32_t>>(g, "fonts", {});
        group.tilesets = Get<std::vector<uint32_t>>(g, "tilesets", {});
        s.groups.push_back(group);
    }
    databuilder::AddTextureGroups(file, s);
}

// Embedded images: {"version", "images": [{"name", "pageEntry"}]}.
void EmbeddedImages(DataFileBuilder& file, const json& j, const std::string&) {
    // An image needs a name but may omit "pageEntry", which then becomes -1 and not entry 0.
    databuilder::EmbeddedImagesFields s;
    s.version = Get<uint32_t>(j, "version", 1);
    for (const json& i : j.at("images"))
        s.images.push_back({i.at("name").get<std::string>(), Get<int32_t>(i, "pageEntry", -1)});
    databuilder::AddEmbeddedImages(file, s);
}

void Backgrounds(DataFileBuilder& file, const json& j, const std::string&) {
    std::vector<databuilder::BackgroundFields> list;
    for (const json& b : j.at("backgrounds")) {
        databuilder::BackgroundFields s;
        if (b.is_null()) {
            // A null background is marked empty and still pushed, which keeps the indexes of the
            // following ones. Paths, Timelines and Sprites use the same flag.
            s.empty = true;
            list.push_back(s);
            continue;
        }
        s.name = b.at("name").get<std::string>();
        s.transparent = Get<bool>(b, "transparent", false);
        s.smooth = Get<bool>(b, "smooth", false);
        s.preload = Get<bool>(b, "preload", false);
        // Set only when given, so that leaving the key out is not read as a request for entry 0.
        if (b.contains("pageEntry")) s.pageEntry = b.at("pageEntry").get<size_t>();
        s.tilesetFormat = Get<uint32_t>(b, "tilesetFormat", 0);
        s.tileWidth = Get<uint32_t>(b, "tileWidth", 0);
        s.tileHeight = Get<uint32_t>(b, "tileHeight", 0);
        s.borderX = Get<uint32_t>(b, "borderX", 0);
        s.borderY = Get<uint32_t>(b, "borderY", 0);
        s.columns = Get<uint32_t>(b, "columns", 0);
        s.framesPerTile = Get<uint32_t>(b, "framesPerTile", 0);
        s.tileCount = Get<uint32_t>(b, "tileCount", 0);
        // Read as 64 bits, unlike the 32-bit fields around it.
        s.frameTime = Get<int64_t>(b, "frameTime", 0);
        s.tiles = Get<std::vector<uint32_t>>(b, "tiles", {});
        list.push_back(s);
    }
    databuilder::AddBackgrounds(file, list);
}

// Paths: {"name", "kind", "closed", "precision", "points": [[x, y, speed]]};
// null is an empty slot.
void Paths(DataFileBuilder& file, const json& j, const std::string&) {
    std::vector<databuilder::PathFields> list;
    for (const json& p : j.at("paths")) {
        databuilder::PathFields s;
        if (p.is_null()) {
            s.empty = true;
            list.push_back(s);
            continue;
        }
        s.name = p.at("name").get<std::string>();
        s.kind = Get<uint32_t>(p, "kind", 0);
        s.closed = Get<bool>(p, "closed", false);
        s.precision = Get<uint32_t>(p, "precision", 4);
        // The third number of a point is optional: [10, 20] becomes x 10, y 20 and speed 100,
        // while [10, 20, 50] keeps its own speed. A point with fewer than two numbers throws.
        if (p.contains("points"))
            for (const json& point : p.at("points"))
                s.points.push_back({point.at(0).get<float>(), point.at(1).get<float>(),
                                    point.size() > 2 ? point.at(2).get<float>() : 100.0f});
        list.push_back(s);
    }
    databuilder::AddPaths(file, list);
}

// Timelines: {"name", "moments": [{"time", "code"}]}; null is an empty slot.
void Timelines(DataFileBuilder& file, const json& j, const std::string&) {
    std::vector<databuilder::TimelineFields> list;
    for (const json& t : j.at("timelines")) {
        databuilder::TimelineFields s;
        if (t.is_null()) {
            s.empty = true;
            list.push_back(s);
            continue;
        }
        s.name = t.at("name").get<std::string>();
        // A timeline may have no moments. Each moment needs its "time", and they are passed on in
        // manifest order without being sorted here.
        if (t.contains("moments"))
            for (const json& m : t.at("moments")) {
                databuilder::MomentFields moment;
                moment.time = m.at("time").get<int32_t>();
                // Without "code" the moment keeps the struct's own default index.
                if (m.contains("code")) moment.codeIndex = m.at("code").get<uint32_t>();
                s.moments.push_back(moment);
            }
        list.push_back(s);
    }
    databuilder::AddTimelines(file, list);
}

// Localisation: {"keys": [...], "languages": [{"name", "region", "texts": [...]}]}.
void Languages(DataFileBuilder& file, const json& j, const std::string&) {
    // Keys and texts are both plain string lists and are passed on in manifest order. A language
    // needs a name; its region and texts may be left out and are then empty.
    databuilder::LanguagesFields s;
    s.keys = Get<std::vector<std::string>>(j, "keys", {});
    if (j.contains("languages"))
        for (const json& l : j.at("languages"))
            s.languages.push_back({l.at("name").get<std::string>(), Get<std::string>(l, "region", ""),
                                   Get<std::vector<std::string>>(l, "texts", {})});
    databuilder::AddLanguages(file, s);
}

// Tags: {"tags": [...], "assets": [{"index", "type", "tags": [...]}]}.
void TagsChunk(DataFileBuilder& file, const json& j, const std::string&) {
    // The chunk holds the full tag list and, apart from it, the tags of each asset. An asset must
    // say its index and type, because neither has a sensible default.
    databuilder::TagsFields s;
    s.version = Get<uint32_t>(j, "version", 1);
    s.tags = Get<std::vector<std::string>>(j, "tags", {});
    if (j.contains("assets"))
        for (const json& a : j.at("assets")) {
            databuilder::TaggedAssetFields asset;
            asset.index = a.at("index").get<int32_t>();
            asset.type = a.at("type").get<int32_t>();
            asset.tags = Get<std::vector<std::string>>(a, "tags", {});
            s.assets.push_back(asset);
        }
    databuilder::AddTags(file, s);
}

// A sequence record (below), also a sprite's own sequence.
databuilder::SequenceFields SequenceRecord(const json& q);

// The order of the steps matters: "sequence" overrides "sequenceOrigin", and "skeleton" overrides
// the version flag and the kind read earlier. Moving one of these blocks up would let the plain
// keys win.
void Sprites(DataFileBuilder& file, const json& j, const std::string& assetDir) {
    databuilder::SpritesFields fields;
    fields.newMode = Get<bool>(j, "newMode", true);
    for (const json& e : j.at("sprites")) {
        databuilder::SpriteFields s;
        if (e.is_null()) {
            s.empty = true;
            fields.sprites.push_back(s);
            continue;
        }
        s.name = e.at("name").get<std::string>();
        s.width = Get<int32_t>(e, "width", 1);
        s.height = Get<int32_t>(e, "height", 1);
        // Read as a vector so that a wrong length does not throw: the box is then skipped and the
        // struct's own defaults remain. A missing key gives four zeros.
        const auto bbox = Get<std::vector<int32_t>>(e, "bbox", {0, 0, 0, 0}); // left, top, right, bottom
        if (bbox.size() == 4) {
            s.bboxLeft = bbox[0];
            s.bboxTop = bbox[1];
            s.bboxRight = bbox[2];
            s.bboxBottom = bbox[3];
        }
        s.transparent = Get<bool>(e, "transparent", true);
        s.smooth = Get<bool>(e, "smooth", false);
        s.preload = Get<bool>(e, "preload", true);
        s.bboxMode = Get<int32_t>(e, "bboxMode", 0);
        s.collisionKind = Get<uint32_t>(e, "collisionKind", 0);
        s.originX = Get<int32_t>(e, "originX", 0);
        s.originY = Get<int32_t>(e, "originY", 0);
        // The mere presence of "version" makes the record versioned, so "version": 1 differs from
        // leaving the key out although the number is the same.
        s.versioned = e.contains("version");
        s.version = Get<uint32_t>(e, "version", 1);
        s.kind = Get<uint32_t>(e, "kind", 0);
        s.speed = Get<float>(e, "speed", 30.0f);
        s.speedType = Get<uint32_t>(e, "speedType", 0);
        // null: a frame without a page entry (offset 0).
        for (const json& f : Get<json>(e, "frames", json::array()))
            s.frames.push_back(f.is_null() ? std::nullopt : std::optional<size_t>(f.get<size_t>()));
        // Packed collision masks: the count, then the rows' bytes as stored.
        s.maskCount = Get<uint32_t>(e, "maskCount", 0);
        s.maskBytes = Get<std::vector<uint8_t>>(e, "maskBytes", {});
        if (e.contains("sequenceOrigin")) {
            // A list with another length than two is ignored, and the sprite then gets no sequence
            // from this key.
            const auto o = e.at("sequenceOrigin").get<std::vector<int32_t>>();
            if (o.size() == 2) s.sequence = databuilder::SpriteSequenceFields{o[0], o[1]};
        }
        // A sequence of its own, written as the sequences chunk's are.
        if (e.contains("sequence")) {
            // The origin is copied from the sprite's own sequence, replacing what "sequenceOrigin"
            // may have set, so the two origins cannot differ.
            s.sequenceRecord = SequenceRecord(e.at("sequence"));
            s.sequence =
                databuilder::SpriteSequenceFields{s.sequenceRecord->originX, s.sequenceRecord->originY};
        }
        if (e.contains("nineSlice")) {
            // Ten numbers: left, top, right, bottom, an enabled flag, then five modes. [4, 4, 4,
            // 4, 1, 0, 0, 0, 0, 2] is enabled, with 2 in modes[4]. A list of another length leaves
            // the sprite without a nine-slice.
            const auto n = e.at("nineSlice").get<std::vector<int32_t>>();
            if (n.size() == 10) {
                databuilder::NineSliceFields ns;
                ns.left = n[0], ns.top = n[1], ns.right = n[2], ns.bottom = n[3], ns.enabled = n[4] != 0;
                for (int i = 0; i < 5; ++i)
                    ns.modes[i] = n[size_t(5 + i)];
                s.nineSlice = ns;
            }
        }
        // A skeleton sprite: {"json", "atlas", "pages": [PNG files], "version"}.
        if (e.contains("skeleton")) {
            const json& k = e.at("skeleton");
            // Loads the asset named under `key` as text. A missing key throws, so both "json" and
            // "atlas" are required.
            const auto text = [&](const char* key) {
                const std::vector<uint8_t> bytes = ReadAsset(assetDir + k.at(key).get<std::string>());
                return std::string(bytes.begin(), bytes.end());
            };
            // Set after the plain keys were read, so a skeleton sprite is always a versioned
            // record of kind 2, whatever "version" and "kind" say.
            s.versioned = true;
            s.kind = 2;
            s.skeleton.version = Get<uint32_t>(k, "version", 2);
            s.skeleton.json = text("json");
            s.skeleton.atlas = text("atlas");
            for (const std::string& page : Get<std::vector<std::string>>(k, "pages", {}))
                s.skeleton.textures.push_back(ReadAsset(assetDir + page));
        }
        fields.sprites.push_back(s);
    }
    databuilder::AddSprites(file, fields);
}

// "sounds": [{name, kind, fileName, volume, pitch, group, audioIndex} or {"empty": true}].
void Sounds(DataFileBuilder& file, const json& j, const std::string&) {
    std::vector<databuilder::SoundFields> sounds;
    for (const json& e : j.at("sounds")) {
        databuilder::SoundFields s;
        // An unused place is marked with {"empty": true} here, not with null as in most other
        // lists, and its remaining keys are not read.
        s.empty = Get<bool>(e, "empty", false);
        if (!s.empty) {
            s.name = e.at("name").get<std::string>();
            s.kind = Get<uint32_t>(e, "kind", 0);
            // WriteAudioSideFiles uses the same fallback when it names the streamed file; the two
            // must change together or the record would name a file that is not there.
            s.fileName = Get<std::string>(e, "fileName", s.name);
            s.volume = Get<float>(e, "volume", 1.0f);
            s.pitch = Get<float>(e, "pitch", 1.0f);
            s.group = Get<uint32_t>(e, "group", 0);
            s.audioIndex = Get<uint32_t>(e, "audioIndex", 0);
        }
        sounds.push_back(s);
    }
    databuilder::AddSounds(file, sounds);
}

// "groups": the audio group names, group 0 first.
void AudioGroups(DataFileBuilder& file, const json& j, const std::string&) {
    databuilder::AddAudioGroups(file, j.at("groups").get<std::vector<std::string>>());
}

// "entries": [{"file": a WAV or Ogg file} or {"missing": true}].
void Audio(DataFileBuilder& file, const json& j, const std::string& assetDir) {
    std::vector<databuilder::AudioEntry> entries;
    for (const json& e : j.at("entries")) {
        databuilder::AudioEntry entry;
        // A missing entry stays in the list without bytes, so that the position of each later
        // entry is unchanged for the sounds that refer to it by "audioIndex".
        entry.missing = Get<bool>(e, "missing", false);
        if (!entry.missing) entry.bytes = ReadAsset(assetDir + e.at("file").get<std::string>());
        // Moved because an entry may hold a whole audio file.
        entries.push_back(std::move(entry));
    }
    databuilder::AddAudio(file, entries);
}

// "shaders": [{"name", "vertex", "fragment", "attributes"}]: vertex and
// fragment name asset files (one file may hold both, see
// ShaderSource_Section), compiled now. "fault": "no-programs" leaves both
// programs out; "error-text" stores "text" as the vertex stage's error;
// "pixel-code" stores "text" as the pixel program's code (no tables), which
// the device then compiles.
void Shaders(DataFileBuilder& file, const json& j, const std::string& assetDir) {
    std::vector<databuilder::ShaderEntry> entries;
    for (const json& s : j.at("shaders")) {
        databuilder::ShaderSource source;
        source.name = s.at("name").get<std::string>();
        source.attributes = Get<std::vector<std::string>>(s, "attributes", {});
        // Both files are read even when a fault keeps the shader from being compiled, so they have
        // to exist in each case. The two keys may name the same file; the section calls below then
        // pick out each stage.
        const std::vector<uint8_t> vertex = ReadAsset(assetDir + s.at("vertex").get<std::string>());
        const std::vector<uint8_t> fragment = ReadAsset(assetDir + s.at("fragment").get<std::string>());
        source.vertex = databuilder::ShaderSource_Section(std::string(vertex.begin(), vertex.end()), "vertex");
        source.fragment = databuilder::ShaderSource_Section(std::string(fragment.begin(), fragment.end()), "fragment");
        databuilder::ShaderEntry entry;
        const std::string fault = Get<std::string>(s, "fault", "");
        std::string reason;
        // These two faults skip the compiler, so name and attributes must be copied by hand; in
        // the other cases CompileShader receives the whole source and fills the entry.
        if (fault == "no-programs" || fault == "error-text") {
            entry.name = source.name;
            entry.attributes = source.attributes;
            if (fault == "error-text") entry.vertexError = s.at("text").get<std::string>();
        } else if (!databuilder::CompileShader(source, &entry, &reason)) {
            // The failed compile ends the build with the shader's name and the compiler's reason;
            // AddManifest puts the chunk id in front.
            throw std::runtime_error("shader " + source.name + ": " + reason);
        } else if (fault == "pixel-code") {
            // Reached only after a successful compile, so the sources must be valid here too. The
            // compiled pixel program is then replaced by one that holds nothing but the given
            // text, and the vertex program stays.
            databuilder::ShaderBlobSpec pixel;
            pixel.code = s.at("text").get<std::string>();
            entry.pixelBlob = databuilder::EncodeShaderBlob(pixel);
        }
        entries.push_back(std::move(entry));
    }
    databuilder::AddShaders(file, entries);
}

// Reads a curve for the ACRV chunk and also one embedded in a sequence key, so a changed default
// affects both places.
databuilder::CurveFields Curve(const json& c) {
    databuilder::CurveFields curve;
    curve.name = Get<std::string>(c, "name", "");
    for (const json& ch : Get<json>(c, "channels", json::array())) {
        databuilder::CurveChannelFields channel;
        channel.name = Get<std::string>(ch, "name", "curve");
        channel.type = Get<int32_t>(ch, "type", 0);
        channel.iterations = Get<int32_t>(ch, "iterations", 16);
        for (const json& p : Get<json>(ch, "points", json::array())) {
            databuilder::CurvePointFields point;
            // Lets a point be a plain list, with the position in the list choosing the field. [0,
            // 1] sets posx and value and leaves the other four at their defaults; numbers after
            // the sixth are ignored.
            float* words[6] = {&point.posx, &point.value, &point.inX, &point.inY, &point.outX, &point.outY};
            for (size_t w = 0; w < 6 && w < p.size(); ++w)
                *words[w] = p.at(w).get<float>();
            channel.points.push_back(point);
        }
        curve.channels.push_back(channel);
    }
    return curve;
}

// Animation curves: {"name", "channels": [{"name", "type", "iterations",
// "points": [[x, value, in x, in y, out x, out y], ...]}]}; null is offset 0.
void AnimCurves(DataFileBuilder& file, const json& j, const std::string&) {
    // An optional for each place, so that a null curve still uses up an index.
    std::vector<std::optional<databuilder::CurveFields>> list;
    for (const json& c : j.at("curves"))
        list.push_back(c.is_null() ? std::nullopt : std::optional(Curve(c)));
    databuilder::AddAnimCurves(file, list);
}

// Calls itself for nested "tracks", so the result mirrors the nesting of the JSON. Sub-tracks and
// keyframes are independent, and one track may have both.
databuilder::SequenceTrackFields Track(const json& t) {
    databuilder::SequenceTrackFields track;
    track.type = Get<int32_t>(t, "type", 1);
    track.name = Get<std::string>(t, "name", "");
    track.parameter = Get<int32_t>(t, "parameter", 0);
    track.interpolation = Get<int32_t>(t, "interpolation", 1);
    for (const json& s : Get<json>(t, "tracks", json::array()))
        track.subTracks.push_back(Track(s));
    for (const json& k : Get<json>(t, "keyframes", json::array())) {
        databuilder::SequenceKeyframeFields keyframe;
        keyframe.position = Get<float>(k, "position", 0.0f);
        keyframe.length = Get<float>(k, "length", 1.0f);
        keyframe.stretch = Get<bool>(k, "stretch", false);
        // A keyframe can hold several keys, told apart by "channel", which falls back to 0. The
        // reader does not look at the track's type: the values for each kind of key are read side
        // by side.
        for (const json& c : Get<json>(k, "keys", json::array())) {
            databuilder::SequenceKeyFields key;
            key.channel = Get<int32_t>(c, "channel", 0);
            key.ints = Get<std::vector<int32_t>>(c, "ints", {});
            key.value = Get<float>(c, "value", 0.0f);
            key.colour = Get<uint32_t>(c, "colour", 0xFFFFFFFFu);
            // A curve can be named by its index or written inline under "embedded". The index
            // falls back to -1 so that a key without one does not refer to curve 0.
            key.curveIndex = Get<int32_t>(c, "curve", -1);
            if (c.contains("text")) key.text = c.at("text").get<std::string>();
            if (c.contains("embedded")) key.embedded = Curve(c.at("embedded"));
            keyframe.keys.push_back(key);
        }
        track.keyframes.push_back(keyframe);
    }
    return track;
}

// Sequences: {"name", "loopMode", "speed", "speedType", "length", "origin",
// "volume", "tracks": [{"type", "name", "parameter", "interpolation",
// "tracks", "keyframes": [{"position", "length", "stretch", "keys":
// [{"channel", "ints", "value", "colour", "curve", "text", "embedded"}]}]}],
// "messages": [{"position", "channel", "texts"}]}.
databuilder::SequenceFields SequenceRecord(const json& q) {
    // Used for the SEQN chunk and for a sprite's own sequence, so both accept the same keys and
    // share these defaults.
    databuilder::SequenceFields s;
    s.name = Get<std::string>(q, "name", "seq");
    s.loopMode = Get<int32_t>(q, "loopMode", 0);
    s.speed = Get<float>(q, "speed", 30.0f);
    s.speedType = Get<int32_t>(q, "speedType", 0);
    s.length = Get<float>(q, "length", 60.0f);
    const auto origin = Get<std::vector<int32_t>>(q, "origin", {0, 0});
    // An origin that is not exactly two numbers is ignored and the struct's own values remain.
    if (origin.size() == 2) s.originX = origin[0], s.originY = origin[1];
    s.volume = Get<float>(q, "volume", 1.0f);
    for (const json& t : Get<json>(q, "tracks", json::array()))
        s.tracks.push_back(Track(t));
    for (const json& m : Get<json>(q, "messages", json::array())) {
        databuilder::EventKeyframeFields keyframe;
        keyframe.position = Get<float>(m, "position", 0.0f);
        // Each manifest message gets a keyframe of its own holding one message. Two messages at
        // the same position therefore become two keyframes and are not merged.
        keyframe.messages.push_back(
            {Get<int32_t>(m, "channel", 0), Get<std::vector<std::string>>(m, "texts", {})});
        s.messages.push_back(keyframe);
    }
    return s;
}

// The sequences chunk: {"sequences": [records]}; null is offset 0.
void Sequences(DataFileBuilder& file, const json& j, const std::string&) {
    // Null entries are kept as empty optionals so that sequence indexes match the places in the
    // manifest.
    std::vector<std::optional<databuilder::SequenceFields>> list;
    for (const json& q : j.at("sequences"))
        list.push_back(q.is_null() ? std::nullopt : std::optional(SequenceRecord(q)));
    databuilder::AddSequences(file, list);
}

// Extension packages: {"packages": [{"name", "files": [{"file", "init",
// "final", "kind", "functions": [{"name", "id", "kind", "returnType",
// "externalName", "arguments": [types]}]}]}]}; null is an empty place.
void Extensions(DataFileBuilder& file, const json& j, const std::string&) {
    // Packages contain files, and files contain functions; a null package or file is kept as an
    // empty place. "files" and "functions" are required but may be empty lists.
    databuilder::ExtensionsFields fields;
    for (const json& p : j.at("packages")) {
        if (p.is_null()) {
            fields.packages.emplace_back();
            continue;
        }
        databuilder::ExtensionPackageFields package;
        package.name = p.at("name").get<std::string>();
        package.second = Get<std::string>(p, "second", "");
        package.third = Get<std::string>(p, "third", "");
        for (const json& f : p.at("files")) {
            if (f.is_null()) {
                package.files.emplace_back();
                continue;
            }
            databuilder::ExtensionFileFields entry;
            entry.fileName = f.at("file").get<std::string>();
            entry.initName = Get<std::string>(f, "init", "");
            entry.finalName = Get<std::string>(f, "final", "");
            entry.kind = Get<int32_t>(f, "kind", 1);
            for (const json& k : f.at("functions")) {
                databuilder::ExtensionFunctionFields function;
                function.name = k.at("name").get<std::string>();
                function.id = k.at("id").get<int32_t>();
                function.kind = Get<int32_t>(k, "kind", 11);
                function.returnType = Get<int32_t>(k, "returnType", 2);
                // The external name falls back to the function's own name, so it is needed only
                // where the two differ.
                function.externalName = Get<std::string>(k, "externalName", function.name);
                function.argumentTypes = Get<std::vector<int32_t>>(k, "arguments", {});
                entry.functions.push_back(function);
            }
            package.files.push_back(entry);
        }
        fields.packages.push_back(package);
    }
    databuilder::AddExtensions(file, fields);
}

using Writer = std::function<void(DataFileBuilder&, const json&, const std::string&)>;

// The table that decides which chunks are typed, built on the first call and shared afterwards. An
// id that is not listed here does not fail: AddManifest sends it to Raw. A new writer must
// therefore be entered here, or its chunk's keys would go unread.
const std::map<std::string, Writer>& Writers() {
    static const std::map<std::string, Writer> writers = {
        {"GEN8", Header},        {"GEN7", Header},        {"GENL", Header},         {"OPTN", Options},
        {"CODE", Code},          {"FUNC", Functions},     {"VARI", Variables},      {"SCPT", Scripts},
        {"GLOB", CodeIndexList}, {"GMEN", CodeIndexList}, {"STRG", Strings},        {"OBJT", Objects},
        {"TPAG", PageEntries},   {"TXTR", Textures},      {"BGND", Backgrounds},    {"PATH", Paths},
        {"TMLN", Timelines},     {"LANG", Languages},     {"TAGS", TagsChunk},      {"SPRT", Sprites},
        {"ROOM", Rooms},         {"TGIN", TextureGroups}, {"EMBI", EmbeddedImages},   {"FONT", Fonts},
        {"SOND", Sounds},        {"AGRP", AudioGroups},   {"AUDO", Audio},          {"SHDR", Shaders},
        {"ACRV", AnimCurves},    {"SEQN", Sequences},     {"EXTN", Extensions},
    };
    return writers;
}

} // namespace

// Replaces the earlier list instead of adding to it. Takes effect for the assets read from then
// on, so call it before AddManifest.
void SetExtraAssetDirs(const std::vector<std::string>& dirs) {
    Manifest_ExtraAssetDirs() = dirs;
}

// Sets the asset folder itself, so it works without a preceding AddManifest and finds files in the
// extra folders as well. The folder stays set after the call.
std::vector<uint8_t> ReadManifestAsset(const std::string& assetDir, const std::string& name) {
    Manifest_AssetDir() = assetDir;
    return ReadAsset(assetDir + name);
}

// Runs in a fixed order: reset the state of the previous manifest, prepare the fonts, write the
// chunks as listed, then check the assembly references. When it throws, the chunks already added
// to `file` are not taken back.
void AddManifest(DataFileBuilder& file, const json& manifest, const std::string& assetDir) {
    Manifest_AssetDir() = assetDir;
    Assembly_Reset();
    Manifest_CodeCount() = 0;
    // Stands outside the loop's try block, which is why PrepareFonts puts "chunk FONT: " in front
    // of its own messages.
    PrepareFonts(manifest, assetDir);
    for (const json& chunk : manifest.at("chunks")) {
        const std::string id = chunk.at("id").get<std::string>();
        try {
            // Looked up inside the try block so that errors from typed and raw writers alike get
            // the chunk id in front.
            auto writer = Writers().find(id);
            // A typed chunk given as raw bytes is written raw.
            if (writer != Writers().end() && !chunk.contains("file") && !chunk.contains("hex"))
                writer->second(file, chunk, assetDir);
            else
                Raw(file, chunk, assetDir);
        } catch (const std::exception& error) {
            // Rethrown as runtime_error with the id added, for example "chunk CODE: cannot read
            // a.asm". The original exception type is lost; only its message survives.
            throw std::runtime_error("chunk " + id + ": " + error.what());
        }
    }
    // Can run only after the loop, since a FUNC or VARI chunk may come as late as the last place
    // in the manifest.
    Assembly_CheckUsed();
}

// Describes the manifest handled last, and is empty if that had no assembled entries. Call it
// before the next AddManifest, which clears what it reads.
std::vector<uint8_t> ManifestDebugSymbols() {
    return Assembly_DebugSymbols(Manifest_CodeCount());
}

// Parsing finishes before AddManifest starts, so malformed JSON throws without touching `file` or
// the shared state.
void AddManifestText(DataFileBuilder& file, const std::string& manifest, const std::string& assetDir) {
    AddManifest(file, json::parse(manifest), assetDir);
}

} // namespace databuild
