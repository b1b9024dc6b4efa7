#pragma once
// One typed helper per chunk: each takes the chunk's fields and writes the chunk's
// body in the layout the loader reads. Fields a test does not set keep
// harmless defaults.

#include "DataFileBuilder.h"
#include "SequenceWriter.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace databuilder {

// The header's feature-word bit that lets a game's pads connect; the
// databuild and gamebuild tools write it unless a game gives its own word.
constexpr uint64_t kHeaderFeaturePads = 4;

// General header (GEN8; "GEN7" and "GENL" are written the same way).
struct HeaderFields {
    std::string id = "GEN8";
    uint8_t debugByte = 1;
    uint8_t bytecodeVersion = 17;
    std::string gameFileName = "game";
    std::optional<std::string> configName; // none: offset 0
    uint32_t lastInstanceId = 100000;
    uint32_t lastTileId = 10000000;
    uint32_t gameId = 0;
    std::string projectName = "Game";
    int32_t majorVersion = 2;
    uint32_t windowWidth = 640;
    uint32_t windowHeight = 480;
    uint32_t infoFlags = 0;
    std::optional<std::string> displayName = std::string("Game");
    uint64_t featureFlags = 0;
    uint32_t steamAppId = 0;
    std::vector<uint32_t> roomOrder;
    float gameSpeed = 60.0f;
};
// Where the room order count lies for a bytecode version.
size_t HeaderRoomOrderAt(uint8_t bytecodeVersion);
Blob& AddHeader(DataFileBuilder& file, const HeaderFields& fields);

// Options (OPTN). flags uses the bit numbering of the new layout; the old
// layout spreads the same bits over one word per option.
struct OptionsFields {
    bool newLayout = true;
    uint32_t version = 2; // new layout only
    uint32_t flags = 0;
    uint32_t scale = 0;
    uint32_t windowColour = 0;
    uint32_t colourDepth = 0;
    uint32_t resolution = 0;
    uint32_t frequency = 0;
    std::vector<std::pair<std::string, std::string>> constants;
};
Blob& AddOptions(DataFileBuilder& file, const OptionsFields& fields);

// Code entries (CODE). Bytecode is a list of words; an occurrence of a
// function or variable is (entry, byte offset in its bytecode).
struct CodeEntryFields {
    std::string name;
    std::vector<uint32_t> bytecode;
    uint16_t locals = 0;
    uint16_t arguments = 0;
    uint32_t entryOffset = 0; // new layout only
    // Words holding the STRG index of a text: {byte offset, text}.
    std::vector<std::pair<uint32_t, std::string>> strings = {};
};
struct CodeFields {
    bool newLayout = true;
    std::vector<CodeEntryFields> entries;
};
// Labels: "code.bytecode.<i>" at the start of entry i's bytecode.
Blob& AddCode(DataFileBuilder& file, const CodeFields& fields);
std::string CodeBytecodeLabel(size_t entry);

struct Occurrence {
    size_t entry = 0;
    uint32_t byteOffset = 0;
};

// Function references (FUNC). The chain words in the code chunk are
// written too, so AddCode must come first.
struct FunctionFields {
    FunctionFields() = default;
    FunctionFields(std::optional<std::string> n, std::vector<Occurrence> o)
        : name(std::move(n)), occurrences(std::move(o)) {}
    std::optional<std::string> name; // none: offset 0
    std::vector<Occurrence> occurrences;
    std::optional<uint32_t> countOverride; // fault: occurrence count
    std::optional<uint32_t> firstOverride; // fault: first occurrence, a raw file offset
};
struct FunctionsFields {
    bool newLayout = true;
    std::vector<FunctionFields> functions;
    // New layout: the local-variable lists {code name, local names}.
    std::vector<std::pair<std::string, std::vector<std::string>>> locals;
};
Blob& AddFunctions(DataFileBuilder& file, const FunctionsFields& fields);

// Variable references (VARI).
struct VariableFields {
    VariableFields() = default;
    VariableFields(std::optional<std::string> n, int32_t s, int32_t i, std::vector<Occurrence> o)
        : name(std::move(n)), scope(s), index(i), occurrences(std::move(o)) {}
    std::optional<std::string> name;
    int32_t scope = -1;
    int32_t index = 0;
    std::vector<Occurrence> occurrences;
    std::optional<uint32_t> countOverride;
    std::optional<uint32_t> firstOverride;
};
struct VariablesFields {
    bool newLayout = true;
    uint32_t globals = 0;
    uint32_t instances = 0;
    uint32_t locals = 0;
    std::vector<VariableFields> variables;
};
Blob& AddVariables(DataFileBuilder& file, const VariablesFields& fields);

