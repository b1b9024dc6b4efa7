// The tilemap, single-tile and tile data built-ins.
#include "layers/LayerBuiltins.h"

#include "assets/background/Background.h"
#include "assets/builtins/ResourceValues.h"
#include "assets/services/RenderServices.h"
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/services/Instance.h"
#include "layers/LayerStore.h"
#include "layers/TileDrawing.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The depth tiles drawn by script take: self's when self is an instance.
float SelfDepth(CInstance* self) {
    // The conversion can yield null, so the pointer is tested before depth is read. A self that is
    // no instance draws at depth 0.
    const CInstance* instance = Instance_FromObject(self);
    return instance ? instance->depth : 0.0f;
}

// The tile index fills the low 19 bits, so it runs from 0 to 524287, and index 0 stands for an
// empty cell. The orientation flags sit above it in bits 28 to 30: 0x20000005 is tile 5 with the
// flip flag. Setters clear a field with the inverted mask, so bits outside it survive.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 0x10000000;
constexpr uint32_t kTileFlip = 0x20000000;
constexpr uint32_t kTileRotate = 0x40000000;

// The target room can differ from the one being played, which is why the create functions compare
// it with Room_Current(). It can also be null, so callers that need the room itself test it first.
RoomModel* TilemapFn_Room() {
    return Layer_GetTargetRoom();
}

// Tile words travel through script as signed 32-bit numbers. The cast keeps the bit pattern, so -1
// becomes 0xFFFFFFFF and a word with bit 31 set survives the trip.
uint32_t TilemapFn_Word(const RValue* args, int argc, int index) {
    return uint32_t(Arg_GetInt32(args, argc, index));
}

// A map's own mask is kept in lastWord. A bit counts only when both masks have it, so clearing it
// in the global mask hides it in every map whatever the map's mask says.
uint32_t TilemapFn_Mask(const CLayerElement* map) {
    return map->lastWord & Layer_GlobalTilemapMask();
}

// --- Tile data words ------------------------------------------------------------------

// A getter's wrong count names the tilemap family, as the runner always did.
bool TileFn_Word(RValue* result, const char* countName, int argc, int count, const RValue* args,
                 uint32_t* word) {
    // The result is preset to -1, so a caller that gets false can simply return. The word is
    // written only after the count passes, and callers must not use it otherwise.
    LayerResult_Real(result, -1);
    if (argc != count) {
        Error_Report("%s() - wrong number of arguments", countName);
        return false;
    }
    *word = TilemapFn_Word(args, argc, 0);
    return true;
}

// Shared body of the flip, mirror and rotate setters: argument 0 is the word and argument 1 the
// switch. Word 5 with kTileFlip and a switch of 1 gives 0x20000005, or 536870917; the index and
// the other flags are left as they were.
void TileFn_SetBit(RValue* result, int argc, RValue* args, const char* name, uint32_t bit) {
    uint32_t word = 0;
    if (!TileFn_Word(result, name, argc, 2, args, &word)) return;
    // The switch is on above one half, so exactly 0.5 clears the bit, and so does NaN because the
    // comparison fails.
    word = Arg_GetFloat(args, argc, 1) > 0.5f ? (word | bit) : (word & ~bit);
    // Returned as signed, so a word with bit 31 set reaches the script as a negative number, the
    // form TilemapFn_Word turns back into the same bits.
    LayerResult_Real(result, int32_t(word));
}

// Clears the index alone and keeps the flags: 0x20000005 becomes 0x20000000, which tile_get_empty
// still reports as empty.
void F_TileSetEmpty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t word = 0;
    if (TileFn_Word(result, "tile_set_empty", argc, 1, args, &word))
        LayerResult_Real(result, int32_t(word & ~kTileIndexMask));
}
// The old index is cleared before the new one is ORed in, otherwise the two would blend. Word
// 0x20000005 with index 2 gives 0x20000002, with the flip kept.
void F_TileSetIndex(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t word = 0;
    if (!TileFn_Word(result, "tile_set_index", argc, 2, args, &word)) return;
    // The index is not masked: bits above 18 land in the flags.
    const uint32_t index = uint32_t(Arg_GetInt32(args, argc, 1));
    LayerResult_Real(result, int32_t(index | (word & ~kTileIndexMask)));
}
// The three orientation setters touch one independent bit apiece, so a script builds a combined
// orientation by passing the result of one to the next.
void F_TileSetFlip(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_SetBit(result, argc, args, "tile_set_flip", kTileFlip);
}
void F_TileSetMirror(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_SetBit(result, argc, args, "tile_set_mirror", kTileMirror);
}
void F_TileSetRotate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_SetBit(result, argc, args, "tile_set_rotate", kTileRotate);
}
// Judges by the index bits alone, so a word that carries flags but index 0 counts as empty. The
// answer is 1 or 0, and -1 is left for a wrong argument count.
void F_TileGetEmpty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t word = 0;
    if (TileFn_Word(result, "tilemap_tile_get_empty", argc, 1, args, &word))
        LayerResult_Real(result, (word & kTileIndexMask) == 0 ? 1 : 0);
}
// The flags are stripped, so the result lies between 0 and 524287 and can't be confused with the
// -1 of a wrong count.
void F_TileGetIndex(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t word = 0;
    if (TileFn_Word(result, "tilemap_tile_get_index", argc, 1, args, &word))
        LayerResult_Real(result, word & kTileIndexMask);
}
// The masked bit is turned into 1 or 0, since the raw AND would hand the script 0x20000000. The
// mirror and rotate getters do the same with their bits.
void F_TileGetFlip(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t word = 0;
    if (TileFn_Word(result, "tilemap_tile_get_flip", argc, 1, args, &word))
        LayerResult_Real(result, (word & kTileFlip) ? 1 : 0);
}
void F_TileGetMirror(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t word = 0;
    if (TileFn_Word(result, "tilemap_tile_get_mirror", argc, 1, args, &word))
        LayerResult_Real(result, (word & kTileMirror) ? 1 : 0);
}
void F_TileGetRotate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t word = 0;
    if (TileFn_Word(result, "tilemap_tile_get_rotate", argc, 1, args, &word))
        LayerResult_Real(result, (word & kTileRotate) ? 1 : 0);
}

