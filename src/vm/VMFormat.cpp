#include "vm/VMFormat.h"

#include <cstring>

namespace {

bool IsNumber(uint32_t t) {
    return t == kVMDouble || t == kVMFloat || t == kVMInt || t == kVMLong || t == kVMBool;
}

// The promotion rule: any double gives a double, then int64, then float;
// two bools stay a bool; the rest is int32.
uint32_t Promote(uint32_t a, uint32_t b) {
    if (a == kVMDouble || b == kVMDouble) return kVMDouble;
    if (a == kVMLong || b == kVMLong) return kVMLong;
    if (a == kVMFloat || b == kVMFloat) return kVMFloat;
    if (a == kVMBool && b == kVMBool) return kVMBool;
    return kVMInt;
}

} // namespace

uint32_t VM_BinaryResultType(uint32_t opcode, uint32_t left, uint32_t right, uint32_t mode) {
    if (VM_BinaryModePath(opcode, mode) || left == kVMVar || right == kVMVar) return kVMVar;
    const bool leftString = left == kVMString, rightString = right == kVMString;
    if (leftString && rightString) return opcode == kOpAdd ? kVMString : kVMDouble;
    if (rightString) {
        // A count times a string repeats it; a number plus a string keeps
        // the number's type; the others read the string as a double.
        if (opcode == kOpMul) return kVMString;
        if (opcode == kOpAdd && IsNumber(left)) return left == kVMBool ? kVMInt : left;
        return kVMDouble;
    }
    if (leftString) return kVMDouble;
    return Promote(left, right);
}

int VM_ReturnBytes(uint32_t typeByte) {
    switch (typeByte) {
    case kVMDouble:
    case kVMLong:
        return 8;
    case kVMVar:
        return 16;
    case kVMFloat:
    case kVMInt:
    case kVMBool:
        return 4;
    case kVMString:
        return kVMStringBytes;
    default:
        return 0; // 15 pushes undefined and returns it; nothing was on the stack
    }
}

int VM_PopNullBytes(uint32_t type) {
    if (type >= kVMDebugString) return 0;
    return VM_TypeSize(type);
}

void VM_RenumberOldBytecode(uint8_t* code, size_t size) {
    // The new opcode by the low 5 bits of the old one.
    static constexpr uint8_t kNewOpcode[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                               20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    size_t at = 0;
    while (at + 4 <= size) {
        uint32_t word;
        std::memcpy(&word, code + at, 4);
        const uint32_t old = word >> 24;
        const uint32_t opcode = kNewOpcode[old & 0x1F];
        uint32_t renumbered = (word & ~0x1F000000u) | opcode << 24;
        // The six old comparisons become set with compare kinds 1 to 6.
        if (opcode == kOpSet) renumbered = (renumbered & ~0xFF00u) | ((old - 16) & 0xFF) << 8;
        std::memcpy(code + at, &renumbered, 4);
        at += size_t(VM_InstructionLength(word));
    }
}
