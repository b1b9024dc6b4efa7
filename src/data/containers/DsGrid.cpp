/*
 * Implements the ds_grid built-ins: two-dimensional arrays of RValue kept in one flat block and
 * looked up by integer id. A built-in reads its arguments, finds the grid, and hands a callback to
 * a region or disk walker, which clips the shape to the grid and visits the cells. Writes come
 * down to ApplyOp or SetCell, while queries gather a sum, an extreme or a first match. Cell
 * indexes without a check, so callers clip or test InBounds first. A grid with no storage has null
 * cells, whatever its width and height say, and g_DsGridChecks is shared by the accessors and the
 * mixed-content warning.
 */
#include "data/containers/DsGrid.h"
#include "core/value/RValue.h"

#include "core/base/BoundedSort.h"
#include "core/base/Console.h"
#include "core/base/Random.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/KXObjectBase.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsResults.h"
#include "data/containers/DsTextForm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Read in two places: when the built-ins are registered, to pick the set and get handlers, and in
// Extreme, to look for mixed content.
bool g_DsGridChecks = true;

namespace {

// Compared with the whole kind word, so a value with any further bit set in its kind does not
// match as a string.
constexpr uint32_t kStringKindWord = static_cast<uint32_t>(RValueKind::String);

// Plain Reals skip the conversion call; other kinds go through RValue_ToReal.
double AsReal(const RValue* v) {
    return v->Kind() == RValueKind::Real ? v->real : RValue_ToReal(v);
}

} // namespace

CDS_Grid::CDS_Grid(int w, int h) {
    SetSize(w, h);
}

// Sizing to 0 x 0 frees each cell and the block, which the proxy must outlive, so it is released
// last.
CDS_Grid::~CDS_Grid() {
    SetSize(0, 0);
    DS_ReleaseProxy(proxy);
}

// The product is taken in 64 bits because two ints can overflow: 100000 x 100000 is 10000000000. A
// side below 1 passes, since such a grid allocates nothing.
bool CDS_Grid::SizeAllowed(int w, int h) {
    return w < 1 || h < 1 || int64_t(w) * int64_t(h) <= kDsMaxValues;
}

// Discards the old content before the new size is judged, so a refused size or a failed allocation
// leaves an empty 0 x 0 grid. Use Resize to keep the content.
bool CDS_Grid::SetSize(int w, int h) {
    // Counted before width and height change, because CellCount works from the current members.
    const int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i)
        cells[i].Free();
    MemoryManager::Free(cells);
    cells = nullptr;
    // Stored even when a side is below 1: a 0 x 5 grid reports height 5 but has null cells, so
    // test cells and not the sides for storage.
    width = w;
    height = h;
    if (w < 1 || h < 1) return true;
    if (!SizeAllowed(w, h)) {
        width = height = 0;
        return false;
    }
    // Cleared memory is Real 0 in every cell.
    cells = static_cast<RValue*>(
        MemoryManager::Alloc(sizeof(RValue) * size_t(int64_t(w) * h), __FILE__, __LINE__, true));
    if (!cells) {
        width = height = 0;
        return false;
    }
    return true;
}

// Keeps the cells common to both sizes. The new block is obtained before anything is touched, so a
// false answer leaves the grid as it was.
bool CDS_Grid::Resize(int w, int h) {
    if (!SizeAllowed(w, h)) return false;
    RValue* fresh = nullptr;
    if (w >= 1 && h >= 1) {
        fresh = static_cast<RValue*>(
            MemoryManager::Alloc(sizeof(RValue) * size_t(int64_t(w) * h), __FILE__, __LINE__, true));
        if (!fresh) return false;
    }
    RValue* old = cells;
    const int oldW = width, oldH = height;
    if (fresh && old) {
        // The row stride changes with the width, so cells are placed again one at a time. Going
        // from 3 x 2 to 2 x 4, cell (1, 1) moves from index 1 + 1 * 3 = 4 to index 1 + 1 * 2 = 3;
        // rows 2 and 3 stay Real 0.
        for (int x = 0; x < std::min(w, oldW); ++x)
            for (int y = 0; y < std::min(h, oldH); ++y)
                DS_StoreValue(&fresh[int64_t(x) + int64_t(y) * w], &old[int64_t(x) + int64_t(y) * oldW],
                              proxy);
    }
    // Runs only after the shared cells are stored in the new block, as that loop still reads the
    // old ones. With a side below 1 there is no new block and the whole content goes.
    if (old) {
        const int64_t n = int64_t(oldW) * oldH;
        for (int64_t i = 0; i < n; ++i)
            old[i].Free();
        MemoryManager::Free(old);
    }
    cells = fresh;
    width = w;
    height = h;
    return true;
}

