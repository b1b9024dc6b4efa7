#include "vm/VMBuffer.h"

#include "vm/PointerCache.h"
#include "vm/VMError.h"
#include "vm/VMFormat.h"

#include "core/base/DataFileView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

struct VMPreparedTables {
    const uint8_t* code = nullptr;
    uint32_t size = 0;
    bool cached = false;
    int users = 0;
    void* block = nullptr; // the word map, the forms and the handlers
    VMHandler* handlers = nullptr;
    uint8_t* forms = nullptr;
    int32_t* wordMap = nullptr;
    uint32_t count = 0;
    VMVerifyResult structure; // a size or length fault refuses every entry
    struct Entry {
        uint32_t offset;
        VMVerifyResult result;
    };
    std::vector<Entry> verified;
    // The structure as the table pass found it, with the tables it checked
    // ids against: code it did not accept is checked again for the fault.
    bool wellFormed = false;
    VMVerifyTables scannedWith;
    VMScannedStructure scanned;
};

namespace {

uint8_t* NoInterpreter(uint32_t, uint8_t* stack, const uint8_t*, VMContext*) {
    VM_Error(nullptr, "bytecode execution is not available");
    return stack;
}

VMHandlerTable DefaultTable() {
    VMHandlerTable table;
    for (VMHandler& h : table.dispatch)
        h = NoInterpreter;
    table.popLocalFast = table.convIntToVarFast = table.callBuiltinFast = table.callScriptFast = table.call =
        NoInterpreter;
    table.pushSlotFast = table.addVarFast = table.subVarFast = table.mulVarFast = table.compareVarFast =
        table.slotConstFast = table.slotConstPopFast = table.slotConstBranchFast = table.convVarToIntFast =
            table.pushElementFast = table.popElementFast = table.pushSlotElementFast =
                table.popSlotElementFast = table.pushSlotElementSumFast =
                    table.storeSlotElementFast = table.sumSlotElementFast = NoInterpreter;
    table.inlineForm = nullptr;
    table.linkForms = nullptr;
    return table;
}

VMHandlerTable s_handlers = DefaultTable();

// The opcodes VM_ChooseHandler may give another handler than the dispatch
// table's: the rest are looked up without the call.
constexpr uint32_t kOpsWithChoices = 1u << kOpPush | 1u << kOpPop | 1u << kOpConv | 1u << kOpAdd | 1u << kOpSub |
                                     1u << kOpMul | 1u << kOpSet | 1u << kOpCall;
// Of those, the first types (bits 16-19) VM_ChooseHandler looks further at:
// a push, pop or arithmetic of a var, a conv from an int or a var, a call
// of a numbered function.
struct TypesWithChoices {
    uint16_t of[32] = {};
    constexpr TypesWithChoices() {
        of[kOpPush] = of[kOpPop] = of[kOpMul] = of[kOpAdd] = of[kOpSub] = of[kOpSet] = 1u << kVMVar;
        of[kOpConv] = 1u << kVMInt | 1u << kVMVar;
        of[kOpCall] = 1u << kVMInt;
    }
};
constexpr TypesWithChoices kTypesWithChoices;
// Of those, the low halves VM_ChooseHandler looks further at: a push or pop
// of a var names a local or an argument (bit k for the scope -k - 1); the
// others' choice does not ask for a scope.
struct ScopesWithChoices {
    uint32_t of[32] = {};
    constexpr ScopesWithChoices() {
        for (uint32_t& scopes : of)
            scopes = 0x1FFFF;
        of[kOpPush] = of[kOpPop] = 1u << (-kScopeLocal - 1) | 1u << (-kScopeArgument - 1);
    }
};
constexpr ScopesWithChoices kScopesWithChoices;

// hash: the pointer's bits folded to 32, plus 1.
struct FoldedHash {
    static uint32_t Of(uintptr_t key) {
        const uint64_t k = uint64_t(key);
        return uint32_t(k) ^ uint32_t(k >> 32);
    }
};
using Cache = PointerCache<VMPreparedTables*, FoldedHash>;

// Never destroyed: code objects that outlive static destruction (an exit
// from a fatal error, with rooms and scripts still loaded) release their
// tables into it as they go.
Cache& TheCache() {
    static Cache* cache = new Cache;
    return *cache;
}


// The tables are the program, as compiled code's machine code is: they come
// from the system heap, so the game's memory count holds its data alone.
template <typename T>
T* ProgramStorage(size_t count) {
    return static_cast<T*>(std::malloc(count * sizeof(T)));
}

VMVerifyResult OutOfMemory() {
    VMVerifyResult r;
    r.ok = false;
    r.reason = "out of memory preparing the code";
    return r;
}

// Every entry of both tables is written, so neither is cleared first. The
// word map and the handlers come from one pass over the code; a fault is
// described again by the word map's own builder. The same pass checks the
// structure the verifier checks.
VMPreparedTables* Build(const uint8_t* code, uint32_t size, const VMVerifyTables& tables) {
    auto* t = new VMPreparedTables;
    t->code = code;
    t->size = size;
    const size_t words = size_t(size) / 4;
    // One block: the word map, the forms, then the handlers, at most one
    // an instruction and so one a word, last so that trimming them to the
    // count below shrinks the block.
    const size_t handlersAt =
        ((words + 1) * (sizeof(int32_t) + 1) + alignof(VMHandler) - 1) & ~(alignof(VMHandler) - 1);
    const auto place = [t, words, handlersAt](void* block) {
        t->block = block;
        t->wordMap = static_cast<int32_t*>(block);
        t->forms = static_cast<uint8_t*>(block) + (words + 1) * sizeof(int32_t);
        t->handlers = reinterpret_cast<VMHandler*>(static_cast<uint8_t*>(block) + handlersAt);
    };
    void* block = ProgramStorage<uint8_t>(handlersAt + (words + 1) * sizeof(VMHandler));
    if (!block) {
        t->structure = OutOfMemory();
        return t;
    }
    place(block);
    const VMHandlerChoice choice{s_handlers.dispatch,   kOpsWithChoices,      VM_ChooseHandler,
                                 s_handlers.inlineForm, kTypesWithChoices.of, kScopesWithChoices.of};
    const int32_t n = size % 4 == 0 ? VM_BuildTables(code, size, tables, choice, t->wordMap, t->handlers,
                                                     &t->wellFormed, &t->scanned, t->forms)
                                    : -1;
    if (n < 0) {
        t->wellFormed = false;
        VM_BuildWordMap(code, size, t->wordMap, &t->count, &t->structure);
        return t;
    }
    if (t->wellFormed) t->scannedWith = tables;
    t->count = uint32_t(n);
    t->handlers[n] = nullptr;
    t->forms[words] = kVMFormEnd;
    if (s_handlers.inlineForm && s_handlers.linkForms) s_handlers.linkForms(code, size, t->forms);
    if (size_t(n) < words)
        if (void* trimmed = std::realloc(t->block, handlersAt + (size_t(n) + 1) * sizeof(VMHandler)))
            place(trimmed);
    return t;
}

bool SameTables(const VMVerifyTables& a, const VMVerifyTables& b) {
    return a.stringCount == b.stringCount && a.debugStringCount == b.debugStringCount &&
           a.builtinCount == b.builtinCount && a.builtinArguments == b.builtinArguments &&
           a.scriptCount == b.scriptCount && a.extensionCount == b.extensionCount &&
           a.variableExists == b.variableExists && a.tryHookIndex == b.tryHookIndex;
}

void Release(VMPreparedTables* t) {
    if (--t->users > 0) return;
    if (t->cached) TheCache().Remove(reinterpret_cast<uintptr_t>(t->code));
    std::free(t->block);
    delete t;
}

} // namespace