// --- Tilemaps ---------------------------------------------------------------------------

void F_LayerTilemapGetId(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Preset for every early return below: wrong count, no room, no such layer, or no matching
    // tilemap.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_tilemap_get_id", argc, 1)) return;
    RoomModel* room = TilemapFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        g_DebugConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // The tilemap is looked up as the element bearing the layer's own name. A tilemap under
    // another name is not found, and a match of another element type leaves the result at -1.
    const CLayerElement* e = Layer_FindElementByName(layer, layer->name.c_str());
    if (e && e->type == kElementTilemap) LayerResult_Real(result, e->id);
}

void F_LayerTilemapExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // An existence test answers 0 on failure, not -1, because -1 would read as true in a script
    // condition. A wrong count therefore also gives 0.
    LayerResult_Real(result, 0);
    if (!LayerArg_Count("layer_tilemap_exists", argc, 2)) return;
    RoomModel* room = TilemapFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        g_DebugConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    // The search stays within the given layer, so a tilemap that lives on another layer gives 0.
    // The type test turns away ids of other elements, such as single tiles.
    const CLayerElement* e = Layer_FindElementInLayer(layer, Arg_GetInt32(args, argc, 1));
    if (e && e->type == kElementTilemap) LayerResult_Real(result, 1);
}

// Arguments are layer, x, y, tileset, then width and height in cells. The size is checked before
// an element is made, so a refused call leaves the layer untouched and returns -1.
void F_LayerTilemapCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_tilemap_create", argc, 6)) return;
    RoomModel* room = TilemapFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        Error_Report("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    const int width = Arg_GetInt32(args, argc, 4), height = Arg_GetInt32(args, argc, 5);
    // Sizes in 64 bits: a product past the cap is refused, never wrapped.
    const int64_t cells = int64_t(width) * int64_t(height);
    // Negative sides need their own test, because -4 by -4 multiplies to a plausible 16. With 64
    // bits, 65536 by 65536 is 4294967296 cells, where 32 bits would wrap to 0 and pass. A zero
    // side isn't refused for its sign; it gives a map without cells, which TilemapFn_HasCells
    // later turns away.
    if (width < 0 || height < 0 || cells > Layer_TilemapCellCap()) {
        g_DebugConsole->Output("layer_tilemap_create() - tilemap size %d x %d is not possible\n", width,
                               height);
        return;
    }
    auto map = Layer_NewElement(kElementTilemap);
    map->x = Arg_GetFloat(args, argc, 1);
    map->y = Arg_GetFloat(args, argc, 2);
    // The tileset index is stored without a lookup. Users of the map resolve it with
    // Background_Get when they need it and deal with a missing tileset there.
    map->tilesetIndex = Arg_GetInt32(args, argc, 3);
    map->width = width;
    map->height = height;
    // Zero words have index 0, so a new map starts out entirely empty. The vector's size must
    // match width times height, the rule TilemapFn_HasCells checks before cells are indexed.
    map->cells.assign(size_t(cells), 0u);
    // The element is filled in first, since std::move gives it up to the layer here and map must
    // not be used afterwards. The id returned is what the other tilemap built-ins take as their
    // first argument.
    LayerResult_Real(result, Layer_AddElement(room, layer, std::move(map), room == Room_Current()));
}

// Serves both tilemaps and single tiles, with the name used for the count report. The result is -1
// whether or not an element was removed, so scripts can't read success from it.
void TilemapFn_Destroy(RValue* result, int argc, RValue* args, const char* name) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, 1)) return;
    Layer_RemoveElement(TilemapFn_Room(), Arg_GetInt32(args, argc, 0), true, false);
}

void F_LayerTilemapDestroy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_Destroy(result, argc, args, "layer_tilemap_destroy");
}

// A tilemap element's field: a missing element leaves the default.
template <typename Body>
void TilemapFn_With(RValue* result, const char* name, int argc, RValue* args, int count, Body body) {
    // Setters leave this -1 in place even when they succeed, while getters overwrite it from the
    // body. The body runs before this function returns, so its by-reference captures of result and
    // args stay valid.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(name, argc, count)) return;
    if (CLayerElement* map = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTilemap)) body(map);
}

