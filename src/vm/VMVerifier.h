#pragma once
// The bytecode verifier: run once per code entry before any of its
// instructions runs. It checks the structure of every instruction (inside the
// code, a known opcode, types, break sub-operations, targets, call operands,
// string and variable ids, paired with-blocks) and follows the stack depth in
// bytes along every path from the entry: no underflow, the same depth where
// paths join, and the largest depth, which the interpreter reserves.
// Variable kinds stay run-time checks.

#include "core/code/BuiltinFunction.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the verifier checks ids against; the runtime fills it from its
// tables (VM_RuntimeVerifyTables), tests give their own.
struct VMVerifyTables {
    uint32_t stringCount = 0;
    uint32_t debugStringCount = 0;
    int builtinCount = 0;
    // The argument counts a call of a built-in may pass; none: any.
    BuiltinArgumentRange (*builtinArguments)(int index) = nullptr;
    int scriptCount = 0;
    int extensionCount = 0;
    // Whether a variable id names a variable; none: every id below 2^27.
    bool (*variableExists)(uint32_t id) = nullptr;
    // Built-in index of the try hook, whose two constant arguments are the
    // catch and finally targets; -1 when there is none.
    int tryHookIndex = -1;
};

// The stack's types at one point of the code: one tag per 4-byte unit from
// the deepest.
struct VMStackTypes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint8_t operator[](size_t i) const { return data[i]; }
};

// The types of every point of a code entry, packed: a point's span into one
// pool (points with the same types share a span). The verifier keeps the
// types where paths join only; the rest are followed again from the code on
// the first look (a fault, a collection), so the code must outlive its result.
class VMTypeTable {
public:
    struct Span {
        uint32_t start = 0;
        uint32_t length = 0;
    };
    // Filled at once, as the verifier's full-record walk gives it.
    VMTypeTable(std::vector<uint8_t> pool, std::vector<Span> spans);
    // Followed from the code on the first look.
    VMTypeTable(const uint8_t* code, uint32_t size, uint32_t entry, int tryHookIndex);
    VMStackTypes At(size_t word) const;

private:
    void Fill() const;
    const uint8_t* m_code = nullptr;
    uint32_t m_size = 0;
    uint32_t m_entry = 0;
    int m_tryHookIndex = -1;
    mutable std::once_flag m_filled;
    mutable std::vector<uint8_t> m_pool;
    mutable std::vector<Span> m_spans; // by word, the last entry for the end of the code
};

// Where the code's own words are read while its types are followed again
// (the debugger's breakpoints replace some); none leaves them as they are.
struct VMCodeReadGuard {
    void (*begin)() = nullptr;
    void (*end)() = nullptr;
};
void VM_SetCodeReadGuard(const VMCodeReadGuard* guard);

struct VMVerifyResult {
    bool ok = true;
    uint32_t offset = 0; // byte offset of the refused instruction
    std::string reason;
    int32_t maxDepth = 0; // bytes
    // Offsets of the accesses and with-blocks whose popped instance code is
    // a constant -9 or -10 (they take values besides the code), ascending.
    std::vector<uint32_t> knownScopes;
    // The stack's types on entry to every reached instruction (by word, the
    // last entry for the end of the code): one tag per 4-byte unit from the
    // deepest, (type << 4 | unit), unit 0 being a value's top. The
    // interpreter releases abandoned values by them.
    std::shared_ptr<const VMTypeTable> types;
};

// The instruction number starting at each word of code (-1 inside operands),
// plus one spare entry; false with result filled when the size is not a
// multiple of 4 or an instruction runs past the end.
bool VM_BuildWordMap(const uint8_t* code, uint32_t size, std::vector<int32_t>* wordMap, uint32_t* count,
                     VMVerifyResult* result);
// The same into wordMap of size / 4 + 1 entries.
bool VM_BuildWordMap(const uint8_t* code, uint32_t size, int32_t* wordMap, uint32_t* count, VMVerifyResult* result);

// Checks code entered at entryOffset; wordMap as VM_BuildWordMap gives it.
VMVerifyResult VM_Verify(const uint8_t* code, uint32_t size, uint32_t entryOffset, const int32_t* wordMap,
                         const VMVerifyTables& tables);
// How the types are kept: where paths join (the types of the other points
// followed again on the first look), or at every point during the walk.
enum class VMTypeRecord { kJoins, kEveryPoint };
VMVerifyResult VM_Verify(const uint8_t* code, uint32_t size, uint32_t entryOffset, const int32_t* wordMap,
                         const VMVerifyTables& tables, VMTypeRecord record);
// The same, building the word map first.
VMVerifyResult VM_Verify(const uint8_t* code, uint32_t size, uint32_t entryOffset, const VMVerifyTables& tables);

// What the table pass (VM_BuildTables) keeps for the walk: the points paths join at, and
// whether the try hook is called.
struct VMScannedStructure {
    std::vector<uint8_t> joins; // by word, the last entry for the end of the code
    bool tryCall = false;
};

class VMContext;
// Every instruction handler: (word, stack pointer, operand, context) → the
// new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* stack, const uint8_t* operand, VMContext* context);

// How the table pass picks an instruction's handler: by its opcode, or for
// the opcodes in the mask by choose; and the loop's inline form of the
// instruction with that handler, when the pass records forms (word 0 and no
// operand for an opcode's own handler). typesWithChoices narrows the mask:
// by opcode, a bit per first type (bits 16-19 of the word) that choose may
// give another handler than the opcode's; none leaves every type to choose.
struct VMHandlerChoice {
    const VMHandler* dispatch = nullptr;
    uint32_t opsWithChoices = 0;
    VMHandler (*choose)(uint32_t word, const uint8_t* operand, const uint8_t* end) = nullptr;
    uint8_t (*form)(VMHandler handler, uint32_t word, const uint8_t* operand, const uint8_t* end) = nullptr;
    const uint16_t* typesWithChoices = nullptr; // 32 entries
    // By opcode, the low halves of the word choose may give another handler
    // for: bit k for the scope -k - 1 (-1 to -16), bit 16 for every other
    // low half; none leaves every low half to choose.
    const uint32_t* scopesWithChoices = nullptr; // 32 entries
};

// The word map (as VM_BuildWordMap gives it), a handler per instruction
// (and with forms, its form at the word it starts at, 0 at its operand
// words) and the structure check in one pass, so each instruction is
// decoded once. The instruction count, or -1 when one runs past the end;
// size is a multiple of 4. wellFormed tells only whether the structure
// passes: the exact first fault is VM_Verify's. wordMap and forms have
// size / 4 + 1 entries; the pass may write forms' spare.
int32_t VM_BuildTables(const uint8_t* code, uint32_t size, const VMVerifyTables& tables,
                       const VMHandlerChoice& choice, int32_t* wordMap, VMHandler* handlers, bool* wellFormed,
                       VMScannedStructure* structure, uint8_t* forms = nullptr);

// The structure check VM_Verify starts with, alone: false with result
// filled at the first fault.
bool VM_CheckStructure(const uint8_t* code, uint32_t size, const int32_t* wordMap, const VMVerifyTables& tables,
                       VMVerifyResult* result);

// VM_Verify of code VM_BuildTables found well formed with the same tables.
VMVerifyResult VM_VerifyScanned(const uint8_t* code, uint32_t size, uint32_t entryOffset, const int32_t* wordMap,
                                const VMVerifyTables& tables, const VMScannedStructure& structure);
