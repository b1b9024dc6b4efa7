#pragma once
// Tests of what a recycler hands out again (a pool's blocks, cached objects,
// kept records and list blocks) run with the checked build's quarantine off
// for their scope: the quarantine holds freed memory back on purpose, so the
// policy they check holds only without it. It is put back as it was found.

#include "core/memory/Quarantine.h"

class ReusePolicyScope {
public:
    ReusePolicyScope() : m_was(MemoryQuarantine_On()) { MemoryQuarantine_Set(false); }
    ~ReusePolicyScope() { MemoryQuarantine_Set(m_was); }
    ReusePolicyScope(const ReusePolicyScope&) = delete;
    ReusePolicyScope& operator=(const ReusePolicyScope&) = delete;

private:
    bool m_was;
};