// Scripts (SCPT): {name, code index} records.
Blob& AddScripts(DataFileBuilder& file, const std::vector<std::pair<std::string, uint32_t>>& scripts);

// Code index lists (GLOB, GMEN): u32 count, then the indexes.
Blob& AddCodeIndexList(DataFileBuilder& file, const std::string& id, const std::vector<uint32_t>& indexes);

// Texture page entries (TPAG): a pointer list of 22-byte entries. Entry i
// gets the label "TPAG.<i>" (TexturePageEntryLabel), for the records that
// name it.
struct PageEntryFields {
    uint16_t sourceX = 0, sourceY = 0, sourceWidth = 1, sourceHeight = 1;
    uint16_t targetX = 0, targetY = 0, targetWidth = 1, targetHeight = 1;
    uint16_t frameWidth = 1, frameHeight = 1;
    int16_t page = 0;
};
Blob& AddTexturePageEntries(DataFileBuilder& file, const std::vector<PageEntryFields>& entries);
std::string TexturePageEntryLabel(size_t entry);

// Texture pages (TXTR): page records, then each page's image (a PNG file or
// a "RAW " block, RawPage) after the records. New mode records carry the
// mipmap level count.
struct PageFields {
    uint32_t flags = 0; // bit 0: may be scaled
    uint32_t mipLevels = 0;
    std::vector<uint8_t> image;
    std::optional<uint32_t> dataOverride; // fault: the image offset, raw
};
struct TexturesFields {
    bool newMode = true;
    std::vector<PageFields> pages;
};
Blob& AddTextures(DataFileBuilder& file, const TexturesFields& fields);
// A "RAW " image block of 32-bit pixels.
std::vector<uint8_t> RawPage(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels);

// Texture groups (TGIN): version, a pointer list of group records of six
// offsets (name, then the page, sprite, skeleton sprite, font and tileset
// lists), each list a count and its words.
struct TextureGroupFields {
    std::string name;
    std::vector<uint32_t> pages, sprites, skeletonSprites, fonts, tilesets;
    std::optional<uint32_t> pageCountOverride; // fault: the page list's count
    std::optional<uint32_t> pageListOverride;  // fault: the page list offset, raw
};
struct TextureGroupsFields {
    uint32_t version = 1;
    std::vector<TextureGroupFields> groups;
    std::optional<uint32_t> countOverride; // fault: the group count
};
Blob& AddTextureGroups(DataFileBuilder& file, const TextureGroupsFields& fields);

// Embedded images (EMBI): version, count, then {name, texture page entry}
// pairs; entry -1 writes no entry.
struct EmbeddedImageFields {
    std::string name;
    int32_t entry = -1; // index of a TPAG entry
};
struct EmbeddedImagesFields {
    uint32_t version = 1;
    std::vector<EmbeddedImageFields> images;
};
Blob& AddEmbeddedImages(DataFileBuilder& file, const EmbeddedImagesFields& fields);

// Backgrounds (BGND). A tileset (tilesetFormat above 1) writes the tile
// fields, the frame time and the tile list (tileCount * framesPerTile words).
struct BackgroundFields {
    std::string name = "bg";
    bool transparent = false;
    bool smooth = false;
    bool preload = false;
    std::optional<size_t> pageEntry; // index of a TPAG entry
    uint32_t tilesetFormat = 0;
    uint32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 0;
    uint32_t framesPerTile = 0, tileCount = 0;
    int64_t frameTime = 0;
    std::vector<uint32_t> tiles;
    bool empty = false; // an empty slot
};
Blob& AddBackgrounds(DataFileBuilder& file, const std::vector<BackgroundFields>& backgrounds);

// Objects (OBJT). The record layout after offset 32 follows bytecodeVersion:
// below 6 no physics fields, 6 to 8 without friction, awake and kinematic.
struct ObjectEventFields {
    int32_t subtype = 0;
    int32_t codeIndex = 0; // the first action record's code index
};
struct ObjectFields {
    std::optional<std::string> name; // none: offset 0
    uint32_t sprite = 0xFFFFFFFFu;   // raw sprite word
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    bool usesPhysics = false;
    bool sensor = false;
    int32_t shapeKind = 0;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t collisionGroup = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<std::pair<float, float>> shapePoints;
    // Events by type; the table has max(15, events.size()) types.
    std::vector<std::vector<ObjectEventFields>> events;
    std::optional<uint32_t> typeCountOverride; // fault: the event type count
};
struct ObjectsFields {
    uint8_t bytecodeVersion = 17;
    std::vector<std::optional<ObjectFields>> objects; // none: an empty slot
};
// Records get the labels "OBJT.<i>".
Blob& AddObjects(DataFileBuilder& file, const ObjectsFields& fields);

