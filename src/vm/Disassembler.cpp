/*
 * Turns bytecode into readable lines, one per instruction. VM_Disassemble and VM_DisassembleCode
 * walk the code by passing the offset that VM_DisassembleInstruction returns back in as the next
 * one, so instruction lengths are worked out in one place. The text goes to a string in the first
 * case and to the console in the second. Names come only through the VMNames look-ups, and
 * VM_RuntimeNames ties those to the running game. Nothing is kept between calls.
 */
#include "vm/Disassembler.h"

#include "vm/VMBuffer.h"
#include "vm/VMFormat.h"

#include "assets/datafile/DataFileLoader.h"
#include "core/base/Console.h"
#include "core/base/DataFileView.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/VariableRegistry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {


void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needed, which can exceed the buffer; a longer
    // text is cut to 4095 bytes, and a negative result appends nothing.
    if (n > 0) out->append(text, size_t(n) < sizeof text ? size_t(n) : sizeof text - 1);
}

// Guards both an unset look-up and a null answer, so the "%s" formats below never receive null.
template <class F, class... A> const char* Ask(const F& lookup, A... args) {
    const char* text = lookup ? lookup(args...) : nullptr;
    return text ? text : "";
}

} // namespace

const char* VM_OpcodeName(uint32_t top, uint32_t word) {
    switch (top) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99: case 0xD9: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    case 0xFF:
        // Break instructions share one top byte; the low half of the word tells them apart.
        switch (VM_Imm16(word)) {
        case kBreakChkIndex: return "chkindex";
        case kBreakPushAF: return "pushaf";
        case kBreakPopAF: return "popaf";
        case kBreakPushAC: return "pushac";
        case kBreakSetOwner: return "setowner";
        case kBreakIsStaticOk: return "isstaticok";
        case kBreakSetStatic: return "setstatic";
        case kBreakSaveARef: return "savearef";
        case kBreakRestoreARef: return "restorearef";
        default: return "break";
        }
    default:
        return "unknown";
    }
}

const char* VM_TypeSuffix(uint32_t type) {
    static const char* const suffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                             ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    // The mask keeps the index inside the 16 entries; types 10 to 14 print no suffix.
    return suffixes[type & 0xF];
}

