/*
 * Converts layer records to and from the save stream and holds the hook table through which the
 * layer store is reached. Writing and reading are two hand-kept lists of the same fields: the
 * stream carries no field tags here, so both sides must agree on order and on the kind of each
 * value. A layer goes out as its own fields, then four counted lists: backgrounds, tilemaps,
 * sprites and tiles. Changing a field means changing the writer, the matching reader and the
 * minimum size together.
 */
#include "world/save/SaveLayers.h"

#include "world/save/SaveStream.h"

namespace {

std::vector<SavedLayer> NoLayers(RoomModel*) {
    return {};
}
void PassOver(RoomModel*, std::vector<SavedLayer>&&) {}
void NoInstance(RoomModel*, CInstance*) {}
void NothingKept(RoomModel*) {}

const SaveLayerHooks kDefaults{NoLayers, PassOver, NoInstance, NothingKept};
// Starts as a copy of the defaults, so callers find four callable functions even before a store is
// installed.
SaveLayerHooks g_hooks = kDefaults;

// Smallest record sizes, so that counts are checked against the bytes left.
constexpr size_t kBackgroundBytes = 13 * 4;
// A tilemap: tileset, name, x, y, width, height, frame, last word.
constexpr size_t kTilemapMinBytes = 4 + 1 + 5 * 4 + 4;
constexpr size_t kSpriteBytes = 10 * 4;
constexpr size_t kTileBytes = 13 * 4;

// The && chain reads in stream order and stops at the first failure, leaving the later fields at
// their defaults. Reordering the terms changes the format.
bool ReadBackgroundElement(SaveStreamReader& in, SavedBackgroundElement& e) {
    return in.ReadFlag(&e.visible) && in.ReadFlag(&e.foreground) && in.ReadS32(&e.sprite) &&
           in.ReadFlag(&e.tileX) && in.ReadFlag(&e.tileY) && in.ReadF32(&e.xscale) && in.ReadF32(&e.yscale) &&
           in.ReadFlag(&e.stretch) && in.ReadS32(&e.blend) && in.ReadF32(&e.alpha) &&
           in.ReadF32(&e.imageIndex) && in.ReadF32(&e.imageSpeed) && in.ReadS32(&e.speedType);
}

bool ReadTilemap(SaveStreamReader& in, SavedTilemapElement& e) {
    if (!in.ReadS32(&e.tileset) || !in.ReadString(&e.name) || !in.ReadF32(&e.x) || !in.ReadF32(&e.y) ||
        !in.ReadS32(&e.width) || !in.ReadS32(&e.height) || !in.ReadF32(&e.frame))
        return false;
    // Must come before the unsigned casts: -1 by -1 would otherwise wrap around to a product of 1
    // and pass as a one-cell map.
    if (e.width < 0 || e.height < 0) return false;
    const uint64_t cells = uint64_t(e.width) * uint64_t(e.height);
    // Bounds the allocation by what the stream can still hold, at 4 bytes a cell. With 40 bytes
    // left, 5 x 2 passes but 4 x 3 is refused before the resize. The 64-bit product of two
    // non-negative 32-bit sizes can't overflow.
    if (cells > in.Left() / 4) return false;
    e.cells.resize(size_t(cells));
    for (uint32_t& cell : e.cells)
        if (!in.ReadU32(&cell)) return false;
    return in.ReadU32(&e.lastWord);
}

bool ReadSprite(SaveStreamReader& in, SavedSpriteElement& e) {
    return in.ReadS32(&e.sprite) && in.ReadF32(&e.imageSpeed) && in.ReadS32(&e.speedType) &&
           in.ReadF32(&e.xscale) && in.ReadF32(&e.yscale) && in.ReadF32(&e.angle) && in.ReadU32(&e.blend) &&
           in.ReadF32(&e.alpha) && in.ReadF32(&e.x) && in.ReadF32(&e.y);
}

bool ReadTileElement(SaveStreamReader& in, SavedTileElement& e) {
    return in.ReadFlag(&e.visible) && in.ReadS32(&e.tileset) && in.ReadF32(&e.x) && in.ReadF32(&e.y) &&
           in.ReadS32(&e.width) && in.ReadS32(&e.height) && in.ReadF32(&e.xscale) && in.ReadF32(&e.yscale) &&
           in.ReadF32(&e.angle) && in.ReadU32(&e.blend) && in.ReadF32(&e.alpha) && in.ReadS32(&e.left) &&
           in.ReadS32(&e.top);
}

} // namespace

