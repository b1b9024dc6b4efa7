// The uniform grid: particles sorted by cell (row, then column, then index),
// each cell's particles paired with its own and with the four cells after
// it (right, and the three of the row below), so each pair comes once.
#include "physics/fluid/ParticlePairs.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kWindow = kParticlePairWindow;
// Its own cell, the cell to its right and the three below: a window each.
constexpr size_t kCandidatesPerParticle = 3 * kWindow;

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

// Sorts cells by key, then index. The particles barely move between steps,
// so the last step's order is nearly sorted: an insertion sort from it costs
// about one pass; one that would shift too much falls back to a full sort.
// Any sort gives the same order, as no two entries compare equal.
void SortCells(std::vector<CellEntry>& cells) {
    const size_t count = cells.size();
    size_t budget = 8 * count + 64;
    for (size_t i = 1; i < count; ++i) {
        if (!(cells[i] < cells[i - 1])) continue;
        const CellEntry moving = cells[i];
        size_t j = i;
        while (j > 0 && moving < cells[j - 1]) {
            cells[j] = cells[j - 1];
            --j;
            if (--budget == 0) {
                cells[j] = moving;
                std::sort(cells.begin(), cells.end());
                return;
            }
        }
        cells[j] = moving;
    }
}

} // namespace

void ParticlePairs_Grid(const b2Vec2* positions, int n, float distance, std::vector<ParticlePair>* out) {
    out->clear();
    if (n <= 1 || !(distance > 0.0f)) return;
    const float inverse = 1.0f / distance;
    // Kept from the last call: when it holds as many particles, its order of
    // indexes is the starting point of this sort.
    static thread_local std::vector<CellEntry> cells;
    if (cells.size() != size_t(n)) {
        cells.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            cells[size_t(i)].index = i;
    }
    for (CellEntry& c : cells) {
        const b2Vec2 p = positions[c.index];
        c.key = Key(CellOf(p.x, inverse), CellOf(p.y, inverse));
        c.position = p;
    }
    SortCells(cells);
    // Every candidate is written and the end moves on only for a pair, so the
    // loop takes no branch on the distance test.
    size_t written = 0;
    const float limit = distance * distance;
    const auto tryPair = [&](ParticlePair* slots, const CellEntry& a, const CellEntry& b) {
        const float squared = ParticlePairs_Fill(a.index, a.position, b.index, b.position, inverse, &slots[written]);
        written += squared < limit ? 1 : 0;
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
        const size_t right = rightEnd - cellEnd, under = belowEnd - below;
        ParticlePair* slots = out->data();
        // A run of at most a window is met whole, in order; a longer one is
        // met a window at a time, each particle of the cell starting a
        // window further on, so the run is shared out evenly.
        const auto tryRun = [&](const CellEntry& a, size_t offset, size_t begin, size_t length) {
            if (length <= kWindow) {
                for (size_t j = begin; j < begin + length; ++j)
                    tryPair(slots, a, cells[j]);
                return;
            }
            const size_t start = (offset % length) * kWindow % length;
            for (size_t m = 0; m < kWindow; ++m)
                tryPair(slots, a, cells[begin + (start + m) % length]);
        };
        for (size_t i = cellBegin; i < cellEnd; ++i) {
            // Room for the most one particle can add, grown by doubling; a
            // step keeps at most kParticlePairLimit pairs (particles piled in
            // one place would otherwise ask for 32 pairs each).
            if (written >= kParticlePairLimit) {
                out->resize(written);
                return;
            }
            if (out->size() < written + kCandidatesPerParticle) {
                const size_t room = std::min(std::max(written + kCandidatesPerParticle, 2 * out->size()),
                                             kParticlePairLimit + kCandidatesPerParticle);
                out->reserve(room); // exactly: the vector's own growth would double past the limit
                out->resize(room);
                slots = out->data();
            }
            const size_t ownEnd = std::min(cellEnd, i + 1 + kWindow);
            for (size_t j = i + 1; j < ownEnd; ++j)
                tryPair(slots, cells[i], cells[j]);
            tryRun(cells[i], i - cellBegin, cellEnd, right);
            tryRun(cells[i], i - cellBegin, below, under);
        }
        cellBegin = cellEnd;
    }
    out->resize(written);
}