// Swaps the tileset index and leaves the cells alone, so their words now pick tiles from the new
// tileset. The new index isn't looked up here.
void F_TilemapTileset(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_tileset", argc, args, 2,
                   [&](CLayerElement* m) { m->tilesetIndex = Arg_GetInt32(args, argc, 1); });
}
// The stored position is an offset from the layer: TilemapFn_AtPixel adds the layer's x to it
// before comparing with a pixel.
void F_TilemapX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_x", argc, args, 2,
                   [&](CLayerElement* m) { m->x = Arg_GetFloat(args, argc, 1); });
}
void F_TilemapY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_y", argc, args, 2,
                   [&](CLayerElement* m) { m->y = Arg_GetFloat(args, argc, 1); });
}
void F_TilemapGetTileset(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_get_tileset", argc, args, 1,
                   [&](CLayerElement* m) { LayerResult_Real(result, m->tilesetIndex); });
}
// A map placed at x -1 gives the same answer as a missing map. Where that matters, a script has to
// ask layer_tilemap_exists first.
void F_TilemapGetX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_get_x", argc, args, 1,
                   [&](CLayerElement* m) { LayerResult_Real(result, m->x); });
}
void F_TilemapGetY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_get_y", argc, args, 1,
                   [&](CLayerElement* m) { LayerResult_Real(result, m->y); });
}
// Width and height are counted in cells. The pixel extent is this value times
// tilemap_get_tile_width, the same product TilemapFn_AtPixel tests against.
void F_TilemapGetWidth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_get_width", argc, args, 1,
                   [&](CLayerElement* m) { LayerResult_Real(result, m->width); });
}
void F_TilemapGetHeight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_get_height", argc, args, 1,
                   [&](CLayerElement* m) { LayerResult_Real(result, m->height); });
}
// Tile size belongs to the tileset, not the map, so it is looked up on every call and follows a
// change made by tilemap_tileset. Where the map exists but its tileset doesn't, an error is
// reported and the result stays -1.
void F_TilemapGetTileWidth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_get_tile_width", argc, args, 1, [&](CLayerElement* m) {
        if (const CBackground* tileset = Background_Get(m->tilesetIndex))
            LayerResult_Real(result, tileset->TileWidth());
        else
            Error_Report("tilemap_get_tile_width() - could not find tileset for this map");
    });
}
void F_TilemapGetTileHeight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_get_tile_height", argc, args, 1, [&](CLayerElement* m) {
        if (const CBackground* tileset = Background_Get(m->tilesetIndex))
            LayerResult_Real(result, tileset->TileHeight());
        else
            Error_Report("tilemap_get_tile_height() - could not find tileset for this map");
    });
}

// Layer_ResizeTilemap does the work and signals a refused size with false, which becomes a console
// line here. The script gets -1 either way.
void TilemapFn_Resize(CLayerElement* map, int width, int height, const char* name) {
    if (!Layer_ResizeTilemap(map, width, height))
        g_DebugConsole->Output("%s() - tilemap size %d x %d is not possible\n", name, width, height);
}
// The new width is paired with the current height, so changing both sides passes through an
// intermediate size that must be acceptable too. Going from 100 x 10 to 10 x 100, width first
// passes through 100 cells, height first through 10000.
void F_TilemapSetWidth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_set_width", argc, args, 2, [&](CLayerElement* m) {
        TilemapFn_Resize(m, Arg_GetInt32(args, argc, 1), m->height, "tilemap_set_width");
    });
}
void F_TilemapSetHeight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_set_height", argc, args, 2, [&](CLayerElement* m) {
        TilemapFn_Resize(m, m->width, Arg_GetInt32(args, argc, 1), "tilemap_set_height");
    });
}

// The guard to pass before any cell is indexed. With both sides positive and enough cells, row *
// width + column stays inside the vector for every column and row in range: a 4 x 3 map needs 12
// cells, and its last index is 2 * 4 + 3 = 11. The sides are tested before the product is cast,
// since a negative product would turn into a huge size_t.
bool TilemapFn_HasCells(const CLayerElement* map) {
    return !map->cells.empty() && map->width > 0 && map->height > 0 &&
           map->cells.size() >= size_t(int64_t(map->width) * int64_t(map->height));
}

