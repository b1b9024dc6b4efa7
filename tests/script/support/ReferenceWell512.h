#pragma once
// An independent transcription of Chris Lomont's published WELL512a
// routine with the runtime's seeding (s = ((s * 214013 + 2531011) mod 2^32)
// >> 16 per state word), used to derive the expected draws of the random
// built-ins instead of pasting what the code under test printed.

#include <cstdint>

namespace bt {

class ReferenceWell512 {
public:
    explicit ReferenceWell512(uint32_t seed) {
        uint32_t s = seed;
        for (uint32_t& word : m_state) {
            s = (s * 214013u + 2531011u) >> 16;
            word = s;
        }
    }

    uint32_t Next() {
        uint32_t a = m_state[m_index];
        uint32_t c = m_state[(m_index + 13) & 15];
        const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
        c = m_state[(m_index + 9) & 15];
        c ^= (c >> 11);
        a = m_state[m_index] = b ^ c;
        const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
        m_index = (m_index + 15) & 15;
        a = m_state[m_index];
        m_state[m_index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
        return m_state[m_index];
    }

    // random(x): one word scaled to [0, 1), times x.
    double Real(double x) { return Next() / 4294967296.0 * x; }
    // The 63-bit draw: first word low, second word's low 31 bits high.
    uint64_t Draw63() {
        const uint64_t low = Next();
        const uint64_t high = Next() & 0x7FFFFFFFu;
        return (high << 32) | low;
    }

private:
    uint32_t m_state[16] = {};
    unsigned m_index = 0;
};

} // namespace bt
