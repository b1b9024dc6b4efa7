#pragma once
// Motion-planning grids: a room rectangle cut into equal cells, free (0) or
// forbidden (-1), with a breadth-first route search written into a path.

#include <cstdint>

class CInstance;
class KXObjectBase;
class CPath;

// Fills one rectangle in one colour (blue, green, red bytes from low to high).
using GridRectangleDraw = void (*)(float x1, float y1, float x2, float y2, uint32_t colour);

class CGrid {
public:
    // Refuses sizes it cannot hold; Valid() tells whether the cells exist.
    CGrid(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    bool Valid() const { return m_cells != nullptr; }
    void ClearAll();
    // Sets cell (h, v) to value when inside the grid.
    void SetCell(int h, int v, int value);
    // The cell's value, -1 outside the grid.
    int GetCell(int h, int v) const;
    void AddRectangle(int x1, int y1, int x2, int y2);
    void ClearRectangle(int x1, int y1, int x2, int y2);
    void AddInstance(CInstance* instance, bool precise);
    bool FindPath(CPath* path, int xstart, int ystart, int xgoal, int ygoal, bool allowDiagonal);
    void Draw(GridRectangleDraw draw) const;

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int CellWidth() const { return m_cellWidth; }
    int CellHeight() const { return m_cellHeight; }
    int HCells() const { return m_hcells; }
    int VCells() const { return m_vcells; }

private:
    void FillRectangle(int x1, int y1, int x2, int y2, int value);
    // The cell index of a room point, -1 outside the grid.
    int CellOfPoint(int x, int y) const;
    bool Inside(int c, int r) const { return c >= 0 && c < m_hcells && r >= 0 && r < m_vcells; }
    int32_t& At(int c, int r) { return m_cells[int64_t(c) * m_vcells + r]; }
    int32_t At(int c, int r) const { return m_cells[int64_t(c) * m_vcells + r]; }

    int m_left, m_top;
    int m_cellWidth, m_cellHeight;
    int m_hcells, m_vcells;
    int32_t* m_cells = nullptr; // column by column: h * V + v
    int m_cellCount = 0;
};

// Largest number of cells a grid may have; larger requests are refused.
constexpr int64_t kGridMaxCells = int64_t(1) << 24;

// The table of grids; an id is a slot index.
int Grid_Create(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight);
void Grid_Destroy(int id);
CGrid* Grid_Get(int id);
void Grid_ClearAll(int id);
void Grid_ClearCell(int id, int h, int v);
void Grid_AddCell(int id, int h, int v);
int Grid_GetCell(int id, int h, int v);
void Grid_AddRectangle(int id, int x1, int y1, int x2, int y2);
void Grid_ClearRectangle(int id, int x1, int y1, int x2, int y2);
bool Grid_Path(int id, CPath* path, int xstart, int ystart, int xgoal, int ygoal, bool allowDiagonal);
// Marks the cells of every live instance the with-target obj names.
void Grid_AddInstances(int id, int obj, bool precise, KXObjectBase* self, KXObjectBase* other);
// Copies the cells as reals into the ds_grid of that id; reports an error
// and copies nothing for a missing grid or a size mismatch.
bool Grid_ToDSGrid(int id, int dsGridId);
// Fills every cell's rectangle through the draw hook: red (255) when
// forbidden, green (32768) otherwise.
void Grid_SetDrawHook(GridRectangleDraw draw);
void Grid_Draw(int id);
int Grid_Count();
void Grid_FreeAll();

// The shared search queue's capacity (0 before the first search).
int GridQueue_Capacity();