void VM_SetHandlerTable(const VMHandlerTable* table) {
    s_handlers = table ? *table : DefaultTable();
}

const VMHandlerTable& VM_Handlers() {
    return s_handlers;
}

namespace {

// An instruction of a sequence a fused handler may stand for.
struct Step {
    uint32_t word = 0;
    const uint8_t* operand = nullptr;
};

// The n instructions from at, or fewer when the code ends first.
int ReadSteps(const uint8_t* at, const uint8_t* end, Step* steps, int n) {
    int got = 0;
    while (got < n && at + 4 <= end) {
        const uint32_t word = Data_ReadLE32(at);
        const uint8_t* next = at + VM_InstructionLength(word);
        if (next > end) break;
        steps[got++] = {word, at + 4};
        at = next;
    }
    return got;
}

bool IsPopLocal(uint32_t word) {
    return VM_Opcode(word) == kOpPop && VM_Type1(word) == kVMVar && VM_Type2(word) == kVMVar &&
           VM_Imm16(word) == kScopeLocal && (word & kVMOperandBit);
}

// A variable reference naming its scope in the word, without an index.
bool IsPlainRef(uint32_t ref) {
    return (ref & (kVarRefImmediateInstance | kVarRefNoIndex | kVarRefBit28 | kVarRefInstanceId)) ==
           (kVarRefImmediateInstance | kVarRefNoIndex);
}

// A local's element, the index popped from the stack.
bool IsElementRef(uint32_t ref) {
    return (ref & (kVarRefImmediateInstance | kVarRefNoIndex | kVarRefBit28 | kVarRefInstanceId)) ==
           kVarRefImmediateInstance;
}

// push.v of a local or an argument.
bool IsPushSlot(const Step& s) {
    return s.operand && VM_Opcode(s.word) == kOpPush && VM_Type1(s.word) == kVMVar &&
           (s.word & kVMOperandBit) &&
           (VM_Imm16(s.word) == kScopeLocal || VM_Imm16(s.word) == kScopeArgument) &&
           IsPlainRef(Data_ReadLE32(s.operand));
}

bool IsPushInt(uint32_t word) {
    return VM_Opcode(word) == kOpPushI ||
           (VM_Opcode(word) == kOpPush && VM_Type1(word) == kVMInt && (word & kVMOperandBit));
}

bool IsConvIntToVar(uint32_t word) {
    return VM_Opcode(word) == kOpConv && VM_Mode(word) == 0 && VM_TypeByte(word) == 0x52;
}

bool IsVarPair(uint32_t word, uint32_t op) {
    return VM_Opcode(word) == op && VM_TypeByte(word) == 0x55 && VM_Mode(word) == 0;
}

bool IsCompare(uint32_t word) {
    const uint32_t kind = (word >> 8) & 0xF;
    return VM_Opcode(word) == kOpSet && VM_TypeByte(word) == 0x55 && kind >= 1 && kind <= 6;
}

VMHandler Either(VMHandler fast, VMHandler general) {
    return fast ? fast : general;
}

// A fused handler for the sequence from word, a push of a slot, or none.
VMHandler ChooseFused(uint32_t word, const uint8_t* operand, const uint8_t* end) {
    if (operand + 4 > end) return nullptr;
    Step s[5];
    if (ReadSteps(operand - 4, end, s, 5) < 4 || s[0].word != word) return nullptr;
    if (!IsPushInt(s[1].word) || !IsConvIntToVar(s[2].word)) return nullptr;
    if (IsVarPair(s[3].word, kOpAdd) || IsVarPair(s[3].word, kOpSub)) {
        if (s[4].operand && IsPopLocal(s[4].word) && IsPlainRef(Data_ReadLE32(s[4].operand)))
            return s_handlers.slotConstPopFast;
        return s_handlers.slotConstFast;
    }
    if (IsCompare(s[3].word) && s[4].operand && (VM_Opcode(s[4].word) == kOpBT || VM_Opcode(s[4].word) == kOpBF))
        return s_handlers.slotConstBranchFast;
    return nullptr;
}

} // namespace

