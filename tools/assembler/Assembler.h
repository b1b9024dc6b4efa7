#pragma once
// The bytecode assembler: one instruction per line in the disassembler's
// mnemonics and type suffixes, into the words of one code entry.
//
//   ; a comment                    .locals 2      .arguments 1      .entry start
//   ;> score = 0;                  a source line: it joins the entry's source
//                                  text and maps the next instruction to it
//   start:                         a label (branches, with-blocks, .entry)
//       push.i.e 0                 int32 from imm16 (push.i: int32 operand)
//       conv.i.v
//       pop.v.v global.score       variables as scope.name: self, other, global,
//                                  local, static, builtin, stack (instance popped),
//                                  or an object index; "[]" pops an array index;
//                                  args.argument2 (argument258: argument 2 of the
//                                  arguments object one locals object out) and
//                                  argsid.argument2 (by the built-in's id, 0-15)
//                                  and slot.0 (the locals object's slot 0);
//                                  chain.1: slot 1 of the first locals object,
//                                  this one or one further out, that sets it
//       push.s "hello"             strings by text (their STRG index)
//       push.i.e @catch            a label's byte offset (try blocks); push.i @catch
//                                  the same in a 32-bit operand, for any offset
//       call.i show_debug_message 1   functions by name, then the argument count
//       set.v.v eq                 lt le eq ne ge gt, or a kind number
//       pushenv end / popenv body  with-blocks; popenv early leaves one
//       b loop / bt done / bf skip
//
// Functions, variables (with their scope) and strings are left as
// references that the data-file writer turns into FUNC and VARI chains and
// STRG indexes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vmasm {

struct FunctionRef {
    std::string name;
    uint32_t offset; // byte offset of the call instruction
};
struct VariableRef {
    std::string name;
    int32_t scope;   // the VARI record's scope: -1 instance, -5 global, -6 built-in, -7 local, -16 static
    uint32_t offset; // byte offset of the instruction
};
struct SourcePair {
    uint32_t offset;   // bytecode offset
    uint32_t position; // byte position in the source text
};

struct Assembled {
    std::vector<uint32_t> words;
    uint16_t locals = 0;
    uint16_t arguments = 0;
    uint32_t entryOffset = 0;
    std::vector<FunctionRef> functions;
    std::vector<VariableRef> variables;
    std::vector<std::pair<uint32_t, std::string>> strings; // operand offset → text
    std::string source; // the ";>" lines
    std::vector<SourcePair> pairs;
};

// A fault in the text: "<name>:<line>: <what>".
struct AssemblyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Assembled Assemble(const std::string& text, const std::string& name);

} // namespace vmasm
