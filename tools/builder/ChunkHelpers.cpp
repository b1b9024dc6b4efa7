/*
 * Turns plain field structs into the binary chunks of a data file, in layouts chosen by the
 * version numbers and flags in those structs. Positions not known yet are handled by name: Ref
 * leaves a reference, Label marks the place it means, and the builder resolves them later. The
 * function and variable writers also patch the code chunk, linking the places that use each name,
 * so AddCode has to run before them. Optional override fields replace a count, offset or word that
 * would otherwise be derived, so a file can be made to disagree with its own contents.
 */
#include "ChunkHelpers.h"

#include "SequenceWriter.h"
#include "skeleton/SkeletonTextScramble.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace databuilder {

namespace {

// Positions of the old options layout for the flag bits of the new one.
struct OldFlagSlot {
    int bit;
    size_t at;
};
// Each bit becomes a whole word of 0 or 1, so bit 5 lands in the word at byte 24. Bit 19 has no
// slot and is dropped in the old layout. Bytes 20, 32, 40, 44 and 48 are left out because
// AddOptions stores plain values there.
constexpr OldFlagSlot kOldFlagSlots[] = {
    {0, 0},   {1, 4},    {2, 8},    {3, 12},   {4, 16},   {5, 24},   {6, 28},   {7, 36},
    {8, 52},  {9, 60},   {10, 64},  {11, 68},  {12, 72},  {13, 76},  {14, 80},  {15, 88},
    {16, 92}, {17, 108}, {18, 116}, {20, 124}, {21, 128}, {22, 132}, {23, 136},
};

// File-relative positions of occurrences are only known at layout, but the
// distances between two occurrences in the code chunk are fixed already.
size_t OccurrenceInCode(const Blob& code, const Occurrence& o) {
    // The label must already be placed, so AddCode has to be done. The result counts from the
    // start of the code chunk, and byteOffset is added as given, so it must point inside that
    // entry.
    auto at = code.LabelAt(CodeBytecodeLabel(o.entry));
    if (!at) throw std::invalid_argument("occurrence names a code entry that does not exist");
    return *at + o.byteOffset;
}

// Writes the chain: each patched word holds the distance to the next
// occurrence in its low bits (keeping the bits above them).
void WriteChain(Blob& code, const std::vector<Occurrence>& occurrences, size_t wordDelta, uint32_t lowMask) {
    // The last occurrence keeps its word as it is, and a list of none or one changes nothing.
    // Comparing k + 1 avoids size() - 1, which would wrap around on an empty list.
    for (size_t k = 0; k + 1 < occurrences.size(); ++k) {
        const size_t here = OccurrenceInCode(code, occurrences[k]);
        const size_t next = OccurrenceInCode(code, occurrences[k + 1]);
        // Measured from occurrence to occurrence, although it is stored wordDelta bytes further
        // on. With occurrences at 100 and 160, wordDelta 4, mask 0x0FFFFFFF and an old word of
        // 0xA0000000, the word at 104 becomes 0xA000003C. The signed subtraction lets a chain run
        // backwards.
        const uint32_t distance = uint32_t(int64_t(next) - int64_t(here));
        const uint32_t old = code.GetU32(here + wordDelta);
        code.SetU32(here + wordDelta, (old & ~lowMask) | (distance & lowMask));
    }
}

// Writes the head of a chain. A raw value wins even when there are occurrences; with neither, the
// word is 0; otherwise it refers to the first occurrence, whose place in the file is settled at
// layout.
void WriteFirst(Blob& body, const std::optional<uint32_t>& raw, const std::vector<Occurrence>& occurrences) {
    if (raw)
        body.U32(*raw);
    else if (occurrences.empty())
        body.U32(0);
    else
        body.Ref(CodeBytecodeLabel(occurrences[0].entry), occurrences[0].byteOffset);
}

Blob& CodeChunkFor(DataFileBuilder& file) {
    Blob* code = file.Find("CODE");
    // Throws instead of creating the chunk, since a chain can only be threaded through bytecode
    // that is already there.
    if (!code) throw std::invalid_argument("reference chains need the code chunk first");
    return *code;
}

// A page's size from its PNG header; 0 x 0 (the loader then asks the
// decoded image) for anything else.
struct SkeletonPageSize {
    uint32_t width = 0, height = 0;
};
SkeletonPageSize SkeletonPage_Size(const std::vector<uint8_t>& image) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    SkeletonPageSize size;
    // The length test comes first so that neither the signature nor the fields are read past the
    // end. 24 bytes cover the signature (8), the first chunk's length and type (8), and the
    // big-endian width at 16 and height at 20.
    if (image.size() < 24 || !std::equal(kSignature, kSignature + 8, image.begin())) return size;
    const auto be32 = [&](size_t at) {
        // Each byte is widened to unsigned before the shift, as a plain int would run into its
        // sign bit at 24. The bytes 00 00 01 00 give 256.
        return uint32_t(image[at]) << 24 | uint32_t(image[at + 1]) << 16 | uint32_t(image[at + 2]) << 8 |
               uint32_t(image[at + 3]);
    };
    size.width = be32(16);
    size.height = be32(20);
    return size;
}

} // namespace

// Byte position of the room count for bytecode version v; the room numbers start 4 bytes later. It
// moves up as fields are put in front of it: version 10 has a word at 100 and so returns 104, and
// version 12 fills 112 to 119 and returns 120. The limits must stay in step with the version tests
// in AddHeader.
size_t HeaderRoomOrderAt(uint8_t v) {
    if (v <= 7) return 36;
    if (v <= 9) return 100;
    if (v == 10) return 104;
    if (v == 11) return 112;
    if (v == 12) return 120;
    if (v == 13) return 124;
    return 128;
}

