#include "core/memory/MemoryManager.h"

#include "core/memory/Quarantine.h"

#include "core/base/Console.h"
#include "core/base/Mutex.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define MM_LEAK_ROOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MM_LEAK_ROOTS 1
#endif
#endif
#ifdef MM_LEAK_ROOTS
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr uint32_t kTagHead = 0xDEADC0DE;
constexpr uint32_t kTagTail = 0xBAADB00B;
// Requests whose size plus header would not fit in 32 bits are refused, as
// the runtime's block sizes are 32-bit quantities in its data formats.
constexpr size_t kMaxHeapRequest = 0xFFFFFFFFull - 33;

// Header in front of every tagged heap block; the tags stand 24 and 20 bytes
// before the address handed out.
struct TaggedHeader {
    uint64_t size;
    uint32_t tagHead;
    uint32_t tagTail;
    uint64_t mapped; // bytes of the block's own mapping; 0: from the C library
    uint64_t room;   // bytes past the header of a block the cache may keep; 0: not one
};
static_assert(sizeof(TaggedHeader) == 32, "tagged header is 32 bytes");

Mutex* g_lock = nullptr;
inline Mutex& Lock() {
    return *Mutex_CreateLazily(g_lock, "MemoryManagerMutex");
}

using mm_detail::g_enabled;
bool g_initialised = false;
MemoryManager::FailureHandler g_failureHandler = nullptr;

uint64_t g_totalBytes = 0;
uint64_t g_totalBytes2 = 0;
uint64_t g_totalBytes3 = 0;
uint64_t g_heapBlocks = 0;
uint64_t g_frame = 0;
uint64_t g_visitedEntries = 0;
bool g_corrupt = false;

// Page table: flat sorted array of (first byte, last byte) address pairs.
// Frees look blocks up without the lock, so the table is immutable once
// published: adding a pool publishes a new copy and retires the old one
// (kept, as a reader may still search it; pools are few and never freed).
struct PageTable {
    PageTable* retired;
    size_t count;
    size_t capacity;
    // The 2 x capacity addresses follow the header.
    uintptr_t* pairs() { return reinterpret_cast<uintptr_t*>(this + 1); }
    const uintptr_t* pairs() const { return reinterpret_cast<const uintptr_t*>(this + 1); }
};
std::atomic<PageTable*> g_pages{nullptr};
size_t g_pageCapacity = 0;

// Writes straight to standard output with no allocation: the heap is gone.
[[noreturn]] void OutOfMemory(size_t size) {
    char text[96];
    int n = std::snprintf(text, sizeof text, "Out of Memory allocating %zu bytes\n", size);
    if (n > 0) {
        ssize_t ignored = ::write(STDOUT_FILENO, text, static_cast<size_t>(std::min(n, 95)));
        (void)ignored;
    }
    std::_Exit(-1);
}

void NewHandler() {
    OutOfMemory(0);
}

void* SystemAlloc(size_t size) {
    void* p = std::malloc(size);
    if (!p) OutOfMemory(size);
    return p;
}

// Bucket pools are never returned, so they are cut from large regions. The
// regions are left in small pages: a large page costs fewer faults, but each
// one clears 2 MiB at once (and may compact memory first), so a burst of new
// objects ran slower on them, and the cleared bytes had left the cache by the
// time the objects were written.
constexpr size_t kPoolRegionAlign = size_t(2) << 20;
constexpr size_t kPoolRegionBytes = size_t(32) << 20;

void WatchMapping(void* base, size_t length);
void UnwatchMapping(void* base, size_t length);

// A mapping of bytes (a multiple of the alignment) at an aligned address;
// null when the system has none.
char* MapAligned(size_t bytes, size_t align) {
    void* raw = mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t first = (start + align - 1) & ~(align - 1);
    if (first > start) munmap(raw, first - start);
    munmap(reinterpret_cast<void*>(first + bytes), start + align - first);
    return reinterpret_cast<char*>(first);
}

// The regions are mappings of their own, not blocks of the C library, which
// a leak checker scans whole, untouched pages and all (32 MiB at each exit).
// Only the part pools were cut from is watched, as one range per region:
// each range watched costs the checker a reading of the process's mappings.
void* PoolRegionAlloc(size_t size) {
    static std::mutex lock;
    static char* first = nullptr;
    static char* next = nullptr;
    static char* end = nullptr;
    std::lock_guard<std::mutex> hold(lock);
    size = (size + 63) & ~size_t(63);
    if (size_t(end - next) < size) {
        const size_t bytes = std::max(kPoolRegionBytes, (size + kPoolRegionAlign - 1) & ~(kPoolRegionAlign - 1));
        char* region = MapAligned(bytes, kPoolRegionAlign);
        if (!region) return SystemAlloc(size);
        first = next = region;
        end = region + bytes;
    }
    void* p = next;
    if (next > first) UnwatchMapping(first, size_t(next - first));
    next += size;
    WatchMapping(first, size_t(next - first));
    return p;
}