// The caller must have checked x and y. The proxy is dealt with before the store because the store
// is handed it.
void CDS_Grid::SetCell(int x, int y, const RValue* value) {
    DS_EnsureProxy(proxy, kDsKindGrid, this, value);
    DS_StoreValue(Cell(x, y), value, proxy);
}

// Combines a value into one cell that the caller has checked. Add joins two strings and sums two
// values that are neither string nor object; any other pairing replaces the cell, as set does.
// Multiply leaves the cell alone when either side is a string. Adding "b" to "a" gives "ab", while
// adding 2 to "a" gives 2.
void CDS_Grid::ApplyOp(int op, int x, int y, const RValue* value) {
    RValue* cell = Cell(x, y);
    if (op == kGridOpAdd) {
        if (cell->kind == kStringKindWord && value->kind == kStringKindWord) {
            // The joined text is complete before the cell is freed, because value may be this same
            // cell when a grid region is added onto itself. A null string pointer counts as empty
            // text.
            std::string joined =
                std::string(cell->str ? cell->str->Text() : "") + (value->str ? value->str->Text() : "");
            cell->Free();
            RValue_MakeString(cell, joined.c_str());
            return;
        }
        if (cell->Kind() != RValueKind::Object && value->Kind() != RValueKind::Object &&
            cell->kind != kStringKindWord && value->kind != kStringKindWord) {
            // Both operands are read before the assignment, so value may alias the cell.
            const double sum = AsReal(cell) + AsReal(value);
            RValue_AssignReal(cell, sum);
            return;
        }
    } else if (op == kGridOpMultiply) {
        if (cell->kind == kStringKindWord || value->kind == kStringKindWord) return;
        const double product = AsReal(cell) * AsReal(value);
        RValue_AssignReal(cell, product);
        return;
    }
    // Reached by set, by an add of unlike kinds and by an add that involves an object.
    SetCell(x, y, value);
}

// Marks each cell for the collector. A grid without storage has a CellCount of 0, so null cells
// are not touched.
void DS_GridMarkValues(CDS_Grid* grid) {
    const int64_t n = grid->CellCount();
    for (int64_t i = 0; i < n; ++i)
        GC_MarkValueGray(&grid->cells[i]);
}

int DS_GridCreate(int w, int h) {
    // Tested before construction because the constructor drops the answer of SetSize, and a
    // refused size would otherwise become an empty grid with a valid id.
    if (!CDS_Grid::SizeAllowed(w, h)) {
        Error_Report("ds_grid of %d x %d cells is too large", w, h);
        return -1;
    }
    auto* grid = new CDS_Grid(w, h);
    DsIdTable& table = DS_Table(kDsKindGrid);
    const int id = DS_AllocIndex(table);
    // No id was available, so the grid has no table entry and must be deleted here.
    if (id < 0) {
        delete grid;
        return -1;
    }
    table.entries[id] = grid;
    return id;
}

// An unknown id is ignored silently; F_DsGridDestroy looks the id up first in order to report it.
void DS_GridDelete(int id) {
    CDS_Grid* grid = DS_FindGrid(id);
    if (!grid) return;
    DS_ReleaseIndex(DS_Table(kDsKindGrid), id);
    delete grid;
}

// --- Shapes ------------------------------------------------------------------