// The first four bytes are appended, and everything after them is set at an absolute offset. A
// field a version lacks must not be written, because the room list may occupy that place.
Blob& AddHeader(DataFileBuilder& file, const HeaderFields& s) {
    Blob& b = file.Chunk(s.id);
    const uint8_t v = s.bytecodeVersion;
    b.U8(s.debugByte);
    b.U8(v);
    b.U16(0);
    b.SetString(4, s.gameFileName);
    if (s.configName) b.SetString(8, *s.configName);
    b.SetU32(12, s.lastInstanceId);
    b.SetU32(16, s.lastTileId);
    b.SetU32(20, s.gameId);
    // Up to version 7 the room list starts at +40, over the project name
    // and the major version.
    const size_t roomListEnd = HeaderRoomOrderAt(v) + 4 + 4 * s.roomOrder.size();
    const bool listCovers40 = v <= 7 && roomListEnd > 40;
    if (!listCovers40) b.SetString(40, s.projectName);
    if (!(v <= 7 && roomListEnd > 44)) b.SetU32(44, uint32_t(s.majorVersion));
    b.SetU32(56, 0);
    if (v >= 8) {
        b.SetU32(60, s.windowWidth);
        b.SetU32(64, s.windowHeight);
        b.SetU32(68, s.infoFlags);
        b.SetU32(96, 0);
    }
    if (v >= 10 && s.displayName) b.SetString(100, *s.displayName);
    if (v >= 11) b.SetU32(108, 0);
    if (v >= 12) {
        // The 64 feature bits are split into two words, low half first.
        b.SetU32(112, uint32_t(s.featureFlags));
        b.SetU32(116, uint32_t(s.featureFlags >> 32));
    }
    if (v >= 13) b.SetU32(120, s.steamAppId);
    if (v >= 14) b.SetU32(124, 0);
    // The room order goes last: for the oldest versions it overlaps fields
    // above, as the format has it.
    const size_t at = HeaderRoomOrderAt(v);
    b.SetU32(at, uint32_t(s.roomOrder.size()));
    for (size_t i = 0; i < s.roomOrder.size(); ++i)
        b.SetU32(at + 4 + 4 * i, s.roomOrder[i]);
    if (v >= 14) {
        // The game speed has no fixed offset: it lies 40 bytes past the end of the room list. With
        // three rooms that is 128 + 4 + 12 + 40 = 184.
        const size_t speedAt = at + 4 + 4 * s.roomOrder.size() + 40;
        b.SetF32(speedAt, s.gameSpeed);
    }
    return b;
}

Blob& AddOptions(DataFileBuilder& file, const OptionsFields& s) {
    Blob& b = file.Chunk("OPTN");
    if (s.newLayout) {
        // Only the top bit is set. In the old layout this word is flag bit 0, so 0 or 1, and the
        // two layouts differ from their first word on.
        b.I32(int32_t(0x80000000));
        b.U32(s.version);
        b.U32(s.flags);
        b.U32(0);
        b.U32(s.scale);
        b.U32(s.windowColour);
        b.U32(s.colourDepth);
        b.U32(s.resolution);
        b.U32(s.frequency);
        b.U32(0);
        b.U32(0);
        b.Zeros(8);
        b.U32(0);
        b.U32(0);
    } else {
        // The whole block is laid down as zeros first and then filled in place. The last flag
        // slot, at 136, ends exactly at 140, so the constant count appended below follows the
        // block directly.
        b.Zeros(140);
        for (const OldFlagSlot& slot : kOldFlagSlots)
            b.SetU32(slot.at, (s.flags >> slot.bit) & 1u);
        b.SetU32(20, s.scale);
        b.SetU32(32, s.windowColour);
        b.SetU32(40, s.colourDepth);
        b.SetU32(44, s.resolution);
        b.SetU32(48, s.frequency);
    }
    // Both layouts end alike, with a count and then name and value pairs, at byte 60 in the new
    // layout and byte 140 in the old.
    b.U32(uint32_t(s.constants.size()));
    for (const auto& [name, value] : s.constants) {
        b.String(name);
        b.String(value);
    }
    return b;
}

// AddCode places this label, and the chain functions look it up or refer to it. All of them must
// build the name here, or the chains would not find their bytecode.
std::string CodeBytecodeLabel(size_t entry) {
    return "code.bytecode." + std::to_string(entry);
}

// Writes the entry count, one offset per entry and then the entries. Both layouts place the same
// two labels for an entry, so the offset table and the reference chains need not know which layout
// was used.
Blob& AddCode(DataFileBuilder& file, const CodeFields& s) {
    Blob& b = file.Chunk("CODE");
    const size_t n = s.entries.size();
    b.U32(uint32_t(n));
    for (size_t i = 0; i < n; ++i)
        b.Ref("code.entry." + std::to_string(i));
    if (s.newLayout) {
        // Bytecode blocks first, then the fixed-size entries that point back.
        for (size_t i = 0; i < n; ++i) {
            // The blocks have to come before the entries, because the entry loop reads this
            // label's position at once and not through a deferred reference.
            b.Label(CodeBytecodeLabel(i));
            const size_t start = b.Size();
            for (uint32_t w : s.entries[i].bytecode)
                b.U32(w);
            // String operands are patched after the words exist. Their offsets count from the
            // start of this entry's bytecode, so a pair with offset 4 replaces its second word.
            for (const auto& [at, text] : s.entries[i].strings)
                b.SetStringIndex(start + at, text);
        }
        for (size_t i = 0; i < n; ++i) {
            const CodeEntryFields& e = s.entries[i];
            b.Label("code.entry." + std::to_string(i));
            b.String(e.name);
            b.U32(uint32_t(e.bytecode.size() * 4));
            b.U16(e.locals);
            b.U16(e.arguments);
            // The offset to the bytecode is relative to the field that holds it, so the position
            // is taken just before writing. Bytecode at 100 and the field at 160 give -60; it is
            // below zero because the blocks come first.
            const int64_t field = int64_t(b.Size());
            b.I32(int32_t(int64_t(*b.LabelAt(CodeBytecodeLabel(i))) - field));
            b.U32(e.entryOffset);
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            const CodeEntryFields& e = s.entries[i];
            b.Label("code.entry." + std::to_string(i));
            b.String(e.name);
            b.U32(uint32_t(e.bytecode.size() * 4));
            // In the old layout the bytecode follows its length directly, and the locals,
            // arguments and entry offset are not stored.
            b.Label(CodeBytecodeLabel(i));
            const size_t start = b.Size();
            for (uint32_t w : e.bytecode)
                b.U32(w);
            for (const auto& [at, text] : e.strings)
                b.SetStringIndex(start + at, text);
        }
    }
    return b;
}

