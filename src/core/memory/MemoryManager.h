#pragma once
// MemoryManager: the allocator behind every runtime structure. Sizes up to 512
// bytes and exactly 16384 come from nine CBucket pools; everything else from
// the system heap behind a tagged 32-byte header, so Free can tell the kinds
// of block apart from the pointer alone. Blocks of 256 KiB and more are
// mappings of their own, grown by remapping and kept for reuse when freed;
// freed blocks from 16 KiB up to that are kept too, up to a bound in bytes.
// One re-entrant lock serialises it all
// because the collector thread frees while the main thread allocates.

#include <cstddef>
#include <cstdint>

// Convenience for callers: passes the caller's source file and line.
#define MM_ALLOC(size, clear) MemoryManager::Alloc((size), __FILE__, __LINE__, (clear))
#define MM_REALLOC(ptr, size) MemoryManager::ReAlloc((ptr), (size), __FILE__, __LINE__)
#define MM_FREE(ptr) MemoryManager::Free(ptr)

namespace mm_detail {
// Whether an address is a block start of a bucket whose blocks sit at
// multiples of their size: size = odd * 2^shift. The odd part is tested by
// multiplying with its inverse modulo 2^64 (one product instead of a
// division); for a power of two the mask alone decides.
struct BlockTest {
    uintptr_t mask = 0; // 2^shift - 1
    int shift = 0;
    uint64_t inverse = 1;   // the odd part's inverse modulo 2^64
    uint64_t limit = ~0ull; // (2^64 - 1) / odd part
    static constexpr BlockTest For(size_t size) {
        BlockTest t;
        while (!(size & 1)) {
            size >>= 1;
            ++t.shift;
        }
        t.mask = (uintptr_t(1) << t.shift) - 1;
        uint64_t x = size; // Newton's iteration: each step doubles the bits that are right
        for (int i = 0; i < 6; ++i)
            x *= 2 - uint64_t(size) * x;
        t.inverse = x;
        t.limit = ~0ull / size;
        return t;
    }
    bool IsBlock(uintptr_t a) const { return (a & mask) == 0 && uint64_t(a >> shift) * inverse <= limit; }
};
} // namespace mm_detail

class CBucketBase {
public:
    virtual ~CBucketBase() = default;
    virtual void Init() = 0;
    // Checks that every free entry lies inside one of the bucket's pools.
    virtual bool ValidateFreeList() = 0;
    virtual size_t BlockSize() const = 0;
    // Returns the block to the free list; false (nothing changed) when a bucket
    // that does not own its memory is handed a foreign block.
    virtual bool FreeBlock(void* block) = 0;

    // Pops a block, making a new pool when the free list is empty; null when
    // the system heap has no memory for a pool.
    virtual void* AllocBlock() = 0;
    virtual bool Contains(const void* p) const = 0;
    // Whether p (inside one of its pools) is where a block starts.
    bool IsBlockStart(const void* p) const { return blockTest.IsBlock(reinterpret_cast<uintptr_t>(p)); }

    mm_detail::BlockTest blockTest;
    // Blocks handed out (including those parked in threads' caches) and
    // blocks on the free list.
    int64_t usedCount = 0;
    int64_t freeCount = 0;
    // Position among the manager's buckets; -1 for other buckets.
    int managerIndex = -1;
};

// Pool header in front of every pool: link to the next pool of the bucket and
// the owning bucket. The first block starts after it.
struct CBucketPoolHeader {
    CBucketPoolHeader* next;
    CBucketBase* bucket;
};