// A bucket pool's pages come in by this much at a time as its blocks are cut
// (a multiple of the page size).
constexpr uintptr_t kPopulateStep = uintptr_t(64) << 10;
constexpr uintptr_t kPopulatePage = 4096;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Faults a range's pages in by one call, for memory about to be written
// whole: a trap per page cost more than clearing the page (on virtual
// machines most of all). Kernels without the call fault as before.
void PopulatePages(void* start, size_t bytes) {
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

PageTable* NewPageTable(size_t capacity) {
    auto* t = static_cast<PageTable*>(SystemAlloc(sizeof(PageTable) + (capacity * 2) * sizeof(uintptr_t)));
    t->retired = nullptr;
    t->count = 0;
    t->capacity = capacity;
    return t;
}

// The per-thread cache and the size-class table the inline fast paths of
// MemoryManager.h use.
using mm_detail::FreeLink;
using mm_detail::kCacheLimit;
constexpr uint32_t kCacheRefill[MemoryManager::kBucketCount] = {64, 64, 64, 64, 64, 64, 32, 4, 64};

struct ThreadCacheFlusher {
    bool armed = false;
    ~ThreadCacheFlusher() { MemoryManager::FlushThreadCache(); }
};
thread_local ThreadCacheFlusher t_flusher;

// Tagged heap blocks we handed out. Kept so that ownership
// is decided without reading memory in front of a pointer we never made.
// The heap blocks' set is open-addressed (linear probing, 0 an empty slot):
// a step that makes and frees a hundred packet blocks then asks the C
// library for no node per block.
class AddressSet {
public:
    bool count(uintptr_t a) const {
        if (!m_slots) return false;
        for (size_t i = Home(a);; i = (i + 1) & m_mask) {
            if (m_slots[i] == a) return true;
            if (m_slots[i] == 0) return false;
        }
    }
    void insert(uintptr_t a) {
        if ((m_count + 1) * 2 > m_mask + 1) Grow();
        size_t i = Home(a);
        for (; m_slots[i] != 0; i = (i + 1) & m_mask)
            if (m_slots[i] == a) return;
        m_slots[i] = a;
        ++m_count;
    }
    void erase(uintptr_t a) {
        if (!m_slots) return;
        size_t hole = Home(a);
        for (; m_slots[hole] != a; hole = (hole + 1) & m_mask)
            if (m_slots[hole] == 0) return;
        // Later entries of the run move back into the hole when their home
        // slot does not lie between it and them, so no probe stops early.
        for (size_t j = (hole + 1) & m_mask; m_slots[j] != 0; j = (j + 1) & m_mask) {
            const size_t home = Home(m_slots[j]);
            if (((j - home) & m_mask) >= ((j - hole) & m_mask)) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole] = 0;
        --m_count;
    }

private:
    size_t Home(uintptr_t a) const { return size_t((uint64_t(a) * 0x9E3779B97F4A7C15ull) >> m_shift) & m_mask; }
    void Grow() {
        uintptr_t* old = m_slots;
        const size_t oldSize = old ? m_mask + 1 : 0;
        const size_t size = oldSize ? oldSize * 2 : 256;
        m_slots = static_cast<uintptr_t*>(SystemAlloc(size * sizeof(uintptr_t)));
        std::memset(m_slots, 0, size * sizeof(uintptr_t));
        m_mask = size - 1;
        m_shift = 64 - std::bit_width(m_mask);
        m_count = 0;
        for (size_t i = 0; i < oldSize; ++i)
            if (old[i]) insert(old[i]);
        std::free(old);
    }
    uintptr_t* m_slots = nullptr;
    size_t m_mask = 0;
    int m_shift = 0;
    size_t m_count = 0;
};

AddressSet* g_heapBlocksSet = nullptr;

AddressSet& HeapSet() {
    if (!g_heapBlocksSet) g_heapBlocksSet = new AddressSet();
    return *g_heapBlocksSet;
}

// Objects that outlive every static destructor: other globals free memory
// while the program exits, after this file's own globals would be destroyed.
template <class T> struct Immortal {
    using Type = T;
    alignas(T) unsigned char storage[sizeof(T)];
    Immortal() { new (storage) T(); }
    T* get() { return reinterpret_cast<T*>(storage); }
};

Immortal<CBucket<8, 131072, true>> g_bucket8;
Immortal<CBucket<16, 262144, true>> g_bucket16;
Immortal<CBucket<32, 262144, true>> g_bucket32;
Immortal<CBucket<64, 524288, true>> g_bucket64;
Immortal<CBucket<128, 524288, true>> g_bucket128;
Immortal<CBucket<256, 1048576, true>> g_bucket256;
Immortal<CBucket<512, 2097152, true>> g_bucket512;
Immortal<CBucket<16384, 262144, true>> g_bucket16k;
Immortal<CBucket<mm_detail::kMidBlockSize, mm_detail::kMidBlockSize * 4096, true>> g_bucket160;

CBucketBase* const g_buckets[MemoryManager::kBucketCount] = {
    g_bucket8.get(),   g_bucket16.get(),  g_bucket32.get(),   g_bucket64.get(),  g_bucket128.get(),
    g_bucket256.get(), g_bucket512.get(), g_bucket16k.get(), g_bucket160.get(),
};
static_assert(mm_detail::kMidBucket == 8, "the 160-byte bucket is the last one");
constexpr bool CacheBlockSizesMatch() {
    const size_t sizes[] = {
        decltype(g_bucket8)::Type::kBlockSize,   decltype(g_bucket16)::Type::kBlockSize,
        decltype(g_bucket32)::Type::kBlockSize,  decltype(g_bucket64)::Type::kBlockSize,
        decltype(g_bucket128)::Type::kBlockSize, decltype(g_bucket256)::Type::kBlockSize,
        decltype(g_bucket512)::Type::kBlockSize, decltype(g_bucket16k)::Type::kBlockSize,
        decltype(g_bucket160)::Type::kBlockSize,
    };
    for (int i = 0; i < MemoryManager::kBucketCount; ++i)
        if (sizes[i] != mm_detail::kCacheBlockSize[i]) return false;
    return true;
}
static_assert(CacheBlockSizesMatch(), "the cache bound counts each bucket's own block size");

[[noreturn]] void StopProgram(const char* text) {
    g_LogConsole->Output("%s", text);
    std::fputs(text, stderr);
    std::abort();
}

void EnsureInitialised() {
    if (g_initialised || !g_enabled) return;
    if (!g_pages.load(std::memory_order_relaxed)) {
        g_pageCapacity = 16;
        g_pages.store(NewPageTable(g_pageCapacity), std::memory_order_release);
    }
    for (int i = 0; i < MemoryManager::kBucketCount; ++i) {
        g_buckets[i]->Init();
        g_buckets[i]->managerIndex = i;
    }
    g_initialised = true;
}

// Blocks this large get a mapping of their own: growing one moves its pages
// (mremap) instead of copying them, and a freed one is kept for the next
// large request, so a program that builds a big array every run neither
// copies it while it grows nor faults its pages in again.
constexpr size_t kMappedBlockMin = size_t(256) << 10;
constexpr int kKeptMappingsMax = 8;
constexpr size_t kPopulatedMappingMax = size_t(1) << 20;
constexpr size_t kKeptBytesMax = size_t(64) << 20;

struct KeptMapping {
    void* base;
    size_t length;
};
KeptMapping g_kept[kKeptMappingsMax];
int g_keptCount = 0;
size_t g_keptBytes = 0;

size_t MappingLength(size_t size) {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (size + sizeof(TaggedHeader) + page - 1) / page * page;
}

// A mapping in use may hold the only pointers to other blocks: leak
// checkers must look inside it as they look inside the C library's blocks.
void WatchMapping([[maybe_unused]] void* base, [[maybe_unused]] size_t length) {
#ifdef MM_LEAK_ROOTS
    __lsan_register_root_region(base, length);
#endif
}
void UnwatchMapping([[maybe_unused]] void* base, [[maybe_unused]] size_t length) {
#ifdef MM_LEAK_ROOTS
    __lsan_unregister_root_region(base, length);
#endif
}

// The address checker does not watch mappings of our own: the bytes of a
// mapping past its block, and a kept mapping whole, are marked off limits so
// that overflows and uses after a free are still caught. Marks are lifted
// before the pages go back to the system.
void MarkOffLimits([[maybe_unused]] const void* from, [[maybe_unused]] size_t length) {
#ifdef MM_LEAK_ROOTS
    __asan_poison_memory_region(from, length);
#endif
}
void LiftMarks([[maybe_unused]] const void* from, [[maybe_unused]] size_t length) {
#ifdef MM_LEAK_ROOTS
    __asan_unpoison_memory_region(from, length);
#endif
}

// Only the block's own bytes (and its header) are open.
void MarkBlockOfMapping(void* base, size_t mapped, size_t size) {
    LiftMarks(base, mapped);
    const size_t open = sizeof(TaggedHeader) + size;
    MarkOffLimits(static_cast<char*>(base) + open, mapped - open);
}

// The smallest kept mapping of at least length bytes, else a new one; null
// when the system has none. *fresh: the pages are untouched (all zero).
void* TakeMapping(size_t length, size_t* got, bool* fresh) {
    int best = -1;
    for (int i = 0; i < g_keptCount; ++i)
        if (g_kept[i].length >= length && (best < 0 || g_kept[i].length < g_kept[best].length)) best = i;
    void* base;
    if (best >= 0) {
        base = g_kept[best].base;
        *got = g_kept[best].length;
        *fresh = false;
        g_keptBytes -= *got;
        g_kept[best] = g_kept[--g_keptCount];
    } else {
        base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        *got = length;
        *fresh = true;
        // A smaller mapping is written whole soon (the collector's queue
        // chunks within its steps): its pages come in by one call.
        if (length <= kPopulatedMappingMax) PopulatePages(base, length);
    }
    WatchMapping(base, *got);
    return base;
}

// Keeps a freed mapping, pages and all, while the kept ones stay small.
// No MADV_FREE: on virtual machines rewriting pages so marked cost about as
// much as faulting them in fresh (25 ms for 16 MiB), which every reuse paid.
void ReleaseMapping(void* base, size_t length) {
    UnwatchMapping(base, length);
    if (length <= kKeptBytesMax) {
        // Room is made by dropping the largest kept mappings first.
        while (g_keptCount > 0 && (g_keptCount == kKeptMappingsMax || g_keptBytes + length > kKeptBytesMax)) {
            int largest = 0;
            for (int i = 1; i < g_keptCount; ++i)
                if (g_kept[i].length > g_kept[largest].length) largest = i;
            LiftMarks(g_kept[largest].base, g_kept[largest].length);
            munmap(g_kept[largest].base, g_kept[largest].length);
            g_keptBytes -= g_kept[largest].length;
            g_kept[largest] = g_kept[--g_keptCount];
        }
        MarkOffLimits(base, length);
        g_kept[g_keptCount++] = {base, length};
        g_keptBytes += length;
        return;
    }
    LiftMarks(base, length);
    munmap(base, length);
}

void CountHeapBlock(int64_t bytes) {
    g_totalBytes += static_cast<uint64_t>(bytes);
    g_totalBytes2 += static_cast<uint64_t>(bytes);
    g_totalBytes3 += static_cast<uint64_t>(bytes);
}

// Freed mid-size blocks (header included, 16 KiB up to the mapped size) are
// kept for the next request of their class instead of going back to the C
// library: a step that frees a hundred packet blocks and makes a hundred new
// ones otherwise had the heap trimmed and its pages faulted in again each
// time. Sizes are rounded up to sixteen classes per power of two (at most
// 1/16 more), so a kept block fits any later request of its class. The
// newest freed is reused first: its bytes are the likeliest still cached.
// They stay in small pages: cut from a 2 MiB-aligned region in large pages,
// a hundred 64 KiB packet blocks were filled no faster, as what they cost is
// cache lines written cold, not page walks.
constexpr size_t kCachedBlockMin = size_t(16) << 10;
constexpr int kClassesPerOctave = 16;
constexpr int kCacheClasses = 4 * kClassesPerOctave + 1; // 16 KiB .. 256 KiB
constexpr size_t kCachedBytesMax = size_t(8) << 20;

struct CachedBlock {
    CachedBlock* next;
};
CachedBlock* g_cachedBlocks[kCacheClasses];
size_t g_cachedBytes = 0;

constexpr size_t ClassBytes(int index) {
    return (kCachedBlockMin << (index / kClassesPerOctave)) / kClassesPerOctave *
           size_t(kClassesPerOctave + index % kClassesPerOctave);
}

// The smallest class holding bytes (kCachedBlockMin <= bytes <= ClassBytes(last)).
int ClassOf(size_t bytes) {
    const int octave = std::bit_width(bytes / kCachedBlockMin) - 1;
    const size_t step = (kCachedBlockMin << octave) / kClassesPerOctave;
    return octave * kClassesPerOctave + int((bytes - (kCachedBlockMin << octave) + step - 1) / step);
}
static_assert(ClassBytes(kCacheClasses - 1) == kMappedBlockMin, "the classes end where mappings begin");

// A C library block for size bytes past the header; *room: what it holds
// past the header when the cache may keep it, else 0. A block to be written
// whole (populate) that the cache cannot give has its pages faulted in by
// one call.
TaggedHeader* TakeHeapBlock(size_t size, size_t* room, bool populate) {
    const size_t bytes = size + sizeof(TaggedHeader);
    *room = 0;
    if (bytes < kCachedBlockMin) return static_cast<TaggedHeader*>(SystemAlloc(bytes));
    const int index = ClassOf(bytes);
    *room = ClassBytes(index) - sizeof(TaggedHeader);
    if (CachedBlock* kept = g_cachedBlocks[index]) {
        LiftMarks(kept, ClassBytes(index));
        g_cachedBlocks[index] = kept->next;
        g_cachedBytes -= ClassBytes(index);
        return reinterpret_cast<TaggedHeader*>(kept);
    }
    void* block = SystemAlloc(ClassBytes(index));
    if (populate) PopulatePages(block, ClassBytes(index));
    return static_cast<TaggedHeader*>(block);
}

// Keeps a freed block of room bytes past its header while the kept ones stay
// within their bound; else it goes back to the C library.
void ReleaseHeapBlock(TaggedHeader* h, size_t room) {
    const size_t bytes = room + sizeof(TaggedHeader);
    // Held back, the block goes to the C library, whose checker keeps it.
    if (room == 0 || g_cachedBytes + bytes > kCachedBytesMax || MemoryQuarantine_On()) {
        std::free(h);
        return;
    }
    const int index = ClassOf(bytes);
    auto* kept = reinterpret_cast<CachedBlock*>(h);
    kept->next = g_cachedBlocks[index];
    g_cachedBlocks[index] = kept;
    g_cachedBytes += bytes;
    // A use after the free is caught: the whole block is off limits but its link.
    MarkOffLimits(reinterpret_cast<char*>(h) + sizeof(CachedBlock), bytes - sizeof(CachedBlock));
}

void* HeapAlloc(size_t size, bool clear, bool populate = false) {
    if (size > kMaxHeapRequest) return nullptr;
    TaggedHeader* header;
    bool fresh = false;
    size_t mapped = 0;
    size_t room = 0;
    if (size + sizeof(TaggedHeader) >= kMappedBlockMin) {
        header = static_cast<TaggedHeader*>(TakeMapping(MappingLength(size), &mapped, &fresh));
        if (!header) return nullptr;
        // A kept mapping holds only the pages its last user wrote.
        if (populate && !(fresh && mapped <= kPopulatedMappingMax)) PopulatePages(header, mapped);
        MarkBlockOfMapping(header, mapped, size);
    } else {
        header = TakeHeapBlock(size, &room, populate);
        // Overflows into the rest of the class's room are still caught.
        if (room) MarkOffLimits(reinterpret_cast<char*>(header + 1) + size, room - size);
    }
    header->size = size;
    header->tagHead = kTagHead;
    header->tagTail = kTagTail;
    header->mapped = mapped;
    header->room = room;
    void* p = header + 1;
    if (clear && !fresh) std::memset(p, 0, size);
    HeapSet().insert(reinterpret_cast<uintptr_t>(p));
    CountHeapBlock(static_cast<int64_t>(size));
    ++g_heapBlocks;
    return p;
}

TaggedHeader* HeaderOf(const void* p) {
    return reinterpret_cast<TaggedHeader*>(const_cast<char*>(static_cast<const char*>(p))) - 1;
}

bool IsTaggedHeapBlock(const void* p) {
    if (!g_heapBlocksSet || !g_heapBlocksSet->count(reinterpret_cast<uintptr_t>(p))) return false;
    const TaggedHeader* h = HeaderOf(p);
    if (h->tagHead != kTagHead || h->tagTail != kTagTail) {
        g_corrupt = true;
        StopProgram("Memory corruption: the header of a heap block was overwritten\n");
    }
    return true;
}

void HeapFree(void* p) {
    TaggedHeader* h = HeaderOf(p);
    CountHeapBlock(-static_cast<int64_t>(h->size));
    --g_heapBlocks;
    g_heapBlocksSet->erase(reinterpret_cast<uintptr_t>(p));
    h->tagHead = 0;
    h->tagTail = 0;
    if (h->mapped)
        ReleaseMapping(h, h->mapped);
    else
        ReleaseHeapBlock(h, h->room);
}

// Grows a mapped block to size bytes in place, or by moving its pages; the
// bytes past the old size are cleared when clear is set. Null (the block
// unchanged) when the system has no room.
void* GrowMapped(void* p, size_t size, bool clear) {
    TaggedHeader* h = HeaderOf(p);
    const size_t oldSize = h->size;
    const size_t oldMapped = h->mapped;
    const size_t room = oldMapped - sizeof(TaggedHeader);
    if (size > room) {
        if (size > kMaxHeapRequest) return nullptr;
        const size_t length = MappingLength(size);
        LiftMarks(h, oldMapped);
        void* moved = mremap(h, oldMapped, length, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) {
            MarkBlockOfMapping(h, oldMapped, oldSize);
            return nullptr;
        }
        UnwatchMapping(h, oldMapped);
        WatchMapping(moved, length);
        g_heapBlocksSet->erase(reinterpret_cast<uintptr_t>(p));
        h = static_cast<TaggedHeader*>(moved);
        h->mapped = length;
        p = h + 1;
        HeapSet().insert(reinterpret_cast<uintptr_t>(p));
    }
    MarkBlockOfMapping(h, h->mapped, size);
    // Pages the mapping gained are zero; only its old tail may hold bytes
    // from an earlier use.
    if (clear) std::memset(static_cast<char*>(p) + oldSize, 0, std::min(size, room) - oldSize);
    h->size = size;
    CountHeapBlock(static_cast<int64_t>(size - oldSize));
    return p;
}

bool IsMappedBlock(const void* p) {
    return g_heapBlocksSet && g_heapBlocksSet->count(reinterpret_cast<uintptr_t>(p)) && HeaderOf(p)->mapped != 0;
}

// Freed blocks of each manager bucket held back, under the manager's lock.
MemoryQuarantineQueue g_heldBlocks[MemoryManager::kBucketCount];

// Holds a freed block back; the oldest goes to its free list once the
// bucket holds more than the bound. Held blocks count as used.
void HoldBackBlock(CBucketBase* bucket, void* p) {
    MemoryQuarantineQueue& held = g_heldBlocks[bucket->managerIndex];
    const size_t size = bucket->BlockSize();
    held.Push(p, size);
    while (void* oldest = held.TakeOverflow(size))
        bucket->FreeBlock(oldest);
}

// Releases a block of kind bucket or tagged heap; false when it is neither.
bool FreeOwned(void* p, CBucketBase* bucket) {
    if (bucket) {
        if (!bucket->IsBlockStart(p)) return false;
        // A block freed twice is off limits already: the read is reported.
        MemoryQuarantine_CheckOpen(p);
        if (MemoryQuarantine_On() && bucket->managerIndex >= 0) {
            HoldBackBlock(bucket, p);
            return true;
        }
        bucket->FreeBlock(p);
        return true;
    }
    if (IsTaggedHeapBlock(p)) {
        HeapFree(p);
        return true;
    }
    return false;
}

size_t CapacityLocked(const void* p) {
    if (CBucketBase* bucket = MemoryManager::FindBucket(p)) {
        if (bucket->IsBlockStart(p)) return bucket->BlockSize();
    } else if (IsTaggedHeapBlock(p)) {
        return static_cast<size_t>(HeaderOf(p)->size);
    }
    return 0;
}

struct StartUp {
    StartUp() {
        MemoryManager::Init();
        MemoryManager_InstallNewHandler();
#ifdef MM_QUARANTINE
        // RUNNER_QUARANTINE=0: the checked build reuses freed memory as the
        // others do, to measure what holding it back costs.
        if (const char* held = std::getenv("RUNNER_QUARANTINE"); held && std::strcmp(held, "0") == 0)
            mm_detail::g_quarantine = false;
#endif
    }
} g_startUp;

} // namespace