Blob& AddFunctions(DataFileBuilder& file, const FunctionsFields& s) {
    // Fetched before the new chunk is made, so a missing code chunk throws without leaving an
    // empty FUNC behind. The reference is used again after file.Chunk, so the builder must keep
    // references to its chunks valid when it adds one.
    Blob& code = CodeChunkFor(file);
    Blob& b = file.Chunk("FUNC");
    if (s.newLayout) b.U32(uint32_t(s.functions.size()));
    for (const FunctionFields& f : s.functions) {
        if (f.name)
            b.String(*f.name);
        else
            b.NoString();
        // An override changes only the stored number; the chain below still links the real
        // occurrences.
        b.U32(f.countOverride ? *f.countOverride : uint32_t(f.occurrences.size()));
        WriteFirst(b, f.firstOverride, f.occurrences);
        // The link replaces the whole word here, as the mask covers all 32 bits. It sits at the
        // occurrence itself in the new layout and 4 bytes after it in the old.
        WriteChain(code, f.occurrences, s.newLayout ? 0 : 4, 0xFFFFFFFFu);
    }
    if (s.newLayout) {
        // The table of local names exists only in the new layout. Each record has its name count
        // ahead of the code entry's name, then numbered names: two locals a and b are stored as 2,
        // the code name, 0, a, 1, b.
        b.U32(uint32_t(s.locals.size()));
        for (const auto& [codeName, names] : s.locals) {
            b.U32(uint32_t(names.size()));
            b.String(codeName);
            for (size_t i = 0; i < names.size(); ++i) {
                b.U32(uint32_t(i));
                b.String(names[i]);
            }
        }
    }
    return b;
}

Blob& AddVariables(DataFileBuilder& file, const VariablesFields& s) {
    Blob& code = CodeChunkFor(file);
    Blob& b = file.Chunk("VARI");
    // The three totals come from the caller and are not worked out from the list. The old layout
    // has neither them nor the scope and index of each variable.
    if (s.newLayout) {
        b.U32(s.globals);
        b.U32(s.instances);
        b.U32(s.locals);
    }
    for (const VariableFields& v : s.variables) {
        if (v.name)
            b.String(*v.name);
        else
            b.NoString();
        if (s.newLayout) {
            b.I32(v.scope);
            b.I32(v.index);
        }
        b.U32(v.countOverride ? *v.countOverride : uint32_t(v.occurrences.size()));
        WriteFirst(b, v.firstOverride, v.occurrences);
        // The link shares its word with other bits, which have to survive: the top four in the new
        // layout and the top three in the old. A backward distance is cut to the remaining bits,
        // so -8 is stored as 0x0FFFFFF8 in the new layout.
        WriteChain(code, v.occurrences, 4, s.newLayout ? 0x0FFFFFFFu : 0x1FFFFFFFu);
    }
    return b;
}

Blob& AddScripts(DataFileBuilder& file, const std::vector<std::pair<std::string, uint32_t>>& scripts) {
    return file.PointerListChunk("SCPT", scripts.size(), [&](size_t i, Blob& b) {
        b.String(scripts[i].first);
        b.U32(scripts[i].second);
    });
}

// Serves chunks that are nothing but a count and a list of numbers; the caller picks the chunk id.
Blob& AddCodeIndexList(DataFileBuilder& file, const std::string& id, const std::vector<uint32_t>& indexes) {
    Blob& b = file.Chunk(id);
    b.U32(uint32_t(indexes.size()));
    for (uint32_t i : indexes)
        b.U32(i);
    return b;
}

// Sprites, backgrounds and embedded images refer to a page entry by this name, and
// AddTexturePageEntries places it. An entry number used by them must therefore exist in that list.
std::string TexturePageEntryLabel(size_t entry) {
    return "TPAG." + std::to_string(entry);
}

Blob& AddTexturePageEntries(DataFileBuilder& file, const std::vector<PageEntryFields>& entries) {
    return file.PointerListChunk("TPAG", entries.size(), [&](size_t i, Blob& b) {
        const PageEntryFields& e = entries[i];
        b.Label(TexturePageEntryLabel(i));
        // Ten 16-bit values and the page number make a record of 22 bytes.
        for (uint16_t v : {e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight, e.targetX, e.targetY,
                           e.targetWidth, e.targetHeight, e.frameWidth, e.frameHeight})
            b.U16(v);
        b.U16(uint16_t(e.page));
    });
}

Blob& AddTextures(DataFileBuilder& file, const TexturesFields& fields) {
    std::vector<std::string> labels;
    // The labels are made ahead of the list because each record points at an image that is written
    // only after all the records.
    for (size_t i = 0; i < fields.pages.size(); ++i)
        labels.push_back(file.NewLabel("TXTR.image."));
    Blob& body = file.PointerListChunk("TXTR", fields.pages.size(), [&](size_t i, Blob& b) {
        const PageFields& page = fields.pages[i];
        b.U32(page.flags);
        if (fields.newMode) b.U32(page.mipLevels);
        // An override replaces only the pointer; the page's image is still appended below.
        if (page.dataOverride)
            b.U32(*page.dataOverride);
        else
            b.Ref(labels[i]);
    });
    // The images go after the whole list, in page order, onto the same chunk body that
    // PointerListChunk returned.
    for (size_t i = 0; i < fields.pages.size(); ++i) {
        body.Label(labels[i]);
        body.Raw(fields.pages[i].image.data(), fields.pages[i].image.size());
    }
    return body;
}