// Paths (PATH): {name, kind, closed, precision, point count, points}.
struct PathPointFields {
    float x = 0.0f, y = 0.0f, speed = 100.0f;
};
struct PathFields {
    std::string name = "path";
    uint32_t kind = 0;
    bool closed = false;
    uint32_t precision = 4;
    std::vector<PathPointFields> points;
    std::optional<uint32_t> countOverride; // fault: the stored point count
    bool empty = false;                    // an empty slot
};
Blob& AddPaths(DataFileBuilder& file, const std::vector<PathFields>& paths);

// Timelines (TMLN): {name, moment count, moments {time, event record}};
// each moment's event record {u32 subtype (the time), action list {u32 1,
// offset of the action}} and its action (the code index at +32) follow the
// timeline's record inside the chunk.
struct MomentFields {
    int32_t time = 0;
    std::optional<uint32_t> codeIndex;     // none: the action list names no action
    std::optional<uint32_t> eventOverride; // fault: the event record offset, raw
};
struct TimelineFields {
    std::string name = "timeline";
    std::vector<MomentFields> moments;
    std::optional<uint32_t> countOverride; // fault: the stored moment count
    bool empty = false;
};
Blob& AddTimelines(DataFileBuilder& file, const std::vector<TimelineFields>& timelines);

// Localisation (LANG): keys, then per language its name, region and one
// text per key.
struct LanguageTextsFields {
    std::string name;
    std::string region;
    std::vector<std::string> texts; // one per key
};
struct LanguagesFields {
    std::vector<std::string> keys;
    std::vector<LanguageTextsFields> languages;
    std::optional<uint32_t> languageCountOverride; // faults: the stored counts
    std::optional<uint32_t> entryCountOverride;
};
Blob& AddLanguages(DataFileBuilder& file, const LanguagesFields& fields);

// Asset tags (TAGS): the tag list, then asset entries {asset key, tags}
// whose tag texts are the pooled strings of the list.
struct TaggedAssetFields {
    int32_t index = 0;
    int32_t type = 0;
    std::vector<std::string> tags;
    std::optional<uint32_t> countOverride; // fault: the stored tag count
};
struct TagsFields {
    uint32_t version = 1;
    std::vector<std::string> tags;
    std::vector<TaggedAssetFields> assets;
    std::optional<uint32_t> tagCountOverride; // faults: the stored counts
    std::optional<uint32_t> assetCountOverride;
};
Blob& AddTags(DataFileBuilder& file, const TagsFields& fields);

// Sprites (SPRT). The legacy layout writes the frame count at word 56; the
// versioned layout writes -1 there, then the version and kind, and in new
// mode the playback speed, speed type and (by version) the sequence and
// nine-slice offsets. Bitmap data: in new mode a frame count word, the
// frame entries, the mask count and the packed mask rows.
struct SpriteSequenceFields {
    int32_t originX = 0, originY = 0;
};
struct NineSliceFields {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t modes[5] = {0, 0, 0, 0, 0};
};
struct SkeletonFields {
    uint32_t version = 2;
    std::string json = "{}";
    std::string atlas = "atlas";
    std::vector<std::vector<uint8_t>> textures; // version 2: one block each
    bool scramble = true; // false: the texts as given (a fault)
};
struct SpriteFields {
    std::string name = "spr";
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    uint32_t collisionKind = 0;
    int32_t originX = 0, originY = 0;
    bool versioned = false;
    uint32_t version = 1;
    uint32_t kind = 0;
    float speed = 30.0f;
    uint32_t speedType = 0;
    // Page entry index per frame; none: offset 0.
    std::vector<std::optional<size_t>> frames;
    uint32_t maskCount = 0;
    std::vector<uint8_t> maskBytes; // packed rows, written as given
    std::optional<SpriteSequenceFields> sequence;
    // With a sequence: the whole record written; none: one sprite-frames
    // track showing image i at frame i.
    std::optional<SequenceFields> sequenceRecord;
    std::optional<NineSliceFields> nineSlice;
    uint32_t vectorFormat = 8;
    std::vector<size_t> vectorEntries;
    std::vector<uint32_t> vectorWords; // the vector data, word by word
    SkeletonFields skeleton;
    std::optional<uint32_t> frameCountOverride; // fault: the frame count word
    // Legacy layout: word 56 instead of the frame count (0 in new mode makes
    // the reader take the count from the word after the head).
    std::optional<uint32_t> legacyFrameWord;
    bool empty = false;
};
struct SpritesFields {
    bool newMode = true; // must match the header
    std::vector<SpriteFields> sprites;
};
Blob& AddSprites(DataFileBuilder& file, const SpritesFields& fields);

