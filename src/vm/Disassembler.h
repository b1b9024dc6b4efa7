#pragma once
// The disassembler: one line per instruction, with the address and byte
// offset, the instruction's bytes, its mnemonic and type suffixes and its
// operand in words (function, variable and string names).

#include <cstdint>
#include <functional>
#include <string>

class VMBuffer;
struct tagIConsole;

// Where names come from; a missing look-up or a null answer prints as empty.
struct VMNames {
    std::function<const char*(int index)> builtin;
    std::function<const char*(int instance, int id)> variable;
    std::function<const char*(uint32_t index)> string;
    std::function<const char*(uint32_t index)> debugString;
};
// The running game's names: the built-in table, the variable registry and
// the data file's strings.
VMNames VM_RuntimeNames();

const char* VM_OpcodeName(uint32_t topByte, uint32_t word);
const char* VM_TypeSuffix(uint32_t type);

// Appends the line of the instruction at offset of code (size bytes) to out
// and returns the offset of the next instruction; an instruction cut by the
// end shows its word alone and ends the code.
uint32_t VM_DisassembleInstruction(const uint8_t* code, uint32_t size, uint32_t offset, const VMNames& names,
                                   std::string* out);
// Every instruction of code, one line each.
std::string VM_Disassemble(const uint8_t* code, uint32_t size, const VMNames& names);
// The same for a buffer, written line by line to the console.
void VM_DisassembleCode(const char* codeName, const VMBuffer& buffer, tagIConsole* console);