namespace mm_detail {
bool g_enabled = false;
constinit thread_local ThreadCache t_threadCache{};
#ifdef MM_QUARANTINE
bool g_quarantine = true;
#endif
} // namespace mm_detail

void MemoryQuarantine_Set([[maybe_unused]] bool on) {
#ifdef MM_QUARANTINE
    mm_detail::g_quarantine = on;
    if (!on) return;
    MemoryManager::FlushThreadCache();
    mm_detail::t_threadCache.lastPoolFirst = 1;
    mm_detail::t_threadCache.lastPoolLast = 0;
    mm_detail::t_threadCache.lastBucket = nullptr;
    mm_detail::t_threadCache.lastIndex = -1;
#endif
}

// ---------------------------------------------------------------------------
// CBucket

template <size_t B, size_t P, bool O> void CBucket<B, P, O>::Init() {
    m_pools = nullptr;
    m_free = nullptr;
    m_carveLow = m_carveNext = 0;
    usedCount = 0;
    freeCount = 0;
}

template <size_t B, size_t P, bool O> void* CBucket<B, P, O>::AllocBlock() {
    if (!m_free && m_carveNext <= m_carveLow) {
        MemoryManager::NotePoolAlloc();
        auto* pool = static_cast<CBucketPoolHeader*>(PoolRegionAlloc(kPoolAllocation));
        pool->next = m_pools;
        pool->bucket = this;
        m_pools = pool;
        char* start = reinterpret_cast<char*>(pool);
        // Registered as addresses: the pool's bytes need not be written yet.
        const uintptr_t poolFirst = reinterpret_cast<uintptr_t>(start);
        MemoryManager::AddPage(reinterpret_cast<const void*>(poolFirst),
                               reinterpret_cast<const void*>(poolFirst + kPoolAllocation - 1));
        // Blocks are cut from the top down as they are asked for, not linked
        // up front: linking wrote to every block of the pool at once.
        const uintptr_t first = (poolFirst + sizeof(CBucketPoolHeader) + B) / B * B;
        m_carveLow = first;
        m_carveNext = first + kBlocksPerPool * B;
        // Blocks not yet cut are no one's.
        MemoryQuarantine_Poison(reinterpret_cast<void*>(first), kBlocksPerPool * B);
        freeCount += static_cast<int64_t>(kBlocksPerPool);
        // The blocks are cut one after another from the top: the pages come
        // in by one call a step at a time as the cutting reaches them, not
        // the whole pool at once (most buckets use a few blocks of their
        // first pool, and a game's first load paid megabytes for them).
        const uintptr_t stepStart = std::max(m_carveNext & ~(kPopulateStep - 1), first);
        const uintptr_t topPageEnd = (m_carveNext + kPopulatePage - 1) & ~(kPopulatePage - 1);
        const uintptr_t stepEnd = std::min(topPageEnd, poolFirst + kPoolAllocation);
        PopulatePages(reinterpret_cast<void*>(stepStart), stepEnd - stepStart);
    }
    void* block;
    if (m_free) {
        block = m_free;
        m_free = static_cast<FreeEntry*>(MemoryQuarantine_ReadLink(block));
        // Free blocks are off limits to the address checker.
        MemoryQuarantine_Unpoison(block, B);
    } else {
        const uintptr_t stepEnd = m_carveNext & ~(kPopulateStep - 1);
        m_carveNext -= B;
        if (m_carveNext < stepEnd) {
            const uintptr_t stepStart = std::max(m_carveNext & ~(kPopulateStep - 1), m_carveLow);
            PopulatePages(reinterpret_cast<void*>(stepStart), stepEnd - stepStart);
        }
        block = reinterpret_cast<void*>(m_carveNext);
        MemoryQuarantine_Unpoison(block, B);
#ifndef NDEBUG
        // Debug builds mark a block's untouched memory as it is first handed
        // out; elsewhere the fill only costs writes nobody reads.
        std::memset(block, 0x78, B);
#endif
    }
    ++usedCount;
    --freeCount;
    return block;
}