namespace {

struct Span {
    int from, to; // inclusive; empty when from > to
};

// Accepts the two corners in either order and cuts them to 0..size-1. With size 5, (7, -2) becomes
// 0..4, while (6, 9) becomes 6..4, which is empty and makes the loops run zero times.
Span Clamp(int a, int b, int size) {
    return {std::max(0, std::min(a, b)), std::min(size - 1, std::max(a, b))};
}

// Visits the region column by column; f(x, y) answers false to stop.
template <class F> void ForRegion(CDS_Grid* g, int x1, int y1, int x2, int y2, F f) {
    // Width and height can be positive only while cells exist or be left over from a size without
    // storage, so the pointer decides.
    if (!g->cells) return;
    const Span xs = Clamp(x1, x2, g->width), ys = Clamp(y1, y2, g->height);
    for (int x = xs.from; x <= xs.to; ++x)
        for (int y = ys.from; y <= ys.to; ++y)
            if (!f(x, y)) return;
}

// Clamps before the cast, since casting NaN or a value outside int is undefined. ForDisk passes
// the size as high, so a disk wholly to the right starts past the last cell and visits nothing.
int FloorClamp(double v, int low, int high) {
    if (!(v > low)) return low; // NaN too
    if (v > high) return high;
    return static_cast<int>(std::floor(v));
}

// Counterpart of FloorClamp for the far edge. ForDisk passes -1 as low, so a disk wholly to the
// left ends before cell 0. NaN gives high here, but the distance test then fails for each cell.
int CeilClamp(double v, int low, int high) {
    if (!(v < high)) return high;
    if (v < low) return low;
    return static_cast<int>(std::ceil(v));
}

// Walks the bounding box of the disk, cut to the grid, and calls f for cells whose integer
// coordinates lie within r of the centre. Like ForRegion it goes column by column and stops when f
// answers false.
template <class F> void ForDisk(CDS_Grid* g, double cx, double cy, double r, F f) {
    if (!g->cells) return;
    // The box is rounded outwards, so it may hold cells outside the disk: cx 2.5 and r 1 give
    // columns 1 to 4, of which only 2 and 3 are near enough.
    const int x0 = FloorClamp(cx - r, 0, g->width), x1 = CeilClamp(cx + r, -1, g->width - 1);
    const int y0 = FloorClamp(cy - r, 0, g->height), y1 = CeilClamp(cy + r, -1, g->height - 1);
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            const double dx = x - cx, dy = y - cy;
            // Squared distances avoid a root, and a cell exactly on the rim counts as inside. The
            // && keeps f from being called for cells outside.
            if (r * r >= dx * dx + dy * dy && !f(x, y)) return;
        }
}

// Reports an unknown id itself, so callers just return on null.
CDS_Grid* GridArg(int argc, RValue* args, int index = 0) {
    CDS_Grid* grid = DS_FindGrid(Arg_GetInt32(args, argc, index));
    if (!grid) Error_Report("%s", kDsNoSuchIndex);
    return grid;
}

const RValue* ValueArg(int argc, RValue* args, int index) {
    static RValue none = {{0}, 0, static_cast<uint32_t>(RValueKind::Undefined)};
    return index < argc ? &args[index] : &none;
}

void OutOfBounds(int id, int x, int y, const CDS_Grid* g) {
    g_DebugConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y,
                           g->width, g->height);
}

// Arguments are grid, x1, y1, x2, y2, value. The value pointer stays the same for the whole walk.
void RegionOp(int op, int argc, RValue* args) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    const RValue* value = ValueArg(argc, args, 5);
    ForRegion(g, Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 2), Arg_GetInt32(args, argc, 3),
              Arg_GetInt32(args, argc, 4), [&](int x, int y) {
                  g->ApplyOp(op, x, y, value);
                  return true;
              });
}

// Arguments are grid, centre x, centre y, radius, value, so the value sits at index 4 and not at 5
// as in RegionOp.
void DiskOp(int op, int argc, RValue* args) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    const RValue* value = ValueArg(argc, args, 4);
    ForDisk(g, Arg_GetReal(args, argc, 1), Arg_GetReal(args, argc, 2), Arg_GetReal(args, argc, 3),
            [&](int x, int y) {
                g->ApplyOp(op, x, y, value);
                return true;
            });
}

