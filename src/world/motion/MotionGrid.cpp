/*
 * Keeps grids of cells that are free (0) or forbidden (-1) and finds shortest routes through them.
 * Callers hold integer ids, which are positions in one shared list of grids, and the Grid
 * functions turn an id into its grid before passing the call on. A search spreads a wave of rising
 * positive numbers through the free cells, walks back down them from the goal, and then sets them
 * to 0 again. The queue and the route buffer are shared by all grids, so only one search may run
 * at a time.
 */
#include "world/motion/MotionGrid.h"

#include "assets/path/Path.h"
#include "core/code/WithIterator.h"
#include "core/error/RuntimeError.h"
#include "core/services/Instance.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsGrid.h"
#include "world/instance/InstanceGeometry.h"
#include "world/services/CollisionSprites.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// One ring queue shared by every search so repeated searches stop allocating.
struct GridQueue {
    // The size stays a power of two, 4096 and then doubled, because positions wrap with a mask of
    // size minus 1.
    std::vector<int32_t> ring;
    // head is the next cell to pop and tail the next place to write. Equal values mean empty, so
    // one place stays unused and 4096 places hold at most 4095 cells.
    size_t head = 0, tail = 0;

    void Clear() { head = tail = 0; }
    bool Empty() const { return head == tail; }
    void Push(int32_t cell) {
        if (ring.empty()) ring.resize(4096);
        const size_t mask = ring.size() - 1;
        // The ring is full when one more step of tail would meet head. The cells are copied oldest
        // first to the front of a ring twice the size: with head 10 and tail 9, 4095 cells move to
        // places 0 to 4094, and tail becomes 4095.
        if (((tail + 1) & mask) == head) {
            std::vector<int32_t> grown(ring.size() * 2);
            size_t n = 0;
            for (size_t i = head; i != tail; i = (i + 1) & mask)
                grown[n++] = ring[i];
            ring.swap(grown);
            head = 0;
            tail = n;
        }
        ring[tail] = cell;
        tail = (tail + 1) & (ring.size() - 1);
    }
    // Has no check of its own; the caller must ask Empty first.
    int32_t Pop() {
        const int32_t cell = ring[head];
        head = (head + 1) & (ring.size() - 1);
        return cell;
    }
};

GridQueue g_queue;
std::vector<PathPoint> g_route; // kept between searches like the queue
// Never destroyed: grids a game still holds when an error ends the process
// stay reachable during exit.
std::vector<CGrid*>& g_grids = *new std::vector<CGrid*>();
GridRectangleDraw g_draw = nullptr;

// Cell span of [lo, hi] along one axis, clamped to the grid.
// Truncating division of a difference that may leave 32 bits; the 32-bit
// division is much the cheaper one and serves nearly every call.
int DivideDifference(int a, int b, int size) {
    const int64_t d = int64_t(a) - b;
    if (d >= INT32_MIN && d <= INT32_MAX) return int32_t(d) / size;
    return int(d / size);
}

// Both ends are inclusive. With origin 0, size 32 and count 10, the range 40 to 100 gives cells 1
// to 3. The range 400 to 500 gives first 12 and last 9, and loops from first to last then do
// nothing.
void Span(int lo, int hi, int origin, int size, int count, int& first, int& last) {
    first = DivideDifference(lo, origin, size);
    if (first < 0) first = 0;
    last = DivideDifference(hi, origin, size);
    if (last > count - 1) last = count - 1;
}

} // namespace

CGrid::CGrid(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_hcells(hcells),
      m_vcells(vcells) {
    // Multiplied in 64 bits so that two large counts cannot overflow before the limit is checked.
    // A refused size returns without allocating, and Grid_Create then discards the grid.
    const int64_t count = int64_t(hcells) * int64_t(vcells);
    if (cellWidth <= 0 || cellHeight <= 0 || hcells <= 0 || vcells <= 0 || count > kGridMaxCells) return;
    m_cellCount = int(count);
    // The empty parentheses zero the array, so a new grid is entirely free.
    m_cells = new int32_t[size_t(count)]();
}

CGrid::~CGrid() {
    delete[] m_cells;
}

void CGrid::ClearAll() {
    std::fill(m_cells, m_cells + m_cellCount, 0);
}

void CGrid::SetCell(int h, int v, int value) {
    if (Inside(h, v)) At(h, v) = value;
}

// A cell outside the grid reads as -1, the same as a forbidden one.
int CGrid::GetCell(int h, int v) const {
    return Inside(h, v) ? At(h, v) : -1;
}

// The corners may come in any order. Each cell that a corner falls in is filled whole, however
// little of it the rectangle covers.
void CGrid::FillRectangle(int x1, int y1, int x2, int y2, int value) {
    int c0, c1, r0, r1;
    Span(std::min(x1, x2), std::max(x1, x2), m_left, m_cellWidth, m_hcells, c0, c1);
    Span(std::min(y1, y2), std::max(y1, y2), m_top, m_cellHeight, m_vcells, r0, r1);
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r)
            At(c, r) = value;
}

