// Code entries of the old opcode numbering rewritten in place: any bytes, of
// the exact size so a read or write past the end is caught. Only the opcode
// bits of each word (and a comparison's kind byte) may change, and bytes
// after the last whole instruction stay.

#include "vm/VMFormat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> code(data, data + size);
    VM_RenumberOldBytecode(code.data(), code.size());
    size_t at = 0;
    while (at + 4 <= size) {
        uint32_t before, after;
        std::memcpy(&before, data + at, 4);
        std::memcpy(&after, code.data() + at, 4);
        const uint32_t kept = VM_Opcode(after) == kOpSet ? 0xE0FF00FFu : 0xE0FFFFFFu;
        if ((before & kept) != (after & kept)) std::abort();
        const size_t next = at + size_t(VM_InstructionLength(before));
        // operand words are data, never rewritten
        for (size_t i = at + 4; i < next && i < size; ++i)
            if (code[i] != data[i]) std::abort();
        at = next;
    }
    for (size_t i = at; i < size; ++i)
        if (code[i] != data[i]) std::abort();
    return 0;
}