Blob& AddTextureGroups(DataFileBuilder& file, const TextureGroupsFields& fields) {
    Blob& b = file.Chunk("TGIN");
    b.U32(fields.version);
    b.U32(fields.countOverride ? *fields.countOverride : uint32_t(fields.groups.size()));
    std::vector<std::string> records;
    for (size_t g = 0; g < fields.groups.size(); ++g) {
        // A label for each group lets the offset table come first and the records after it.
        records.push_back(file.NewLabel("TGIN.group."));
        b.Ref(records.back());
    }
    for (size_t g = 0; g < fields.groups.size(); ++g) {
        const TextureGroupFields& group = fields.groups[g];
        std::vector<std::string> lists;
        for (int l = 0; l < 5; ++l)
            lists.push_back(file.NewLabel("TGIN.list."));
        b.Label(records[g]);
        b.String(group.name);
        // A record is the name and five list offsets, followed by the five lists themselves. Only
        // the first offset, that of the page list, can be overridden.
        for (int l = 0; l < 5; ++l)
            if (l == 0 && group.pageListOverride)
                b.U32(*group.pageListOverride);
            else
                b.Ref(lists[size_t(l)]);
        // The order of this array decides which list each of the five offsets means: pages,
        // sprites, skeleton sprites, fonts, tilesets.
        const std::vector<uint32_t>* contents[5] = {&group.pages, &group.sprites, &group.skeletonSprites,
                                                    &group.fonts, &group.tilesets};
        for (int l = 0; l < 5; ++l) {
            b.Label(lists[size_t(l)]);
            const std::vector<uint32_t>& list = *contents[l];
            // A page count override changes the number alone, and the pages that follow are still
            // the real ones.
            b.U32(l == 0 && group.pageCountOverride ? *group.pageCountOverride : uint32_t(list.size()));
            for (uint32_t v : list)
                b.U32(v);
        }
    }
    return b;
}

Blob& AddEmbeddedImages(DataFileBuilder& file, const EmbeddedImagesFields& fields) {
    Blob& b = file.Chunk("EMBI");
    b.U32(fields.version);
    b.U32(uint32_t(fields.images.size()));
    for (const EmbeddedImageFields& image : fields.images) {
        b.String(image.name);
        // A negative entry means no image and is stored as offset 0. The test must come before the
        // cast to size_t, which would turn it into a huge entry number.
        if (image.entry < 0)
            b.U32(0);
        else
            b.Ref(TexturePageEntryLabel(size_t(image.entry)));
    }
    return b;
}

// Builds an uncompressed page: a 16-byte header of tag, width, height and a zero word, then one
// word per pixel. The pixels are written as passed, so a 2 by 3 page needs six of them and comes
// to 40 bytes.
std::vector<uint8_t> RawPage(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
    Blob b;
    b.Raw("RAW ", 4);
    b.U32(width);
    b.U32(height);
    b.U32(0);
    for (uint32_t p : pixels)
        b.U32(p);
    return b.Bytes();
}

Blob& AddBackgrounds(DataFileBuilder& file, const std::vector<BackgroundFields>& backgrounds) {
    return file.PointerListChunk(
        "BGND", backgrounds.size(),
        [&](size_t i, Blob& b) {
            const BackgroundFields& s = backgrounds[i];
            b.String(s.name);
            b.U32(s.transparent);
            b.U32(s.smooth);
            b.U32(s.preload);
            if (s.pageEntry)
                b.Ref(TexturePageEntryLabel(*s.pageEntry));
            else
                b.U32(0);
            b.U32(s.tilesetFormat);
            // Formats 0 and 1 end here; this leaves only the callback, so the record simply stops
            // after its format word.
            if (s.tilesetFormat <= 1) return;
            // The eighth value is a fixed zero word that keeps the 64-bit frame time in its place
            // after the tile count.
            for (uint32_t v : {s.tileWidth, s.tileHeight, s.borderX, s.borderY, s.columns, s.framesPerTile,
                               s.tileCount, 0u})
                b.U32(v);
            b.U64(uint64_t(s.frameTime));
            for (uint32_t t : s.tiles)
                b.U32(t);
        },
        [&](size_t i) { return backgrounds[i].empty; });
}

Blob& AddObjects(DataFileBuilder& file, const ObjectsFields& fields) {
    const auto& objects = fields.objects;
    return file.PointerListChunk(
        "OBJT", objects.size(),
        [&](size_t i, Blob& b) {
            // An object slot may be empty. Reading it here relies on the list writer not calling
            // this for slots that the second callback marks as absent.
            const ObjectFields& o = *objects[i];
            if (o.name)
                b.String(*o.name);
            else
                b.NoString();
            b.U32(o.sprite);
            b.U32(o.visible);
            b.U32(o.solid);
            b.I32(o.depth);
            b.U32(o.persistent);
            b.I32(o.parent);
            b.I32(o.mask);
            // The physics fields depend on the bytecode version: none below 6, and three more from
            // 9 on. The point count stays ahead of those three, so from version 9 it is not
            // directly followed by the points.
            if (fields.bytecodeVersion >= 6) {
                b.U32(o.usesPhysics);
                b.U32(o.sensor);
                b.I32(o.shapeKind);
                b.F32(o.density);
                b.F32(o.restitution);
                b.I32(o.collisionGroup);
                b.F32(o.linearDamping);
                b.F32(o.angularDamping);
                b.U32(uint32_t(o.shapePoints.size()));
                if (fields.bytecodeVersion >= 9) {
                    b.F32(o.friction);
                    b.U32(o.awake);
                    b.U32(o.kinematic);
                }
                for (auto [x, y] : o.shapePoints) {
                    b.F32(x);
                    b.F32(y);
                }
            }
            // A fresh prefix per object keeps the event labels of different objects apart.
            const std::string prefix = file.NewLabel("objt.events.");
            // There are at least 15 event types, and those the object leaves out get an empty
            // list. An object with 2 types still writes 15 lists, and one with 17 writes 17.
            const size_t types = std::max<size_t>(15, o.events.size());
            // An override changes only the count; the offsets below still follow the number of
            // types.
            b.U32(o.typeCountOverride ? *o.typeCountOverride : uint32_t(types));
            for (size_t t = 0; t < types; ++t)
                b.Ref(prefix + "." + std::to_string(t));
            // The data nests three deep: a list per type, the events in it, and one action per
            // event. Each level writes its offsets before the records they point to, and a label
            // such as prefix.3.e0 means the first event of type 3.
            for (size_t t = 0; t < types; ++t) {
                b.Label(prefix + "." + std::to_string(t));
                const size_t count = t < o.events.size() ? o.events[t].size() : 0;
                b.U32(uint32_t(count));
                for (size_t e = 0; e < count; ++e)
                    b.Ref(prefix + "." + std::to_string(t) + ".e" + std::to_string(e));
                for (size_t e = 0; e < count; ++e) {
                    const ObjectEventFields& ev = o.events[t][e];
                    const std::string at = prefix + "." + std::to_string(t) + ".e" + std::to_string(e);
                    b.Label(at);
                    b.I32(ev.subtype);
                    b.U32(1); // action count
                    b.Ref(at + ".action");
                    b.Label(at + ".action");
                    b.Zeros(32);
                    // The code index sits at byte 32 of the action record, which is 44 bytes long
                    // with the zeros after it.
                    b.I32(ev.codeIndex);
                    b.Zeros(8);
                }
            }
        },
        [&](size_t i) { return !objects[i].has_value(); });
}