void CGrid::AddRectangle(int x1, int y1, int x2, int y2) {
    FillRectangle(x1, y1, x2, y2, -1);
}
void CGrid::ClearRectangle(int x1, int y1, int x2, int y2) {
    FillRectangle(x1, y1, x2, y2, 0);
}

void CGrid::AddInstance(CInstance* instance, bool precise) {
    if (!instance) return;
    // The spans below come from the bounding box, so it must be current first.
    Instance_RefreshBoundingBox(instance);
    int c0, c1, r0, r1;
    Span(instance->bboxLeft, instance->bboxRight, m_left, m_cellWidth, m_hcells, c0, c1);
    Span(instance->bboxTop, instance->bboxBottom, m_top, m_cellHeight, m_vcells, r0, r1);
    bool rotated = false;
    // The instance's own sprite is looked at only when no separate mask is set. A rotated
    // collision shape need not fill its box, so it forces the test of each cell even when precise
    // is false.
    if (instance->maskIndex < 0) {
        const auto sprite = CollisionSprite_Get(instance->spriteIndex);
        rotated = sprite && sprite->rotatedCollision;
    }
    // Here the whole box is forbidden without testing. The fill needs r0 <= r1, since an empty row
    // span would put its end before its start.
    if (!precise && !rotated) {
        // A column's rows lie side by side.
        for (int c = c0; c <= c1 && r0 <= r1; ++c)
            std::fill(&At(c, r0), &At(c, r1) + 1, -1);
        return;
    }
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r) {
            // Already forbidden, so the collision test can be spared.
            if (At(c, r) == -1) continue;
            const int64_t x1 = int64_t(m_left) + int64_t(c) * m_cellWidth;
            const int64_t y1 = int64_t(m_top) + int64_t(r) * m_cellHeight;
            // The tested rectangle ends on the cell's last unit: with left 0 and width 32, column
            // 1 covers 32 to 63.
            if (Instance_CollisionRectangle(instance, float(x1), float(y1), float(x1 + m_cellWidth - 1),
                                            float(y1 + m_cellHeight - 1), true))
                At(c, r) = -1;
        }
}

// Cells are numbered down each column: column times rows plus row. With 32 by 32 cells from 0, 0
// and 10 rows, the point 70, 40 lies in column 2, row 1, which is cell 21. The range is checked
// before dividing because division truncates towards zero and would put a point just left of the
// grid into column 0.
int CGrid::CellOfPoint(int x, int y) const {
    const int64_t dx = int64_t(x) - m_left, dy = int64_t(y) - m_top;
    if (dx < 0 || dx >= int64_t(m_hcells) * m_cellWidth || dy < 0 || dy >= int64_t(m_vcells) * m_cellHeight)
        return -1;
    return int(dx / m_cellWidth) * m_vcells + int(dy / m_cellHeight);
}