// Arguments are map, column, row. A missing map and a map without cells are reported, while a
// position outside the map quietly gives -1.
void F_TilemapGet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("tilemap_get", argc, 3)) return;
    CLayerElement* map = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTilemap);
    if (!map) {
        g_DebugConsole->Output("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    if (!TilemapFn_HasCells(map)) {
        Error_Report("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int cx = Arg_GetInt32(args, argc, 1), cy = Arg_GetInt32(args, argc, 2);
    if (cx < 0 || cy < 0 || cx >= map->width || cy >= map->height) return;
    // Cells are stored row by row: on a map 4 wide, column 3 of row 2 is cell 11. The word comes
    // back as stored, flags included and without the masks applied.
    LayerResult_Real(result, map->cells[size_t(int64_t(cy) * map->width + cx)]);
}

// Arguments are map, word, column, row. True is returned only once the cell has been written, so
// each early return means nothing changed.
void F_TilemapSet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Bool(result, false);
    if (argc != 4) {
        Error_Report("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerElement* map = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTilemap);
    if (!map) {
        g_DebugConsole->Output("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    // A map without cells is an ordinary console message here, where tilemap_get reports an error
    // for the same state.
    if (!TilemapFn_HasCells(map)) {
        g_DebugConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const uint32_t word = TilemapFn_Word(args, argc, 1);
    const int cx = Arg_GetInt32(args, argc, 2), cy = Arg_GetInt32(args, argc, 3);
    if (cx < 0 || cy < 0 || cx >= map->width || cy >= map->height) return;
    // The range test looks at the index as the masks leave it, since masked-off bits don't select
    // a tile. With a mask of 0xFF, word 0x105 counts as index 5 and fits a tileset of 10 tiles.
    // When the map's tileset can't be found there is nothing to measure against, and the word is
    // stored unchecked.
    if (const CBackground* tileset = Background_Get(map->tilesetIndex))
        if (int64_t(word & TilemapFn_Mask(map) & kTileIndexMask) >= int64_t(tileset->TileCount())) {
            g_DebugConsole->Output("tilemap_set() - tile index outside tile set size\n");
            return;
        }
    // The whole word is stored, not its masked form, so bits hidden by a mask come back when the
    // mask is widened.
    map->cells[size_t(int64_t(cy) * map->width + cx)] = word;
    LayerResult_Bool(result, true);
}

// The cell under a pixel position: -1 with the reports of the pixel
// built-ins when there is none.
struct TilemapFn_Cell {
    // Test inside before using the rest. The map can be set while inside is false, for a pixel
    // that misses the map, and the cell then stays at -1, -1.
    CLayerElement* map = nullptr;
    int cx = -1, cy = -1;
    bool inside = false;
};

// Resolves map, layer and tileset, then turns the pixel into a cell. xAt is the argument position
// of x, with y right after it: 1 for the readers, 2 for tilemap_set_at_pixel, whose argument 1 is
// the word. Failed lookups are reported under the caller's name; a pixel outside the map is not
// reported. lineBreak keeps the caller's own form of the error text.
TilemapFn_Cell TilemapFn_AtPixel(RValue* args, int argc, const char* name, int xAt, bool lineBreak) {
    TilemapFn_Cell c;
    CLayer* layer = nullptr;
    CLayerElement* map = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTilemap, &layer);
    // The layer is asked for along with the map because its position is part of the map's origin.
    if (!map || !layer) {
        g_DebugConsole->Output("%s() - couldn't find specified tilemap\n", name);
        return c;
    }
    const char* end = lineBreak ? "\n" : "";
    if (!TilemapFn_HasCells(map)) {
        Error_Report("%s() - tilemap element corrupted%s", name, end);
        return c;
    }
    const CBackground* tileset = Background_Get(map->tilesetIndex);
    if (!tileset) {
        Error_Report("%s() - could not find tileset for this map%s", name, end);
        return c;
    }
    // Set only after the cells and the tileset have been checked, so a result with inside true
    // guarantees both. TilemapFn_ClampedCell and F_TilemapSetAtPixel rely on this.
    c.map = map;
    // Map and layer positions add up to the origin. With the layer at 100, the map at 16 and tiles
    // 32 wide, pixel 150 is 34 into the map, which is column 1.
    const float ox = map->x + layer->x, oy = map->y + layer->y;
    const float px = Arg_GetFloat(args, argc, xAt) - ox;
    const float py = Arg_GetFloat(args, argc, xAt + 1) - oy;
    const int32_t tw = tileset->TileWidth(), th = tileset->TileHeight();
    // Stops before the reciprocals below would divide by zero.
    if (tw <= 0 || th <= 0) return c;
    // Written so that a NaN position is outside too.
    if (!(px >= 0.0f && px < float(map->width * tw) && py >= 0.0f && py < float(map->height * th))) return c;
    // Single-precision reciprocals: just short of an edge can give the
    // next cell, which the readers of cells clamp.
    const float rx = 1.0f / float(tw), ry = 1.0f / float(th);
    // The bounds test has already ruled out negative and NaN positions, so floor gives 0 or more
    // and the conversion to int is well defined.
    c.cx = int(float(std::floor(double(rx * px))));
    c.cy = int(float(std::floor(double(ry * py))));
    c.inside = true;
    return c;
}

// Call it only with inside true, as it reads through c.map. A column rounded up to the map's width
// is pulled back: on a map 10 wide, 10 becomes 9. The upper limits can't drop below 0, because
// TilemapFn_HasCells has required positive sides, and std::clamp needs its limits in order.
size_t TilemapFn_ClampedCell(const TilemapFn_Cell& c) {
    const int cx = std::clamp(c.cx, 0, c.map->width - 1), cy = std::clamp(c.cy, 0, c.map->height - 1);
    return size_t(int64_t(cy) * c.map->width + cx);
}

// Gives the raw cell word, like tilemap_get, but finds the cell from room coordinates. Any
// failure, including a pixel beside the map, gives -1.
void F_TilemapGetAtPixel(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("tilemap_get_at_pixel", argc, 3)) return;
    const TilemapFn_Cell c = TilemapFn_AtPixel(args, argc, "tilemap_get_at_pixel", 1, false);
    if (c.inside) LayerResult_Real(result, c.map->cells[TilemapFn_ClampedCell(c)]);
}

void F_TilemapSetAtPixel(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Bool(result, false);
    if (!LayerArg_Count("tilemap_set_at_pixel", argc, 4)) return;
    const TilemapFn_Cell c = TilemapFn_AtPixel(args, argc, "tilemap_set_at_pixel", 2, true);
    // False is already in the result, and TilemapFn_AtPixel has reported whatever was worth
    // reporting.
    if (!c.inside) return;
    const uint32_t word = TilemapFn_Word(args, argc, 1);
    // This lookup repeats the one TilemapFn_AtPixel made. It is used without a null test because
    // inside is true only if that one succeeded.
    const CBackground* tileset = Background_Get(c.map->tilesetIndex);
    // The same masked range test as tilemap_set, but here a tileset is sure to exist, so no word
    // goes in unchecked. The stored word again keeps its masked-off bits.
    if (int64_t(word & TilemapFn_Mask(c.map) & kTileIndexMask) < int64_t(tileset->TileCount())) {
        c.map->cells[TilemapFn_ClampedCell(c)] = word;
        LayerResult_Bool(result, true);
        return;
    }
    g_DebugConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
}

// Returns the column as computed from the pixel, without the clamp used when a cell is read.
// Columns count from 0, so -1 plainly means there was none.
void F_TilemapGetCellXAtPixel(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("tilemap_get_cell_x_at_pixel", argc, 3)) return;
    const TilemapFn_Cell c = TilemapFn_AtPixel(args, argc, "tilemap_get_cell_x_at_pixel", 1, false);
    if (c.inside) LayerResult_Real(result, c.cx);
}

void F_TilemapGetCellYAtPixel(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("tilemap_get_cell_y_at_pixel", argc, 3)) return;
    const TilemapFn_Cell c = TilemapFn_AtPixel(args, argc, "tilemap_get_cell_y_at_pixel", 1, false);
    if (c.inside) LayerResult_Real(result, c.cy);
}

// Writes one word to the whole map, flags included; word 0 empties it. Unlike tilemap_set, it
// doesn't compare the index with the tileset's tile count. The result is -1 on success as well.
void F_TilemapClear(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("tilemap_clear", argc, 2)) return;
    CLayer* layer = nullptr;
    CLayerElement* map = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTilemap, &layer);
    if (!map || !layer) return;
    if (!TilemapFn_HasCells(map)) {
        Error_Report("tilemap_clear() - tilemap element corrupted");
        return;
    }
    const uint32_t word = TilemapFn_Word(args, argc, 1);
    // Fills the entire vector rather than width * height entries, so any surplus cells get the
    // same word.
    std::fill(map->cells.begin(), map->cells.end(), word);
}