Blob& AddPaths(DataFileBuilder& file, const std::vector<PathFields>& paths) {
    return file.PointerListChunk(
        "PATH", paths.size(),
        [&](size_t i, Blob& b) {
            const PathFields& s = paths[i];
            b.String(s.name);
            b.U32(s.kind);
            b.U32(s.closed ? 1 : 0);
            b.U32(s.precision);
            // Each point takes 12 bytes, and an override can announce more or fewer points than
            // really follow.
            b.U32(s.countOverride ? *s.countOverride : uint32_t(s.points.size()));
            for (const PathPointFields& p : s.points) {
                b.F32(p.x);
                b.F32(p.y);
                b.F32(p.speed);
            }
        },
        [&](size_t i) { return paths[i].empty; });
}

Blob& AddTimelines(DataFileBuilder& file, const std::vector<TimelineFields>& timelines) {
    return file.PointerListChunk(
        "TMLN", timelines.size(),
        [&](size_t i, Blob& b) {
            const TimelineFields& s = timelines[i];
            // All labels are made first, because the table of times and offsets comes before the
            // events it points to.
            std::vector<std::string> events;
            for (size_t m = 0; m < s.moments.size(); ++m)
                events.push_back(file.NewLabel("TMLN.event."));
            b.String(s.name);
            b.U32(s.countOverride ? *s.countOverride : uint32_t(s.moments.size()));
            for (size_t m = 0; m < s.moments.size(); ++m) {
                b.I32(s.moments[m].time);
                // Only the pointer in the table is replaced; the event itself is still written
                // below.
                if (s.moments[m].eventOverride)
                    b.U32(*s.moments[m].eventOverride);
                else
                    b.Ref(events[m]);
            }
            for (size_t m = 0; m < s.moments.size(); ++m) {
                const MomentFields& moment = s.moments[m];
                b.Label(events[m]);
                b.I32(moment.time);
                // This is the action count, 1 or 0. Without code the action offset is 0 as well
                // and the event ends there, after three words.
                b.U32(moment.codeIndex ? 1 : 0);
                if (!moment.codeIndex) {
                    b.U32(0);
                    continue;
                }
                const std::string action = file.NewLabel("TMLN.action.");
                b.Ref(action);
                b.Label(action);
                // The code index goes to byte 32 of the action, the same place as in an object's
                // event action.
                b.Zeros(32);
                b.U32(*moment.codeIndex);
            }
        },
        [&](size_t i) { return timelines[i].empty; });
}

Blob& AddLanguages(DataFileBuilder& file, const LanguagesFields& fields) {
    Blob& b = file.Chunk("LANG");
    b.U32(1);
    b.U32(fields.languageCountOverride ? *fields.languageCountOverride : uint32_t(fields.languages.size()));
    b.U32(fields.entryCountOverride ? *fields.entryCountOverride : uint32_t(fields.keys.size()));
    for (const std::string& key : fields.keys)
        b.String(key);
    for (const LanguageTextsFields& language : fields.languages) {
        b.String(language.name);
        b.String(language.region);
        // Writes exactly one text per key whatever the language supplies: with 3 keys and 2 texts
        // the third is an empty string, and texts beyond the last key are left out. Without this
        // the next language would start at the wrong place.
        for (size_t i = 0; i < fields.keys.size(); ++i)
            b.String(i < language.texts.size() ? language.texts[i] : "");
    }
    return b;
}

Blob& AddTags(DataFileBuilder& file, const TagsFields& fields) {
    Blob& b = file.Chunk("TAGS");
    b.U32(fields.version);
    b.U32(fields.tagCountOverride ? *fields.tagCountOverride : uint32_t(fields.tags.size()));
    for (const std::string& tag : fields.tags)
        b.String(tag);
    // This count covers the offsets and records of the tagged assets, which come after the
    // complete list of tag names.
    b.U32(fields.assetCountOverride ? *fields.assetCountOverride : uint32_t(fields.assets.size()));
    std::vector<std::string> labels;
    for (size_t a = 0; a < fields.assets.size(); ++a) {
        labels.push_back(file.NewLabel("TAGS.asset."));
        b.Ref(labels.back());
    }
    for (size_t a = 0; a < fields.assets.size(); ++a) {
        const TaggedAssetFields& asset = fields.assets[a];
        b.Label(labels[a]);
        // Packs type and index into one word, type in the top 8 bits: type 2 with index 5 gives
        // 0x02000005. The mask keeps the high bits of a large or negative index from spilling into
        // the type.
        b.U32((uint32_t(asset.index) & 0xFFFFFFu) | (uint32_t(asset.type) << 24));
        b.U32(asset.countOverride ? *asset.countOverride : uint32_t(asset.tags.size()));
        for (const std::string& tag : asset.tags)
            b.String(tag);
    }
    return b;
}

namespace {

// A sprite's default own sequence: one sprite-frames track, frame i
// showing image i.
SequenceFields SpriteFramesSequence(const SpriteFields& s) {
    SequenceFields record;
    record.name = s.name;
    record.speed = s.speed;
    record.speedType = int32_t(s.speedType);
    // A sprite without frames still gets a length of 1, although its track then has no keyframes.
    record.length = float(std::max<size_t>(s.frames.size(), 1));
    // Reads s.sequence without a test, so it may only be called for a sprite that has one, as
    // AddSprites makes sure.
    record.originX = s.sequence->originX;
    record.originY = s.sequence->originY;
    SequenceTrackFields frames;
    frames.type = 13;
    frames.name = "frames";
    for (size_t i = 0; i < s.frames.size(); ++i) {
        SequenceKeyframeFields k;
        // Keyframe i starts at i and lasts 1, so the track has no gaps: three images give
        // keyframes at 0, 1 and 2 and a length of 3.
        k.position = float(i);
        k.length = 1;
        SequenceKeyFields key;
        key.ints = {int32_t(i)};
        k.keys = {key};
        frames.keyframes.push_back(k);
    }
    record.tracks = {frames};
    return record;
}

} // namespace

