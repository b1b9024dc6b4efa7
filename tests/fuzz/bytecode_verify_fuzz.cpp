// Code entries as the runner prepares them before their first run: any bytes
// (after a 2-byte entry offset) go through the shared tables and the
// verifier; code it accepts disassembles without fault, and its tables
// cover every instruction; the types kept where paths join match those
// kept at every point.

#include "vm/Disassembler.h"
#include "vm/VMBuffer.h"
#include "vm/VMFormat.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

int BytecodeFuzz_Arguments(int index) {
    return index % 3 == 0 ? -1 : index % 3;
}
bool BytecodeFuzz_Variable(uint32_t id) {
    return id < 10000 || id >= 100000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const uint32_t entry = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    // A copy of the exact size, so a read past the end is caught.
    std::vector<uint8_t> code(data + 2, data + size);
    VMVerifyTables tables;
    tables.stringCount = 4;
    tables.debugStringCount = 1;
    tables.builtinCount = 16;
    tables.builtinArguments = BytecodeFuzz_Arguments;
    tables.scriptCount = 3;
    tables.extensionCount = 2;
    tables.variableExists = BytecodeFuzz_Variable;
    tables.tryHookIndex = 5;
    VMBuffer buffer(code.data(), int32_t(code.size()), 0, 0, entry);
    const bool accepted = buffer.Prepare(tables);
    // Types kept only where paths join give the verdict and the types that
    // keeping them at every point gives.
    std::vector<int32_t> wordMap;
    uint32_t count = 0;
    VMVerifyResult structure;
    if (VM_BuildWordMap(code.data(), uint32_t(code.size()), &wordMap, &count, &structure)) {
        const VMVerifyResult& r = buffer.Refusal();
        const VMVerifyResult every = VM_Verify(code.data(), uint32_t(code.size()), entry, wordMap.data(), tables,
                                               VMTypeRecord::kEveryPoint);
        if (every.ok != r.ok || every.offset != r.offset || every.reason != r.reason ||
            every.maxDepth != r.maxDepth || every.knownScopes != r.knownScopes)
            __builtin_trap();
        for (size_t w = 0; r.ok && w <= code.size() / 4; ++w) {
            const VMStackTypes a = r.types->At(w), b = every.types->At(w);
            if (a.size != b.size || (a.size && std::memcmp(a.data, b.data, a.size) != 0)) __builtin_trap();
        }
    }
    if (!accepted) {
        if (buffer.handlers || buffer.Refusal().reason.empty()) __builtin_trap();
        return 0;
    }
    if (buffer.maxDepth < 0) __builtin_trap();
    // Every instruction start maps to its number and has a handler.
    uint32_t n = 0;
    for (uint32_t at = 0; at < code.size(); ++n) {
        uint32_t word;
        std::memcpy(&word, code.data() + at, 4);
        if (buffer.wordMap[at / 4] != int32_t(n) || !buffer.handlers[n]) __builtin_trap();
        at += uint32_t(VM_InstructionLength(word));
    }
    if (n != buffer.count) __builtin_trap();
    VMNames names;
    names.builtin = [](int i) { return i == 5 ? "@@try_hook@@" : "f"; };
    names.variable = [](int, int) { return "v"; };
    names.string = [](uint32_t) { return "s"; };
    const std::string listing = VM_Disassemble(code.data(), uint32_t(code.size()), names);
    if (!code.empty() && listing.empty()) __builtin_trap();
    return 0;
}