// Unlike the region and disk forms, which clip silently, a single cell outside the grid is
// reported on the console and nothing is written.
void CellOp(int op, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    CDS_Grid* g = DS_FindGrid(id);
    if (!g) {
        Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    const int x = Arg_GetInt32(args, argc, 1), y = Arg_GetInt32(args, argc, 2);
    if (!g->InBounds(x, y)) {
        OutOfBounds(id, x, y, g);
        return;
    }
    g->ApplyOp(op, x, y, ValueArg(argc, args, 3));
}

// Applies a rectangle of source cells to the destination, with its low corner placed at (x, y).
// Arguments are destination, source, x1, y1, x2, y2, x, y. Both ids may name the same grid.
void GridRegionOp(int op, int argc, RValue* args) {
    CDS_Grid* d = GridArg(argc, args, 0);
    if (!d) return;
    CDS_Grid* s = GridArg(argc, args, 1);
    if (!s || !s->cells || !d->cells) return;
    const Span sx = Clamp(Arg_GetInt32(args, argc, 2), Arg_GetInt32(args, argc, 4), s->width);
    const Span sy = Clamp(Arg_GetInt32(args, argc, 3), Arg_GetInt32(args, argc, 5), s->height);
    // Held in 64 bits because the offsets are arbitrary script ints, and the sums below could
    // overflow an int.
    int64_t xs = sx.from, xe = sx.to, ys = sy.from, ye = sy.to;
    int64_t x = Arg_GetInt32(args, argc, 6), y = Arg_GetInt32(args, argc, 7);
    // A negative target drops the source columns that would fall off the low edge: columns 1..4
    // placed at x = -2 become 3..4 placed at x = 0. The subtraction must come before x is zeroed.
    if (x < 0) xs -= x, x = 0;
    if (y < 0) ys -= y, y = 0;
    // Cuts the high edge to the room left in the destination: columns 0..3 placed at x = 3 in a
    // grid 5 wide give xe = 0 + 5 - 3 - 1 = 1, so columns 0 and 1 land on 3 and 4. When nothing
    // fits, xe falls below xs and the loop is skipped.
    if (xe - xs + x > d->width - 1) xe = xs + d->width - x - 1;
    if (ye - ys + y > d->height - 1) ye = ys + d->height - y - 1;
    if (s->proxy) DS_MakeProxy(d->proxy, kDsKindGrid, d);
    // Within one grid the areas may overlap, so the walk starts at the end the cells move towards
    // and reads each source cell before it is overwritten. Columns 0..2 moved to x = 1 go 2 to 3,
    // 1 to 2, 0 to 1; the other order would spread column 0 over all of them.
    const bool xDown = x > xs, yDown = y > ys;
    for (int64_t ci = 0; ci <= xe - xs; ++ci) {
        const int64_t i = xDown ? xe - ci : xs + ci;
        for (int64_t cj = 0; cj <= ye - ys; ++cj) {
            const int64_t j = yDown ? ye - cj : ys + cj;
            const int64_t di = i + x - xs, dj = j + y - ys;
            // Checks both positions again before use, because Cell does no checking of its own.
            if (i < 0 || i >= s->width || j < 0 || j >= s->height || di < 0 || di >= d->width || dj < 0 ||
                dj >= d->height)
                continue;
            d->ApplyOp(op, int(di), int(dj), s->Cell(int(i), int(j)));
        }
    }
}

// Minimum or maximum over the visited cells (Algorithms: earliest of equals).
struct Extreme {
    bool maximum;
    const RValue* candidate = nullptr;
    bool mixed = false;
    // Keeps a pointer into the grid instead of a value, so the cells must not change between the
    // first Visit and Finish.
    void Visit(const RValue* cell) {
        if (!candidate) {
            candidate = cell;
            return;
        }
        // The candidate has the string-ness of the first cell until a cell of the other sort
        // appears, so comparing with it is enough to notice any mixture.
        if (g_DsGridChecks && ((candidate->kind == kStringKindWord) != (cell->kind == kStringKindWord)))
            mixed = true;
        // Strict comparisons leave the candidate in place on a tie, so among equals the first one
        // visited wins.
        const int c = DS_Compare(candidate, cell);
        if (maximum ? c < 0 : c > 0) candidate = cell;
    }
    // The warning comes at most once per call, however many cells were mixed. With no cell visited
    // the result is undefined.
    void Finish(RValue* result, const char* name) {
        if (mixed)
            g_DebugConsole->Output("Warning:: %s called on grid with mix of strings and numerical values\n",
                                   name);
        if (candidate)
            result->CopyFrom(candidate);
        else
            DS_ResultUndefined(result);
    }
};

void RegionExtreme(RValue* result, int argc, RValue* args, bool maximum, const char* name) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    Extreme e{maximum};
    ForRegion(g, Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 2), Arg_GetInt32(args, argc, 3),
              Arg_GetInt32(args, argc, 4), [&](int x, int y) {
                  e.Visit(g->Cell(x, y));
                  return true;
              });
    e.Finish(result, name);
}