template <size_t B, size_t P, bool O> bool CBucket<B, P, O>::Contains(const void* p) const {
    auto addr = reinterpret_cast<uintptr_t>(p);
    for (CBucketPoolHeader* pool = m_pools; pool; pool = pool->next) {
        auto start = reinterpret_cast<uintptr_t>(pool);
        if (addr >= start && addr < start + kPoolAllocation) return true;
    }
    return false;
}

template <size_t B, size_t P, bool O> bool CBucket<B, P, O>::FreeBlock(void* block) {
    if (!O && !Contains(block)) return false;
    auto* entry = static_cast<FreeEntry*>(block);
    MemoryQuarantine_Poison(entry, B);
    MemoryQuarantine_WriteLink(entry, m_free);
    m_free = entry;
    ++freeCount;
    --usedCount;
    return true;
}

template <size_t B, size_t P, bool O> bool CBucket<B, P, O>::ValidateFreeList() {
    for (FreeEntry* e = m_free; e; e = static_cast<FreeEntry*>(MemoryQuarantine_ReadLink(e))) {
        ++g_visitedEntries;
        auto addr = reinterpret_cast<uintptr_t>(e);
        bool inside = false;
        for (CBucketPoolHeader* pool = m_pools; pool && !inside; pool = pool->next) {
            auto start = reinterpret_cast<uintptr_t>(pool) + sizeof(CBucketPoolHeader);
            inside = addr >= start && addr < start + P;
        }
        if (!inside) {
            g_corrupt = true;
            return false;
        }
    }
    return true;
}

