#pragma once
// ds_grid: a width x height array of values, cell (x, y) at x + y * width.

#include "data/containers/DsCore.h"

class CInstance;

// Cell operations.
constexpr int kGridOpSet = 1;
constexpr int kGridOpAdd = 2;
constexpr int kGridOpMultiply = 3;

class CDS_Grid {
public:
    CDS_Grid(int w, int h);
    virtual ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Cells whose size is refused (more than kDsMaxValues) make no storage.
    static bool SizeAllowed(int w, int h);
    // All cells released; new cells Real 0 (none when w or h is below 1).
    // False, grid emptied, when the size is refused.
    bool SetSize(int w, int h);
    bool Resize(int w, int h);
    bool InBounds(int x, int y) const { return cells && x >= 0 && x < width && y >= 0 && y < height; }
    RValue* Cell(int x, int y) { return &cells[int64_t(x) + int64_t(y) * width]; }
    void SetCell(int x, int y, const RValue* value);
    void ApplyOp(int op, int x, int y, const RValue* value);
    int64_t CellCount() const { return cells ? int64_t(width) * height : 0; }

    RValue* cells = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    DS_GCProxy* proxy = nullptr;
};

// Set by DS_SelectGridAccessors; enables the mixed-content warnings.
extern bool g_DsGridChecks;
void DS_SelectGridAccessors(bool checked);

inline CDS_Grid* DS_FindGrid(int id) {
    return static_cast<CDS_Grid*>(DS_Entry(kDsKindGrid, id));
}
// New grid under a new id; -1 (reported) when the size is refused.
int DS_GridCreate(int w, int h);
void DS_GridMarkValues(CDS_Grid* grid);
void DS_GridDelete(int id);

void DS_RegisterGridBuiltins();