const uint16_t* VM_TypesWithChoices() {
    return kTypesWithChoices.of;
}

const uint32_t* VM_ScopesWithChoices() {
    return kScopesWithChoices.of;
}

VMHandler VM_ChooseHandler(uint32_t word, const uint8_t* operand, const uint8_t* end) {
    const uint32_t op = VM_Opcode(word);
    switch (op) {
    case kOpPush:
        // Every fused sequence starts with a push of a slot.
        if (IsPushSlot({word, operand})) {
            if (end)
                if (VMHandler fused = ChooseFused(word, operand, end)) return fused;
            if (VMHandler fused = VM_ChooseElementHandler(s_handlers, word, operand, end)) return fused;
            return Either(s_handlers.pushSlotFast, s_handlers.dispatch[op]);
        }
        if (operand && VM_Type1(word) == kVMVar && (word & kVMOperandBit) && VM_Imm16(word) == kScopeLocal &&
            IsElementRef(Data_ReadLE32(operand)))
            return Either(s_handlers.pushElementFast, s_handlers.dispatch[op]);
        break;
    case kOpPop:
        if (IsPopLocal(word)) {
            if (operand && IsElementRef(Data_ReadLE32(operand)))
                return Either(s_handlers.popElementFast, s_handlers.popLocalFast);
            return s_handlers.popLocalFast;
        }
        break;
    case kOpConv:
        if (VM_Mode(word) == 0 && VM_TypeByte(word) == 0x52) return s_handlers.convIntToVarFast;
        if (VM_Mode(word) == 0 && VM_TypeByte(word) == 0x25)
            return Either(s_handlers.convVarToIntFast, s_handlers.dispatch[op]);
        break;
    case kOpAdd:
        if (IsVarPair(word, op)) return Either(s_handlers.addVarFast, s_handlers.dispatch[op]);
        break;
    case kOpSub:
        if (IsVarPair(word, op)) return Either(s_handlers.subVarFast, s_handlers.dispatch[op]);
        break;
    case kOpMul:
        if (IsVarPair(word, op)) return Either(s_handlers.mulVarFast, s_handlers.dispatch[op]);
        break;
    case kOpSet:
        if (IsCompare(word)) return Either(s_handlers.compareVarFast, s_handlers.dispatch[op]);
        break;
    case kOpCall:
        if (VM_Type1(word) == kVMInt && (word & kVMOperandBit)) {
            const int32_t function = int32_t(Data_ReadLE32(operand));
            if (function < kVMScriptBase) return s_handlers.callBuiltinFast;
            if (function > kVMExtensionBase || function == kVMIndirectScript) return s_handlers.call;
            return s_handlers.callScriptFast;
        }
        break;
    default:
        break;
    }
    return s_handlers.dispatch[op];
}

