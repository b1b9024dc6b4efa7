#pragma once
// Builds with the address checker: memory a recycler keeps for reuse (the
// pools' blocks, freed objects, value slots, list blocks, stack blocks) is
// invisible to the checker, which sees only the C library's blocks. While
// the quarantine is on, freed pool memory is marked off limits and held in
// first-in first-out order before any reuse, and the recyclers that keep
// whole records hand them to the allocator instead, so a use after a free
// is reported where it happens. Other builds compile it all away.

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define MM_QUARANTINE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MM_QUARANTINE 1
#endif
#endif

#ifdef MM_QUARANTINE
#include <sanitizer/asan_interface.h>
#endif

namespace mm_detail {
#ifdef MM_QUARANTINE
extern bool g_quarantine;
#endif
} // namespace mm_detail

// Whether freed memory is held back (on from the start in checked builds).
static inline bool MemoryQuarantine_On() {
#ifdef MM_QUARANTINE
    return mm_detail::g_quarantine;
#else
    return false;
#endif
}

// Turns it off for tests of the reuse policies, and back on. Blocks held stay
// held; turning it on returns the calling thread's parked blocks to their
// pools, as a thread parks none while it is on.
void MemoryQuarantine_Set(bool on);

// The most a pool holds back, in bytes.
constexpr size_t kMemoryQuarantineBytes = size_t(16) << 20;

// Marks bytes off limits to the checker, or open again.
static inline void MemoryQuarantine_Poison([[maybe_unused]] const void* p, [[maybe_unused]] size_t bytes) {
#ifdef MM_QUARANTINE
    __asan_poison_memory_region(p, bytes);
#endif
}
static inline void MemoryQuarantine_Unpoison([[maybe_unused]] const void* p, [[maybe_unused]] size_t bytes) {
#ifdef MM_QUARANTINE
    __asan_unpoison_memory_region(p, bytes);
#endif
}

// The link word at the start of a block that may be off limits: the mark is
// lifted for that one word while it is read or written, and a word that was
// off limits is so again afterwards.
static inline void* MemoryQuarantine_ReadLink(const void* block) {
#ifdef MM_QUARANTINE
    const bool shut = __asan_address_is_poisoned(block);
    if (shut) __asan_unpoison_memory_region(block, sizeof(void*));
    void* next = *static_cast<void* const*>(block);
    if (shut) __asan_poison_memory_region(block, sizeof(void*));
    return next;
#else
    return *static_cast<void* const*>(block);
#endif
}
static inline void MemoryQuarantine_WriteLink(void* block, void* next) {
#ifdef MM_QUARANTINE
    const bool shut = __asan_address_is_poisoned(block);
    if (shut) __asan_unpoison_memory_region(block, sizeof(void*));
    *static_cast<void**>(block) = next;
    if (shut) __asan_poison_memory_region(block, sizeof(void*));
#else
    *static_cast<void**>(block) = next;
#endif
}

// A block that is off limits already is read, so that the checker reports
// a second free where it happens.
static inline void MemoryQuarantine_CheckOpen([[maybe_unused]] const void* block) {
#ifdef MM_QUARANTINE
    if (__asan_address_is_poisoned(block)) (void)*static_cast<const volatile char*>(block);
#endif
}

// Freed blocks held back, oldest first, linked through their first word;
// every block is off limits while it is held. Not locked: its owner's lock
// (or its thread) guards it.
class MemoryQuarantineQueue {
public:
    // Holds the block (bytes long, at least a pointer) off limits.
    void Push(void* block, size_t bytes) {
        MemoryQuarantine_Poison(block, bytes);
        MemoryQuarantine_WriteLink(block, nullptr);
        if (m_tail)
            MemoryQuarantine_WriteLink(m_tail, block);
        else
            m_head = block;
        m_tail = block;
        m_bytes += bytes;
    }
    // The oldest block when more than the bound is held, else null; it stays
    // off limits (its first word holds a stale link).
    void* TakeOverflow(size_t bytes) {
        if (m_bytes <= kMemoryQuarantineBytes) return nullptr;
        return TakeOldest(bytes);
    }
    // The oldest block held, null when none.
    void* TakeOldest(size_t bytes) {
        void* block = m_head;
        if (!block) return nullptr;
        m_head = MemoryQuarantine_ReadLink(block);
        if (!m_head) m_tail = nullptr;
        m_bytes -= bytes;
        return block;
    }
    size_t Bytes() const { return m_bytes; }

private:
    void* m_head = nullptr;
    void* m_tail = nullptr;
    size_t m_bytes = 0;
};