template class CBucket<8, 131072, true>;
template class CBucket<16, 262144, true>;
template class CBucket<32, 262144, true>;
template class CBucket<64, 524288, true>;
template class CBucket<128, 524288, true>;
template class CBucket<256, 1048576, true>;
template class CBucket<512, 2097152, true>;
template class CBucket<16384, 262144, true>;
template class CBucket<mm_detail::kMidBlockSize, mm_detail::kMidBlockSize * 4096, true>;
template class CBucket<16, 1048576, false>;

// ---------------------------------------------------------------------------
// MemoryManager

void MemoryManager::Init() {
    Lock();
    g_enabled = true;
}

void MemoryManager::SetFailureHandler(FailureHandler handler) {
    g_failureHandler = handler;
}
void MemoryManager::ReportFailure(unsigned long long size) {
    if (!g_failureHandler) return;
    DumpMemory();
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n", size);
    g_failureHandler(text, 1);
}

MemoryManager::FailureHandler MemoryManager::GetFailureHandler() {
    return g_failureHandler;
}

void MemoryManager::AddPage(const void* first, const void* last) {
    MutexLock lock(Lock()); // buckets outside the manager add pools too
    PageTable* old = g_pages.load(std::memory_order_relaxed);
    if (!old) {
        g_pageCapacity = 16;
        old = NewPageTable(g_pageCapacity);
    }
    if (old->count + 1 >= g_pageCapacity) g_pageCapacity = g_pageCapacity * 3 / 2;
    PageTable* t = NewPageTable(g_pageCapacity);
    auto a = reinterpret_cast<uintptr_t>(first);
    const uintptr_t* oldEnd = old->pairs() + 2 * old->count;
    const uintptr_t* at = std::lower_bound(static_cast<const PageTable*>(old)->pairs(), oldEnd, a);
    size_t before = static_cast<size_t>(at - old->pairs());
    std::memcpy(t->pairs(), old->pairs(), before * sizeof(uintptr_t));
    t->pairs()[before] = a;
    t->pairs()[before + 1] = reinterpret_cast<uintptr_t>(last);
    std::memcpy(t->pairs() + before + 2, at, static_cast<size_t>(oldEnd - at) * sizeof(uintptr_t));
    t->count = old->count + 1;
    t->retired = old;
    g_pages.store(t, std::memory_order_release);
}