uint32_t VM_DisassembleInstruction(const uint8_t* code, uint32_t size, uint32_t offset, const VMNames& names,
                                   std::string* out) {
    // Reads four bytes unchecked: the caller must ensure offset + 4 <= size, as both loops below
    // do.
    const uint32_t word = Data_ReadLE32(code + offset);
    uint32_t length = uint32_t(VM_InstructionLength(word));
    // RunBytecode lists code before preparing it, so the last instruction may run past the end.
    // With 8 bytes left and a length of 12, only the 4-byte word is shown.
    const bool cut = length > size - offset;
    if (cut) length = 4;
    Append(out, "[%016llx] %08x : ", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(code + offset)),
           offset);
    for (uint32_t i = 0; i < length; ++i)
        Append(out, "%02x", code[offset + i]);
    // Counts from the offset field, leaving out the 19 characters of the bracketed address. A
    // 4-byte instruction gives 19 and gets 17 spaces, an 8-byte one gives 27 and gets 9, so
    // mnemonics line up.
    int column = 11 + 2 * int(length);
    if (column < 36) {
        out->append(size_t(36 - column), ' ');
        column = 36;
    }
    const uint32_t top = VM_TopByte(word);
    const char* mnemonic = VM_OpcodeName(top, word);
    out->append(mnemonic);
    column += int(std::strlen(mnemonic));
    // Bits 7 and 5 of the top byte choose the suffixes: 0xC0 gives 0x80 and prints one type, 0x07
    // gives 0 and prints two, 0xB6 gives 0xA0 and prints none.
    if ((top & 0xA0) == 0x80) {
        out->append(VM_TypeSuffix(VM_Type1(word)));
        column += 2;
    } else if ((top & 0xA0) == 0) {
        out->append(VM_TypeSuffix(VM_Type1(word)));
        out->append(VM_TypeSuffix(VM_Type2(word)));
        column += 4;
    }
    if (column < 46) out->append(size_t(46 - column), ' ');
    const uint8_t* operand = code + offset + 4;
    // This value sits in the instruction word itself, so it is handled before the operand cases.
    if (top == 0x84) {
        Append(out, "%d", VM_Imm16(word));
    } else if ((word & kVMOperandBit) && !cut) {
        switch (VM_Type1(word)) {
        case kVMDouble: {
            double v;
            // Copied because the operand follows a 4-byte word and need not be aligned for a
            // double.
            std::memcpy(&v, operand, 8);
            Append(out, "%f", v);
            break;
        }
        case kVMFloat: {
            float v;
            std::memcpy(&v, operand, 4);
            Append(out, "%f", double(v));
            break;
        }
        case kVMInt: {
            const int32_t v = int32_t(Data_ReadLE32(operand));
            // Below kVMScriptBase the number is a built-in's index and prints as its name; from
            // there on the number itself is shown.
            if (top == 0xD9 && v < kVMScriptBase)
                Append(out, "%s", Ask(names.builtin, v));
            else
                Append(out, "%d", v);
            break;
        }
        case kVMLong: {
            int64_t v;
            std::memcpy(&v, operand, 8);
            Append(out, "%lld", static_cast<long long>(v));
            break;
        }
        case kVMBool:
            // Only exactly 1 prints as true; other non-zero values print as false.
            out->append(Data_ReadLE32(operand) == 1 ? "true" : "false");
            break;
        case kVMVar: {
            const uint32_t ref = Data_ReadLE32(operand);
            if (ref & kVarRefImmediateInstance) {
                // The instance comes from the instruction word, not the operand: 5 stays 5, or
                // becomes 100005 when kVarRefInstanceId is set.
                const int instance = VM_Imm16(word) + ((ref & kVarRefInstanceId) ? 100000 : 0);
                Append(out, "$%s$", Ask(names.variable, instance, int(ref & kVarRefIdMask)));
            } else {
                out->append("$unknown$");
            }
            break;
        }
        case kVMString:
            Append(out, "\"%s\"", Ask(names.string, Data_ReadLE32(operand)));
            break;
        case kVMDebugString:
            Append(out, "\"%s\"", Ask(names.debugString, Data_ReadLE32(operand)));
            break;
        case kVMExtra:
            Append(out, "%d", VM_Imm16(word));
            break;
        default:
            break;
        }
    } else if (word & kVMBranchBit) {
        // Printed as a byte offset with eight digits, so it can be matched against the offset
        // column of the target's line.
        Append(out, "0x%08x", uint32_t(VM_BranchTarget(word, offset)));
    }
    out->push_back('\n');
    // Returning size after a cut instruction ends the callers' loops.
    return cut ? size : offset + length;
}

std::string VM_Disassemble(const uint8_t* code, uint32_t size, const VMNames& names) {
    std::string text;
    // One to three bytes left at the end get no line: with size 10 and two 4-byte instructions,
    // the last two bytes are skipped.
    for (uint32_t at = 0; at + 4 <= size;)
        at = VM_DisassembleInstruction(code, size, at, names, &text);
    return text;
}

void VM_DisassembleCode(const char* codeName, const VMBuffer& buffer, tagIConsole* console) {
    // The size is tested while still signed; a negative one would turn into a huge unsigned length
    // below.
    if (!console || !buffer.code || buffer.size <= 0) return;
    const VMNames names = VM_RuntimeNames();
    console->Output("disassembly of %s\n", codeName ? codeName : "<unnamed>");
    const uint32_t size = uint32_t(buffer.size);
    for (uint32_t at = 0; at + 4 <= size;) {
        std::string line;
        at = VM_DisassembleInstruction(buffer.code, size, at, names, &line);
        // Passed as an argument, not as the format, because names and strings in the line may
        // contain percent signs.
        console->Output("%s", line.c_str());
    }
}

VMNames VM_RuntimeNames() {
    VMNames names;
    names.builtin = [](int index) -> const char* {
        // The range test comes first, so only indexes the table holds are looked up; others print
        // as an empty name.
        if (index < 0 || index >= Builtin_Count()) return nullptr;
        const char* name = nullptr;
        Code_Function_GetArguments(index, &name, nullptr, nullptr);
        return name;
    };
    names.variable = [](int instance, int id) { return Code_Variable_GetName(nullptr, instance, id); };
    names.string = [](uint32_t index) { return DataFile_String(index); };
    // debugString stays unset, so debug-string operands print as empty quotes with these names.
    return names;
}