// Layer_GlobalTilemapMask returns a reference, so this assignment changes the shared mask for all
// tilemaps at once. No cell is altered: the mask takes effect where words are drawn or
// range-checked.
void F_TilemapSetGlobalMask(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("tilemap_set_global_mask", argc, 1)) return;
    Layer_GlobalTilemapMask() = Arg_GetUInt32(args, argc, 0);
}
void F_TilemapGetGlobalMask(RValue* result, CInstance*, CInstance*, int, RValue*) {
    LayerResult_Real(result, Layer_GlobalTilemapMask());
}
// Sets the map's own mask, which TilemapFn_Mask combines with the global one on use. A bit enabled
// here still has no effect while the global mask lacks it.
void F_TilemapSetMask(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("tilemap_set_mask", argc, 2)) return;
    CLayerElement* map = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTilemap);
    if (!map) {
        g_DebugConsole->Output("tilemap_set_mask() - couldn't find specified tilemap\n");
        return;
    }
    map->lastWord = Arg_GetUInt32(args, argc, 1);
}
// Returns the map's own mask alone, not its combination with the global mask.
void F_TilemapGetMask(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_With(result, "tilemap_get_mask", argc, args, 1,
                   [&](CLayerElement* m) { LayerResult_Real(result, m->lastWord); });
}
void F_TilemapGetFrame(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("tilemap_get_frame", argc, 1)) return;
    CLayerElement* map = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTilemap);
    if (!map) {
        g_DebugConsole->Output("tilemap_get_frame() - couldn't find specified tilemap\n");
        return;
    }
    LayerResult_Real(result, map->frame);
}

// Takes a map and a position. The map must have cells, or the call is reported as an error and
// nothing is drawn. The result is -1 even when the map is drawn.
void F_DrawTilemap(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("draw_tilemap", argc, 3)) return;
    CLayerElement* map = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTilemap);
    if (!map) {
        g_DebugConsole->Output("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (!TilemapFn_HasCells(map)) {
        Error_Report("draw_tilemap() - tilemap element corrupted");
        return;
    }
    // Passing no layer makes the script's x and y and self's depth decide the placement, in place
    // of the layer's own.
    Graphics_DrawTilemap(nullptr, map, Arg_GetFloat(args, argc, 1), Arg_GetFloat(args, argc, 2),
                         SelfDepth(self), TilemapFn_Mask(map));
}

void F_DrawTile(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("draw_tile", argc, 5)) return;
    // The first argument is a tileset index, not a map id, so no room or layer is involved.
    const CBackground* tileset = Background_Get(Arg_GetInt32(args, argc, 0));
    if (!tileset) {
        g_DebugConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t word = TilemapFn_Word(args, argc, 1);
    // A lone word belongs to no map, so neither mask is applied and its full 19-bit index is
    // tested. Valid indices run from 0 to the tile count minus 1.
    if (int64_t(word & kTileIndexMask) >= int64_t(tileset->TileCount())) {
        g_DebugConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    Graphics_DrawTile(tileset, word, Arg_GetInt32(args, argc, 2), Arg_GetFloat(args, argc, 3),
                      Arg_GetFloat(args, argc, 4), SelfDepth(self));
}

// With no tileset, the function returns before it touches result, so the value passed in is left
// as it was; no -1 is preset here.
void F_TilesetGetTexture(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CBackground* tileset = Background_Get(Arg_GetInt32(args, argc, 0));
    if (!tileset) {
        Error_Report("Trying to get texture from non-existing background.");
        return;
    }
    // The value is filled in by hand, so whatever it held must be released first; overwriting ptr
    // before that would lose the old reference. kind then marks the pointer as a plain pointer
    // value.
    result->Free();
    result->ptr = reinterpret_cast<void*>(tileset->GetTexture());
    result->flags = 0;
    result->kind = uint32_t(RValueKind::Pointer);
}

// A ratio of two 16-bit sizes; an empty divisor gives the whole-texture
// value rather than an infinity.
double TilemapFn_Ratio(double size, double whole, double otherwise) {
    // Testing the divisor for being above zero also catches NaN. 120 of 128 gives 0.9375, while
    // any size over 0 gives the fallback.
    return whole > 0.0 ? size / whole : otherwise;
}

// Returns eight numbers: left, top, right and bottom as fractions of the texture page, the x and y
// offset of the trimmed image, and the share of the frame's width and height that remains after
// trimming.
void F_TilesetGetUvs(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CBackground* tileset = Background_Get(Arg_GetInt32(args, argc, 0));
    if (!tileset) {
        Error_Report("Trying to get texture from non-existing background.");
        return;
    }
    const TexturePageEntry* entry = tileset->PageEntry();
    int32_t pageWidth = 0, pageHeight = 0;
    // Without an entry (or a page to measure it by) the tileset is a texture
    // of its own.
    if (!entry || !Render_Services().TextureSize(entry->texture, &pageWidth, &pageHeight)) {
        // The same eight-value layout for a texture that stands alone: corners 0, 0 to 1, 1, no
        // offset, and ratios of 1 because nothing is trimmed.
        Resource_ReturnRealArray(result, {0, 0, 1, 1, 0, 0, 1, 1});
        return;
    }
    // Single-precision reciprocals, as sprite and texture UVs take them.
    const float us = pageWidth > 0 ? 1.0f / float(pageWidth) : 0.0f;
    // A page side of 0 gives a factor of 0 instead of a division by zero; the lambdas below then
    // use their fallback and leave the factor aside.
    const float vs = pageHeight > 0 ? 1.0f / float(pageHeight) : 0.0f;
    // The fallback is 0 for the left and top edges and 1 for the right and bottom, so a page of
    // unknown size counts as fully covered.
    const auto u = [&](double x, double otherwise) {
        return pageWidth > 0 ? double(float(x) * us) : otherwise;
    };
    const auto v = [&](double y, double otherwise) {
        return pageHeight > 0 ? double(float(y) * vs) : otherwise;
    };
    // On a page 1024 wide, sourceX 256 and targetWidth 128 give 0.25 and 384 / 1024 = 0.375. The
    // sums are made in double and narrowed to float inside the lambdas.
    Resource_ReturnRealArray(result, {u(entry->sourceX, 0), v(entry->sourceY, 0),
                                      u(double(entry->sourceX) + entry->targetWidth, 1),
                                      v(double(entry->sourceY) + entry->targetHeight, 1),
                                      double(entry->targetX), double(entry->targetY),
                                      TilemapFn_Ratio(entry->sourceWidth, entry->frameWidth, 1),
                                      TilemapFn_Ratio(entry->sourceHeight, entry->frameHeight, 1)});
}

void F_TilesetGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The name can be null for an index without a tileset, and the script then gets a placeholder,
    // so the result is a string in either case.
    const char* name = Background_GetName(Arg_GetInt32(args, argc, 0));
    LayerResult_String(result, name ? name : "<undefined>");
}

