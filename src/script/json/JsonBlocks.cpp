#include "script/json/JsonBlocks.h"

#include <cstdlib>
#include <mutex>

namespace {

// The C heap's cost per block was most of a parse: cells are carved from
// slabs that stay with the process. Sanitizer builds take every block from
// the heap, so its checks still see each one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooledBlocks = false;
#else
constexpr bool kPooledBlocks = true;
#endif
// Cells of every multiple of 32 bytes up to the largest: objects' blocks
// vary with their member count, and rounding them up to powers of two
// wasted a third of a document's memory.
constexpr size_t kCellStep = 32;
constexpr int kCellClasses = int(kJsonLargestCell / kCellStep);
static_assert(kJsonLargestCell % kCellStep == 0);
constexpr size_t kSlabBytes = 64 * 1024;

struct FreeCell {
    FreeCell* next;
};
thread_local FreeCell* t_freeCells[kCellClasses] = {};

// Every slab, linked through its first bytes, so the memory stays reachable
// whichever thread carved it.
struct Slab {
    Slab* next;
};
Slab* g_slabs = nullptr;
std::mutex g_slabLock;

int CellClass(size_t bytes) {
    if (!kPooledBlocks || bytes > kJsonLargestCell) return -1;
    return bytes == 0 ? 0 : int((bytes - 1) / kCellStep);
}

bool CarveSlab(int cellClass) {
    auto* slab = static_cast<Slab*>(std::malloc(kSlabBytes));
    if (!slab) return false;
    {
        std::lock_guard<std::mutex> hold(g_slabLock);
        slab->next = g_slabs;
        g_slabs = slab;
    }
    const size_t cell = kCellStep * size_t(cellClass + 1);
    char* first = reinterpret_cast<char*>(slab) + 64; // past the link, on a cache line
    char* end = reinterpret_cast<char*>(slab) + kSlabBytes;
    for (char* p = end - cell; p >= first; p -= cell) {
        auto* free = reinterpret_cast<FreeCell*>(p);
        free->next = t_freeCells[cellClass];
        t_freeCells[cellClass] = free;
    }
    return true;
}

} // namespace

void* JsonBlock_Alloc(size_t bytes) {
    const int cellClass = CellClass(bytes);
    if (cellClass < 0) return std::malloc(bytes);
    if (!t_freeCells[cellClass] && !CarveSlab(cellClass)) return nullptr;
    FreeCell* cell = t_freeCells[cellClass];
    t_freeCells[cellClass] = cell->next;
    // The next cell's link is read by the next allocation: cells freed with
    // a large tree are out of cache, so it is asked for now.
    if (cell->next) __builtin_prefetch(cell->next);
    return cell;
}

void JsonBlock_Free(void* block, size_t bytes) {
    if (!block) return;
    const int cellClass = CellClass(bytes);
    if (cellClass < 0) return std::free(block);
    auto* cell = static_cast<FreeCell*>(block);
    cell->next = t_freeCells[cellClass];
    t_freeCells[cellClass] = cell;
}
