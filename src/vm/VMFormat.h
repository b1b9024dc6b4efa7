#pragma once
// The instruction word and the one size table that the assembler, the
// verifier, the disassembler and the interpreter share. Sizes follow the
// 64-bit stack profile: a string on the VM stack is a pointer (8 bytes) and a
// with-block frame is five pointer-sized words. Operand sizes in the data
// file are unchanged.

#include <cstddef>
#include <cstdint>

enum VMStackType : uint32_t {
    kVMDouble = 0,
    kVMFloat = 1,
    kVMInt = 2,
    kVMLong = 3,
    kVMBool = 4,
    kVMVar = 5,
    kVMString = 6,
    kVMDebugString = 7,
    kVMDelete = 8,
    kVMUndefined = 9,
    kVMExtra = 15,
};

// Opcodes: bits 24-28 of the word, the index into the dispatch table.
enum VMOpcode : uint32_t {
    kOpPush = 0,
    kOpPushLocal = 1,
    kOpPushGlobal = 2,
    kOpPushBuiltin = 3,
    kOpPushI = 4,
    kOpPop = 5,
    kOpDup = 6,
    kOpConv = 7,
    kOpMul = 8,
    kOpDiv = 9,
    kOpRem = 10,
    kOpMod = 11,
    kOpAdd = 12,
    kOpSub = 13,
    kOpAnd = 14,
    kOpOr = 15,
    kOpXor = 16,
    kOpNeg = 17,
    kOpNot = 18,
    kOpShl = 19,
    kOpShr = 20,
    kOpSet = 21,
    kOpB = 22,
    kOpBT = 23,
    kOpBF = 24,
    kOpCall = 25,
    kOpPushEnv = 26,
    kOpPopEnv = 27,
    kOpRet = 28,
    kOpExit = 29,
    kOpPopZ = 30,
    kOpBreak = 31,
};

// The two-operand arithmetic and bitwise opcodes (not set or the unary
// ones), as the case labels every pass over the code switches on.
#define VM_CASE_BINARY_OPS                                                                                   \
    case kOpMul:                                                                                             \
    case kOpDiv:                                                                                             \
    case kOpRem:                                                                                             \
    case kOpMod:                                                                                             \
    case kOpAdd:                                                                                             \
    case kOpSub:                                                                                             \
    case kOpAnd:                                                                                             \
    case kOpOr:                                                                                              \
    case kOpXor:                                                                                             \
    case kOpShl:                                                                                             \
    case kOpShr

constexpr uint32_t kVMOperandBit = 0x40000000u;
constexpr uint32_t kVMBranchBit = 0x20000000u;
// Bytes a with-block frame takes on the stack, whatever its candidate count.
constexpr int kVMWithFrameBytes = 5 * 8;
// Bytes of a string value on the stack.
constexpr int kVMStringBytes = 8;
// Bytes of one unit counted by the rearranging pop.
constexpr int kVMPopUnitBytes = 4;
// Function indexes of call operands.
constexpr int32_t kVMScriptBase = 100000;
constexpr int32_t kVMIndirectScript = 499999;
constexpr int32_t kVMExtensionBase = 500000;

inline uint32_t VM_Opcode(uint32_t word) {
    return (word >> 24) & 0x1F;
}
inline uint32_t VM_TopByte(uint32_t word) {
    return word >> 24;
}
inline uint32_t VM_Type1(uint32_t word) {
    return (word >> 16) & 0xF;
}
inline uint32_t VM_Type2(uint32_t word) {
    return (word >> 20) & 0xF;
}
inline uint32_t VM_TypeByte(uint32_t word) {
    return (word >> 16) & 0xFF;
}
inline int32_t VM_Imm16(uint32_t word) {
    return int16_t(word & 0xFFFF);
}
inline uint32_t VM_Mode(uint32_t word) {
    return (word >> 8) & 0xF;
}
// Signed 23-bit offset in words of branches and with-blocks.
inline int32_t VM_BranchWords(uint32_t word) {
    return int32_t(word << 9) >> 9;
}
inline int64_t VM_BranchTarget(uint32_t word, int64_t at) {
    return at + int64_t(VM_BranchWords(word)) * 4;
}
// The type byte of a popenv that leaves its block early (a break or exit
// out of a with): it has no target.
constexpr uint32_t kVMEarlyPopEnvType = 0xF0;
inline bool VM_IsEarlyPopEnv(uint32_t word) {
    return VM_TypeByte(word) == kVMEarlyPopEnvType;
}