// A breadth-first search, so the first time the goal is popped its number is the lowest possible.
// The path is changed only on success; an unreachable goal empties the queue and returns false.
bool CGrid::FindPath(CPath* path, int xstart, int ystart, int xgoal, int ygoal, bool allowDiagonal) {
    if (!path || !m_cells) return false;
    // A search that found its goal stops with cells still queued, and these must not leak into
    // this one.
    g_queue.Clear();
    const int start = CellOfPoint(xstart, ystart);
    if (start < 0 || m_cells[start] == -1) return false;
    const int goal = CellOfPoint(xgoal, ygoal);
    if (goal < 0 || m_cells[goal] == -1) return false;

    // Counting starts at 1 because 0 means not visited. A cell's number is therefore its steps
    // from the start plus one.
    m_cells[start] = 1;
    g_queue.Push(start);
    bool built = false;
    while (!g_queue.Empty()) {
        const int cell = g_queue.Pop();
        // Undoes the numbering of CellOfPoint: with 10 rows, cell 21 is column 2, row 1.
        const int c = cell / m_vcells, r = cell % m_vcells;
        if (cell == goal) {
            // Collected goal first, then handed over reversed in one go: adding
            // the points one by one recomputes the path each time.
            std::vector<PathPoint>& route = g_route;
            route.clear();
            // The route begins with the exact goal point, and the exact start point is added at
            // the end. Between them come cell centres. When both points share a cell the walk is
            // skipped and the route has just these two.
            route.push_back({float(xgoal), float(ygoal), 100.0f});
            int cc = c, cr = r;
            static const int kSides[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            static const int kBackCorners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
            while (cc * m_vcells + cr != start) {
                const int e = At(cc, cr);
                bool moved = false;
                // Sides are tried before corners, so a straight step wins when both lead back.
                for (int k = 0; k < 8 && !moved; ++k) {
                    if (k >= 4 && !allowDiagonal) break;
                    const int* d = k < 4 ? kSides[k] : kBackCorners[k - 4];
                    const int nc = cc + d[0], nr = cr + d[1];
                    // A diagonal past a forbidden side would cut its corner; the
                    // wave never took one, so another neighbour leads back.
                    if (!Inside(nc, nr)) continue;
                    if (k >= 4 && (At(nc, cr) == -1 || At(cc, nr) == -1)) continue;
                    // Each step goes to a neighbour numbered one lower: from a goal numbered 5
                    // through 4, 3 and 2 to the start at 1.
                    if (At(nc, nr) == e - 1) {
                        cc = nc;
                        cr = nr;
                        moved = true;
                    }
                }
                if (!moved) break; // cannot happen on a consistent wave; never loop forever
                // The start cell's centre is left out because the start point itself stands for
                // it.
                if (cc * m_vcells + cr != start)
                    route.push_back({float(int64_t(m_left) + int64_t(cc) * m_cellWidth + m_cellWidth / 2),
                                     float(int64_t(m_top) + int64_t(cr) * m_cellHeight + m_cellHeight / 2),
                                     100.0f});
            }
            route.push_back({float(xstart), float(ystart), 100.0f});
            std::reverse(route.begin(), route.end());
            path->Clear();
            path->SetKind(0);
            path->SetClosed(false);
            path->SetPoints(route);
            built = true;
            break;
        }
        const int w = m_cells[cell] + 1;
        // All eight are read before any is marked.
        const bool left = c > 0 && At(c - 1, r) == 0;
        const bool right = c + 1 < m_hcells && At(c + 1, r) == 0;
        const bool up = r > 0 && At(c, r - 1) == 0;
        const bool down = r + 1 < m_vcells && At(c, r + 1) == 0;
        const bool leftDown = Inside(c - 1, r + 1) && At(c - 1, r + 1) == 0;
        const bool leftUp = Inside(c - 1, r - 1) && At(c - 1, r - 1) == 0;
        const bool rightDown = Inside(c + 1, r + 1) && At(c + 1, r + 1) == 0;
        const bool rightUp = Inside(c + 1, r - 1) && At(c + 1, r - 1) == 0;
        // Cells are marked when queued, not when popped, so none can enter the queue twice.
        auto take = [&](int nc, int nr) {
            At(nc, nr) = w;
            g_queue.Push(nc * m_vcells + nr);
        };
        if (left) take(c - 1, r);
        if (right) take(c + 1, r);
        if (up) take(c, r - 1);
        if (down) take(c, r + 1);
        if (allowDiagonal) {
            // The side flags were read before the marking above, so they still hold here. A corner
            // is taken only when both sides next to it were free and unvisited, which keeps the
            // route from cutting past a forbidden cell.
            if (leftDown && left && down) take(c - 1, r + 1);
            if (leftUp && left && up) take(c - 1, r - 1);
            if (rightDown && right && down) take(c + 1, r + 1);
            if (rightUp && right && up) take(c + 1, r - 1);
        }
    }
    // Runs whether or not a route was found. Leftover numbers would look like visited cells to the
    // next search; forbidden cells are negative and stay.
    for (int i = 0; i < m_cellCount; ++i)
        if (m_cells[i] > 0) m_cells[i] = 0;
    return built;
}

int Grid_Create(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight) {
    CGrid* grid = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
    if (!grid->Valid()) {
        delete grid;
        return -1;
    }
    // The first empty slot is reused, so ids come back: with grids 0, 1 and 2, destroying 1 makes
    // the next new grid 1 again.
    for (size_t i = 0; i < g_grids.size(); ++i)
        if (!g_grids[i]) {
            g_grids[i] = grid;
            return int(i);
        }
    g_grids.push_back(grid);
    return int(g_grids.size() - 1);
}

// Gives null for an id out of range and for a destroyed grid, which lets the functions below
// ignore bad ids.
CGrid* Grid_Get(int id) {
    if (id < 0 || size_t(id) >= g_grids.size()) return nullptr;
    return g_grids[size_t(id)];
}

void Grid_Destroy(int id) {
    if (!Grid_Get(id)) return;
    delete g_grids[size_t(id)];
    // The slot is emptied rather than removed, because removing it would shift the ids of later
    // grids.
    g_grids[size_t(id)] = nullptr;
}

void Grid_ClearAll(int id) {
    if (CGrid* g = Grid_Get(id)) g->ClearAll();
}
void Grid_ClearCell(int id, int h, int v) {
    if (CGrid* g = Grid_Get(id)) g->SetCell(h, v, 0);
}
void Grid_AddCell(int id, int h, int v) {
    if (CGrid* g = Grid_Get(id)) g->SetCell(h, v, -1);
}
int Grid_GetCell(int id, int h, int v) {
    const CGrid* g = Grid_Get(id);
    // A missing grid answers -1, just like a forbidden cell.
    return g ? g->GetCell(h, v) : -1;
}
void Grid_AddRectangle(int id, int x1, int y1, int x2, int y2) {
    if (CGrid* g = Grid_Get(id)) g->AddRectangle(x1, y1, x2, y2);
}
void Grid_ClearRectangle(int id, int x1, int y1, int x2, int y2) {
    if (CGrid* g = Grid_Get(id)) g->ClearRectangle(x1, y1, x2, y2);
}
bool Grid_Path(int id, CPath* path, int xstart, int ystart, int xgoal, int ygoal, bool allowDiagonal) {
    CGrid* g = Grid_Get(id);
    return g && g->FindPath(path, xstart, ystart, xgoal, ygoal, allowDiagonal);
}
int Grid_Count() {
    int n = 0;
    // Slots of destroyed grids remain in the list, so its size would count too many.
    for (CGrid* g : g_grids)
        if (g) ++n;
    return n;
}
void Grid_FreeAll() {
    // Emptied slots are null, which delete accepts. Once the list is cleared, ids start from 0
    // again.
    for (CGrid* g : g_grids)
        delete g;
    g_grids.clear();
    g_grids.shrink_to_fit();
}
int GridQueue_Capacity() {
    // Stays 0 until the first search queues a cell, then only grows.
    return int(g_queue.ring.size());
}

void CGrid::Draw(GridRectangleDraw draw) const {
    if (!draw) return;
    for (int c = 0; c < m_hcells; ++c)
        for (int r = 0; r < m_vcells; ++r) {
            const float x1 = float(int64_t(m_left) + int64_t(c) * m_cellWidth);
            const float y1 = float(int64_t(m_top) + int64_t(r) * m_cellHeight);
            // The right and bottom edges are the next cell's left and top, so drawn neighbours
            // share an edge, unlike the rectangles tested in AddInstance.
            const float x2 = float(int64_t(m_left) + int64_t(c + 1) * m_cellWidth);
            const float y2 = float(int64_t(m_top) + int64_t(r + 1) * m_cellHeight);
            draw(x1, y1, x2, y2, At(c, r) < 0 ? 255u : 32768u);
        }
}

void Grid_AddInstances(int id, int obj, bool precise, KXObjectBase* self, KXObjectBase* other) {
    CGrid* grid = Grid_Get(id);
    if (!grid) return;
    for (CWithIterator it(obj, self, other, false); it.Current(); it.Next()) {
        KXObjectBase* current = it.Current();
        // A target can name something other than an instance, so the kind must be checked before
        // the cast.
        if (current->objectKind != kObjectKindInstance) continue;
        CInstance* instance = static_cast<CInstance*>(current);
        if (Instance_IsLive(instance)) grid->AddInstance(instance, precise);
    }
}

bool Grid_ToDSGrid(int id, int dsGridId) {
    int count = 0;
    void** table = DS_GetGridTable(&count);
    CGrid* grid = Grid_Get(id);
    CDS_Grid* target =
        dsGridId >= 0 && dsGridId < count && table ? static_cast<CDS_Grid*>(table[dsGridId]) : nullptr;
    // Ids and sizes are both checked before the first write, so a refused copy leaves the target
    // unchanged.
    if (!grid || !target) {
        Error_Report("Invalid source or destination grid");
        return false;
    }
    if (grid->HCells() != target->width || grid->VCells() != target->height) {
        Error_Report("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return false;
    }
    for (int v = 0; v < grid->VCells(); ++v)
        for (int h = 0; h < grid->HCells(); ++h) {
            // Cells are copied as real numbers, so forbidden ones arrive as -1.0 and free ones as
            // 0.0.
            RValue value;
            RValue_MakeUndefined(&value);
            value.real = double(grid->GetCell(h, v));
            value.kind = static_cast<uint32_t>(RValueKind::Real);
            target->SetCell(h, v, &value);
        }
    return true;
}

void Grid_SetDrawHook(GridRectangleDraw draw) {
    g_draw = draw;
}

void Grid_Draw(int id) {
    // Without a hook, Draw returns at once and nothing is drawn.
    if (const CGrid* g = Grid_Get(id)) g->Draw(g_draw);
}
