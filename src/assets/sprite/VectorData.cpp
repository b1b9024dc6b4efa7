/*
 * Reads a vector sprite's binary data into a VectorData: optional JPEG tables, then characters,
 * the timeline with its frames, and masks, strictly in that order. A single cursor runs through
 * the data; its first error sticks and later reads give 0, so most code tests for errors once per
 * block rather than after each word. Counts are held against the remaining bytes before memory is
 * sized by them, and the indexes used for drawing are checked here so that the drawing code can
 * use them directly. Images, tables and masks are kept as pointers into the view, not as copies.
 * Gradient colours between two records are also worked out here.
 */
#include "assets/sprite/VectorData.h"

#include "core/base/DataFileView.h"

#include <algorithm>
#include <cstring>

namespace {

// A bounded cursor: every read checks what is left; the first failure sticks.
struct Cursor {
    DataView view;
    uint64_t at = 0;
    const char* error = nullptr;

    bool Fail(const char* why) {
        // Only the first reason is kept, as the failures after it merely follow from it. Returning
        // false lets callers write return c.Fail(...).
        if (!error) error = why;
        return false;
    }
    uint64_t Left() const { return at <= view.size ? view.size - at : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        if (error || !view.U32(at, &v)) {
            Fail("the vector data ends early");
            return 0;
        }
        at += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32() {
        float v = 0;
        if (error || !view.F32(at, &v)) {
            Fail("the vector data ends early");
            return 0;
        }
        at += 4;
        return v;
    }
    // A count of records of at least minWords words each that must fit.
    bool Count(uint32_t count, uint64_t minWords, const char* what) {
        if (error) return false;
        // The product is taken in 64 bits, so even a count of 0xFFFFFFFF cannot wrap round and
        // pass. Callers must ask before they resize, or a damaged count would allocate first and
        // fail later.
        if (uint64_t(count) * minWords * 4 > Left()) return Fail(what);
        return true;
    }
    bool Skip(uint64_t bytes) {
        if (error) return false;
        if (bytes > Left()) return Fail("the vector data ends early");
        at += bytes;
        return true;
    }
};

uint64_t Padded(uint64_t n) {
    // Rounds up to whole words: 5 becomes 8 and 8 stays 8. Byte blocks in the data are followed by
    // this padding.
    return (n + 3) & ~uint64_t(3);
}

VectorMatrix ReadMatrix(Cursor& c) {
    VectorMatrix m;
    // The stored order is by row, a, c, tx and then b, d, ty. Two further words are read and
    // dropped, so a matrix takes 8 words; the minimum record sizes given to Count depend on that.
    m.a = c.F32();
    m.c = c.F32();
    m.tx = c.F32();
    m.b = c.F32();
    m.d = c.F32();
    m.ty = c.F32();
    c.U32();
    c.U32();
    return m;
}

bool ReadPoints(Cursor& c, uint32_t count, std::vector<float>* out) {
    if (!c.Count(count, 2, "a point count runs past the vector data")) return false;
    out->resize(size_t(count) * 2);
    for (float& v : *out)
        v = c.F32();
    return !c.error;
}

bool ReadIndexes(Cursor& c, uint32_t count, uint32_t per, std::vector<uint16_t>* out) {
    if (!c.Count(count, per, "an index count runs past the vector data")) return false;
    out->resize(size_t(count) * per);
    // Each index takes a full word in the data, and its low 16 bits are kept.
    for (uint16_t& v : *out)
        v = uint16_t(c.U32() & 0xFFFF);
    return !c.error;
}

bool IndexesBelow(const std::vector<uint16_t>& indexes, size_t limit) {
    return std::all_of(indexes.begin(), indexes.end(), [limit](uint16_t i) { return i < limit; });
}

// Reads one fill into out. An unknown kind leaves out null without an error, so users of a fill
// must test the pointer. Bitmap fills look up their id only in the characters already read, which
// means the bitmap must come before the shape in the data.
bool ReadFill(Cursor& c, int32_t version, std::unique_ptr<VectorFill>* out,
              const std::vector<VectorCharacter>& earlier) {
    const uint32_t kind = c.U32();
    if (kind == VectorFill::Solid) {
        auto fill = std::make_unique<VectorFill>();
        fill->colour = c.U32();
        *out = std::move(fill);
    } else if (kind == VectorFill::Gradient) {
        auto fill = std::make_unique<VectorFill>();
        fill->kind = VectorFill::Gradient;
        fill->gradientKind = c.I32();
        if (version >= 8) fill->entryIndex = c.I32();
        fill->matrix = ReadMatrix(c);
        c.U32();
        const uint32_t records = c.U32();
        if (!c.Count(records, 2, "a gradient record count runs past the vector data")) return false;
        fill->records.resize(records);
        for (VectorGradientRecord& r : fill->records) {
            r.ratio = c.U32();
            r.colour = c.U32();
        }
        *out = std::move(fill);
    } else if (kind == VectorFill::Bitmap) {
        auto fill = std::make_unique<VectorFill>();
        fill->kind = VectorFill::Bitmap;
        fill->bitmapKind = c.I32();
        fill->bitmapId = c.U32();
        fill->matrix = ReadMatrix(c);
        c.U32();
        for (size_t i = 0; i < earlier.size(); ++i)
            if (earlier[i].id == fill->bitmapId) {
                fill->characterIndex = int32_t(i);
                break;
            }
        *out = std::move(fill);
    }
    return !c.error;
}

bool ReadGeometry(Cursor& c, int32_t version, const VectorSubshape& shape, VectorGeometry* g) {
    // The eight words up to here and the five counts are the least a record can hold, which is the
    // 8 that ReadCharacter passes to Count. Versions 5 and 6 each add two more counts, for fill
    // and for line fringes.
    c.U32();
    g->fillStyle = c.I32();
    g->lineStyle = c.I32();
    uint32_t n[9] = {};
    for (int i = 0; i < 5; ++i)
        n[i] = c.U32();
    // Stored order: fill points, edges, fill triangles, line points, line triangles.
    if (version >= 5)
        n[5] = c.U32(), n[6] = c.U32();
    else
        n[5] = n[6] = 0;
    if (version >= 6)
        n[7] = c.U32(), n[8] = c.U32();
    else
        n[7] = n[8] = 0;
    if (c.error) return false;
    if (!ReadPoints(c, n[0], &g->fillPoints) || !ReadIndexes(c, n[1], 2, &g->edges) ||
        !ReadIndexes(c, n[2], 3, &g->fillTriangles) || !ReadPoints(c, n[3], &g->linePoints) ||
        !ReadIndexes(c, n[4], 3, &g->lineTriangles) || !ReadIndexes(c, n[5], 2, &g->fillFringeEdges) ||
        !ReadPoints(c, n[6], &g->fillFringeOffsets) || !ReadIndexes(c, n[7], 2, &g->lineFringeEdges) ||
        !ReadPoints(c, n[8], &g->lineFringeOffsets))
        return false;
    const size_t fillPoints = g->fillPoints.size() / 2, linePoints = g->linePoints.size() / 2;
    // These checks let ShapeDraw::Emit index points and offsets without tests of its own. They
    // must come after all arrays are read, since each compares one array with the size of another.
    if (!IndexesBelow(g->edges, fillPoints) || !IndexesBelow(g->fillTriangles, fillPoints) ||
        !IndexesBelow(g->lineTriangles, linePoints))
        return c.Fail("a triangle or edge index lies past its points");
    // Fringe edges name a point and its offset.
    if (!IndexesBelow(g->fillFringeEdges, std::min(fillPoints, g->fillFringeOffsets.size() / 2)) ||
        !IndexesBelow(g->lineFringeEdges, std::min(linePoints, g->lineFringeOffsets.size() / 2)))
        return c.Fail("a fringe edge index lies past its points");
    // -1 means no fill or no line. Anything else must name a style of this subshape, which has
    // been read before its geometry for this reason.
    if (g->fillStyle < -1 || g->fillStyle >= int64_t(shape.fills.size()) || g->lineStyle < -1 ||
        g->lineStyle >= int64_t(shape.lineColours.size()))
        return c.Fail("a style index lies past its styles");
    return true;
}

bool ReadCharacter(Cursor& c, int32_t version, std::vector<VectorCharacter>& table) {
    VectorCharacter ch;
    ch.kind = c.I32();
    ch.id = c.U32();
    if (ch.kind == VectorCharacter::Shape) {
        for (int i = 0; i < 4; ++i)
            c.U32();
        const uint32_t subshapes = c.U32();
        if (!c.Count(subshapes, 3, "a subshape count runs past the vector data")) return false;
        ch.subshapes.resize(subshapes);
        for (VectorSubshape& s : ch.subshapes) {
            const uint32_t fills = c.U32(), lines = c.U32(), geometry = c.U32();
            if (!c.Count(fills, 1, "a fill count runs past the vector data") ||
                !c.Count(lines, 1, "a line count runs past the vector data") ||
                !c.Count(geometry, 8, "a geometry count runs past the vector data"))
                return false;
            s.fills.resize(fills);
            for (auto& fill : s.fills)
                if (!ReadFill(c, version, &fill, table)) return false;
            s.lineColours.resize(lines);
            for (uint32_t& colour : s.lineColours)
                colour = c.U32();
            s.geometry.resize(geometry);
            for (VectorGeometry& g : s.geometry)
                if (!ReadGeometry(c, version, s, &g)) return false;
        }
    } else if (ch.kind == VectorCharacter::Bitmap) {
        ch.bitmapFormat = c.I32();
        ch.width = c.I32();
        ch.height = c.I32();
        if (version >= 8) {
            ch.entryIndex = c.I32();
        } else {
            ch.imageLength = c.U32();
            ch.alphaLength = c.U32();
            ch.paletteLength = c.U32();
            // Three 32-bit lengths are added in 64 bits so that the sum cannot wrap. The image,
            // alpha and palette lie back to back, with padding only after the last, so with
            // lengths of 10, 6 and 8 the palette starts at byte 16.
            const uint64_t total = uint64_t(ch.imageLength) + ch.alphaLength + ch.paletteLength;
            if (c.error) return false;
            if (Padded(total) > c.Left()) return c.Fail("a bitmap character runs past the vector data");
            const uint8_t* at = c.view.At(c.at, total);
            if (ch.imageLength) ch.image = at;
            if (ch.alphaLength) ch.alpha = at + ch.imageLength;
            if (ch.paletteLength) ch.palette = at + ch.imageLength + ch.alphaLength;
            c.Skip(Padded(total));
        }
    }
    // Characters of other kinds are added as well, with only their kind and id. Display objects
    // name characters by position, so dropping one would shift all that follow.
    table.push_back(std::move(ch));
    return !c.error;
}

} // namespace

// Returns true only with a complete result; each refusal empties out again. The pointers stored in
// out refer to the caller's data, so that data must stay alive for as long as they are used.
bool VectorData_Read(const uint8_t* data, size_t length, VectorData* out, const char** error) {
    *out = VectorData{};
    Cursor c{DataView{data, length}};
    // A cursor error takes precedence over the given reason, because it came first. Callers pass
    // an empty reason where the cursor has already set one.
    auto refuse = [&](const char* why) {
        *error = c.error ? c.error : why;
        *out = VectorData{};
        return false;
    };
    const uint32_t head = c.U32();
    uint32_t tables = head;
    // The top bit marks a version word after the head, and the other 31 bits are the table length.
    // 0x80000010 means that a version follows and then 16 bytes of tables; a plain 16 means tables
    // at once and the default version.
    if (head & 0x80000000u) {
        tables = head & 0x7FFFFFFFu;
        out->version = c.I32();
    }
    if (tables != 0) {
        out->jpegTables = c.view.At(c.at, tables);
        out->jpegTablesLength = tables;
        if (!c.Skip(Padded(tables))) return refuse("the JPEG tables run past the vector data");
    }
    const uint32_t characters = c.U32();
    if (!c.Count(characters, 2, "the character count runs past the vector data")) return refuse("");
    out->characters.reserve(characters);
    for (uint32_t i = 0; i < characters; ++i)
        if (!ReadCharacter(c, out->version, out->characters)) return refuse("");

    c.U32();
    const uint32_t frames = c.U32();
    VectorTimeline& t = out->timeline;
    t.minX = c.F32() * kVectorScale;
    t.maxX = c.F32() * kVectorScale;
    t.minY = c.F32() * kVectorScale;
    t.maxY = c.F32() * kVectorScale;
    const uint32_t masks = c.U32();
    const uint32_t maskWidth = c.U32(), maskHeight = c.U32();
    // A frame needs at least 5 words, its object count and four bounds. A display object below
    // takes 25: four fields, four multipliers, four adds, four bounds, eight for the matrix and
    // one that is dropped.
    if (!c.Count(frames, 5, "the frame count runs past the vector data")) return refuse("");
    t.frames.resize(frames);
    for (VectorFrame& f : t.frames) {
        const uint32_t objects = c.U32();
        for (float& b : f.bounds)
            b = c.F32() * kVectorScale;
        if (!c.Count(objects, 25, "an object count runs past the vector data")) return refuse("");
        f.objects.resize(objects);
        for (VectorDisplayObject& o : f.objects) {
            o.kind = c.I32();
            o.characterIndex = c.I32();
            o.depth = c.I32();
            o.clipDepth = c.I32();
            // Stored red, green, blue, alpha; kept blue, green, red, alpha.
            const int order[4] = {2, 1, 0, 3};
            for (int k : order)
                o.multipliers[k] = c.I32();
            for (int k : order)
                o.adds[k] = c.I32();
            // The fringe starts with the same adds as the fill, so it differs from it only through
            // the alpha of 0 that DrawVector multiplies in.
            std::memcpy(o.fringeAdds, o.adds, sizeof o.adds);
            for (float& b : o.bounds)
                b = c.F32() * kVectorScale;
            o.matrix = ReadMatrix(c);
            c.U32();
            // Kind 0 may carry any index, and DrawVector skips it. For other kinds the count read
            // earlier is also the table's size, as each successful ReadCharacter adds exactly one
            // entry.
            if (o.kind != 0 && (o.characterIndex < 0 || uint32_t(o.characterIndex) >= characters))
                return refuse("a display object names no character");
        }
    }
    // Catches an early end in the last fields read, which otherwise would pass as zeros.
    if (c.error) return refuse("");
    if (masks > 0) {
        if (maskWidth > 16384 || maskHeight > 16384) return refuse("the vector mask size is out of range");
        if (!c.Count(masks, 1, "the mask count runs past the vector data")) return refuse("");
        out->maskCount = int32_t(masks);
        out->maskWidth = int32_t(maskWidth);
        out->maskHeight = int32_t(maskHeight);
        for (uint32_t i = 0; i < masks; ++i) {
            // Each mask is a byte length followed by its padded block. The cursor is tested before
            // the block is kept, so maskBlocks and maskLengths always grow together.
            const uint32_t n = c.U32();
            const uint8_t* block = c.view.At(c.at, n);
            if (c.error || !block || !c.Skip(Padded(n)))
                return refuse("a vector mask runs past the vector data");
            out->maskBlocks.push_back(block);
            out->maskLengths.push_back(int32_t(std::min<uint32_t>(n, 0x7FFFFFFF)));
        }
    }
    return true;
}

// Expects the records in ascending order of ratio. Ratios before the first record take its colour,
// those past the last take the last one's, and a gradient without records gives 0.
uint32_t Vector_GradientColour(const VectorFill& gradient, int32_t ratio) {
    const auto& r = gradient.records;
    if (r.empty()) return 0;
    ratio = std::clamp(ratio, 0, 255);
    if (uint32_t(ratio) < r[0].ratio) return r[0].colour;
    size_t k = 1;
    while (k < r.size() && r[k].ratio < uint32_t(ratio))
        ++k;
    if (k >= r.size()) return r.back().colour;
    const int64_t r0 = r[k - 1].ratio, r1 = r[k].ratio;
    // The weight runs from 0 to 256. Ratio 64 between records at 0 and 128 gives 128, half of each
    // colour. Two records at the same ratio give 0, which avoids a division by zero and takes the
    // earlier colour.
    const int64_t t = r1 == r0 ? 0 : ((ratio - r0) * 256) / (r1 - r0);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t c0 = (r[k - 1].colour >> shift) & 0xFF, c1 = (r[k].colour >> shift) & 0xFF;
        // Each byte is blended on its own and both parts are rounded down. Halfway from 0 to 200
        // gives 100, while two equal bytes of 255 with a weight of 1 give 0 + 254 = 254.
        const int64_t v = t * c1 / 256 + (c0 * (256 - t)) / 256;
        result |= uint32_t(v & 0xFF) << shift;
    }
    return result;
}
