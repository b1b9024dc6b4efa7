// The uniform grid: particles sorted by cell (row, then column, then index),
// each cell's particles paired with its own and with the four cells after
// it (right, and the three of the row below), so each pair comes once.
#include "physics/particles/ParticlePairs.h"

#include <algorithm>
#include <cmath>

namespace {

struct CellEntry {
    int64_t key;
    int32_t index;
    b2Vec2 position; // kept beside the key, so pairing reads the sorted run
    bool operator<(const CellEntry& o) const { return key != o.key ? key < o.key : index < o.index; }
};

// A cell coordinate kept far from the int32 edges, so neighbour keys never
// wrap; NaN and infinite positions land in an edge cell.
int64_t CellOf(float v, float inverseSize) {
    float c = std::floor(v * inverseSize);
    if (!(c > -1.0e9f)) c = -1.0e9f;
    if (!(c < 1.0e9f)) c = 1.0e9f;
    return int64_t(c);
}

int64_t Key(int64_t column, int64_t row) {
    return row * (int64_t(1) << 32) + column;
}

} // namespace

void ParticlePairs_Grid(const b2Vec2* positions, int n, float distance, std::vector<ParticlePair>* out) {
    out->clear();
    if (n <= 1 || !(distance > 0.0f)) return;
    const float inverse = 1.0f / distance;
    static thread_local std::vector<CellEntry> cells;
    cells.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        cells[size_t(i)] = {Key(CellOf(positions[i].x, inverse), CellOf(positions[i].y, inverse)), i, positions[i]};
    std::sort(cells.begin(), cells.end());
    ParticlePair pair;
    const auto tryPair = [&](const CellEntry& a, const CellEntry& b) {
        if (ParticlePairs_Make(a.index, a.position, b.index, b.position, distance, inverse, &pair))
            out->push_back(pair);
    };
    const size_t count = cells.size();
    // The first cell of the row below at or after the current column - 1;
    // it only moves forward, as the cells are visited in key order.
    size_t below = 0;
    size_t cellBegin = 0;
    while (cellBegin < count) {
        const int64_t key = cells[cellBegin].key;
        size_t cellEnd = cellBegin;
        while (cellEnd < count && cells[cellEnd].key == key)
            ++cellEnd;
        // The cell to the right follows at once when it has particles.
        size_t rightEnd = cellEnd;
        while (rightEnd < count && cells[rightEnd].key == key + 1)
            ++rightEnd;
        const int64_t belowFirst = key + (int64_t(1) << 32) - 1, belowLast = belowFirst + 2;
        while (below < count && cells[below].key < belowFirst)
            ++below;
        size_t belowEnd = below;
        while (belowEnd < count && cells[belowEnd].key <= belowLast)
            ++belowEnd;
        for (size_t i = cellBegin; i < cellEnd; ++i) {
            for (size_t j = i + 1; j < rightEnd; ++j)
                tryPair(cells[i], cells[j]);
            for (size_t j = below; j < belowEnd; ++j)
                tryPair(cells[i], cells[j]);
        }
        cellBegin = cellEnd;
    }
}