VMBuffer::VMBuffer(const uint8_t* bytes, int32_t bytecodeSize, int32_t localsWord, int32_t argumentWord,
                   uint32_t entry)
    : size(bytecodeSize), locals(localsWord), arguments(argumentWord), code(bytes), entryOffset(entry) {}

VMBuffer::~VMBuffer() {
    FreePrepared();
}

bool VMBuffer::Prepare() {
    if (m_tables) return m_refusal.ok;
    return Prepare(VM_RuntimeVerifyTables());
}

bool VMBuffer::Prepare(const VMVerifyTables& tables) {
    if (m_tables) return m_refusal.ok;
    if (size < 0 || (size > 0 && !code)) {
        m_refusal = VMVerifyResult();
        m_refusal.ok = false;
        m_refusal.reason = "no bytecode";
        return false;
    }
    const uint32_t bytes = uint32_t(size);
    const uintptr_t key = reinterpret_cast<uintptr_t>(code);
    VMPreparedTables* t = TheCache().Find(key);
    if (!t || t->size != bytes) {
        // Another size over the same address keeps tables of its own.
        const bool cache = !t;
        t = Build(code, bytes, tables);
        if (cache) {
            TheCache().Insert(key, t);
            t->cached = true;
        }
    }
    ++t->users;
    m_tables = t;
    m_refusal = t->structure;
    if (m_refusal.ok) {
        const VMVerifyResult* result = nullptr;
        for (const auto& e : t->verified)
            if (e.offset == entryOffset) result = &e.result;
        if (!result) {
            t->verified.push_back(
                {entryOffset, t->wellFormed && SameTables(t->scannedWith, tables)
                                  ? VM_VerifyScanned(code, bytes, entryOffset, t->wordMap, tables, t->scanned)
                                  : VM_Verify(code, bytes, entryOffset, t->wordMap, tables)});
            result = &t->verified.back().result;
        }
        m_refusal = *result;
    }
    if (!m_refusal.ok) return false;
    handlers = t->handlers;
    forms = t->forms;
    wordMap = t->wordMap;
    count = t->count;
    maxDepth = m_refusal.maxDepth;
    return true;
}

bool VMBuffer::KnownScope(uint32_t offset) const {
    const auto& known = m_refusal.knownScopes;
    return std::binary_search(known.begin(), known.end(), offset);
}

VMStackTypes VMBuffer::TypesAt(uint32_t offset) const {
    const auto& types = m_refusal.types;
    if (!types) return {};
    return types->At(offset / 4);
}

void VMBuffer::FreePrepared() {
    if (!m_tables) return;
    Release(m_tables);
    m_tables = nullptr;
    handlers = nullptr;
    forms = nullptr;
    wordMap = nullptr;
    count = 0;
    maxDepth = 0;
}

int VMBufferCache_Count() {
    return TheCache().Count();
}

int VMBufferCache_Capacity() {
    return TheCache().Capacity();
}

const VMPreparedTables* VMBufferCache_Find(const uint8_t* code) {
    return TheCache().Find(reinterpret_cast<uintptr_t>(code));
}

int VMPreparedTables_Users(const VMPreparedTables* tables) {
    return tables ? tables->users : 0;
}