Blob& AddSprites(DataFileBuilder& file, const SpritesFields& fields) {
    return file.PointerListChunk(
        "SPRT", fields.sprites.size(),
        [&](size_t i, Blob& b) {
            const SpriteFields& s = fields.sprites[i];
            b.String(s.name);
            // The box is stored as left, right, bottom, top, which is not the usual order of a
            // rectangle.
            for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop})
                b.I32(v);
            b.U32(s.transparent);
            b.U32(s.smooth);
            b.U32(s.preload);
            b.I32(s.bboxMode);
            b.U32(s.collisionKind);
            b.I32(s.originX);
            b.I32(s.originY);
            // Both labels are made for every sprite but placed only if the data exists, at the end
            // of the record.
            const std::string sequenceLabel = file.NewLabel("sprite.sequence");
            const std::string nineLabel = file.NewLabel("sprite.nineslice");
            // The word an unversioned record has where a versioned one has its marker. An explicit
            // legacy word wins, then a frame count override, then the real number of frames.
            const uint32_t legacyWord =
                s.legacyFrameWord.value_or(s.frameCountOverride.value_or(uint32_t(s.frames.size())));
            if (s.versioned) {
                // All bits set, where an unversioned record normally has its frame count, marks
                // the record as versioned.
                b.U32(0xFFFFFFFFu);
                b.U32(s.version);
                b.U32(s.kind);
                if (fields.newMode) {
                    b.F32(s.speed);
                    b.U32(s.speedType);
                    // Versions from 2 on have a word for the sequence and from 3 on one for the
                    // nine-slice data. When the sprite lacks the data the word is still written as
                    // 0, so the fields after it do not move.
                    if (s.version >= 2) {
                        if (s.sequence)
                            b.Ref(sequenceLabel);
                        else
                            b.U32(0);
                    }
                    if (s.version >= 3) {
                        if (s.nineSlice)
                            b.Ref(nineLabel);
                        else
                            b.U32(0);
                    }
                }
            } else {
                b.U32(legacyWord);
            }
            // An unversioned record has no kind word, so it is written as kind 0 whatever s.kind
            // says.
            const uint32_t kind = s.versioned ? s.kind : 0;
            if (kind == 0) {
                // In new mode a legacy word of 0 is followed by the count.
                const bool countWord = fields.newMode && (s.versioned || legacyWord == 0);
                // For an unversioned sprite in new mode, two frames make the word above 2 and no
                // second count follows. With no frames and no overrides that word is 0, and a
                // count of 0 comes after it.
                if (countWord) b.U32(s.frameCountOverride.value_or(uint32_t(s.frames.size())));
                // A versioned record outside new mode has no frame list.
                if (!s.versioned || fields.newMode)
                    for (const auto& f : s.frames) {
                        if (f)
                            b.Ref(TexturePageEntryLabel(*f));
                        else
                            b.U32(0);
                    }
                // The mask count and mask bytes are written as given, and neither is derived from
                // the sprite's size.
                b.U32(s.maskCount);
                b.Raw(s.maskBytes.data(), s.maskBytes.size());
            } else if (kind == 1) {
                b.U32(s.vectorFormat);
                // Only vector formats from 8 on have the list of page entries; the words after it
                // are copied unchanged in either case.
                if (s.vectorFormat >= 8) {
                    b.U32(uint32_t(s.vectorEntries.size()));
                    for (size_t e : s.vectorEntries)
                        b.Ref(TexturePageEntryLabel(e));
                }
                for (uint32_t w : s.vectorWords)
                    b.U32(w);
            } else if (kind == 2) {
                const SkeletonFields& k = s.skeleton;
                // The texts are stored scrambled, as the loader expects them.
                std::string json = k.json, atlas = k.atlas;
                // Works on the local copies, so the caller's texts stay readable. It changes bytes
                // in place, and the lengths written below hold with or without it.
                if (k.scramble) {
                    skeleton_text::Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
                    skeleton_text::Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
                }
                b.U32(k.version);
                b.U32(uint32_t(json.size()));
                b.U32(uint32_t(atlas.size()));
                // Versions up to 1 hold a single texture, with its length and size ahead of the
                // texts and its bytes after them. Later versions store a texture count there, and
                // each texture carries its own header after the texts, with width and height
                // before the length.
                if (k.version <= 1) {
                    const std::vector<uint8_t> none;
                    // With no textures the empty vector stands in, so length, width and height all
                    // become 0 and no image bytes follow.
                    const auto& t = k.textures.empty() ? none : k.textures[0];
                    const SkeletonPageSize size = SkeletonPage_Size(t);
                    b.U32(uint32_t(t.size()));
                    b.U32(size.width);
                    b.U32(size.height);
                    b.Raw(json.data(), json.size());
                    b.Raw(atlas.data(), atlas.size());
                    b.Raw(t.data(), t.size());
                } else {
                    b.U32(uint32_t(k.textures.size()));
                    b.Raw(json.data(), json.size());
                    b.Raw(atlas.data(), atlas.size());
                    for (const auto& t : k.textures) {
                        const SkeletonPageSize size = SkeletonPage_Size(t);
                        b.U32(size.width);
                        b.U32(size.height);
                        b.U32(uint32_t(t.size()));
                        b.Raw(t.data(), t.size());
                    }
                }
                // Texts and images of any length: what follows stays word aligned.
                static const uint8_t kZeros[3] = {0, 0, 0};
                // Adds 0 to 3 bytes: a size one past a word boundary needs (4 - 1) % 4 = 3. The
                // outer modulo turns the 4 of an already aligned size into 0.
                b.Raw(kZeros, (4 - b.Size() % 4) % 4);
            }
            if (s.sequence) {
                b.Label(sequenceLabel);
                b.U32(1); // the word before the sequence record
                // A sequence record supplied by the caller is used as it stands; otherwise one is
                // built from the sprite's frames.
                WriteSequenceRecord(b, s.sequenceRecord ? *s.sequenceRecord : SpriteFramesSequence(s));
            }
            if (s.nineSlice) {
                b.Label(nineLabel);
                const NineSliceFields& n = *s.nineSlice;
                // Ten words: the four borders, the enabled flag and the five modes.
                for (int32_t v : {n.left, n.top, n.right, n.bottom, int32_t(n.enabled), n.modes[0],
                                  n.modes[1], n.modes[2], n.modes[3], n.modes[4]})
                    b.I32(v);
            }
        },
        [&](size_t i) { return fields.sprites[i].empty; });
}