// Rooms (ROOM). The record stops at 56 bytes below bytecode version 6, at
// 88 (physics) for record level 0 and 1, and carries the layer list word at
// 88 from level 2 and the sequence list word at 92 from level 3. The four
// lists are pointer lists inside the chunk.
struct RoomBackgroundFields {
    bool visible = false, foreground = false;
    int32_t index = -1;
    int32_t x = 0, y = 0;
    bool tileX = true, tileY = true;
    int32_t hspeed = 0, vspeed = 0;
    bool stretch = false;
};
struct RoomViewFields {
    bool visible = false;
    int32_t viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    int32_t object = -1;
};
struct RoomInstanceFields {
    int32_t x = 0, y = 0, object = 0, id = 100001;
    int32_t creationCode = -1;
    float xscale = 1.0f, yscale = 1.0f, imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFFu;
    float rotation = 0.0f;
    int32_t preCreateCode = -1;
};
struct RoomTileFields {
    int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 16, height = 16, depth = 1000000;
    int32_t id = 10000001;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
};
// Room layer records (level 2 and up): the head, then the data of the
// layer's type: 1 background, 2 instance ids, 3 assets (old tiles, sprites,
// sequences, each a pointer list), 4 tilemap cells. Any other type has no
// data.
struct RoomLayerBackgroundFields {
    bool visible = true, foreground = false;
    int32_t sprite = -1;
    bool htiled = false, vtiled = false, stretch = false;
    uint32_t colour = 0xFFFFFFFFu; // alpha in the top byte
    float imageIndex = 0.0f, imageSpeed = 1.0f;
    int32_t speedType = 0;
};
struct RoomLayerSpriteFields {
    std::optional<std::string> name; // none: offset 0
    int32_t sprite = -1;             // the sequence index of a sequence entry
    int32_t x = 0, y = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    float imageSpeed = 1.0f; // the speed scale of a sequence entry
    int32_t speedType = 0;
    float imageIndex = 0.0f; // the head position of a sequence entry
    float angle = 0.0f;
};
struct RoomLayerFields {
    std::optional<std::string> name; // none: offset 0
    int32_t id = 0;
    int32_t type = 2;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    RoomLayerBackgroundFields background;         // type 1
    std::vector<int32_t> instances;               // type 2
    std::vector<RoomTileFields> oldTiles;         // type 3
    std::vector<RoomLayerSpriteFields> sprites;   // type 3
    std::vector<RoomLayerSpriteFields> sequences; // type 3
    int32_t tileset = -1, width = 0, height = 0;  // type 4
    std::vector<uint32_t> cells;                  // type 4, row by row
    // Faults: raw words at these offsets of the record (the instance count
    // at 36, a list offset at 36 to 44, the tilemap size at 40 and 44, ...),
    // and the tilemap's cells cut to this many words.
    std::vector<std::pair<uint32_t, uint32_t>> overwrite;
    std::optional<size_t> cellsWritten;
};

struct RoomFields {
    std::optional<std::string> name = std::string("room0"); // none: offset 0
    std::optional<std::string> caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = true;
    int32_t creationCode = -1;
    uint32_t flags = 0; // bits 0-2
    int16_t level = 0;  // the upper half of the flags word
    bool physics = false;
    float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
    std::vector<RoomBackgroundFields> backgrounds;
    std::vector<RoomViewFields> views;
    std::vector<RoomInstanceFields> instances;
    std::vector<RoomTileFields> tiles;
    // Level 2 and up: the layer records (none: an empty slot).
    std::vector<std::optional<RoomLayerFields>> layers;
    // Level 3: the sequence list (sequence indexes).
    std::vector<int32_t> sequences;
    // Faults: raw words at these record offsets (0 to 52 and 88, 92 in place
    // of what the record holds, 56 to 84 written over it).
    std::vector<std::pair<uint32_t, uint32_t>> overwrite;
};
struct RoomsFields {
    uint8_t bytecodeVersion = 17;
    std::vector<std::optional<RoomFields>> rooms; // none: an empty slot
};
// Room i's lists get the labels "room.<i>.bg", ".view", ".inst", ".tile",
// ".layer" and ".seq" (one ROOM chunk per file); layer k's record
// "room.<i>.layer.<k>".
Blob& AddRooms(DataFileBuilder& file, const RoomsFields& fields);

// The smallest whole game a runner test plays: code entry 0 named
// `stepFunction` (a compiled body the test links), no variables, one object running it as
// its step event, and one instance of it (id 100001) at (x, y) in `room`.
// The header (room order {0}, last instance id 100001) stays the caller's.
void AddStepObjectInRoom(DataFileBuilder& file, const std::string& stepFunction, const std::string& objectName,
                         RoomFields room, int32_t x, int32_t y);

} // namespace databuilder
