// The skeleton JSON text, format version 4.0: skeleton, bones, slots,
// constraints (read, not applied), skins with attachments, events and
// animations. Every index, count and number is checked before use.
#include "skeleton/runtime/SkeletonReaders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace skeleton {

namespace {

// Objects keep the order of the text: a skeleton's first animation is the
// first one its file lists.
using Json = nlohmann::ordered_json;

// Builds a SkeletonData from skeleton JSON in three stages: checks on size and nesting, parsing
// into a tree, and a walk of that tree that converts and checks each value. The walk goes from
// bones to slots, skins, events and animations, because each section looks up names in those
// before it. Small helpers fetch typed values and throw a ReadError with a readable place in its
// text. SkeletonJson_Read catches it, so callers see a null result and a message, never an
// exception or half-filled data. Animation keys are also counted across the whole skeleton to
// bound the memory they take.
struct ReadError {
    std::string text;
};

// Being noreturn, it lets callers use a value right after the check and lets ReadAttachment end
// without a return.
[[noreturn]] void Fail(const std::string& text) {
    throw ReadError{text};
}

// The parser recurses per nesting level; refuse deep texts before it runs.
bool DepthWithin(const char* text, size_t length, int cap) {
    // Brackets inside strings don't count, so strings are tracked. Closing brackets aren't matched
    // to their opening ones here, as the parser refuses unbalanced text itself.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so an escaped quote doesn't end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > cap) return false;
        } else if (c == ']' || c == '}') --depth;
    }
    return true;
}

// A key set to null counts as absent, so the caller's default applies. The result points into the
// parsed tree and is valid only as long as that tree.
const Json* Member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

float ToFloat(const Json& v, const std::string& what) {
    if (!v.is_number()) Fail(what + " is not a number");
    const double d = v.get<double>();
    // Checked as a double, before narrowing, so the float handed on is finite and within the
    // limit.
    if (!std::isfinite(d) || std::fabs(d) > kMaxMagnitude) Fail(what + " is out of range");
    return static_cast<float>(d);
}

// The default covers only an absent or null key. A value of the wrong type is an error and not
// quietly replaced.
float Num(const Json& obj, const char* key, float def, const std::string& where) {
    const Json* v = Member(obj, key);
    return v ? ToFloat(*v, where + " \"" + key + "\"") : def;
}

// Takes whole numbers however they are written: 3 and 3.0 pass, 3.5 does not. The range is tested
// on the double first, because converting one that doesn't fit the integer type is undefined. Both
// limits are inclusive.
long ToInt(const Json& v, long lo, long hi, const std::string& what) {
    if (!v.is_number()) Fail(what + " is not a number");
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
        Fail(what + " is out of range");
    return static_cast<long>(d);
}

std::string Str(const Json& obj, const char* key, const std::string& def, const std::string& where) {
    const Json* v = Member(obj, key);
    if (!v) return def;
    if (!v->is_string()) Fail(where + " \"" + key + "\" is not a text");
    return v->get<std::string>();
}

// Returns its argument so the check can sit inside a loop header or an initialiser. It is a
// reference, so v must outlive its use, as nodes of the parsed tree do.
const Json& Arr(const Json& v, const std::string& what) {
    if (!v.is_array()) Fail(what + " is not an array");
    return v;
}