template <size_t BlockSizeT, size_t PoolBytesT, bool OwnsMemoryT> class CBucket final : public CBucketBase {
public:
    static constexpr size_t kBlockSize = BlockSizeT;
    static constexpr size_t kPoolBytes = PoolBytesT;
    static constexpr size_t kBlocksPerPool = PoolBytesT / BlockSizeT - 1;
    static constexpr size_t kPoolAllocation = PoolBytesT + BlockSizeT + sizeof(CBucketPoolHeader);

    CBucket() {
        blockTest = mm_detail::BlockTest::For(BlockSizeT);
        Init();
    }
    void Init() override;
    bool ValidateFreeList() override;
    size_t BlockSize() const override { return BlockSizeT; }
    bool FreeBlock(void* block) override;
    void* AllocBlock() override;
    bool Contains(const void* p) const override;

    CBucketPoolHeader* Pools() const { return m_pools; }

private:
    struct FreeEntry {
        FreeEntry* next;
    };
    CBucketPoolHeader* m_pools = nullptr;
    FreeEntry* m_free = nullptr;
    // The newest pool's blocks not yet handed out: [m_carveLow, m_carveNext).
    uintptr_t m_carveLow = 0;
    uintptr_t m_carveNext = 0;
};

namespace mm_detail {

struct FreeLink {
    FreeLink* next;
};

// Per-thread cache of free bucket blocks, so that the common allocation and
// free take no lock. Blocks parked here count as used by their bucket.
constexpr int kCachedBuckets = 9;
struct ThreadCache {
    FreeLink* head[kCachedBuckets];
    uint32_t count[kCachedBuckets];
    // Last pool a lookup hit: most frees land in the same pool.
    uintptr_t lastPoolFirst;
    uintptr_t lastPoolLast;
    CBucketBase* lastBucket;
    int lastIndex;       // managerIndex of lastBucket
    BlockTest lastBlock; // lastBucket's block test
};
extern constinit thread_local ThreadCache t_threadCache;
extern bool g_enabled;

// Blocks a thread may park per bucket: 16 KiB blocks sparingly. The 64-byte
// bucket takes map nodes and map records, seven per network event: a step of
// a few hundred events frees them all together, and with room for them the
// next step takes them back without the shared pool's lock. A thread parks
// at most the sum of limit times block size: 696 KiB.
constexpr uint32_t kCacheLimit[kCachedBuckets] = {1024, 1024, 512, 2048, 512, 512, 256, 8, 512};
constexpr size_t kCacheBlockSize[kCachedBuckets] = {8, 16, 32, 64, 128, 256, 512, 16384, 160};
constexpr size_t CacheBytesLimit() {
    size_t bytes = 0;
    for (int i = 0; i < kCachedBuckets; ++i)
        bytes += size_t(kCacheLimit[i]) * kCacheBlockSize[i];
    return bytes;
}
static_assert(CacheBytesLimit() == 696 * 1024, "the bound the comment above states");

// The ninth bucket's block size, between 128 and 256: an object record
// (160 bytes) fits it with no room wasted, where a 256-byte block left
// almost half of each unused and touched more pages.
constexpr size_t kMidBlockSize = 160;
constexpr int kMidBucket = 8;

// Bucket index for sizes 1..512, by (size - 1) / 8.
struct BucketIndexTable {
    uint8_t index[64];
    constexpr BucketIndexTable() : index() {
        for (int i = 0; i < 64; ++i) {
            size_t size = static_cast<size_t>(i) * 8 + 8;
            int b = 0;
            size_t blockSize = 8;
            while (blockSize < size) {
                blockSize *= 2;
                ++b;
            }
            index[i] = static_cast<uint8_t>(size > 128 && size <= kMidBlockSize ? kMidBucket : b);
        }
    }
};
inline constexpr BucketIndexTable kBucketIndex;

} // namespace mm_detail

class MemoryManager {
public:
    // Handler called with the failure text and 1 when an allocation fails.
    using FailureHandler = void (*)(const char* text, int code);