// --- Single tiles -----------------------------------------------------------------------

void F_LayerTileCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Arguments are layer, x, y, tileset, then the left, top, width and height of the region to
    // show. The id of the new tile is returned, or -1 when the count, room or layer fails.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_tile_create", argc, 8)) return;
    RoomModel* room = TilemapFn_Room();
    if (!room) return;
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    if (!layer) {
        g_DebugConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    auto tile = Layer_NewElement(kElementTile);
    tile->x = Arg_GetFloat(args, argc, 1);
    tile->y = Arg_GetFloat(args, argc, 2);
    tile->tilesetIndex = Arg_GetInt32(args, argc, 3);
    // For a single tile, width and height are the size of the region cut from the tileset,
    // starting at sourceLeft and sourceTop. The same two fields hold cell counts in a tilemap, so
    // code must know the element type before reading them.
    tile->sourceLeft = Arg_GetInt32(args, argc, 4);
    tile->sourceTop = Arg_GetInt32(args, argc, 5);
    tile->width = Arg_GetInt32(args, argc, 6);
    tile->height = Arg_GetInt32(args, argc, 7);
    tile->visible = true;
    // Ownership passes to the layer here, so every field has to be set before this call.
    LayerResult_Real(result, Layer_AddElement(room, layer, std::move(tile), room == Room_Current()));
}

void F_LayerTileDestroy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TilemapFn_Destroy(result, argc, args, "layer_tile_destroy");
}

void F_LayerTileExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, 0);
    RoomModel* room = TilemapFn_Room();
    // With one argument the id is searched across the whole room, and an element of any type
    // counts. With two, the search is limited to the given layer and the element must be a tile.
    if (argc == 1) {
        if (room && Layer_FindElement(room, Arg_GetInt32(args, argc, 0), nullptr))
            LayerResult_Real(result, 1);
        return;
    }
    if (argc != 2) {
        Error_Report("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CLayer* layer = LayerArg_Layer(room, args, argc, 0);
    const CLayerElement* e = Layer_FindElementInLayer(layer, Arg_GetInt32(args, argc, 1));
    if (e && e->type == kElementTile) LayerResult_Real(result, 1);
}

// A tile's field; the quoted wrong-count form of these built-ins.
template <typename Body>
void TileFn_With(RValue* result, const char* name, int argc, RValue* args, int count, double found,
                 Body body) {
    // Two defaults are in play. A wrong count leaves -1, while a right count with no such tile
    // leaves the caller's found value, so layer_tile_get_xscale gives -1 in the first case and 1
    // in the second. The body may then overwrite it.
    LayerResult_Real(result, -1);
    if (argc != count) {
        Error_Report("\"%s\"() - wrong number of arguments", name);
        return;
    }
    // Set before the lookup, so it stands when no tile is found and the body doesn't run.
    LayerResult_Real(result, found);
    if (CLayerElement* tile = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTile)) body(tile);
}