void SaveLayer_Write(SaveStreamWriter& out, const SavedLayer& l) {
    out.S32(l.id);
    out.String(l.name.c_str());
    out.S32(l.depth);
    out.F32(l.xoffset);
    out.F32(l.yoffset);
    out.F32(l.hspeed);
    out.F32(l.vspeed);
    out.Flag(l.visible);
    out.Flag(l.dynamic);
    out.S32(l.beginScript);
    out.S32(l.endScript);
    out.S32(l.shader);
    // Each list is preceded by its count, written even when zero, because the reader expects all
    // four.
    out.S32(int32_t(l.backgrounds.size()));
    for (const SavedBackgroundElement& e : l.backgrounds) {
        out.Flag(e.visible);
        out.Flag(e.foreground);
        out.S32(e.sprite);
        out.Flag(e.tileX);
        out.Flag(e.tileY);
        out.F32(e.xscale);
        out.F32(e.yscale);
        out.Flag(e.stretch);
        out.S32(e.blend);
        out.F32(e.alpha);
        out.F32(e.imageIndex);
        out.F32(e.imageSpeed);
        out.S32(e.speedType);
    }
    out.S32(int32_t(l.tilemaps.size()));
    for (const SavedTilemapElement& e : l.tilemaps) {
        out.S32(e.tileset);
        out.String(e.name.c_str());
        out.F32(e.x);
        out.F32(e.y);
        out.S32(e.width);
        out.S32(e.height);
        out.F32(e.frame);
        // The record holds exactly width x height cells.
        const size_t cells = e.width > 0 && e.height > 0 ? size_t(e.width) * size_t(e.height) : 0;
        // The size fields decide the length, not the vector: a 4 x 3 map holding 10 cells gets two
        // zeros appended, and surplus cells are dropped. The reader derives the same number from
        // width and height, so any other length would shift everything after it.
        for (size_t k = 0; k < cells; ++k)
            out.U32(k < e.cells.size() ? e.cells[k] : 0);
        out.U32(e.lastWord);
    }
    out.S32(int32_t(l.sprites.size()));
    for (const SavedSpriteElement& e : l.sprites) {
        out.S32(e.sprite);
        out.F32(e.imageSpeed);
        out.S32(e.speedType);
        out.F32(e.xscale);
        out.F32(e.yscale);
        out.F32(e.angle);
        out.U32(e.blend);
        out.F32(e.alpha);
        out.F32(e.x);
        out.F32(e.y);
    }
    out.S32(int32_t(l.tiles.size()));
    for (const SavedTileElement& e : l.tiles) {
        out.Flag(e.visible);
        out.S32(e.tileset);
        out.F32(e.x);
        out.F32(e.y);
        out.S32(e.width);
        out.S32(e.height);
        out.F32(e.xscale);
        out.F32(e.yscale);
        out.F32(e.angle);
        out.U32(e.blend);
        out.F32(e.alpha);
        out.S32(e.left);
        out.S32(e.top);
    }
}

// Fills the layer in place, so after a false return it may be partly read and should not be used.
bool SaveLayer_Read(SaveStreamReader& in, SavedLayer* l) {
    if (!in.ReadS32(&l->id) || !in.ReadString(&l->name) || !in.ReadS32(&l->depth) ||
        !in.ReadF32(&l->xoffset) || !in.ReadF32(&l->yoffset) || !in.ReadF32(&l->hspeed) ||
        !in.ReadF32(&l->vspeed) || !in.ReadFlag(&l->visible) || !in.ReadFlag(&l->dynamic) ||
        !in.ReadS32(&l->beginScript) || !in.ReadS32(&l->endScript) || !in.ReadS32(&l->shader))
        return false;
    return SaveStream_ReadList(in, l->backgrounds, kBackgroundBytes, ReadBackgroundElement) &&
           SaveStream_ReadList(in, l->tilemaps, kTilemapMinBytes, ReadTilemap) &&
           SaveStream_ReadList(in, l->sprites, kSpriteBytes, ReadSprite) &&
           SaveStream_ReadList(in, l->tiles, kTileBytes, ReadTileElement);
}

// Copies the table, so the caller's struct need not outlive the call. The table is replaced as a
// whole: a null member is not filled from the defaults.
void SaveLayers_SetHooks(const SaveLayerHooks* hooks) {
    g_hooks = hooks ? *hooks : kDefaults;
}

// The reference is to the live table, so one kept across a later SaveLayers_SetHooks sees the new
// hooks.
const SaveLayerHooks& SaveLayers_Hooks() {
    return g_hooks;
}