void DiskExtreme(RValue* result, int argc, RValue* args, bool maximum, const char* name) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    Extreme e{maximum};
    ForDisk(g, Arg_GetReal(args, argc, 1), Arg_GetReal(args, argc, 2), Arg_GetReal(args, argc, 3),
            [&](int x, int y) {
                e.Visit(g->Cell(x, y));
                return true;
            });
    e.Finish(result, name);
}

// what: 0 exists, 1 x, 2 y.
void RegionFind(RValue* result, int argc, RValue* args, int what) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    const RValue* value = ValueArg(argc, args, 5);
    int fx = -1, fy = -1;
    ForRegion(g, Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 2), Arg_GetInt32(args, argc, 3),
              Arg_GetInt32(args, argc, 4), [&](int x, int y) {
                  if (DS_Compare(g->Cell(x, y), value) != 0) return true;
                  fx = x, fy = y;
                  return false;
              });
    // Both coordinates stay -1 without a match, and a real match has x of at least 0, so fx alone
    // tells whether one was found. The x and y forms answer -1 for no match.
    DS_ResultReal(result, what == 0 ? (fx >= 0 ? 1.0 : 0.0) : what == 1 ? fx : fy);
}

void DiskFind(RValue* result, int argc, RValue* args, int what) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    const RValue* value = ValueArg(argc, args, 4);
    int fx = -1, fy = -1;
    ForDisk(g, Arg_GetReal(args, argc, 1), Arg_GetReal(args, argc, 2), Arg_GetReal(args, argc, 3),
            [&](int x, int y) {
                if (DS_Compare(g->Cell(x, y), value) != 0) return true;
                fx = x, fy = y;
                return false;
            });
    DS_ResultReal(result, what == 0 ? (fx >= 0 ? 1.0 : 0.0) : what == 1 ? fx : fy);
}

// Shared body of the single-cell get and set built-ins. The checked flag only decides whether a
// bad id or position is reported; an access outside the grid is refused either way.
void Accessor(RValue* result, int argc, RValue* args, bool checked, int mode) {
    // mode 0 get, 1 set, 2 set_pre, 3 set_post
    const int id = Arg_GetInt32(args, argc, 0);
    CDS_Grid* g = DS_FindGrid(id);
    if (!g) {
        if (checked) Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    const int x = Arg_GetInt32(args, argc, 1), y = Arg_GetInt32(args, argc, 2);
    if (!g->InBounds(x, y)) {
        if (checked) OutOfBounds(id, x, y, g);
        // Only get answers undefined here; for the set modes the result is left untouched.
        if (mode == 0) DS_ResultUndefined(result);
        return;
    }
    if (mode == 0) {
        result->CopyFrom(g->Cell(x, y));
        return;
    }
    const RValue* value = ValueArg(argc, args, 3);
    // The old value has to be copied out before SetCell replaces it. Mode 2 instead returns the
    // value that was passed in.
    if (mode == 3) result->CopyFrom(g->Cell(x, y));
    g->SetCell(x, y, value);
    if (mode == 2) result->CopyFrom(value);
}

} // namespace

// --- Built-ins ---------------------------------------------------------------

static void F_DsGridCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DS_ResultReal(result, DS_GridCreate(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1)));
}

static void F_DsGridDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    if (!DS_FindGrid(id)) {
        Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    DS_GridDelete(id);
}

