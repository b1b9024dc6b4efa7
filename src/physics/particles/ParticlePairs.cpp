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
        cells[size_t(i)] = {Key(CellOf(positions[i].x, inverse), CellOf(positions[i].y, inverse)), i};
    std::sort(cells.begin(), cells.end());
    const auto rangeOf = [&](int64_t key, size_t* begin, size_t* end) {
        const auto lo = std::lower_bound(cells.begin(), cells.end(), CellEntry{key, INT32_MIN});
        auto hi = lo;
        while (hi != cells.end() && hi->key == key)
            ++hi;
        *begin = size_t(lo - cells.begin());
        *end = size_t(hi - cells.begin());
    };
    static constexpr int64_t kAfter[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    ParticlePair pair;
    size_t cellBegin = 0;
    while (cellBegin < cells.size()) {
        const int64_t key = cells[cellBegin].key;
        size_t cellEnd = cellBegin;
        while (cellEnd < cells.size() && cells[cellEnd].key == key)
            ++cellEnd;
        const int64_t row = (key + (int64_t(1) << 31)) >> 32;
        const int64_t column = key - row * (int64_t(1) << 32);
        size_t ranges[4][2];
        for (int k = 0; k < 4; ++k)
            rangeOf(Key(column + kAfter[k][0], row + kAfter[k][1]), &ranges[k][0], &ranges[k][1]);
        for (size_t i = cellBegin; i < cellEnd; ++i) {
            const int32_t a = cells[i].index;
            for (size_t j = i + 1; j < cellEnd; ++j)
                if (ParticlePairs_Make(positions, a, cells[j].index, distance, inverse, &pair)) out->push_back(pair);
            for (const auto& range : ranges)
                for (size_t j = range[0]; j < range[1]; ++j)
                    if (ParticlePairs_Make(positions, a, cells[j].index, distance, inverse, &pair))
                        out->push_back(pair);
        }
        cellBegin = cellEnd;
    }
}
