#pragma once
// Code objects and the bytecode machine: a code object's prepared buffer
// and debug information, made on its first run, and what runs before its
// first instruction (the verifier's verdict).

#include <string>
#include <vector>

class CCode;
class VMBuffer;
struct VMVerifyResult;

// Where push.s finds its texts: the loaded data file's STRG list unless a
// source is installed (tests, benchmarks and fuzzing run without a file).
struct VMStringSource {
    uint32_t (*count)();
    const char* (*text)(uint32_t index);
};
void VM_SetStringSource(const VMStringSource* source);
uint32_t VM_StringCount();
const char* VM_String(uint32_t index);
// The strings type-7 pushes read: the table of the code the debugger runs
// (none outside such a run).
void VM_SetDebugStrings(const std::vector<std::string>* strings);
const std::vector<std::string>* VM_DebugStrings();
const char* VM_DebugString(uint32_t index);

// The code object's buffer over its bytecode (with its debug information
// when a debug-symbol file is loaded); none for code without bytecode.
VMBuffer* VM_CodeBuffer(CCode* code);
// The arguments mode: the header's script-object flag. In it an unset
// variable reads as unset, storing an unset value is refused, and a call's
// arguments object goes to local slot 0.
bool VM_ArgumentsMode();
// Prepares the buffer; refused code raises VM_Error naming the code and the
// byte offset, and answers false; an entry of zero words only is named as
// holding no bytecode.
bool VM_PrepareCode(CCode* code);
// Whether the buffer is the zero words a compiled-only data file keeps.
bool VM_HoldsNoBytecode(const VMBuffer& buffer);
// "bytecode of <name> refused at byte <offset>: <reason>".
std::string VM_RefusalText(const char* codeName, const VMVerifyResult& refusal);