static void F_DsGridCopy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Grid* d = GridArg(argc, args, 0);
    if (!d) return;
    CDS_Grid* s = GridArg(argc, args, 1);
    // Copying a grid onto itself must stop here, since SetSize below would free the very cells to
    // be copied.
    if (!s || s == d) return;
    d->SetSize(s->width, s->height);
    if (s->proxy) DS_MakeProxy(d->proxy, kDsKindGrid, d);
    // Counted after SetSize: if that failed, the destination has no cells and the loop does
    // nothing.
    const int64_t n = d->CellCount();
    for (int64_t i = 0; i < n && s->cells; ++i)
        DS_StoreValue(&d->cells[i], &s->cells[i], d->proxy);
}

static void F_DsGridResize(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    const int w = Arg_GetInt32(args, argc, 1), h = Arg_GetInt32(args, argc, 2);
    // On refusal the grid keeps its former size and content.
    if (!g->Resize(w, h)) Error_Report("ds_grid of %d x %d cells is too large", w, h);
}

static void F_DsGridWidth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_Grid* g = GridArg(argc, args)) DS_ResultReal(result, g->width);
}

static void F_DsGridHeight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_Grid* g = GridArg(argc, args)) DS_ResultReal(result, g->height);
}

static void F_DsGridClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Grid* g = GridArg(argc, args);
    // ForRegion makes this same test for the other writers; the loops here are written out, so it
    // is needed before SetCell.
    if (!g || !g->cells) return;
    const RValue* value = ValueArg(argc, args, 1);
    for (int x = 0; x < g->width; ++x)
        for (int y = 0; y < g->height; ++y)
            g->SetCell(x, y, value);
}

static void F_DsGridSet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Accessor(result, argc, args, true, 1);
}
static void F_DsGridGet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Accessor(result, argc, args, true, 0);
}
static void F_DsGridSetUnchecked(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Accessor(result, argc, args, false, 1);
}
static void F_DsGridGetUnchecked(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Accessor(result, argc, args, false, 0);
}
static void F_DsGridSetPre(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Accessor(result, argc, args, true, 2);
}
static void F_DsGridSetPost(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Accessor(result, argc, args, true, 3);
}
static void F_DsGridAdd(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CellOp(kGridOpAdd, argc, args);
}
static void F_DsGridMultiply(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CellOp(kGridOpMultiply, argc, args);
}
static void F_DsGridSetRegion(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    RegionOp(kGridOpSet, argc, args);
}
static void F_DsGridAddRegion(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    RegionOp(kGridOpAdd, argc, args);
}
static void F_DsGridMultiplyRegion(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    RegionOp(kGridOpMultiply, argc, args);
}
static void F_DsGridSetDisk(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    DiskOp(kGridOpSet, argc, args);
}
static void F_DsGridAddDisk(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    DiskOp(kGridOpAdd, argc, args);
}
static void F_DsGridMultiplyDisk(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    DiskOp(kGridOpMultiply, argc, args);
}
static void F_DsGridSetGridRegion(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    GridRegionOp(kGridOpSet, argc, args);
}
static void F_DsGridAddGridRegion(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    GridRegionOp(kGridOpAdd, argc, args);
}
static void F_DsGridMultiplyGridRegion(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    GridRegionOp(kGridOpMultiply, argc, args);
}

static void F_DsGridGetSum(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    double sum = 0;
    ForRegion(g, Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 2), Arg_GetInt32(args, argc, 3),
              Arg_GetInt32(args, argc, 4), [&](int x, int y) {
                  // Treats the cell as a one-element argument list, so each cell goes through the
                  // argument reader's conversion. The mean and the disk sums count Real cells
                  // only.
                  sum += Arg_GetReal(g->Cell(x, y), 1, 0);
                  return true;
              });
    DS_ResultReal(result, sum);
}

// No Real cell (an empty region included) answers 0.
static void MeanResult(RValue* result, int reals, double sum) {
    DS_ResultReal(result, reals > 0 ? sum / reals : 0.0);
}