CBucketBase* MemoryManager::FindBucket(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    if (a >= mm_detail::t_threadCache.lastPoolFirst && a <= mm_detail::t_threadCache.lastPoolLast &&
        mm_detail::t_threadCache.lastBucket)
        return mm_detail::t_threadCache.lastBucket;
    const PageTable* t = g_pages.load(std::memory_order_acquire);
    if (!t || t->count == 0) return nullptr;
    const uintptr_t* end = t->pairs() + 2 * t->count;
    const uintptr_t* at = std::lower_bound(t->pairs(), end, a);
    if (at == end || ((at - t->pairs()) & 1) == 0) return nullptr;
    CBucketBase* bucket = reinterpret_cast<CBucketPoolHeader*>(at[-1])->bucket;
    // Held back, a freed block parks nowhere: the inline free takes the slow
    // path while the thread knows no pool.
    if (MemoryQuarantine_On()) return bucket;
    // Frees park blocks in this thread's cache once it knows their pool, in
    // a thread that only frees (blocks another made) too: its exit must give
    // them back.
    t_flusher.armed = true;
    mm_detail::t_threadCache.lastPoolFirst = at[-1];
    mm_detail::t_threadCache.lastPoolLast = at[0];
    mm_detail::t_threadCache.lastBucket = bucket;
    mm_detail::t_threadCache.lastIndex = bucket->managerIndex;
    mm_detail::t_threadCache.lastBlock = bucket->blockTest;
    return bucket;
}

