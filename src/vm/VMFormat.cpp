#include "vm/VMFormat.h"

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
