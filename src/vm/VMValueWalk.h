#pragma once
// The verifier's walk over whole values: one tag per value where the unit
// walk keeps one per 4-byte unit. It accepts code whose values stay whole,
// with the largest depth and the known instance scopes the unit walk would
// give, or gives up (any fault, a rearranging pop or dup, the try hook, an
// immediate -9 or -10, more than its budget); the unit walk then decides
// from the start, so every refusal keeps its words and place.

#include <cstdint>
#include <cstring>
#include <vector>

// A value's type + 1 (a with-block frame 15): the zero tags kept below the
// deepest value then tell a short stack's length from its top 8 tags. Its
// own type, so that storing one does not make the compiler read the walk's
// other fields again.
enum class VMValueTag : uint8_t {};

// Int constants on the stack in the current straight run, keyed by the
// depth at their top: the instance codes -9 and -10 and the try hook's
// targets are read from them. Both walks add one only just above the rest
// (a push), so they lie in order of depth and the consumed ones are the last.
class VMVerifierConstants {
public:
    void Clear() { m_count = 0; }
    int64_t LastTop() const { return m_count ? m_entries[m_count - 1].top : -1; }
    void Consume(int64_t newTop) {
        while (m_count && m_entries[m_count - 1].top > newTop)
            --m_count;
    }
    void Add(int64_t top, int32_t value) {
        if (m_count == kCapacity) {
            std::memmove(m_entries, m_entries + 1, sizeof(Entry) * (kCapacity - 1));
            --m_count;
        }
        m_entries[m_count++] = {int32_t(top), value};
    }
    bool Find(int64_t top, int32_t* value) const {
        for (int i = m_count - 1; i >= 0 && m_entries[i].top >= top; --i)
            if (m_entries[i].top == top) {
                *value = m_entries[i].value;
                return true;
            }
        return false;
    }

private:
    static constexpr int kCapacity = 8;
    struct Entry {
        int32_t top;
        int32_t value;
    };
    Entry m_entries[kCapacity];
    int m_count = 0;
};

// What a point starts with: its depth and its stack, up to 8 tags in one
// word (the top in the high byte) or a span of the pool.
struct VMValueSlot {
    uint32_t generation = 0; // the slot is a walk's while it holds the walk's generation
    int32_t depth = 0;
    uint64_t stack = 0;
};

// Kept between walks: slots are told apart by generation, so none is
// cleared per code.
struct VMValueWalkScratch {
    std::vector<VMValueSlot> slots;
    std::vector<VMValueTag> values; // 8 zero tags, then the stack
    std::vector<VMValueTag> pool;   // stacks of more than 8 values
    std::vector<uint8_t> stops;
    std::vector<uint32_t> work;
    uint32_t generation = 0;
};

// Walks code that passed the structure check from entry (below size), with
// joins marking the points paths join at (a byte per word, the last for
// the end). True when accepted, with maxDepth and knownScopes filled.
bool VM_ValueWalk(const uint8_t* code, uint32_t size, const uint8_t* joins, uint32_t entry, int tryHookIndex,
                  int64_t depthLimit, VMValueWalkScratch& scratch, int32_t* maxDepth,
                  std::vector<uint32_t>* knownScopes);

// Verifications on this thread that the walk over whole values decided
// alone; the walk over 4-byte units decides the rest (tests check which).
uint64_t VM_VerifierValueWalks();