void MemoryManager::FlushThreadCache() {
    bool any = false;
    for (uint32_t c : mm_detail::t_threadCache.count)
        any |= c != 0;
    if (!any) return;
    MutexLock lock(Lock());
    for (int i = 0; i < kBucketCount; ++i) {
        while (FreeLink* link = mm_detail::t_threadCache.head[i]) {
            mm_detail::t_threadCache.head[i] = link->next;
            g_buckets[i]->FreeBlock(link);
        }
        mm_detail::t_threadCache.count[i] = 0;
    }
}

namespace {

// Takes a batch of blocks from bucket i into the calling thread's cache.
FreeLink* RefillThreadCache(int i) {
    t_flusher.armed = true; // registers the flush at thread exit
    MutexLock lock(Lock());
    EnsureInitialised();
    if (!g_initialised) return nullptr;
    for (uint32_t n = 0; n < kCacheRefill[i]; ++n) {
        auto* link = static_cast<FreeLink*>(g_buckets[i]->AllocBlock());
        if (!link) break;
        link->next = mm_detail::t_threadCache.head[i];
        mm_detail::t_threadCache.head[i] = link;
        ++mm_detail::t_threadCache.count[i];
    }
    return mm_detail::t_threadCache.head[i];
}

// Returns the older half of a full cache to its bucket.
void TrimThreadCache(int i) {
    MutexLock lock(Lock());
    while (mm_detail::t_threadCache.count[i] > kCacheLimit[i] / 2) {
        FreeLink* link = mm_detail::t_threadCache.head[i];
        mm_detail::t_threadCache.head[i] = link->next;
        --mm_detail::t_threadCache.count[i];
        g_buckets[i]->FreeBlock(link);
    }
}

inline int BucketIndexForSize(size_t size) {
    if (size <= 512) return mm_detail::kBucketIndex.index[(size - 1) >> 3];
    return size == 16384 ? 7 : -1;
}

// A block from the heap under the manager's lock; a failure is reported.
void* HeapAllocReported(size_t size, bool populate) {
    void* p = nullptr;
    {
        MutexLock lock(Lock());
        p = HeapAlloc(size, false, populate);
    }
    if (!p) MemoryManager::ReportFailure(size);
    return p;
}

} // namespace

void* MemoryManager::AllocSlow(size_t size, const char* /*file*/, int /*line*/, bool clear) {
    if (size == 0) return nullptr;
    void* p = nullptr;
    int index = g_enabled ? BucketIndexForSize(size) : -1;
    if (index >= 0 && MemoryQuarantine_On()) {
        // No thread cache: every block comes from its bucket.
        MutexLock lock(Lock());
        EnsureInitialised();
        if (g_initialised) p = g_buckets[index]->AllocBlock();
    } else if (index >= 0) {
        FreeLink* link = mm_detail::t_threadCache.head[index];
        if (!link) link = RefillThreadCache(index);
        if (link) {
            mm_detail::t_threadCache.head[index] = link->next;
            --mm_detail::t_threadCache.count[index];
            p = link;
        }
    }
    if (!p) p = HeapAllocReported(size, false);
    if (p && clear) std::memset(p, 0, size);
    return p;
}