// The setters in this group pass -1 as the default and don't touch the result in their bodies, so
// they return -1 whether or not the tile exists.
void F_LayerTileChange(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_change", argc, args, 2, -1,
                [&](CLayerElement* t) { t->tilesetIndex = Arg_GetInt32(args, argc, 1); });
}
void F_LayerTileX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_x", argc, args, 2, -1,
                [&](CLayerElement* t) { t->x = Arg_GetFloat(args, argc, 1); });
}
void F_LayerTileY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_y", argc, args, 2, -1,
                [&](CLayerElement* t) { t->y = Arg_GetFloat(args, argc, 1); });
}
void F_LayerTileXscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_xscale", argc, args, 2, -1,
                [&](CLayerElement* t) { t->xscale = Arg_GetFloat(args, argc, 1); });
}
void F_LayerTileYscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_yscale", argc, args, 2, -1,
                [&](CLayerElement* t) { t->yscale = Arg_GetFloat(args, argc, 1); });
}
void F_LayerTileAlpha(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_alpha", argc, args, 2, -1,
                [&](CLayerElement* t) { t->alpha = Arg_GetFloat(args, argc, 1); });
}
void F_LayerTileBlend(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_blend", argc, args, 2, -1, [&](CLayerElement* t) {
        // The value arrives as a float and is cut toward zero. Whole numbers up to 16777216 are
        // exact in a float, which covers every 24-bit colour.
        const double v = std::trunc(double(Arg_GetFloat(args, argc, 1)));
        // Converting a double outside the int64 range is undefined, so NaN, infinities and huge
        // values become 0 first; 9.2e18 lies just under 2 to the power 63. Going through int64
        // lets negative numbers wrap, so -1 becomes 0xFFFFFFFF.
        t->blend = std::isfinite(v) && std::fabs(v) < 9.2e18 ? uint32_t(int64_t(v)) : 0u;
    });
}
void F_LayerTileVisible(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Anything but zero shows the tile, including negative numbers, 0.3 and NaN. This differs from
    // the one-half threshold of the tile flag setters.
    TileFn_With(result, "layer_tile_visible", argc, args, 2, -1,
                [&](CLayerElement* t) { t->visible = !(Arg_GetFloat(args, argc, 1) == 0.0f); });
}
void F_LayerTileRegion(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_tile_region", argc, 5)) return;
    // The last two values are a size, not the right and bottom edges. All four fields change
    // together, and a missing tile is passed over without a report.
    if (CLayerElement* t = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTile)) {
        t->sourceLeft = Arg_GetInt32(args, argc, 1);
        t->sourceTop = Arg_GetInt32(args, argc, 2);
        t->width = Arg_GetInt32(args, argc, 3);
        t->height = Arg_GetInt32(args, argc, 4);
    }
}
// The value returned is the tileset index that layer_tile_change sets.
void F_LayerTileGetSprite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_get_sprite", argc, args, 1, -1,
                [&](CLayerElement* t) { LayerResult_Real(result, t->tilesetIndex); });
}
void F_LayerTileGetX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_get_x", argc, args, 1, 0,
                [&](CLayerElement* t) { LayerResult_Real(result, t->x); });
}
void F_LayerTileGetY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_get_y", argc, args, 1, 0,
                [&](CLayerElement* t) { LayerResult_Real(result, t->y); });
}
// A missing tile reports a scale of 1, the neutral factor, where position, alpha, blend and
// visibility fall back to 0.
void F_LayerTileGetXscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_get_xscale", argc, args, 1, 1,
                [&](CLayerElement* t) { LayerResult_Real(result, t->xscale); });
}
void F_LayerTileGetYscale(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_get_yscale", argc, args, 1, 1,
                [&](CLayerElement* t) { LayerResult_Real(result, t->yscale); });
}
void F_LayerTileGetAlpha(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_get_alpha", argc, args, 1, 0,
                [&](CLayerElement* t) { LayerResult_Real(result, t->alpha); });
}
void F_LayerTileGetBlend(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_get_blend", argc, args, 1, 0,
                [&](CLayerElement* t) { LayerResult_Real(result, t->blend); });
}
void F_LayerTileGetVisible(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TileFn_With(result, "layer_tile_get_visible", argc, args, 1, 0,
                [&](CLayerElement* t) { LayerResult_Real(result, t->visible ? 1 : 0); });
}
// Gives an array of left, top, width and height, in the order layer_tile_region takes them. On
// failure the result is the number -1 and not an array, so a script should check before indexing.
void F_LayerTileGetRegion(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count("layer_tile_get_region", argc, 1)) return;
    if (CLayerElement* t = LayerArg_Element(TilemapFn_Room(), args, argc, 0, kElementTile))
        Resource_ReturnRealArray(
            result, {double(t->sourceLeft), double(t->sourceTop), double(t->width), double(t->height)});
}