static void F_DsGridGetMean(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    double sum = 0;
    int reals = 0;
    ForRegion(g, Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 2), Arg_GetInt32(args, argc, 3),
              Arg_GetInt32(args, argc, 4), [&](int x, int y) {
                  const RValue* c = g->Cell(x, y);
                  // Cells of other kinds affect neither the sum nor the divisor: 3, "a" and 5 give
                  // 8 / 2 = 4.
                  if (c->kind == static_cast<uint32_t>(RValueKind::Real)) sum += c->real, ++reals;
                  return true;
              });
    MeanResult(result, reals, sum);
}

// One walk serves both disk queries; a disk without Real cells answers 0 in either case.
static void DiskSumMean(RValue* result, int argc, RValue* args, bool mean) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    double sum = 0;
    int reals = 0;
    ForDisk(g, Arg_GetReal(args, argc, 1), Arg_GetReal(args, argc, 2), Arg_GetReal(args, argc, 3),
            [&](int x, int y) {
                const RValue* c = g->Cell(x, y);
                if (c->kind == static_cast<uint32_t>(RValueKind::Real)) sum += c->real, ++reals;
                return true;
            });
    if (mean)
        MeanResult(result, reals, sum);
    else
        DS_ResultReal(result, sum);
}

static void F_DsGridGetMax(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RegionExtreme(result, argc, args, true, "ds_grid_get_max");
}
static void F_DsGridGetMin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RegionExtreme(result, argc, args, false, "ds_grid_get_min");
}
static void F_DsGridGetDiskSum(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DiskSumMean(result, argc, args, false);
}
static void F_DsGridGetDiskMean(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DiskSumMean(result, argc, args, true);
}
static void F_DsGridGetDiskMax(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DiskExtreme(result, argc, args, true, "ds_grid_get_disk_max");
}
static void F_DsGridGetDiskMin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DiskExtreme(result, argc, args, false, "ds_grid_get_disk_min");
}
static void F_DsGridValueExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RegionFind(result, argc, args, 0);
}
static void F_DsGridValueX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RegionFind(result, argc, args, 1);
}
static void F_DsGridValueY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RegionFind(result, argc, args, 2);
}
static void F_DsGridValueDiskExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DiskFind(result, argc, args, 0);
}
static void F_DsGridValueDiskX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DiskFind(result, argc, args, 1);
}
static void F_DsGridValueDiskY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DiskFind(result, argc, args, 2);
}

// Reorders whole rows by the values in one column. Only row numbers are sorted, then the rows are
// moved to match. A column outside the grid leaves it unchanged.
static void F_DsGridSort(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    const int column = Arg_GetInt32(args, argc, 1);
    const int direction = Arg_GetBool(args, argc, 2) ? 1 : -1;
    if (column < 0 || column >= g->width || !g->cells) return;
    std::vector<int32_t> rows(size_t(g->height));
    for (int32_t r = 0; r < g->height; ++r)
        rows[size_t(r)] = r;
    BoundedSort(rows.data(), rows.size(), [&](int32_t a, int32_t b) {
        // Multiplying by -1 turns the order round for descending, and equal keys are "not less" in
        // both directions.
        return DS_Compare(g->Cell(column, a), g->Cell(column, b)) * direction < 0;
    });
    const int64_t n = g->CellCount();
    // Rows are read from a snapshot, as writing in place would overwrite rows still to be read.
    // rows[k] is the old row that belongs at k: keys 30, 10, 20 sorted ascending give rows 1, 2,
    // 0.
    std::vector<RValue> old(g->cells, g->cells + n);
    for (int32_t k = 0; k < g->height; ++k)
        for (int32_t x = 0; x < g->width; ++x)
            *g->Cell(x, k) = old[size_t(int64_t(x) + int64_t(rows[size_t(k)]) * g->width)];
}

static void F_DsGridShuffle(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g || !g->cells) return;
    // Eight random swaps for each cell, so a 10 x 10 grid makes 800 attempts. Cells move freely
    // between rows and columns.
    const int64_t steps = g->CellCount() * 8;
    for (int64_t s = 1; s <= steps; ++s) {
        const int x1 = int(Random_Int(g->width)), x2 = int(Random_Int(g->width));
        const int y1 = int(Random_Int(g->height)), y2 = int(Random_Int(g->height));
        // Both picks hit the same cell, so there is nothing to exchange; the attempt still counts
        // as a step.
        if (x1 == x2 && y1 == y2) continue;
        std::swap(*g->Cell(x1, y1), *g->Cell(x2, y2));
    }
}