namespace {

// Writes the 44-byte record that sprite and sequence entries of an asset layer share.
void RoomLayerEntry(Blob& b, const RoomLayerSpriteFields& e) {
    if (e.name)
        b.String(*e.name);
    else
        b.NoString();
    b.I32(e.sprite);
    b.I32(e.x);
    b.I32(e.y);
    b.F32(e.xscale);
    b.F32(e.yscale);
    b.U32(e.colour);
    b.F32(e.imageSpeed);
    b.I32(e.speedType);
    b.F32(e.imageIndex);
    b.F32(e.angle);
}

// A list {count, offsets} at label, its records after it.
template <typename T, typename Write>
void RoomLayerList(Blob& b, const std::string& label, const std::vector<T>& items, Write write) {
    b.Label(label);
    b.U32(uint32_t(items.size()));
    // Record labels are built from the list's own label, so that label has to be unique in the
    // file.
    for (size_t k = 0; k < items.size(); ++k)
        b.Ref(label + "." + std::to_string(k));
    for (size_t k = 0; k < items.size(); ++k) {
        b.Label(label + "." + std::to_string(k));
        write(items[k]);
    }
}

void RoomLayerRecord(Blob& b, const RoomLayerFields& l, const std::string& label) {
    b.Label(label);
    const size_t at = b.Size();
    // A faulty word replaces a reference before it is written: references
    // are resolved after the record.
    auto ref = [&](const std::function<void()>& write) {
        // Overwrite offsets count from the start of this layer's record, so the position is
        // compared relative to at. The name is at 0, and in a type 3 layer the three list offsets
        // are at 36, 40 and 44.
        const uint32_t offset = uint32_t(b.Size() - at);
        for (auto [o, w] : l.overwrite)
            if (o == offset) return b.U32(w);
        write();
    };
    ref([&] {
        if (l.name)
            b.String(*l.name);
        else
            b.NoString();
    });
    b.I32(l.id);
    b.I32(l.type);
    b.I32(l.depth);
    b.F32(l.x);
    b.F32(l.y);
    b.F32(l.hspeed);
    b.F32(l.vspeed);
    b.U32(l.visible ? 1u : 0u);
    // The fields common to all layers take 36 bytes, and what follows depends on the type. A type
    // without a case here ends after them.
    switch (l.type) {
    case 1: {
        const RoomLayerBackgroundFields& g = l.background;
        for (int32_t v : {int32_t(g.visible), int32_t(g.foreground), g.sprite, int32_t(g.htiled),
                          int32_t(g.vtiled), int32_t(g.stretch)})
            b.I32(v);
        b.U32(g.colour);
        b.F32(g.imageIndex);
        b.F32(g.imageSpeed);
        b.I32(g.speedType);
        break;
    }
    case 2:
        b.U32(uint32_t(l.instances.size()));
        for (int32_t id : l.instances)
            b.I32(id);
        break;
    case 3:
        // These suffixes must match the labels given to RoomLayerList below, and their order fixes
        // which list each offset means.
        for (const char* list : {".tiles", ".sprites", ".sequences"})
            ref([&] { b.Ref(label + list); });
        RoomLayerList(b, label + ".tiles", l.oldTiles, [&](const RoomTileFields& t) {
            for (int32_t v : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id})
                b.I32(v);
            b.F32(t.xscale);
            b.F32(t.yscale);
            b.U32(t.colour);
        });
        RoomLayerList(b, label + ".sprites", l.sprites,
                      [&](const RoomLayerSpriteFields& e) { RoomLayerEntry(b, e); });
        RoomLayerList(b, label + ".sequences", l.sequences,
                      [&](const RoomLayerSpriteFields& e) { RoomLayerEntry(b, e); });
        break;
    case 4: {
        b.I32(l.tileset);
        b.I32(l.width);
        b.I32(l.height);
        // cellsWritten can make the stored data disagree with the width and height. With 4 cells,
        // a value of 6 writes the four and two zeros, and a value of 2 writes only the first two.
        const size_t cells = l.cellsWritten ? *l.cellsWritten : l.cells.size();
        for (size_t k = 0; k < cells; ++k)
            b.U32(k < l.cells.size() ? l.cells[k] : 0u);
        break;
    }
    default:
        break;
    }
    // Plain words are patched once the record is complete. The size test skips an offset that does
    // not lie wholly inside what has been written, so the record never grows here.
    for (auto [offset, w] : l.overwrite)
        if (at + offset + 4 <= b.Size()) b.SetU32(at + offset, w);
}

} // namespace

