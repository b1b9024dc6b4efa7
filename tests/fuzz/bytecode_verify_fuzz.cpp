// Code entries as the runner prepares them before their first run: any bytes
// (after a 2-byte entry offset) go through the shared tables and the
// verifier; code it accepts disassembles without fault, and its tables
// cover every instruction.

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
    if (!buffer.Prepare(tables)) {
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
