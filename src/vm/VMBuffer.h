#pragma once
// VMBuffer: the bytecode of a code object with its prepared tables, a
// handler per instruction and a map from word to instruction number.
// Buffers over the same bytecode share one reference-counted set of tables
// through the VMBufferCache, keyed by the bytecode's address; the cache entry
// goes when the last buffer using it does. Preparing also verifies the code
// from the buffer's entry offset; refused code never runs.

#include "vm/VMVerifier.h"

#include <cstdint>
#include <string>
#include <vector>

class VMContext;
// The 32-entry dispatch table and the specialised handlers that Prepare
// installs for frequent forms.
struct VMHandlerTable {
    VMHandler dispatch[32];
    VMHandler popLocalFast;
    VMHandler convIntToVarFast;
    VMHandler callBuiltinFast;
    VMHandler callScriptFast;
    VMHandler call; // the general call, for 499999 and extension functions
    // Fast forms over real values: each runs its first instruction's general
    // handler when a value is of another kind. The fused ones stand for the
    // whole sequence only at its first instruction, so a branch into the
    // middle still finds the plain handlers there.
    VMHandler pushSlotFast;    // push.v of an unindexed local or argument
    VMHandler addVarFast;      // add.v.v
    VMHandler subVarFast;      // sub.v.v
    VMHandler mulVarFast;      // mul.v.v
    VMHandler compareVarFast;  // set.v.v of kinds 1-6
    VMHandler slotConstFast;   // push.v slot, push.i c, conv.i.v, add.v.v or sub.v.v
    VMHandler slotConstPopFast; // the same, then pop.v.v into a local
    VMHandler slotConstBranchFast; // push.v slot, push.i c, conv.i.v, set.v.v, bt or bf
    VMHandler convVarToIntFast; // conv.v.i
    VMHandler pushElementFast;  // push.v of a local's element
    VMHandler popElementFast;   // pop.v.v into a local's element
    VMHandler pushSlotElementFast; // push.v slot, conv.v.i, push.v of a local's element
    VMHandler popSlotElementFast;  // push.v slot, conv.v.i, pop.v.v into a local's element
    VMHandler pushSlotElementSumFast; // the element's push, then add.v.v, pop.v.v into a local
    VMHandler storeSlotElementFast;   // push.v slot before popSlotElementFast's sequence
    VMHandler sumSlotElementFast;     // push.v slot before pushSlotElementSumFast's sequence
    // The loop's own number for an instruction with this handler that it
    // runs inline (0: none, it calls the handler); kept at the
    // instruction's word (VMBuffer::forms).
    uint8_t (*inlineForm)(VMHandler handler, uint32_t word, const uint8_t* operand, const uint8_t* end);
    // Refines the forms of the code (one a word) that depend on the form of
    // the instruction a branch lands on, once every form is known.
    void (*linkForms)(const uint8_t* code, uint32_t size, uint8_t* forms);
};
// The interpreter installs its table; until then every entry reports that
// bytecode cannot run. None restores that default.
void VM_SetHandlerTable(const VMHandlerTable* table);
const VMHandlerTable& VM_Handlers();
// The handler Prepare chooses for the instruction word (operand: the bytes
// after it, read only for call). With end, the code's end, the instructions
// that follow may join the word's in a fused handler.
VMHandler VM_ChooseHandler(uint32_t word, const uint8_t* operand, const uint8_t* end = nullptr);
// By opcode, a bit per first type (bits 16-19 of the word) for which
// VM_ChooseHandler may give another handler than the opcode's own; every
// other word takes the dispatch table's entry (32 entries).
const uint16_t* VM_TypesWithChoices();
// By opcode, the low halves of the words VM_TypesWithChoices names for which
// VM_ChooseHandler may give another handler: bit k for the scope -k - 1,
// bit 16 for every other low half.
const uint32_t* VM_ScopesWithChoices();
// The fused element handler of the table for the sequence starting at a
// push.v of a slot, or none (VMArrayHandlers.cpp).
VMHandler VM_ChooseElementHandler(const VMHandlerTable& table, uint32_t word, const uint8_t* operand,
                                  const uint8_t* end);

// The form the word after the code has: a loop that dispatches by form
// needs no other test for the end.
constexpr uint8_t kVMFormEnd = 31;

// Shared by every buffer over one bytecode address.
struct VMPreparedTables;

class VMBuffer {
public:
    VMBuffer(const uint8_t* code, int32_t size, int32_t locals, int32_t arguments, uint32_t entryOffset = 0);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Builds (or shares) the tables and verifies the code from entryOffset
    // against the runtime's tables; false when the code is refused
    // (Refusal() says where and why). Prepared code answers at once.
    bool Prepare();
    bool Prepare(const VMVerifyTables& tables);
    // Drops this buffer's share of the tables.
    void FreePrepared();
    bool Prepared() const { return m_tables != nullptr; }
    const VMVerifyResult& Refusal() const { return m_refusal; }
    // Whether the verifier counted the values a constant -9 or -10 instance
    // code takes at the instruction at offset.
    bool KnownScope(uint32_t offset) const;
    // The verified stack types on entry to the instruction at offset (the
    // end of the code for size); none for code not verified.
    VMStackTypes TypesAt(uint32_t offset) const;

    int32_t size;
    int32_t locals;    // the entry's 16-bit locals word
    int32_t arguments; // the entry's 16-bit argument word
    const uint8_t* code;
    uint32_t entryOffset;
    VMHandler* handlers = nullptr; // one per instruction plus a spare; null until prepared
    int32_t* wordMap = nullptr;    // per word: instruction number or -1; plus a spare
    // Per word: the inline form of the instruction starting there (0 for
    // operand words); plus a spare, kVMFormEnd, for the end of the code.
    const uint8_t* forms = nullptr;
    uint32_t count = 0;            // instructions
    int32_t maxDepth = 0;          // bytes of stack the code needs from its entry

private:
    VMPreparedTables* m_tables = nullptr;
    VMVerifyResult m_refusal;
};

// The cache of prepared tables (Robin Hood open addressing over the
// bytecode's address); its capacity starts at 8 and doubles at 60 % load.
int VMBufferCache_Count();
int VMBufferCache_Capacity();
// Tables registered for that bytecode address, or none.
const VMPreparedTables* VMBufferCache_Find(const uint8_t* code);
int VMPreparedTables_Users(const VMPreparedTables* tables);

// The verifier's tables from the running game: strings of STRG, built-ins,
// scripts, extension functions, variable ids and the try hook.
VMVerifyTables VM_RuntimeVerifyTables();