    static void Init();
    // Small sizes are served inline from the thread's cache; everything else
    // (and an empty cache) takes the out-of-line path.
    static void* Alloc(size_t size, const char* file, int line, bool clear) {
        if (size - 1 < 512 && mm_detail::g_enabled) {
            mm_detail::ThreadCache& cache = mm_detail::t_threadCache;
            const int index = mm_detail::kBucketIndex.index[(size - 1) >> 3];
            if (mm_detail::FreeLink* link = cache.head[index]) {
                cache.head[index] = link->next;
                --cache.count[index];
                if (clear) __builtin_memset(link, 0, size);
                return link;
            }
        }
        return AllocSlow(size, file, line, clear);
    }
    // As Alloc, uncleared, for a block the caller writes whole at once (a
    // read straight into it): memory new from the system has its pages
    // faulted in by one call rather than a trap per page.
    static void* AllocToWrite(size_t size, const char* file, int line);
    static void Free(void* p) {
        mm_detail::ThreadCache& cache = mm_detail::t_threadCache;
        const auto a = reinterpret_cast<uintptr_t>(p);
        if (a >= cache.lastPoolFirst && a <= cache.lastPoolLast && p && cache.lastIndex >= 0 &&
            cache.lastBlock.IsBlock(a)) {
            const int i = cache.lastIndex;
            if (cache.count[i] < mm_detail::kCacheLimit[i]) {
                auto* link = static_cast<mm_detail::FreeLink*>(p);
                link->next = cache.head[i];
                cache.head[i] = link;
                ++cache.count[i];
                return;
            }
        }
        FreeSlow(p);
    }
    // Grows only: a block whose capacity already fits is returned unchanged;
    // a larger one holds the old contents and zeros past them. Large blocks
    // grow without a copy, often at the same address.
    static void* ReAlloc(void* p, size_t size, const char* file, int line);
    // ReAlloc for callers that clear what they use: the bytes past the old
    // contents are left as they are (a null p still gives a cleared block).
    static void* ReAllocUncleared(void* p, size_t size, const char* file, int line);
    template <class T> static T* ReAllocInto(T*& variable, size_t size, const char* file, int line) {
        variable = static_cast<T*>(ReAlloc(variable, size, file, line));
        return variable;
    }
    static bool IsAllocated(const void* p);
    // Capacity of a block the manager made; 0 for any other pointer.
    static size_t BlockCapacity(const void* p);
    static void DumpMemory();
    static uint64_t GetBucketFreeBytes();
    // Bytes of all blocks of the bucket pools, free or handed out.
    static uint64_t GetBucketBlockBytes();
    static void NextFrame();

    // Hooks callers invoke; they do nothing.
    static void EnterMainLoop() {}
    static void PushContext(const char* /*label*/) {}
    static void PopContext() {}
    static void NotePoolAlloc() {}
    static void Shutdown() {}

    static void TraceEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static void SetFailureHandler(FailureHandler handler);
    static FailureHandler GetFailureHandler();
    // Tells the failure handler (when one is set) that size bytes could not
    // be had; for callers that refuse a size before asking for it.
    static void ReportFailure(unsigned long long size);

    // Counters.
    static uint64_t TotalBytes();
    static uint64_t HeapBlockCount();
    // Bytes of freed mid-size blocks kept for reuse (at most KeptBlockBytesMax()).
    static uint64_t KeptBlockBytes();
    static uint64_t KeptBlockBytesMax();
    // Gives every kept mid-size block back to the C library.
    static void ReleaseKeptBlocks();
    static uint64_t FrameCount();
    static bool CorruptionDetected();
    // Bucket i (0..8) of the manager, for reports and tests: 8 to 512 bytes
    // by powers of two, 16384, then 160.
    static CBucketBase& Bucket(int index);
    static constexpr int kBucketCount = mm_detail::kCachedBuckets;
    // Validates the free lists of every bucket; false on corruption.
    static bool ValidateAllBuckets();
    // Returns the blocks parked in the calling thread's cache to their buckets.
    // Threads flush at exit; call it before reading exact bucket counts.
    static void FlushThreadCache();

    static void* AllocSlow(size_t size, const char* file, int line, bool clear);
    static void FreeSlow(void* p);

    // Used by CBucket: the page table of pools, sorted by address.
    static void AddPage(const void* first, const void* last);
    static CBucketBase* FindBucket(const void* p);
};

// Installs the process's out-of-memory handler: prints "Out of Memory
// allocating %zu bytes" and exits with -1 without allocating.
void MemoryManager_InstallNewHandler();
