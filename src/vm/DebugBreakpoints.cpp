#include "vm/DebugBreakpoints.h"
#include "vm/VMDebugger.h"
#include "vm/VMFormat.h"
#include "vm/VMVerifier.h"
#include "core/base/Console.h"
#include "core/code/CCode.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace {

// 256 entries; adding, removing and finding use the first 255.
constexpr int kTableSize = 256;
constexpr int kUsable = kTableSize - 1;
constexpr uint64_t kFree = ~uint64_t(0);

struct Breakpoint {
    uint64_t address = kFree;
    uint32_t* word = nullptr;
    uint32_t original = 0;
    std::vector<uint8_t> condition;
};

Breakpoint g_table[kTableSize];
bool g_installed = false;
DebugInstructionLookup g_lookup = nullptr;

Breakpoint* Slot(uint64_t address) {
    for (int i = 0; i < kUsable; ++i)
        if (g_table[i].address == address) return &g_table[i];
    return nullptr;
}

// The entry set at address. A request may name any address, the free
// mark's included, and must never reach a free entry's empty word.
Breakpoint* Find(uint64_t address) {
    return address == kFree ? nullptr : Slot(address);
}

void Free(Breakpoint& b) {
    b.address = kFree;
    b.word = nullptr;
    b.original = 0;
    b.condition.clear();
}

// The code-range index: every code object's bytecode block. Blocks are
// shared by code objects entered at different offsets, so they are kept
// once by address.
struct CodeRange {
    uintptr_t start;
    uint32_t size;
};

std::vector<CodeRange> CodeRanges() {
    std::vector<CodeRange> ranges;
    for (CCode* code = CCode::First(); code; code = code->Next())
        if (code->bytecode && code->bytecodeSize > 0)
            ranges.push_back({reinterpret_cast<uintptr_t>(code->bytecode), uint32_t(code->bytecodeSize)});
    std::sort(ranges.begin(), ranges.end(), [](const CodeRange& a, const CodeRange& b) {
        return a.start < b.start || (a.start == b.start && a.size > b.size);
    });
    ranges.erase(std::unique(ranges.begin(), ranges.end(),
                             [](const CodeRange& a, const CodeRange& b) { return a.start == b.start; }),
                 ranges.end());
    return ranges;
}

// The word at address when it starts an instruction of a known block.
// Blocks lie in the runtime's own memory (the loaded image or a private
// copy), so their words may be written.
uint32_t* CodeIndexLookup(uint64_t address) {
    if (address % 4 != 0) return nullptr;
    for (const CodeRange& r : CodeRanges()) {
        if (address < r.start || address >= r.start + r.size) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(r.start);
        const uint32_t offset = uint32_t(address - r.start);
        // The words here may carry installed breaks: walk the originals.
        std::vector<uint8_t> copy(bytes, bytes + r.size);
        for (int i = 0; i < kTableSize; ++i) {
            const Breakpoint& b = g_table[i];
            if (b.address == kFree || b.address < r.start || b.address >= r.start + r.size) continue;
            std::memcpy(copy.data() + (b.address - r.start), &b.original, 4);
        }
        std::vector<int32_t> map;
        uint32_t count = 0;
        VMVerifyResult refusal;
        if (!VM_BuildWordMap(copy.data(), r.size, &map, &count, &refusal)) return nullptr;
        if (map[offset / 4] < 0) return nullptr;
        return reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(bytes) + offset);
    }
    return nullptr;
}

} // namespace

void Debug_SetInstructionLookup(DebugInstructionLookup lookup) {
    g_lookup = lookup;
}

uint32_t* Debug_FindInstruction(uint64_t address) {
    return g_lookup ? g_lookup(address) : CodeIndexLookup(address);
}

BreakpointRefusal Debug_TryAddBreakpoint(uint64_t address, uint32_t conditionSize, const uint8_t* condition) {
    // A second request keeps the first entry, its word and its condition.
    if (Find(address)) return BreakpointRefusal::None;
    // The cheap refusal first: a full table bounds the lookups a packet makes.
    Breakpoint* slot = Slot(kFree);
    if (!slot) return BreakpointRefusal::TableFull;
    uint32_t* word = Debug_FindInstruction(address);
    if (!word) return BreakpointRefusal::NotAnInstruction;
    slot->address = address;
    slot->word = word;
    slot->original = *word;
    if (condition && conditionSize) slot->condition.assign(condition, condition + conditionSize);
    return BreakpointRefusal::None;
}

void Debug_LogBreakpointRefusal(uint64_t address, BreakpointRefusal why) {
    if (why == BreakpointRefusal::TableFull)
        g_DebugConsole->Output("Debugger: breakpoint at 0x%" PRIx64 " refused, the table is full\n", address);
    else if (why == BreakpointRefusal::NotAnInstruction)
        g_DebugConsole->Output("Debugger: breakpoint at 0x%" PRIx64 " refused, not an instruction of the game\n",
                               address);
}

void Debug_RemoveBreakpoint(uint64_t address) {
    Breakpoint* b = Find(address);
    if (!b) return;
    // The word goes back now: an entry that is gone cannot restore it later.
    *b->word = b->original;
    Free(*b);
}

void Debug_ClearBreakpoints() {
    Debug_RestoreBreakpointWords();
    for (Breakpoint& b : g_table) Free(b);
}

void Debug_ResetBreakpoints() {
    Debug_ClearBreakpoints();
}

void Debug_InstallBreakpoints() {
    if (VM_DebugStepState().installationSuspended) return;
    for (Breakpoint& b : g_table)
        if (b.address != kFree) *b.word = kDebugBreakWord;
    g_installed = true;
}

void Debug_RestoreBreakpointWords() {
    for (int i = kTableSize - 1; i >= 0; --i)
        if (g_table[i].address != kFree) *g_table[i].word = g_table[i].original;
    g_installed = false;
}

bool Debug_BreakpointsInstalled() {
    return g_installed;
}

int Debug_BreakpointCount() {
    int n = 0;
    for (const Breakpoint& b : g_table) n += b.address != kFree;
    return n;
}

const std::vector<uint8_t>* Debug_BreakpointCondition(uint64_t address) {
    const Breakpoint* b = Find(address);
    return b && !b->condition.empty() ? &b->condition : nullptr;
}