void* MemoryManager::AllocToWrite(size_t size, const char* file, int line) {
    if (size == 0 || (g_enabled && BucketIndexForSize(size) >= 0)) return Alloc(size, file, line, false);
    return HeapAllocReported(size, true);
}

void MemoryManager::FreeSlow(void* p) {
    if (!p) return;
    const auto a = reinterpret_cast<uintptr_t>(p);
    // Most frees land in the pool of the previous lookup; FindBucket answers
    // that one first and leaves any other pool it finds in the thread's cache.
    CBucketBase* bucket = FindBucket(p);
    if (bucket && mm_detail::t_threadCache.lastIndex >= 0 && mm_detail::t_threadCache.lastBlock.IsBlock(a) &&
        !MemoryQuarantine_On()) {
        const int i = mm_detail::t_threadCache.lastIndex;
        auto* link = static_cast<FreeLink*>(p);
        link->next = mm_detail::t_threadCache.head[i];
        mm_detail::t_threadCache.head[i] = link;
        if (++mm_detail::t_threadCache.count[i] > kCacheLimit[i]) TrimThreadCache(i);
        return;
    }
    MutexLock lock(Lock());
    if (FreeOwned(p, bucket)) return;
    if (bucket) {
        // Inside a pool but not at a block: freeing it would corrupt the pool.
        g_LogConsole->Output("MemoryManager::Free: pointer %p is inside a pool but not a block\n", p);
        return;
    }
    std::free(p);
}

namespace {

void* GrowBlock(void* p, size_t size, const char* file, int line, bool clear) {
    if (!p) return MemoryManager::Alloc(size, file, line, true);
    MutexLock lock(Lock());
    size_t capacity = CapacityLocked(p);
    if (capacity == 0) StopProgram("Why are we reallocing a block that we didn't alloc?!\n");
    if (capacity >= size) return p;
    if (IsMappedBlock(p)) {
        void* grown = GrowMapped(p, size, clear);
        if (!grown) MemoryManager::ReportFailure(size);
        return grown;
    }
    void* fresh = MemoryManager::Alloc(size, file, line, false);
    if (!fresh) return nullptr;
    std::memcpy(fresh, p, capacity);
    // Only the bytes past the old contents are cleared: clearing the whole
    // block first wrote the copied part twice.
    if (clear) std::memset(static_cast<char*>(fresh) + capacity, 0, size - capacity);
    MemoryManager::Free(p);
    return fresh;
}

} // namespace

void* MemoryManager::ReAlloc(void* p, size_t size, const char* file, int line) {
    return GrowBlock(p, size, file, line, true);
}

void* MemoryManager::ReAllocUncleared(void* p, size_t size, const char* file, int line) {
    return GrowBlock(p, size, file, line, false);
}

bool MemoryManager::IsAllocated(const void* p) {
    if (!p) return false;
    MutexLock lock(Lock());
    return CapacityLocked(p) != 0;
}

size_t MemoryManager::BlockCapacity(const void* p) {
    if (!p) return 0;
    MutexLock lock(Lock());
    return CapacityLocked(p);
}

void MemoryManager::DumpMemory() {
    MutexLock lock(Lock());
    g_DebugConsole->Output("Total memory used = %ld(0x%08lx) bytes\n", static_cast<long>(g_totalBytes),
                           static_cast<unsigned long>(g_totalBytes));
}

uint64_t MemoryManager::GetBucketFreeBytes() {
    MutexLock lock(Lock());
    uint64_t total = 0;
    for (CBucketBase* b : g_buckets)
        total += static_cast<uint64_t>(b->freeCount) * b->BlockSize();
    return total;
}

uint64_t MemoryManager::GetBucketBlockBytes() {
    MutexLock lock(Lock());
    uint64_t total = 0;
    for (CBucketBase* b : g_buckets)
        total += static_cast<uint64_t>(b->usedCount + b->freeCount) * b->BlockSize();
    return total;
}

void MemoryManager::NextFrame() {
    ++g_frame;
}

uint64_t MemoryManager::TotalBytes() {
    return g_totalBytes;
}
uint64_t MemoryManager::HeapBlockCount() {
    return g_heapBlocks;
}
uint64_t MemoryManager::KeptBlockBytes() {
    MutexLock lock(Lock());
    return g_cachedBytes;
}
uint64_t MemoryManager::KeptBlockBytesMax() {
    return kCachedBytesMax;
}
void MemoryManager::ReleaseKeptBlocks() {
    MutexLock lock(Lock());
    for (int index = 0; index < kCacheClasses; ++index) {
        while (CachedBlock* kept = g_cachedBlocks[index]) {
            g_cachedBlocks[index] = kept->next;
            LiftMarks(kept, ClassBytes(index));
            std::free(kept);
        }
    }
    g_cachedBytes = 0;
}
uint64_t MemoryManager::FrameCount() {
    return g_frame;
}
bool MemoryManager::CorruptionDetected() {
    return g_corrupt;
}
CBucketBase& MemoryManager::Bucket(int index) {
    return *g_buckets[index];
}

bool MemoryManager::ValidateAllBuckets() {
    MutexLock lock(Lock());
    bool ok = true;
    for (CBucketBase* b : g_buckets)
        ok = b->ValidateFreeList() && ok;
    if (!ok) g_LogConsole->Output("MemoryManager: bucket free list corrupted\n");
    return ok;
}

// Nothing in the runtime creates a trace writer, so an event is dropped.
void MemoryManager::TraceEvent(const char*, ...) {}

void MemoryManager_InstallNewHandler() {
    std::set_new_handler(NewHandler);
}