// Binds script names to the functions above, with the expected argument count next to the
// function. Most functions check the count themselves, so a change there has to be made in both
// places. layer_tile_exists is listed with 2 but also accepts 1. A new built-in can't be reached
// through this table until it has a row.
const BuiltinRow kLayerBuiltins_Tilemaps[] = {
    {"tile_set_empty", F_TileSetEmpty, 1, 0, kAnyArgumentCount},
    {"tile_set_index", F_TileSetIndex, 2, 0, kAnyArgumentCount},
    {"tile_set_flip", F_TileSetFlip, 2, 0, kAnyArgumentCount},
    {"tile_set_mirror", F_TileSetMirror, 2, 0, kAnyArgumentCount},
    {"tile_set_rotate", F_TileSetRotate, 2, 0, kAnyArgumentCount},
    {"tile_get_empty", F_TileGetEmpty, 1, 0, kAnyArgumentCount},
    {"tile_get_index", F_TileGetIndex, 1, 0, kAnyArgumentCount},
    {"tile_get_flip", F_TileGetFlip, 1, 0, kAnyArgumentCount},
    {"tile_get_mirror", F_TileGetMirror, 1, 0, kAnyArgumentCount},
    {"tile_get_rotate", F_TileGetRotate, 1, 0, kAnyArgumentCount},
    {"layer_tilemap_get_id", F_LayerTilemapGetId, 1, 0, kAnyArgumentCount},
    {"layer_tilemap_exists", F_LayerTilemapExists, 2, 0, kAnyArgumentCount},
    {"layer_tilemap_create", F_LayerTilemapCreate, 6, 0, kAnyArgumentCount},
    {"layer_tilemap_destroy", F_LayerTilemapDestroy, 1, 0, kAnyArgumentCount},
    {"tilemap_tileset", F_TilemapTileset, 2, 0, kAnyArgumentCount},
    {"tilemap_x", F_TilemapX, 2, 0, kAnyArgumentCount},
    {"tilemap_y", F_TilemapY, 2, 0, kAnyArgumentCount},
    {"tilemap_get_tileset", F_TilemapGetTileset, 1, 0, kAnyArgumentCount},
    {"tilemap_get_x", F_TilemapGetX, 1, 0, kAnyArgumentCount},
    {"tilemap_get_y", F_TilemapGetY, 1, 0, kAnyArgumentCount},
    {"tilemap_get_width", F_TilemapGetWidth, 1, 0, kAnyArgumentCount},
    {"tilemap_get_height", F_TilemapGetHeight, 1, 0, kAnyArgumentCount},
    {"tilemap_get_tile_width", F_TilemapGetTileWidth, 1, 0, kAnyArgumentCount},
    {"tilemap_get_tile_height", F_TilemapGetTileHeight, 1, 0, kAnyArgumentCount},
    {"tilemap_set_width", F_TilemapSetWidth, 2, 0, kAnyArgumentCount},
    {"tilemap_set_height", F_TilemapSetHeight, 2, 0, kAnyArgumentCount},
    {"tilemap_get", F_TilemapGet, 3, 0, kAnyArgumentCount},
    {"tilemap_set", F_TilemapSet, 4, 0, kAnyArgumentCount},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3, 0, kAnyArgumentCount},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4, 0, kAnyArgumentCount},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3, 0, kAnyArgumentCount},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3, 0, kAnyArgumentCount},
    {"tilemap_clear", F_TilemapClear, 2, 0, kAnyArgumentCount},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1, 0, kAnyArgumentCount},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0, 0, kAnyArgumentCount},
    {"tilemap_set_mask", F_TilemapSetMask, 2, 0, kAnyArgumentCount},
    {"tilemap_get_mask", F_TilemapGetMask, 1, 0, kAnyArgumentCount},
    {"tilemap_get_frame", F_TilemapGetFrame, 1, 0, kAnyArgumentCount},
    {"draw_tilemap", F_DrawTilemap, 3, 0, kAnyArgumentCount},
    {"draw_tile", F_DrawTile, 5, 0, kAnyArgumentCount},
    {"tileset_get_texture", F_TilesetGetTexture, 1, 0, kAnyArgumentCount},
    {"tileset_get_uvs", F_TilesetGetUvs, 1, 0, kAnyArgumentCount},
    {"tileset_get_name", F_TilesetGetName, 1, 0, kAnyArgumentCount},
    {"layer_tile_create", F_LayerTileCreate, 8, 0, kAnyArgumentCount},
    {"layer_tile_destroy", F_LayerTileDestroy, 1, 0, kAnyArgumentCount},
    {"layer_tile_exists", F_LayerTileExists, 2, 0, kAnyArgumentCount},
    {"layer_tile_change", F_LayerTileChange, 2, 0, kAnyArgumentCount},
    {"layer_tile_x", F_LayerTileX, 2, 0, kAnyArgumentCount},
    {"layer_tile_y", F_LayerTileY, 2, 0, kAnyArgumentCount},
    {"layer_tile_xscale", F_LayerTileXscale, 2, 0, kAnyArgumentCount},
    {"layer_tile_yscale", F_LayerTileYscale, 2, 0, kAnyArgumentCount},
    {"layer_tile_alpha", F_LayerTileAlpha, 2, 0, kAnyArgumentCount},
    {"layer_tile_blend", F_LayerTileBlend, 2, 0, kAnyArgumentCount},
    {"layer_tile_visible", F_LayerTileVisible, 2, 0, kAnyArgumentCount},
    {"layer_tile_region", F_LayerTileRegion, 5, 0, kAnyArgumentCount},
    {"layer_tile_get_sprite", F_LayerTileGetSprite, 1, 0, kAnyArgumentCount},
    {"layer_tile_get_x", F_LayerTileGetX, 1, 0, kAnyArgumentCount},
    {"layer_tile_get_y", F_LayerTileGetY, 1, 0, kAnyArgumentCount},
    {"layer_tile_get_xscale", F_LayerTileGetXscale, 1, 0, kAnyArgumentCount},
    {"layer_tile_get_yscale", F_LayerTileGetYscale, 1, 0, kAnyArgumentCount},
    {"layer_tile_get_alpha", F_LayerTileGetAlpha, 1, 0, kAnyArgumentCount},
    {"layer_tile_get_blend", F_LayerTileGetBlend, 1, 0, kAnyArgumentCount},
    {"layer_tile_get_visible", F_LayerTileGetVisible, 1, 0, kAnyArgumentCount},
    {"layer_tile_get_region", F_LayerTileGetRegion, 1, 0, kAnyArgumentCount},
};

} // namespace

// The one function here visible outside the file. It hands out the table and its length, and count
// must not be null because it is written unconditionally. The length comes from the array's size,
// so added rows are counted without further edits.
const BuiltinRow* LayerBuiltins_TilemapTable(int* count) {
    *count = int(sizeof kLayerBuiltins_Tilemaps / sizeof kLayerBuiltins_Tilemaps[0]);
    // The table has static storage, so the pointer stays valid for the whole run and the caller
    // must not free it.
    return kLayerBuiltins_Tilemaps;
}