Blob& AddRooms(DataFileBuilder& file, const RoomsFields& fields) {
    const auto& rooms = fields.rooms;
    return file.PointerListChunk(
        "ROOM", rooms.size(),
        [&](size_t i, Blob& b) {
            const RoomFields& r = *rooms[i];
            const size_t at = b.Size();
            // A faulty word replaces what the record would hold there,
            // references included.
            auto word = [&](const std::function<void()>& write) {
                // The word about to be written is replaced only when its distance from the start
                // of the room equals an overwrite offset exactly. This must happen before writing,
                // since a reference left in the blob would be resolved later, over any patch.
                const uint32_t offset = uint32_t(b.Size() - at);
                for (auto [o, w] : r.overwrite)
                    if (o == offset) return b.U32(w);
                write();
            };
            auto text = [&](const std::optional<std::string>& t) {
                word([&] {
                    if (t)
                        b.String(*t);
                    else
                        b.NoString();
                });
            };
            text(r.name);
            text(r.caption);
            // The eighth value packs two numbers, flags in the low 16 bits and level in the high
            // 16: flags 1 with level 3 give 0x00030001. Each value passes through word, so each
            // can be overwritten.
            for (int32_t v :
                 {r.width, r.height, r.speed, int32_t(r.persistent), int32_t(r.colour), int32_t(r.showColour),
                  r.creationCode, int32_t((r.flags & 0xFFFFu) | uint32_t(uint16_t(r.level)) << 16)})
                word([&] { b.I32(v); });
            // The room's index in the prefix keeps its list, record and layer labels apart from
            // those of other rooms.
            const std::string prefix = "room." + std::to_string(i) + ".";
            for (const char* list : {"bg", "view", "inst", "tile"})
                word([&] { b.Ref(prefix + list); });
            // This 32-byte block starts at byte 56, after ten words and four list offsets, and
            // puts the layer offset at 88 and the sequence offset at 92. A level of 2 or more
            // brings it in even for an older bytecode version.
            if (fields.bytecodeVersion >= 6 || r.level >= 2) {
                b.U32(r.physics);
                b.Zeros(16);
                b.F32(r.gravityX);
                b.F32(r.gravityY);
                b.F32(r.pixelsToMetres);
            }
            // The offset is written only from level 2 on, and the list it refers to is placed
            // under the same test further down. The two tests must agree, or the reference would
            // have no label; the same goes for sequences at level 3.
            if (r.level >= 2) word([&] { b.Ref(prefix + "layer"); });
            if (r.level >= 3) word([&] { b.Ref(prefix + "seq"); });
            // Each list: u32 count, count offsets, then the records.
            auto list = [&](const std::string& name, size_t count, size_t recordSize,
                            const std::function<void(size_t)>& write) {
                b.Label(prefix + name);
                b.U32(uint32_t(count));
                const std::string records = prefix + name + ".";
                for (size_t k = 0; k < count; ++k)
                    if (write)
                        b.Ref(records + std::to_string(k));
                    else
                        b.U32(0);
                if (!write) return;
                for (size_t k = 0; k < count; ++k) {
                    b.Label(records + std::to_string(k));
                    const size_t start = b.Size();
                    write(k);
                    // Fills a short record up to recordSize. The four writers below already come
                    // to 40, 56, 48 and 48 bytes, so this takes effect only if one of them loses a
                    // field.
                    if (b.Size() < start + recordSize) b.Zeros(start + recordSize - b.Size());
                }
            };
            list("bg", r.backgrounds.size(), 40, [&](size_t k) {
                const RoomBackgroundFields& g = r.backgrounds[k];
                for (int32_t v : {int32_t(g.visible), int32_t(g.foreground), g.index, g.x, g.y,
                                  int32_t(g.tileX), int32_t(g.tileY), g.hspeed, g.vspeed, int32_t(g.stretch)})
                    b.I32(v);
            });
            list("view", r.views.size(), 56, [&](size_t k) {
                const RoomViewFields& v = r.views[k];
                for (int32_t w :
                     {int32_t(v.visible), v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.portX, v.portY,
                      v.portWidth, v.portHeight, v.hborder, v.vborder, v.hspeed, v.vspeed, v.object})
                    b.I32(w);
            });
            list("inst", r.instances.size(), 48, [&](size_t k) {
                const RoomInstanceFields& n = r.instances[k];
                b.I32(n.x);
                b.I32(n.y);
                b.I32(n.object);
                b.I32(n.id);
                b.I32(n.creationCode);
                b.F32(n.xscale);
                b.F32(n.yscale);
                b.F32(n.imageSpeed);
                b.I32(n.imageIndex);
                b.U32(n.colour);
                b.F32(n.rotation);
                b.I32(n.preCreateCode);
            });
            list("tile", r.tiles.size(), 48, [&](size_t k) {
                const RoomTileFields& t = r.tiles[k];
                for (int32_t v : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id})
                    b.I32(v);
                b.F32(t.xscale);
                b.F32(t.yscale);
                b.U32(t.colour);
            });
            if (r.level >= 2) {
                // Empty slots stay 0; the others point at their records.
                b.Label(prefix + "layer");
                // The count includes empty slots, so a layer keeps its position in the list.
                b.U32(uint32_t(r.layers.size()));
                for (size_t k = 0; k < r.layers.size(); ++k)
                    if (r.layers[k])
                        b.Ref(prefix + "layer." + std::to_string(k));
                    else
                        b.U32(0);
                for (size_t k = 0; k < r.layers.size(); ++k)
                    if (r.layers[k]) RoomLayerRecord(b, *r.layers[k], prefix + "layer." + std::to_string(k));
            }
            if (r.level >= 3) {
                b.Label(prefix + "seq");
                b.U32(uint32_t(r.sequences.size()));
                // Sequence numbers are stored directly in the list, with no offsets between.
                for (int32_t index : r.sequences)
                    b.I32(index);
            }
            // Bytes 56 to 87 are the physics block, which is written without word and so is
            // patched here. Offsets outside it are matched by word as the record is written.
            for (auto [offset, w] : r.overwrite)
                if (offset >= 56 && offset < 88) b.SetU32(at + offset, w);
        },
        [&](size_t i) { return !rooms[i].has_value(); });
}

// Adds the code, variable, object and room chunks for one object whose event runs one code entry,
// placed once in the given room. The code goes first because AddVariables throws without it. The
// room is taken by value, so the caller's copy does not change.
void AddStepObjectInRoom(DataFileBuilder& file, const std::string& stepFunction, const std::string& objectName,
                         RoomFields room, int32_t x, int32_t y) {
    CodeFields code;
    // The entry's bytecode is four zero words, 16 bytes in all.
    code.entries.push_back({stepFunction, std::vector<uint32_t>(4, 0)});
    AddCode(file, code);
    AddVariables(file, VariablesFields{});
    ObjectsFields objects;
    ObjectFields object;
    object.name = objectName;
    object.events.resize(15);
    // Gives event type 3 a single event with subtype 0 that runs code entry 0, the one added
    // above.
    object.events[3] = {{0, 0}};
    objects.objects.push_back(object);
    AddObjects(file, objects);
    // Replaces any instances the room already had. Object 0 is the one just added, as it is the
    // only one in the list.
    room.instances = {{x, y, 0, 100001, -1}};
    RoomsFields rooms;
    rooms.rooms = {room};
    AddRooms(file, rooms);
}

} // namespace databuilder