// Bytes of a value of this type on the VM stack (0 for codes above 6).
inline constexpr int8_t kVMTypeSizes[16] = {8, 4, 4, 8, 4, 16, kVMStringBytes, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr int VM_TypeSize(uint32_t type) {
    return kVMTypeSizes[type & 0xF];
}
// Bytes of the operand after a word with bit 30 set, from the low 4 bits.
inline int VM_OperandSize(uint32_t typeByte) {
    static constexpr int8_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    return kSizes[typeByte & 0xF];
}
// Bytes of the instruction that starts with word: 4, plus its operand.
inline int VM_InstructionLength(uint32_t word) {
    return 4 + ((word & kVMOperandBit) ? VM_OperandSize(VM_Type1(word)) : 0);
}

// Whether a binary arithmetic instruction in this mode takes its
// script-object path: add in modes 1 and 2; sub, mul, div and mod in mode 1;
// the bitwise and shift instructions in any nonzero mode; rem never.
inline bool VM_BinaryModePath(uint32_t opcode, uint32_t mode) {
    switch (opcode) {
    case kOpAdd: return mode == 1 || mode == 2;
    case kOpSub: case kOpMul: case kOpDiv: case kOpMod: return mode == 1;
    case kOpRem: return false;
    default: return mode != 0;
    }
}
// The stack type of the result of a binary arithmetic instruction (mul to
// xor, shl, shr) over left (type 2) and right (type 1) in the given mode.
uint32_t VM_BinaryResultType(uint32_t opcode, uint32_t left, uint32_t right, uint32_t mode);
// The stack type of the result of neg or not (inline: both verifier walks
// ask it for every neg and not).
inline uint32_t VM_UnaryResultType(uint32_t opcode, uint32_t type, uint32_t mode) {
    if (mode == 1 && opcode == kOpNot) return kVMBool;
    if (mode == 1 || mode == 2 || type == kVMString) return kVMVar;
    return type;
}
// The stack type conv leaves.
inline uint32_t VM_ConvResultType(uint32_t word) {
    const uint32_t mode = VM_Mode(word);
    if (mode & 1) return kVMBool;
    if (mode & 2) return kVMVar;
    return VM_Type2(word);
}
// Bytecode of version 14 and below numbers its opcodes differently: every
// word's opcode is rewritten in place to this numbering. The last word
// with an operand past the end is renumbered too (the verifier refuses it).
constexpr uint8_t kVMLastOldNumberingVersion = 14;
void VM_RenumberOldBytecode(uint8_t* code, size_t size);
// Bytes the ret instruction takes from the stack (its whole type byte).
int VM_ReturnBytes(uint32_t typeByte);
// Bytes popz drops.
int VM_PopNullBytes(uint32_t type);

// Break sub-operations (imm16 of a word whose top byte is 0xFF).
enum VMBreakOp : int32_t {
    kBreakDebugger = 0,
    kBreakChkIndex = -1,
    kBreakPushAF = -2,
    kBreakPopAF = -3,
    kBreakPushAC = -4,
    kBreakSetOwner = -5,
    kBreakIsStaticOk = -6,
    kBreakSetStatic = -7,
    kBreakSaveARef = -8,
    kBreakRestoreARef = -9,
};

// Instance and scope codes of a variable access or a with-block (imm16 of
// the word, or an int32 popped); 0 or more is an object index or, from
// 100000, an instance id.
enum VMScope : int32_t {
    kScopeSelf = -1,
    kScopeOther = -2,
    kScopeAll = -3,
    kScopeNoone = -4,
    kScopeGlobal = -5,
    kScopeGlobalOrSelf = -6,
    kScopeLocal = -7,
    kScopeLocalElseSelf = -8,
    kScopeStackValue = -9,    // the instance or struct a value on the stack names
    kScopeContainerKey = -10, // a container and a key on the stack
    kScopeLocalsChain = -11,
    kScopeLocalsChainById = -12,
    kScopeArgument = -13,
    kScopeUnset = -14,
    kScopeArgumentById = -15,
    kScopeStatic = -16,
};

// Variable reference words (operands of variable pushes and pops).
constexpr uint32_t kVarRefIdMask = 0x07FFFFFFu;
constexpr uint32_t kVarRefBit28 = 1u << 28;
constexpr uint32_t kVarRefImmediateInstance = 1u << 29;
constexpr uint32_t kVarRefInstanceId = 1u << 30;
constexpr uint32_t kVarRefNoIndex = 1u << 31;
// Whether the access pops an int32 array index.
inline bool VM_VarRefPopsIndex(uint32_t ref) {
    return !(ref & kVarRefNoIndex) || (ref & kVarRefBit28);
}