static void F_DsGridWrite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_Grid* g = GridArg(argc, args)) DS_ResultText(result, DS_GridWriteText(g));
}

static void F_DsGridRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Grid* g = GridArg(argc, args);
    if (!g) return;
    const char* text = Arg_GetString(args, argc, 1);
    // The older text form is used only when exactly three arguments are passed and the last is
    // above 0.
    const bool legacy = argc == 3 && Arg_GetInt32(args, argc, 2) > 0;
    DS_GridReadText(g, text, legacy);
}

// Swaps the handlers behind the two registered names at run time. The set_pre and set_post
// built-ins are not switched and stay checked.
void DS_SelectGridAccessors(bool checked) {
    g_DsGridChecks = checked;
    Code_Function_Replace("ds_grid_set", checked ? F_DsGridSet : F_DsGridSetUnchecked);
    Code_Function_Replace("ds_grid_get", checked ? F_DsGridGet : F_DsGridGetUnchecked);
}

// The set and get rows are chosen from g_DsGridChecks at the moment of the call, so a later change
// of mode has to go through DS_SelectGridAccessors.
void DS_RegisterGridBuiltins() {
    // Not static: the accessors follow the checks of this registration.
    const BuiltinRow kRows[] = {
        {"ds_grid_create", F_DsGridCreate, 2},
        {"ds_grid_destroy", F_DsGridDestroy, 1},
        {"ds_grid_copy", F_DsGridCopy, 2},
        {"ds_grid_resize", F_DsGridResize, 3},
        {"ds_grid_width", F_DsGridWidth, 1},
        {"ds_grid_height", F_DsGridHeight, 1},
        {"ds_grid_clear", F_DsGridClear, 2},
        {"ds_grid_set", g_DsGridChecks ? F_DsGridSet : F_DsGridSetUnchecked, 4},
        {"ds_grid_get", g_DsGridChecks ? F_DsGridGet : F_DsGridGetUnchecked, 3},
        {"ds_grid_set_pre", F_DsGridSetPre, 4},
        {"ds_grid_set_post", F_DsGridSetPost, 4},
        {"ds_grid_add", F_DsGridAdd, 4},
        {"ds_grid_multiply", F_DsGridMultiply, 4},
        {"ds_grid_set_region", F_DsGridSetRegion, 6},
        {"ds_grid_add_region", F_DsGridAddRegion, 6},
        {"ds_grid_multiply_region", F_DsGridMultiplyRegion, 6},
        {"ds_grid_set_disk", F_DsGridSetDisk, 5},
        {"ds_grid_add_disk", F_DsGridAddDisk, 5},
        {"ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5},
        {"ds_grid_set_grid_region", F_DsGridSetGridRegion, 8},
        {"ds_grid_add_grid_region", F_DsGridAddGridRegion, 8},
        {"ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8},
        {"ds_grid_get_sum", F_DsGridGetSum, 5},
        {"ds_grid_get_mean", F_DsGridGetMean, 5},
        {"ds_grid_get_max", F_DsGridGetMax, 5},
        {"ds_grid_get_min", F_DsGridGetMin, 5},
        {"ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4},
        {"ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4},
        {"ds_grid_get_disk_max", F_DsGridGetDiskMax, 4},
        {"ds_grid_get_disk_min", F_DsGridGetDiskMin, 4},
        {"ds_grid_value_exists", F_DsGridValueExists, 6},
        {"ds_grid_value_x", F_DsGridValueX, 6},
        {"ds_grid_value_y", F_DsGridValueY, 6},
        {"ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5},
        {"ds_grid_value_disk_x", F_DsGridValueDiskX, 5},
        {"ds_grid_value_disk_y", F_DsGridValueDiskY, 5},
        {"ds_grid_sort", F_DsGridSort, 3},
        {"ds_grid_shuffle", F_DsGridShuffle, 1},
        {"ds_grid_write", F_DsGridWrite, 1},
        {"ds_grid_read", F_DsGridRead, 2, 2, 3},
    };
    Builtin_Register(kRows);
}
