/*
 * Keeps a list of breakpoints by address, each with the code word it covers, and swaps those words
 * for kDebugBreakWord and back. Adding one only records the word; Debug_InstallBreakpoints writes
 * the break words, and Debug_RestoreBreakpointWords puts the saved ones back while the list stays.
 */
#include "vm/debugger/DebugCommands.h"
#include "vm/debugger/Debugger.h"
#include "core/base/Console.h"

#include <algorithm>
#include <cinttypes>

namespace {

struct Breakpoint {
    uint64_t address;
    uint32_t* word;
    // Saved once, when the breakpoint is added, so installing twice in a row cannot lose it.
    uint32_t original;
    std::vector<uint8_t> condition;
};

std::vector<Breakpoint> g_breakpoints;
DebugInstructionLookup g_lookup = nullptr;

Breakpoint* Find(uint64_t address) {
    for (Breakpoint& b : g_breakpoints)
        if (b.address == address) return &b;
    return nullptr;
}

} // namespace

void Debug_SetInstructionLookup(DebugInstructionLookup lookup) {
    g_lookup = lookup;
}

bool Debug_AddBreakpoint(uint64_t address, uint32_t conditionSize, const uint8_t* condition) {
    std::vector<uint8_t> kept;
    if (condition && conditionSize) kept.assign(condition, condition + conditionSize);
    // A listed address keeps its saved word: reading the code again could save the break word
    // itself. Only the condition changes, and an empty one drops it.
    if (Breakpoint* existing = Find(address)) {
        existing->condition = std::move(kept);
        return true;
    }
    uint32_t* word = g_lookup ? g_lookup(address) : nullptr;
    if (!word) {
        g_DebugConsole->Output("Debugger: breakpoint at 0x%" PRIx64 " refused, not an instruction of the game\n",
                               address);
        return false;
    }
    g_breakpoints.push_back({address, word, *word, std::move(kept)});
    return true;
}

void Debug_RemoveBreakpoint(uint64_t address) {
    auto it = std::find_if(g_breakpoints.begin(), g_breakpoints.end(),
                           [address](const Breakpoint& b) { return b.address == address; });
    if (it == g_breakpoints.end()) return;
    *it->word = it->original;
    g_breakpoints.erase(it);
}

void Debug_ClearBreakpoints() {
    // Before the list goes, since its entries hold the saved words.
    Debug_RestoreBreakpointWords();
    g_breakpoints.clear();
}

void Debug_ResetBreakpoints() {
    Debug_ClearBreakpoints();
}

void Debug_InstallBreakpoints() {
    if (Debug_State().installationSuspended) return;
    for (Breakpoint& b : g_breakpoints) *b.word = kDebugBreakWord;
}

void Debug_RestoreBreakpointWords() {
    for (Breakpoint& b : g_breakpoints) *b.word = b.original;
}

// The pointer leads into the list, so use it before a breakpoint is added or removed.
const std::vector<uint8_t>* Debug_BreakpointCondition(uint64_t address) {
    const Breakpoint* b = Find(address);
    return b && !b->condition.empty() ? &b->condition : nullptr;
}