const Json& Obj(const Json& v, const std::string& what) {
    if (!v.is_object()) Fail(what + " is not an object");
    return v;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "rrggbb" or "rrggbbaa" into channels 0..1.
void ParseColor(const std::string& text, bool withAlpha, float* out, const std::string& what) {
    // The length must match exactly: a colour with alpha is refused where none is expected, and
    // the other way round.
    const size_t n = withAlpha ? 8 : 6;
    if (text.size() != n) Fail(what + " \"" + text + "\" is not a colour");
    for (size_t i = 0; i < n; i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) Fail(what + " \"" + text + "\" is not a colour");
        // Two digits make one byte, so "ff8000" gives 1, 128 / 255 (about 0.5) and 0.
        out[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
}

// When the text carries no alpha, the alpha of the default is kept.
Color ReadColor(const Json& obj, const char* key, Color def, bool withAlpha, const std::string& where) {
    const Json* v = Member(obj, key);
    if (!v) return def;
    if (!v->is_string()) Fail(where + " \"" + key + "\" is not a text");
    float c[4] = {1, 1, 1, 1};
    ParseColor(v->get<std::string>(), withAlpha, c, where + " \"" + key + "\"");
    return Color{c[0], c[1], c[2], withAlpha ? c[3] : def.a};
}

// A key's time, which may not come before the previous key's.
float KeyTime(const Json& key, std::vector<float>& times, const std::string& where) {
    // An absent time means 0, so it is accepted only while no later time has been read. Equal
    // times are allowed. The time is appended here, which means the caller must add exactly one
    // entry to each list that runs beside times.
    const float time = Num(key, "time", 0, where);
    if (time < 0 || (!times.empty() && time < times.back())) Fail(where + ": key times go backwards");
    times.push_back(time);
    return time;
}

// Serves for one read: the key totals start at zero and grow over all animations. It writes
// straight into the SkeletonData it was given, which may be half filled when a read throws.
class JsonReader {
public:
    JsonReader(const Atlas* atlas, SkeletonData& data) : m_atlas(atlas), m_data(data) {}
    void Read(const Json& root);

private:
    void ReadBones(const Json& bones);
    void ReadSlots(const Json& slots);
    void ReadSkin(const Json& skin);
    std::unique_ptr<Attachment> ReadAttachment(const Json& map, int slot, const std::string& name,
                                               const std::string& where);
    void ReadVertices(const Json& map, VertexAttachment& att, int vertexFloats, const std::string& where);
    void ReadAnimation(const std::string& name, const Json& map);
    void ReadCurveKeys(const Json& keys, Timeline& t, const std::string& where,
                       const std::function<void(const Json& key, float* values)>& values);
    void CountKeys(size_t keys, size_t floats);

    const Atlas* m_atlas;
    SkeletonData& m_data;
    size_t m_keys = 0, m_floats = 0;
};

// Called with the size of a key list before the keys are stored, so an oversized animation fails
// before its memory is taken. The floats have a limit of their own because a single key can hold
// many, such as one deform offset per coordinate.
void JsonReader::CountKeys(size_t keys, size_t floats) {
    m_keys += keys;
    m_floats += floats;
    if (m_keys > static_cast<size_t>(kMaxKeys) || m_floats > (size_t(1) << 24)) Fail("too many animation keys");
}

void JsonReader::Read(const Json& root) {
    Obj(root, "skeleton file");
    if (const Json* sk = Member(root, "skeleton")) {
        Obj(*sk, "\"skeleton\"");
        m_data.hash = Str(*sk, "hash", "", "skeleton");
        m_data.version = Str(*sk, "spine", "", "skeleton");
        const std::string want = kSkeletonFormatVersion;
        // The version must equal the wanted text or continue it with a dot. If that is "4.0", then
        // "4.0" and "4.0.12" pass while "4.01" and "4.1" fail. A file that states no version is
        // let through.
        if (!m_data.version.empty() &&
            (m_data.version.compare(0, want.size(), want) != 0 ||
             (m_data.version.size() > want.size() && m_data.version[want.size()] != '.')))
            Fail("skeleton format version " + m_data.version + " is not supported (only " + want + ")");
        m_data.x = Num(*sk, "x", 0, "skeleton");
        m_data.y = Num(*sk, "y", 0, "skeleton");
        m_data.width = Num(*sk, "width", 0, "skeleton");
        m_data.height = Num(*sk, "height", 0, "skeleton");
        m_data.fps = Num(*sk, "fps", 30, "skeleton");
    }
    // The order of these sections matters, not their order in the file: slots name bones, skins
    // name slots, and animations name all of these and events.
    if (const Json* b = Member(root, "bones")) ReadBones(Arr(*b, "\"bones\""));
    if (const Json* s = Member(root, "slots")) ReadSlots(Arr(*s, "\"slots\""));
    // Constraints are only counted, so a caller can tell that the skeleton has some that will not
    // act.
    for (const char* kind : {"ik", "transform", "path"})
        if (const Json* c = Member(root, kind)) m_data.ignoredConstraints += static_cast<int>(Arr(*c, kind).size());
    if (const Json* skins = Member(root, "skins")) {
        for (const Json& skin : Arr(*skins, "\"skins\"")) ReadSkin(skin);
    }
    // Looked up after all skins are in, since the default one may stand anywhere in the list.
    m_data.defaultSkin = m_data.FindSkin("default");
    if (const Json* events = Member(root, "events")) {
        for (auto it = Obj(*events, "\"events\"").begin(); it != events->end(); ++it) {
            const std::string where = "event \"" + it.key() + "\"";
            Obj(it.value(), where);
            auto e = std::make_unique<EventData>();
            e->name = it.key();
            // The key is tested first because indexing a const object with a missing key is not
            // allowed by the JSON library.
            e->intValue = static_cast<int>(Member(it.value(), "int")
                                               ? ToInt(it.value()["int"], INT32_MIN, INT32_MAX, where + " \"int\"")
                                               : 0);
            e->floatValue = Num(it.value(), "float", 0, where);
            e->stringValue = Str(it.value(), "string", "", where);
            // Each event has its own allocation, so the pointers that animation keys keep to it
            // stay valid as the list grows.
            m_data.events.push_back(std::move(e));
        }
    }
    if (const Json* anims = Member(root, "animations")) {
        for (auto it = Obj(*anims, "\"animations\"").begin(); it != anims->end(); ++it)
            ReadAnimation(it.key(), it.value());
    }
}

void JsonReader::ReadBones(const Json& bones) {
    if (bones.size() > static_cast<size_t>(kMaxBones)) Fail("too many bones");
    for (const Json& b : bones) {
        const std::string where = "bone " + std::to_string(m_data.bones.size());
        Obj(b, where);
        BoneData d;
        d.index = static_cast<int>(m_data.bones.size());
        d.name = Str(b, "name", "", where);
        if (d.name.empty()) Fail(where + " has no name");
        const std::string parent = Str(b, "parent", "", where);
        if (!parent.empty()) {
            // Searches only the bones read so far, so a parent must be listed before its children
            // and always has the lower index. That also rules out cycles and a bone that is its
            // own parent.
            d.parent = m_data.FindBone(parent);
            if (d.parent < 0) Fail("bone \"" + d.name + "\": parent bone \"" + parent + "\" not found");
        } else if (d.index > 0) {
            Fail("bone \"" + d.name + "\" has no parent (only the first bone is the root)");
        }
        const std::string w = "bone \"" + d.name + "\"";
        d.length = Num(b, "length", 0, w);
        d.x = Num(b, "x", 0, w);
        d.y = Num(b, "y", 0, w);
        d.rotation = Num(b, "rotation", 0, w);
        d.scaleX = Num(b, "scaleX", 1, w);
        d.scaleY = Num(b, "scaleY", 1, w);
        d.shearX = Num(b, "shearX", 0, w);
        d.shearY = Num(b, "shearY", 0, w);
        const std::string mode = Str(b, "transform", "normal", w);
        if (mode == "normal") d.inherit = Inherit::Normal;
        else if (mode == "onlyTranslation") d.inherit = Inherit::OnlyTranslation;
        else if (mode == "noRotationOrReflection") d.inherit = Inherit::NoRotationOrReflection;
        else if (mode == "noScale") d.inherit = Inherit::NoScale;
        else if (mode == "noScaleOrReflection") d.inherit = Inherit::NoScaleOrReflection;
        else Fail(w + ": unknown transform mode \"" + mode + "\"");
        m_data.bones.push_back(std::move(d));
    }
}

void JsonReader::ReadSlots(const Json& slots) {
    if (slots.size() > static_cast<size_t>(kMaxSlots)) Fail("too many slots");
    for (const Json& s : slots) {
        const std::string where = "slot " + std::to_string(m_data.slots.size());
        Obj(s, where);
        SlotData d;
        d.index = static_cast<int>(m_data.slots.size());
        d.name = Str(s, "name", "", where);
        if (d.name.empty()) Fail(where + " has no name");
        const std::string w = "slot \"" + d.name + "\"";
        const std::string bone = Str(s, "bone", "", w);
        // A slot without a bone name takes the same path as one with a wrong name: if no bone
        // matches, the read fails.
        d.bone = m_data.FindBone(bone);
        if (d.bone < 0) Fail(w + ": bone \"" + bone + "\" not found");
        d.color = ReadColor(s, "color", Color{}, true, w);
        // Kept apart from the colour because a slot without a dark colour gets black, which a file
        // may also ask for by name.
        d.hasDark = Member(s, "dark") != nullptr;
        d.dark = ReadColor(s, "dark", Color{0, 0, 0, 1}, false, w);
        d.attachmentName = Str(s, "attachment", "", w);
        const std::string blend = Str(s, "blend", "normal", w);
        if (blend == "normal") d.blendMode = BlendMode::Normal;
        else if (blend == "additive") d.blendMode = BlendMode::Additive;
        else if (blend == "multiply") d.blendMode = BlendMode::Multiply;
        else if (blend == "screen") d.blendMode = BlendMode::Screen;
        else Fail(w + ": unknown blend mode \"" + blend + "\"");
        m_data.slots.push_back(std::move(d));
    }
}

void JsonReader::ReadSkin(const Json& skin) {
    Obj(skin, "skin");
    auto s = std::make_unique<Skin>();
    s->name = Str(skin, "name", "", "skin");
    if (s->name.empty()) Fail("a skin has no name");
    // Skins are found by name, so a second one of the same name could not be told from the first.
    // The check works because a skin joins the list only after it is complete.
    if (m_data.FindSkin(s->name)) Fail("skin \"" + s->name + "\" is defined twice");
    if (const Json* atts = Member(skin, "attachments")) {
        for (auto slotIt = Obj(*atts, "skin attachments").begin(); slotIt != atts->end(); ++slotIt) {
            const int slot = m_data.FindSlot(slotIt.key());
            if (slot < 0) Fail("skin \"" + s->name + "\": slot \"" + slotIt.key() + "\" not found");
            for (auto it = Obj(slotIt.value(), "slot attachments").begin(); it != slotIt.value().end(); ++it) {
                const std::string where = "attachment \"" + it.key() + "\" of skin \"" + s->name + "\"";
                std::unique_ptr<Attachment> a = ReadAttachment(it.value(), slot, it.key(), where);
                // The key under the slot is what lookups use; the attachment's own name may
                // differ. A null result stands for a kind that is skipped, and no entry is made
                // for it.
                if (a) s->attachments[{slot, it.key()}] = std::move(a);
            }
        }
    }
    m_data.skins.push_back(std::move(s));
}

void JsonReader::ReadVertices(const Json& map, VertexAttachment& att, int vertexFloats, const std::string& where) {
    const Json* v = Member(map, "vertices");
    if (!v) Fail(where + " has no vertices");
    const Json& verts = Arr(*v, where + " vertices");
    if (vertexFloats < 0 || vertexFloats > 2 * kMaxVertices) Fail(where + ": too many vertices");
    // Counts the floats after posing, two per vertex, which for weighted vertices differs from the
    // size of the list in the file.
    att.worldVerticesLength = vertexFloats;
    // The list length alone tells the two forms apart. A weighted vertex takes at least five
    // numbers (a count, then bone, x, y and weight) against two for a plain one, so the lengths
    // can match only when there are no vertices. Leaving att.bones empty marks the plain form,
    // which the deform code relies on.
    if (verts.size() == static_cast<size_t>(vertexFloats)) {
        att.vertices.reserve(verts.size());
        for (const Json& f : verts) att.vertices.push_back(ToFloat(f, where + " vertex"));
        return;
    }
    // Weighted: per vertex a bone count, then (bone, x, y, weight) per bone.
    size_t i = 0;
    const long boneCount = static_cast<long>(m_data.bones.size());
    for (int vtx = 0; vtx < vertexFloats / 2; ++vtx) {
        if (i >= verts.size()) Fail(where + ": weighted vertices end early");
        // A vertex on two bones reads 2, then two groups of four, nine numbers in all. bones gains
        // the count and two indices, vertices gains six floats. Both lists are later walked
        // together, so their order must match.
        const long n = ToInt(verts[i++], 1, kMaxBonesPerVertex, where + " bone count");
        att.bones.push_back(static_cast<int>(n));
        for (long k = 0; k < n; ++k) {
            // Tests the whole group of four at once, before any of it is read.
            if (i + 4 > verts.size()) Fail(where + ": weighted vertices end early");
            // With no bones the upper limit is -1, so every index is refused.
            att.bones.push_back(static_cast<int>(ToInt(verts[i], 0, boneCount - 1, where + " weight bone")));
            att.vertices.push_back(ToFloat(verts[i + 1], where + " vertex"));
            att.vertices.push_back(ToFloat(verts[i + 2], where + " vertex"));
            att.vertices.push_back(ToFloat(verts[i + 3], where + " weight"));
            i += 4;
        }
        // Checked after each vertex, so the list can pass the limit by no more than one vertex's
        // weights.
        if (att.vertices.size() > size_t(3) * kMaxVertices * 8) Fail(where + ": too many weights");
    }
    // Numbers left over mean the vertex count and the list disagree, and the weights were probably
    // read out of step.
    if (i != verts.size()) Fail(where + ": vertex list is longer than its vertices");
}

std::unique_ptr<Attachment> JsonReader::ReadAttachment(const Json& map, int slot, const std::string& key,
                                                       const std::string& where) {
    Obj(map, where);
    // Each name falls back on the one before: path on name, name on the key under the slot. An
    // entry with none of them finds its region by that key.
    const std::string name = Str(map, "name", key, where);
    const std::string type = Str(map, "type", "region", where);
    const std::string path = Str(map, "path", name, where);
    // Without an atlas the region stays null and the skeleton still loads. With one, a missing
    // region is an error, so a typing mistake in a path shows up here and not as a blank part on
    // screen.
    auto findRegion = [&]() -> const AtlasRegion* {
        if (!m_atlas) return nullptr;
        const AtlasRegion* r = m_atlas->FindRegion(path);
        if (!r) Fail(where + ": region \"" + path + "\" not found in the atlas");
        return r;
    };
    if (type == "region") {
        auto a = std::make_unique<RegionAttachment>(name);
        a->path = path;
        a->x = Num(map, "x", 0, where);
        a->y = Num(map, "y", 0, where);
        a->scaleX = Num(map, "scaleX", 1, where);
        a->scaleY = Num(map, "scaleY", 1, where);
        a->rotation = Num(map, "rotation", 0, where);
        a->width = Num(map, "width", 32, where);
        a->height = Num(map, "height", 32, where);
        a->color = ReadColor(map, "color", Color{}, true, where);
        a->SetRegion(m_atlas, findRegion());
        a->UpdateOffset();
        return a;
    }
    if (type == "mesh") {
        auto a = std::make_unique<MeshAttachment>(name);
        a->path = path;
        a->color = ReadColor(map, "color", Color{}, true, where);
        a->width = Num(map, "width", 0, where);
        a->height = Num(map, "height", 0, where);
        const Json* uvs = Member(map, "uvs");
        if (!uvs) Fail(where + " has no uvs");
        const Json& uvList = Arr(*uvs, where + " uvs");
        // The uv list sets the vertex count for the whole mesh: ReadVertices gets its length as
        // the number of posed floats, and triangle indices are checked against half of it. It is
        // therefore read first.
        if (uvList.size() % 2 != 0 || uvList.size() > size_t(2) * kMaxVertices) Fail(where + ": bad uv count");
        for (const Json& f : uvList) a->regionUVs.push_back(ToFloat(f, where + " uv"));
        ReadVertices(map, *a, static_cast<int>(uvList.size()), where);
        const Json* tris = Member(map, "triangles");
        if (!tris) Fail(where + " has no triangles");
        const Json& triList = Arr(*tris, where + " triangles");
        if (triList.size() % 3 != 0 || triList.size() > size_t(3) * 2 * kMaxVertices)
            Fail(where + ": bad triangle count");
        const long vertexCount = static_cast<long>(uvList.size() / 2);
        // An index equal to the vertex count is already out of range. A mesh without vertices can
        // have no triangles.
        for (const Json& t : triList)
            a->triangles.push_back(static_cast<uint16_t>(ToInt(t, 0, vertexCount - 1, where + " triangle index")));
        // The file counts hull vertices, hullLength counts floats, so 4 becomes 8.
        if (const Json* hull = Member(map, "hull")) a->hullLength = static_cast<int>(ToInt(*hull, 0, vertexCount, where + " hull")) * 2;
        a->atlas = m_atlas;
        a->region = findRegion();
        a->UpdateUVs();
        return a;
    }
    if (type == "boundingbox" || type == "clipping") {
        // These types have no uvs to count by, so the number of vertices must be given. It can't
        // be guessed from the list, whose length depends on the weights.
        const Json* countJson = Member(map, "vertexCount");
        if (!countJson) Fail(where + " has no vertexCount");
        const int count = static_cast<int>(ToInt(*countJson, 0, kMaxVertices, where + " vertexCount"));
        if (type == "boundingbox") {
            auto a = std::make_unique<BoundingBoxAttachment>(name);
            ReadVertices(map, *a, count * 2, where);
            a->color = ReadColor(map, "color", Color{}, true, where);
            return a;
        }
        // Clipping polygons have a lower limit than other attachments. SkeletonClipping::ClipStart
        // ignores a polygon above it, so a longer one is refused at load.
        if (count > kMaxClipVertices) Fail(where + ": clipping polygon has more than " + std::to_string(kMaxClipVertices) + " vertices");
        auto a = std::make_unique<ClippingAttachment>(name);
        ReadVertices(map, *a, count * 2, where);
        a->color = ReadColor(map, "color", Color{}, true, where);
        const std::string end = Str(map, "end", "", where);
        // Slots are all read before skins, so a clip can name an end slot that comes later in the
        // list. Without an end, endSlot keeps its default.
        if (!end.empty()) {
            a->endSlot = m_data.FindSlot(end);
            if (a->endSlot < 0) Fail(where + ": end slot \"" + end + "\" not found");
        }
        return a;
    }
    // The caller takes null as nothing to store, so skeletons that use these kinds still load.
    if (type == "path" || type == "point" || type == "linkedmesh") return nullptr; // read, not used
    (void)slot;
    Fail(where + ": unknown attachment type \"" + type + "\"");
}

void JsonReader::ReadCurveKeys(const Json& keys, Timeline& t, const std::string& where,
                               const std::function<void(const Json& key, float* values)>& values) {
    Arr(keys, where);
    // Every value of a key brings four curve numbers with it, making five floats. A translate
    // timeline with 100 keys counts 100 * 2 * 5 = 1000.
    CountKeys(keys.size(), keys.size() * static_cast<size_t>(t.valueCount) * 5);
    const size_t n = static_cast<size_t>(t.valueCount);
    std::vector<float> v(n);
    for (size_t k = 0; k < keys.size(); ++k) {
        const Json& key = Obj(keys[k], where + " key");
        KeyTime(key, t.times, where);
        // The callback fills the key's valueCount numbers. v is shared by all keys, so the
        // callback has to set every element or the previous key's would remain.
        values(key, v.data());
        t.values.insert(t.values.end(), v.begin(), v.end());
        uint8_t curve = Timeline::Linear;
        // Linear and stepped keys store zeros here, so the curve numbers of key k always start at
        // k * n * 4 and no index table is needed.
        std::vector<float> bez(n * 4, 0);
        if (const Json* c = Member(key, "curve")) {
            if (c->is_string()) {
                if (c->get<std::string>() != "stepped") Fail(where + ": unknown curve \"" + c->get<std::string>() + "\"");
                curve = Timeline::Stepped;
            } else {
                const Json& list = Arr(*c, where + " curve");
                // Four numbers per value, in the order of the values: a translate key needs eight,
                // x first and then y. Each four are two control points, time before value.
                if (list.size() != n * 4) Fail(where + ": curve needs " + std::to_string(n * 4) + " numbers");
                for (size_t i = 0; i < list.size(); ++i) bez[i] = ToFloat(list[i], where + " curve");
                curve = Timeline::Bezier;
            }
        }
        t.curves.push_back(curve);
        t.bezier.insert(t.bezier.end(), bez.begin(), bez.end());
    }
    // Control times stay within their keys so time grows along each curve.
    for (size_t f = 0; f + 1 < t.times.size(); ++f) {
        // Runs after all keys are in because the limit on the right is the next key's time.
        // KeyTime keeps the times in order, which std::clamp needs of its limits. Only the times
        // c[0] and c[2] are held back; the values c[1] and c[3] may overshoot.
        if (t.curves[f] != Timeline::Bezier) continue;
        for (size_t i = 0; i < n; ++i) {
            float* c = &t.bezier[(f * n + i) * 4];
            c[0] = std::clamp(c[0], t.times[f], t.times[f + 1]);
            c[2] = std::clamp(c[2], t.times[f], t.times[f + 1]);
        }
    }
    // The last key has no following key to curve towards, so no reader of the timeline has to look
    // for one.
    if (!t.times.empty() && t.curves.back() == Timeline::Bezier) t.curves.back() = Timeline::Linear;
}

// Reads the groups of timelines in a fixed order, bones, slots, deforms, draw order and events,
// whatever their order in the file. The animation is built aside and joins the skeleton once it is
// complete.
void JsonReader::ReadAnimation(const std::string& name, const Json& map) {
    const std::string where = "animation \"" + name + "\"";
    Obj(map, where);
    Animation anim;
    anim.name = name;
    auto add = [&](Timeline&& t) {
        // A timeline without keys is dropped, so each stored one has at least one key. The
        // duration grows to the latest last key of them all, since times never decrease within a
        // timeline.
        if (t.times.empty()) return;
        anim.duration = std::max(anim.duration, t.times.back());
        anim.timelines.push_back(std::move(t));
    };
    if (const Json* bones = Member(map, "bones")) {
        for (auto b = Obj(*bones, where + " bones").begin(); b != bones->end(); ++b) {
            const int bone = m_data.FindBone(b.key());
            const std::string w = where + " bone \"" + b.key() + "\"";
            if (bone < 0) Fail(w + " not found");
            for (auto tl = Obj(b.value(), w).begin(); tl != b.value().end(); ++tl) {
                const std::string& kind = tl.key();
                Timeline t;
                t.target = bone;
                const std::string tw = w + " " + kind;
                // The value of a key that leaves its number out: 0 adds nothing for rotation,
                // translation and shear, while scale needs 1 to leave the bone as it is.
                float def = 0;
                if (kind == "rotate") t.kind = TimelineKind::Rotate;
                else if (kind == "translate") t.kind = TimelineKind::Translate, t.valueCount = 2;
                else if (kind == "translatex") t.kind = TimelineKind::TranslateX;
                else if (kind == "translatey") t.kind = TimelineKind::TranslateY;
                else if (kind == "scale") t.kind = TimelineKind::Scale, t.valueCount = 2, def = 1;
                else if (kind == "scalex") t.kind = TimelineKind::ScaleX, def = 1;
                else if (kind == "scaley") t.kind = TimelineKind::ScaleY, def = 1;
                else if (kind == "shear") t.kind = TimelineKind::Shear, t.valueCount = 2;
                else if (kind == "shearx") t.kind = TimelineKind::ShearX;
                else if (kind == "sheary") t.kind = TimelineKind::ShearY;
                else Fail(tw + ": unknown timeline");
                // Two-value kinds name their numbers "x" and "y", single ones use "value". This is
                // why valueCount must be set before the keys are read; ReadCurveKeys sizes its
                // buffers by it as well.
                const bool pair = t.valueCount == 2;
                ReadCurveKeys(tl.value(), t, tw, [&](const Json& key, float* v) {
                    if (pair) {
                        v[0] = Num(key, "x", def, tw);
                        v[1] = Num(key, "y", def, tw);
                    } else {
                        v[0] = Num(key, "value", def, tw);
                    }
                });
                add(std::move(t));
            }
        }
    }
    if (const Json* slots = Member(map, "slots")) {
        for (auto s = Obj(*slots, where + " slots").begin(); s != slots->end(); ++s) {
            const int slot = m_data.FindSlot(s.key());
            const std::string w = where + " slot \"" + s.key() + "\"";
            if (slot < 0) Fail(w + " not found");
            for (auto tl = Obj(s.value(), w).begin(); tl != s.value().end(); ++tl) {
                const std::string& kind = tl.key();
                const std::string tw = w + " " + kind;
                Timeline t;
                t.target = slot;
                if (kind == "attachment") {
                    // Attachment names can't be blended, so these keys bypass ReadCurveKeys and
                    // are all stepped. times, names and curves each gain one entry per key and
                    // must stay equally long.
                    t.kind = TimelineKind::Attachment;
                    const Json& keys = Arr(tl.value(), tw);
                    CountKeys(keys.size(), keys.size());
                    for (const Json& key : keys) {
                        Obj(key, tw + " key");
                        KeyTime(key, t.times, tw);
                        t.names.push_back(Str(key, "name", "", tw));
                        t.curves.push_back(Timeline::Stepped);
                    }
                    add(std::move(t));
                    continue;
                }
                if (kind == "rgba") t.kind = TimelineKind::Rgba, t.valueCount = 4;
                else if (kind == "rgb") t.kind = TimelineKind::Rgb, t.valueCount = 3;
                else if (kind == "alpha") t.kind = TimelineKind::Alpha, t.valueCount = 1;
                else if (kind == "rgba2") t.kind = TimelineKind::Rgba2, t.valueCount = 7;
                else if (kind == "rgb2") t.kind = TimelineKind::Rgb2, t.valueCount = 6;
                else Fail(tw + ": unknown timeline");
                const TimelineKind k = t.kind;
                ReadCurveKeys(tl.value(), t, tw, [&](const Json& key, float* v) {
                    // c holds the light colour and d the dark one. Only as many channels are
                    // copied as valueCount allows: seven for Rgba2, where the dark colour follows
                    // the four light channels and has no alpha.
                    float c[4] = {1, 1, 1, 1}, d[4] = {0, 0, 0, 1};
                    auto text = [&](const char* field) {
                        const Json* f = Member(key, field);
                        // A colour has no default here, so a key without one is an error, unlike
                        // an alpha key, which falls back on 1.
                        if (!f || !f->is_string()) Fail(tw + ": key has no \"" + field + "\" colour");
                        return f->get<std::string>();
                    };
                    switch (k) {
                    case TimelineKind::Rgba: ParseColor(text("color"), true, c, tw); std::copy(c, c + 4, v); break;
                    case TimelineKind::Rgb: ParseColor(text("color"), false, c, tw); std::copy(c, c + 3, v); break;
                    case TimelineKind::Alpha: v[0] = Num(key, "value", 1, tw); break;
                    case TimelineKind::Rgba2:
                        ParseColor(text("light"), true, c, tw);
                        ParseColor(text("dark"), false, d, tw);
                        std::copy(c, c + 4, v);
                        std::copy(d, d + 3, v + 4);
                        break;
                    // Only Rgb2 is left at this point, as other kinds were refused above: three
                    // light channels, then three dark ones.
                    default:
                        ParseColor(text("light"), false, c, tw);
                        ParseColor(text("dark"), false, d, tw);
                        std::copy(c, c + 3, v);
                        std::copy(d, d + 3, v + 3);
                        break;
                    }
                });
                add(std::move(t));
            }
        }
    }
    if (const Json* deform = Member(map, "deform")) {
        for (auto sk = Obj(*deform, where + " deform").begin(); sk != deform->end(); ++sk) {
            const Skin* skin = m_data.FindSkin(sk.key());
            if (!skin) Fail(where + " deform: skin \"" + sk.key() + "\" not found");
            for (auto s = Obj(sk.value(), where + " deform skin").begin(); s != sk.value().end(); ++s) {
                const int slot = m_data.FindSlot(s.key());
                if (slot < 0) Fail(where + " deform: slot \"" + s.key() + "\" not found");
                for (auto a = Obj(s.value(), where + " deform slot").begin(); a != s.value().end(); ++a) {
                    const std::string tw = where + " deform \"" + a.key() + "\"";
                    // Skins are complete by now, so the deform can keep a pointer to the
                    // attachment, which is owned through the skin and does not move.
                    const Attachment* att = skin->GetAttachment(slot, a.key());
                    // The type is tested before the cast below, which is valid only for
                    // attachments that have vertices.
                    if (!att || (att->type != AttachmentType::Mesh && att->type != AttachmentType::BoundingBox &&
                                 att->type != AttachmentType::Clipping))
                        Fail(tw + ": no vertex attachment of that name");
                    const auto* va = static_cast<const VertexAttachment*>(att);
                    // Weighted vertices store x, y and weight per bone, and only x and y can be
                    // moved, so two of every three floats count. A vertex on two bones has six
                    // floats and takes four offsets.
                    const size_t length = va->bones.empty() ? va->vertices.size() : va->vertices.size() / 3 * 2;
                    Timeline t;
                    t.kind = TimelineKind::Deform;
                    t.target = slot;
                    t.deformed = va;
                    const Json& keys = Arr(a.value(), tw);
                    // The frames are far larger than the single value that ReadCurveKeys counts
                    // per key, so their floats are counted here before any frame is made.
                    CountKeys(keys.size(), keys.size() * length);
                    ReadCurveKeys(keys, t, tw, [&](const Json& key, float* v) {
                        v[0] = 0;
                        // Files list only the stretch that moves, starting at "offset"; the rest
                        // stays zero. A key without vertices gives a frame that leaves the shape
                        // as it was set up.
                        std::vector<float> frame(length, 0);
                        if (const Json* verts = Member(key, "vertices")) {
                            const Json& list = Arr(*verts, tw + " vertices");
                            const long start = Member(key, "offset") ? ToInt(key["offset"], 0, static_cast<long>(length), tw + " offset") : 0;
                            // start is at most length, so the subtraction can't wrap. With length
                            // 8 and offset 6, two more numbers fit and a third is refused.
                            if (list.size() > length - static_cast<size_t>(start)) Fail(tw + ": deform runs past the vertices");
                            for (size_t i = 0; i < list.size(); ++i)
                                frame[static_cast<size_t>(start) + i] = ToFloat(list[i], tw + " vertex");
                        }
                        // Unweighted deforms are kept as positions.
                        if (va->bones.empty())
                            for (size_t i = 0; i < length; ++i) frame[i] += va->vertices[i];
                        t.deforms.push_back(std::move(frame));
                    });
                    // Percent runs 0 to 1 between each pair of keys.
                    for (size_t f = 0; f < t.values.size(); ++f) t.values[f] = 0;
                    add(std::move(t));
                }
            }
        }
    }
    if (const Json* orders = Member(map, "drawOrder")) {
        const Json& keys = Arr(*orders, where + " drawOrder");
        const size_t slotCount = m_data.slots.size();
        // Each key stores a full order and not just its changes, so the cost is counted as one
        // entry per slot.
        CountKeys(keys.size(), keys.size() * slotCount);
        Timeline t;
        t.kind = TimelineKind::DrawOrder;
        for (const Json& key : keys) {
            Obj(key, where + " drawOrder key");
            KeyTime(key, t.times, where + " drawOrder");
            t.curves.push_back(Timeline::Stepped);
            // Stays empty when the key has no offsets, so an empty order is told apart from a list
            // of slots.
            std::vector<int> order;
            if (const Json* offsets = Member(key, "offsets")) {
                const Json& list = Arr(*offsets, where + " drawOrder offsets");
                // -1 marks a free place. Moved slots claim their places first, and the others fill
                // the gaps afterwards in their old order.
                order.assign(slotCount, -1);
                std::vector<int> unchanged;
                int original = 0;
                for (const Json& o : list) {
                    Obj(o, where + " drawOrder offset");
                    const std::string slotName = Str(o, "slot", "", where + " drawOrder");
                    const int slot = m_data.FindSlot(slotName);
                    if (slot < 0) Fail(where + " drawOrder: slot \"" + slotName + "\" not found");
                    // The list is walked once, in step with the slots, so it must be sorted by
                    // slot. As original has already passed a slot that was handled, a slot named
                    // twice fails here too.
                    if (slot < original) Fail(where + " drawOrder: offsets are not in slot order");
                    while (original != slot) unchanged.push_back(original++);
                    // The offset is relative to the slot's own place. Of four slots, moving slot 1
                    // by 2 puts it at place 3, and slots 0, 2 and 3 become unchanged.
                    const long to = original + (Member(o, "offset") ? ToInt(o["offset"], -kMaxSlots, kMaxSlots, where + " drawOrder offset") : 0);
                    // Refuses places outside the list and places already taken. Without the second
                    // test a slot would be overwritten and the gaps would outnumber the unchanged
                    // slots.
                    if (to < 0 || to >= static_cast<long>(slotCount) || order[static_cast<size_t>(to)] != -1)
                        Fail(where + " drawOrder: offset moves slot \"" + slotName + "\" out of place");
                    order[static_cast<size_t>(to)] = original++;
                }
                while (original < static_cast<int>(slotCount)) unchanged.push_back(original++);
                // Goes backwards because slots are taken from the end of unchanged. In the example
                // place 2 gets slot 3, place 1 slot 2 and place 0 slot 0, giving 0, 2, 3, 1. Gaps
                // and unchanged slots are equal in number, so back() always has one to give.
                for (size_t i = slotCount; i-- > 0;)
                    if (order[i] == -1) {
                        order[i] = unchanged.back();
                        unchanged.pop_back();
                    }
            }
            t.drawOrders.push_back(std::move(order));
        }
        add(std::move(t));
    }
    // Events keep the order of the file when they share a time, since KeyTime accepts equal times
    // and nothing sorts them.
    if (const Json* events = Member(map, "events")) {
        const Json& keys = Arr(*events, where + " events");
        CountKeys(keys.size(), keys.size());
        Timeline t;
        t.kind = TimelineKind::Event;
        for (const Json& key : keys) {
            Obj(key, where + " event");
            const std::string en = Str(key, "name", "", where + " event");
            const EventData* data = m_data.FindEvent(en);
            if (!data) Fail(where + ": event \"" + en + "\" not found");
            Event e;
            e.data = data;
            e.time = KeyTime(key, t.times, where + " events");
            // A key overrides the event's int, float and text one by one; each one it leaves out
            // is copied from the event's own data. The copy means a fired event carries its full
            // values.
            e.intValue = Member(key, "int") ? static_cast<int>(ToInt(key["int"], INT32_MIN, INT32_MAX, where + " event int")) : data->intValue;
            e.floatValue = Num(key, "float", data->floatValue, where + " event");
            e.stringValue = Str(key, "string", data->stringValue, where + " event");
            t.curves.push_back(Timeline::Stepped);
            t.events.push_back(std::move(e));
        }
        add(std::move(t));
    }
    // Animations keep the order of the file. This vector holds them by value and may move them as
    // it grows, so pointers to an animation should be taken only after loading.
    m_data.animations.push_back(std::move(anim));
}

} // namespace

std::unique_ptr<SkeletonData> SkeletonJson_Read(const char* text, size_t length, const Atlas* atlas,
                                                std::string* error) {
    // Returns a null pointer so that each check can report and leave in one statement. error may
    // be null.
    auto setError = [&](const std::string& e) {
        if (error) *error = e;
        return nullptr;
    };
    if (!text || length == 0) return setError("skeleton text is empty");
    if (length > kMaxTextBytes) return setError("skeleton text is too large");
    // Has to come before the parse, since running out of stack can't be caught the way an
    // exception can.
    if (!DepthWithin(text, length, kMaxJsonDepth)) return setError("skeleton text nests too deeply");
    try {
        // With exceptions turned off, broken text gives a discarded value, which is tested next,
        // before anything is read from it.
        const Json root = Json::parse(text, text + length, nullptr, false);
        if (root.is_discarded()) return setError("skeleton text is not valid JSON");
        auto data = std::make_unique<SkeletonData>();
        // The data is owned here while it is filled, so a throw part way frees all that was read.
        JsonReader(atlas, *data).Read(root);
        return data;
    } catch (const ReadError& e) {
        return setError(e.text);
    } catch (const std::exception& e) {
        // Covers what the checks do not raise themselves, such as running out of memory or an
        // error from the JSON library, so no standard exception reaches the caller.
        return setError(std::string("skeleton text could not be read: ") + e.what());
    }
}

} // namespace skeleton
