#include "vm/VMVerifier.h"

#include "vm/VMFormat.h"
#include "vm/VMValueWalk.h"

#include "core/base/DataFileView.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

// No code needs more: the interpreter's stack grows in steps of 16 KB.
constexpr int64_t kMaxDepth = 16 * 1024 * 1024;


// The 8-bit opcodes the format defines.
constexpr bool IsKnownTop(uint32_t top) {
    if (top >= 0x07 && top <= 0x15) return true;
    switch (top) {
    case 0x05: case 0x45: case 0x80: case 0x84: case 0x86: case 0x99: case 0xD9: case 0x9C: case 0x9D:
    case 0x9E: case 0xB6: case 0xB7: case 0xB8: case 0xBA: case 0xBB: case 0xC0: case 0xC1: case 0xC2:
    case 0xC3: case 0xFF:
        return true;
    default:
        return false;
    }
}

struct KnownTops {
    bool known[256];
    constexpr KnownTops() : known() {
        for (uint32_t top = 0; top < 256; ++top)
            known[top] = IsKnownTop(top);
    }
};
constexpr KnownTops kKnownTops;

bool KnownTopByte(uint32_t top) {
    return kKnownTops.known[top & 0xFF];
}

const char* TypeName(uint32_t type) {
    static const char* const names[16] = {"double", "float", "int32", "int64", "bool", "var", "string",
                                           "debugger string", "delete", "undefined", "10", "11", "12",
                                           "13", "14", "extra"};
    return names[type & 0xF];
}

bool IsValueType(uint32_t type) {
    return type <= kVMString;
}

// Instructions whose low 23 bits are a target (break words also carry bit
// 29, but no target).
bool IsBranch(uint32_t word) {
    switch (VM_Opcode(word)) {
    case kOpB: case kOpBT: case kOpBF: case kOpPushEnv:
        return true;
    case kOpPopEnv:
        return !VM_IsEarlyPopEnv(word);
    default:
        return false;
    }
}

// What the table pass must still look at in an instruction once its top two
// bytes (the opcode byte and the type byte) are known. Most words need
// nothing more, so one load decodes and checks them.
enum ScanCheck : uint8_t {
    kScanNone,        // fine whatever its low half and operand hold
    kScanVariable,    // a variable reference operand
    kScanString,      // a string id operand
    kScanCompare,     // set: a kind other than 0
    kScanBranch,      // b, bt, bf: the target
    kScanPushEnv,     // the target and the popenv it pairs with
    kScanPopEnv,      // the target and the block it closes
    kScanEarlyPopEnv, // inside a block
    kScanCall,        // call.i: the function operand
    kScanFull,        // the whole check: rare forms and faults
};

// The instruction's own fields, as the full check reads them from the top
// two bytes; the low half and the operand are left to the class named.
constexpr ScanCheck ScanCheckOf(uint32_t top, uint32_t typeByte) {
    if (!IsKnownTop(top)) return kScanFull;
    const uint32_t op = top & 0x1F, t1 = typeByte & 0xF, t2 = typeByte >> 4;
    const bool operand = top & (kVMOperandBit >> 24);
    const auto value = [](uint32_t type) { return type <= kVMString; };
    switch (op) {
    case kOpPush:
        if (t1 == kVMExtra) return kScanNone;
        if (!operand || t1 > kVMString) return kScanFull;
        if (t1 == kVMString) return kScanString;
        return t1 == kVMVar ? kScanVariable : kScanNone;
    case kOpPushLocal:
    case kOpPushGlobal:
    case kOpPushBuiltin:
        return operand && t1 == kVMVar ? kScanVariable : kScanFull;
    case kOpPushI:
    case kOpRet:
    case kOpExit:
    case kOpPopZ:
        return kScanNone;
    case kOpPop:
        // The rearranging pop reads its count, a pop of undefined its scope.
        if ((t1 != kVMInt && t1 != kVMVar) || !operand) return kScanFull;
        return value(t2) || t2 == kVMDelete ? kScanVariable : kScanFull;
    case kOpDup:
        return t1 == kVMInt || t1 == kVMVar ? kScanNone : kScanFull;
    case kOpConv:
        return value(t1) && value(t2) ? kScanNone : kScanFull;
    VM_CASE_BINARY_OPS:
        return value(t1) && value(t2) ? kScanNone : kScanFull;
    case kOpSet:
        return value(t1) && value(t2) ? kScanCompare : kScanFull;
    case kOpNeg:
    case kOpNot:
        return value(t1) ? kScanNone : kScanFull;
    case kOpB:
    case kOpBT:
    case kOpBF:
        return kScanBranch;
    case kOpPushEnv:
        return kScanPushEnv;
    case kOpPopEnv:
        return typeByte == kVMEarlyPopEnvType ? kScanEarlyPopEnv : kScanPopEnv;
    case kOpCall:
        if (t1 == kVMVar) return kScanNone;
        return t1 == kVMInt && operand ? kScanCall : kScanFull;
    default:
        return kScanFull;
    }
}

// By the top two bytes of a word: its check (bits 2-7) and its operand
// words (bits 0-1).
struct ScanClasses {
    uint8_t of[1 << 16];
    constexpr ScanClasses() : of() {
        constexpr uint8_t kOperandWords[16] = {2, 1, 1, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        for (uint32_t high = 0; high < (1u << 16); ++high) {
            const uint32_t top = high >> 8, typeByte = high & 0xFF;
            const uint8_t words = (top & (kVMOperandBit >> 24)) ? kOperandWords[typeByte & 0xF] : 0;
            of[high] = uint8_t(ScanCheckOf(top, typeByte) << 2 | words);
        }
    }
};
// Not constexpr: some compilers give up evaluating 64K entries at compile
// time; those build it before main instead.
const ScanClasses kScanClasses;

// A value's 4-byte units as the verifier's stack holds them, deepest
// first: (type << 4 | unit), unit 0 the value's top; type 14 is a with-block
// frame.
// Tags are their own type, not bytes: a store of one then does not make the
// compiler read every other field of the walk again.
enum class UnitTag : uint8_t {};

struct VerifyPattern {
    UnitTag units[kVMWithFrameBytes / 4] = {};
    int count = 0;
};
struct VerifyPatterns {
    VerifyPattern of[16];
    constexpr VerifyPatterns() : of() {
        for (uint32_t type = 0; type < 16; ++type) {
            const int n = type == 14 ? kVMWithFrameBytes / 4 : VM_TypeSize(type) / 4;
            of[type].count = n;
            for (int k = 0; k < n; ++k)
                of[type].units[n - 1 - k] = UnitTag(type << 4 | uint32_t(k));
        }
    }
};
constexpr VerifyPatterns kVerifyPatterns;

// The verifier's stack of unit tags: a vector's few operations without
// their per-call cost, as every instruction pushes or pops a few bytes.
class VerifyTypeStack {
public:
    // Over storage kept between verifications: no allocation per code.
    explicit VerifyTypeStack(std::vector<UnitTag>& storage)
        : m_storage(storage), m_units(storage.data()), m_capacity(storage.size()) {}
    VerifyTypeStack(const VerifyTypeStack&) = delete;
    VerifyTypeStack& operator=(const VerifyTypeStack&) = delete;
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    UnitTag* data() { return m_units; }
    const UnitTag* data() const { return m_units; }
    const UnitTag* begin() const { return m_units; }
    const UnitTag* end() const { return m_units + m_size; }
    UnitTag& operator[](size_t i) { return m_units[i]; }
    UnitTag back() const { return m_units[m_size - 1]; }
    void pop_back() { --m_size; }
    void shrink(size_t n) { m_size = n; }
    [[gnu::always_inline]] void append(const UnitTag* units, size_t n) {
        UnitTag* to = Grow(n);
        // A value's 1, 2 or 4 units and a frame's 10 as fixed-size copies, not a copy call.
        switch (n) {
        case 1:
            to[0] = units[0];
            break;
        case 2:
            std::memcpy(to, units, 2);
            break;
        case 4:
            std::memcpy(to, units, 4);
            break;
        case 10:
            std::memcpy(to, units, 8);
            std::memcpy(to + 8, units + 8, 2);
            break;
        default:
            for (size_t k = 0; k < n; ++k)
                to[k] = units[k];
        }
    }
    void append(size_t n, UnitTag unit) {
        UnitTag* to = Grow(n);
        for (size_t k = 0; k < n; ++k)
            to[k] = unit;
    }
    // From a pool's bytes.
    void assignBytes(const uint8_t* bytes, size_t n) {
        m_size = 0;
        if (n) std::memcpy(Grow(n), bytes, n);
    }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(m_units); }

private:
    [[gnu::always_inline]] UnitTag* Grow(size_t n) {
        if (m_size + n > m_capacity) [[unlikely]]
            Reserve(m_size + n);
        UnitTag* to = m_units + m_size;
        m_size += n;
        return to;
    }
    [[gnu::noinline]] void Reserve(size_t n) {
        m_storage.resize(std::max<size_t>(2 * m_storage.size(), std::max<size_t>(n, 64)));
        m_units = m_storage.data();
        m_capacity = m_storage.size();
    }
    // The storage is read through a plain pointer: the walk does not follow
    // the reference for every unit.
    std::vector<UnitTag>& m_storage;
    UnitTag* m_units;
    size_t m_capacity;
    size_t m_size = 0;
};

// Types a point starts with: the walk's stack, or a part of it.
struct TypeView {
    TypeView(const VerifyTypeStack& stack) : bytes(stack.bytes()), size(stack.size()) {}
    TypeView(const uint8_t* b, size_t n) : bytes(b), size(n) {}
    const uint8_t* bytes;
    size_t size;
};

class Verifier {
public:
    Verifier(const uint8_t* code, uint32_t size, const int32_t* wordMap, const VMVerifyTables& tables,
             VMTypeRecord record)
        : m_code(code), m_size(size), m_wordMap(wordMap), m_tables(tables),
          m_recordAll(record == VMTypeRecord::kEveryPoint) {}
    // The table pass's: targets are checked once its word map is whole.
    Verifier(const uint8_t* code, uint32_t size, const VMVerifyTables& tables, std::vector<uint8_t>* joins)
        : m_code(code), m_size(size), m_wordMap(nullptr), m_tables(tables), m_isTarget(*joins),
          m_recordAll(false), m_deferTargets(true) {
        m_isTarget.assign(m_size / 4 + 1, 0);
        m_joins = m_isTarget.data();
        // Room for a target an instruction, written without a check each;
        // grown only, so most code finds it there.
        if (m_targets.size() < m_size / 4 + 1) m_targets.resize(m_size / 4 + 1);
        m_targetEnd = m_targets.data();
    }

    // Scratch grown for a large code goes back, so a thread keeps little.
    ~Verifier() {
        constexpr size_t kKeptWords = 1 << 16;
        const auto large = [](const auto&... v) { return ((v.capacity() > kKeptWords) || ...); };
        const VMValueWalkScratch& values = m_scratch.values;
        if (large(m_depth, m_scratch.isTarget, m_stops, m_spans, m_targets, m_noted, m_open, m_scratch.stack,
                  values.slots, values.values, values.pool, values.work, values.stops))
            m_scratch = Scratch();
        m_scratch.busy = false;
    }

    VMVerifyResult Run(uint32_t entry) {
        if (!CheckStructure()) return m_result;
        return RunChecked(entry);
    }

    // Code the table pass accepted: its joins stand for the check's.
    VMVerifyResult RunScanned(uint32_t entry, const uint8_t* joins, bool tryCall) {
        // Only a try hook's targets are marked during the walk: otherwise the
        // pass's map is read as it is.
        if (tryCall) m_isTarget.assign(joins, joins + m_size / 4 + 1);
        else m_joinMarks = joins;
        m_tryCall = tryCall;
        return RunChecked(entry);
    }

    // The table pass's check of a word whose class calls out (ScanCheck):
    // only what the top two bytes leave open, or for the rest the whole
    // check of its own fields; false for any fault.
    bool ScanClass(uint32_t check, uint32_t at, uint32_t word) {
        switch (check) {
        case kScanVariable:
            return CheckVariable(at, Operand(at));
        case kScanCall:
            return CheckCall(at, word);
        default:
            return CheckInstruction(at, word);
        }
    }

    // The table pass's own loop keeps these in registers.
    uint8_t* Joins() { return m_joins; }
    uint32_t* TargetsBegin() { return m_targets.data(); }
    void SetTargetsEnd(uint32_t* end) { m_targetEnd = end; }
    // Room for the with-blocks of the code (the pass keeps its own end).
    uint32_t* OpenSpace() {
        if (m_open.size() < m_size / 4 + 1) m_open.resize(m_size / 4 + 1);
        return m_open.data();
    }
    // Room for a word number an instruction.
    uint32_t* NotedSpace() {
        if (m_noted.size() < m_size / 4 + 1) m_noted.resize(m_size / 4 + 1);
        return m_noted.data();
    }

    // After the last step: every target a start.
    bool ScanFinish(const int32_t* wordMap) const {
        // One flag over the targets noted rather than a branch each.
        int32_t bad = 0;
        for (const uint32_t* t = m_targets.data(); t != m_targetEnd; ++t)
            bad |= wordMap[*t / 4];
        return bad >= 0;
    }
    bool TryCall() const { return m_tryCall; }

    // The structure check alone.
    bool CheckOnly(VMVerifyResult* result) {
        const bool ok = CheckStructure();
        if (!ok) *result = m_result;
        return ok;
    }

private:
    VMVerifyResult RunChecked(uint32_t entry) {
        if (entry > m_size || (entry < m_size && !IsStart(entry))) {
            Fail(entry, "entry offset %u is not an instruction start", entry);
            return m_result;
        }
        // A try target may be one a straight run passed before the hook's
        // call names it: such code keeps every point's types.
        if (m_tryCall) m_recordAll = true;
        if (entry < m_size) {
            Walk(entry);
        } else {
            m_spans.assign(m_size / 4 + 1, {});
            m_pool.clear();
        }
        if (!m_result.ok) return m_result;
        if (m_recordAll) {
            m_result.types = std::make_shared<const VMTypeTable>(std::move(m_pool), std::move(m_spans));
        } else {
            m_result.types = std::make_shared<const VMTypeTable>(m_code, m_size, entry, m_tables.tryHookIndex);
        }
        return m_result;
    }

public:
    // The full-record walk of code already accepted: every point's types,
    // or false when the code no longer verifies.
    bool Follow(uint32_t entry, std::vector<uint8_t>* pool, std::vector<VMTypeTable::Span>* spans) {
        m_recordAll = true;
        m_isTarget.assign(m_size / 4 + 1, 0);
        for (uint32_t at = 0; at < m_size;) {
            const uint32_t word = Word(at);
            if (IsBranch(word)) {
                const int64_t target = VM_BranchTarget(word, at);
                if (target < 0 || target > m_size) return false;
                m_isTarget[size_t(target / 4)] = 1;
            }
            at += uint32_t(VM_InstructionLength(word));
        }
        if (entry < m_size) Walk(entry);
        else m_spans.assign(m_size / 4 + 1, {});
        if (!m_result.ok) return false;
        *pool = std::move(m_pool);
        *spans = std::move(m_spans);
        return true;
    }

private:
    // Refusals are rare: cold, so the walk keeps its paths to them out of the way.
    [[gnu::cold]] bool Fail(uint32_t offset, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        if (!m_result.ok) return false;
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        m_result.ok = false;
        m_result.offset = offset;
        m_result.reason = text;
        return false;
    }

    uint32_t Word(uint32_t at) const { return Data_ReadLE32(m_code + at); }
    uint32_t Operand(uint32_t at) const { return Data_ReadLE32(m_code + at + 4); }
    bool IsStart(int64_t at) const { return at >= 0 && at < m_size && at % 4 == 0 && m_wordMap[at / 4] >= 0; }
    // A target of a branch or with-block: an instruction start or the end.
    bool CheckTarget(uint32_t at, int64_t target) {
        if (m_deferTargets && target >= 0 && target <= m_size && target % 4 == 0) return true;
        if (!m_deferTargets && (target == m_size || IsStart(target))) return true;
        return Fail(at, "target %lld is not an instruction start", static_cast<long long>(target));
    }

    // The same, noting the target as a point paths join at.
    bool CheckMarkTarget(uint32_t at, int64_t target) {
        if (!CheckTarget(at, target)) return false;
        m_isTarget[size_t(target / 4)] = 1;
        // The end of the code is a target without an instruction.
        if (m_deferTargets && target < m_size) *m_targetEnd++ = uint32_t(target);
        return true;
    }

    bool CheckVariable(uint32_t at, uint32_t ref) {
        const uint32_t id = ref & kVarRefIdMask;
        if (m_tables.variableExists && !m_tables.variableExists(id))
            return Fail(at, "variable id %u is in no variable table", id);
        return true;
    }

    bool RefuseCount(uint32_t at, int function, int argc, BuiltinArgumentRange accepted) {
        if (accepted.maximum == accepted.minimum)
            return Fail(at, "call of built-in %d with %d arguments, not %d", function, argc, accepted.minimum);
        if (accepted.maximum < 0)
            return Fail(at, "call of built-in %d with %d arguments, not at least %d", function, argc,
                        accepted.minimum);
        return Fail(at, "call of built-in %d with %d arguments, not %d to %d", function, argc, accepted.minimum,
                    accepted.maximum);
    }

    bool CheckCall(uint32_t at, uint32_t word) {
        const uint32_t type = VM_Type1(word);
        if (type == kVMVar) return true;
        if (type != kVMInt) return Fail(at, "call through a %s", TypeName(type));
        if (!(word & kVMOperandBit)) return Fail(at, "call without its function operand");
        const int32_t function = int32_t(Operand(at));
        const int argc = int(word & 0xFFFF);
        if (function < 0) return Fail(at, "call of function %d", function);
        if (function < kVMScriptBase) {
            if (function >= m_tables.builtinCount)
                return Fail(at, "call of built-in %d outside the %d built-ins", function, m_tables.builtinCount);
            if (m_tables.builtinArguments) {
                const BuiltinArgumentRange accepted = m_tables.builtinArguments(function);
                if (!accepted.Accepts(argc)) return RefuseCount(at, function, argc, accepted);
            }
            if (function == m_tables.tryHookIndex) {
                if (argc != 2) return Fail(at, "try hook called with %d arguments, not 2", argc);
                m_tryCall = true;
            }
        } else if (function == kVMIndirectScript) {
            if (argc < 1) return Fail(at, "indirect call without its function index");
        } else if (function <= kVMExtensionBase) {
            if (function - kVMScriptBase >= m_tables.scriptCount)
                return Fail(at, "call of script %d outside the %d scripts", function - kVMScriptBase,
                            m_tables.scriptCount);
        } else if (function - kVMExtensionBase >= m_tables.extensionCount) {
            return Fail(at, "call of extension function %d outside the %d extension functions",
                        function - kVMExtensionBase, m_tables.extensionCount);
        }
        return true;
    }

    // One instruction's own fields, whatever path reaches it.
    [[gnu::always_inline]] bool CheckInstruction(uint32_t at, uint32_t word) {
        const uint32_t top = VM_TopByte(word);
        if (!KnownTopByte(top)) return Fail(at, "invalid opcode 0x%02x", top);
        const uint32_t op = VM_Opcode(word), t1 = VM_Type1(word), t2 = VM_Type2(word);
        const bool hasOperand = word & kVMOperandBit;
        switch (op) {
        case kOpPush:
            if (t1 == kVMExtra) return true;
            if (!hasOperand) return Fail(at, "push.%s without its operand", TypeName(t1));
            if (t1 > kVMDebugString) return Fail(at, "push of type %s", TypeName(t1));
            if (t1 == kVMString && Operand(at) >= m_tables.stringCount)
                return Fail(at, "string %u outside the %u strings", Operand(at), m_tables.stringCount);
            if (t1 == kVMDebugString && Operand(at) >= m_tables.debugStringCount)
                return Fail(at, "debugger string %u outside the %u strings", Operand(at),
                            m_tables.debugStringCount);
            if (t1 == kVMVar) return CheckVariable(at, Operand(at));
            return true;
        case kOpPushLocal:
        case kOpPushGlobal:
        case kOpPushBuiltin:
            if (!hasOperand || t1 != kVMVar) return Fail(at, "variable push without its variable operand");
            return CheckVariable(at, Operand(at));
        case kOpPushI:
            return true;
        case kOpPop:
            if (t1 == kVMExtra) {
                if (!IsValueType(t2)) return Fail(at, "rearranging pop of type %s", TypeName(t2));
                if (int8_t(word & 0xFF) < 0) return Fail(at, "rearranging pop with a negative count");
                return true;
            }
            if (t1 != kVMInt && t1 != kVMVar) return Fail(at, "pop of form %s", TypeName(t1));
            if (!hasOperand) return Fail(at, "pop without its variable operand");
            if (!IsValueType(t2) && t2 != kVMDelete && t2 != kVMUndefined)
                return Fail(at, "pop of type %s", TypeName(t2));
            if (t2 == kVMUndefined &&
                (VM_Imm16(word) != kScopeLocalsChainById || !(Operand(at) & kVarRefImmediateInstance)))
                return Fail(at, "pop of undefined outside the locals chain");
            return CheckVariable(at, Operand(at));
        case kOpDup:
            if (!IsValueType(t1)) return Fail(at, "dup of type %s", TypeName(t1));
            if ((word & 0x8000) && t1 != kVMInt && t1 != kVMVar)
                return Fail(at, "rearranging dup of type %s", TypeName(t1));
            return true;
        case kOpConv:
            if (!IsValueType(t1)) return Fail(at, "conv from type %s", TypeName(t1));
            if ((VM_Mode(word) & 3) == 0 && !IsValueType(t2)) return Fail(at, "conv to type %s", TypeName(t2));
            return true;
        VM_CASE_BINARY_OPS:
        case kOpSet:
            if (!IsValueType(t1) || !IsValueType(t2))
                return Fail(at, "operands of types %s and %s", TypeName(t2), TypeName(t1));
            if (op == kOpSet && VM_Mode(word) == 0) return Fail(at, "comparison of kind 0");
            return true;
        case kOpNeg:
        case kOpNot:
            if (!IsValueType(t1)) return Fail(at, "operand of type %s", TypeName(t1));
            return true;
        case kOpB: case kOpBT: case kOpBF: case kOpPushEnv:
            return CheckMarkTarget(at, VM_BranchTarget(word, at));
        case kOpPopEnv:
            return VM_IsEarlyPopEnv(word) || CheckMarkTarget(at, VM_BranchTarget(word, at));
        case kOpCall:
            return CheckCall(at, word);
        case kOpRet: case kOpExit: case kOpPopZ:
            return true;
        case kOpBreak:
            if (VM_Imm16(word) > 0 || VM_Imm16(word) < kBreakRestoreARef)
                return Fail(at, "invalid break operation %d", VM_Imm16(word));
            return true;
        default:
            return Fail(at, "invalid opcode 0x%02x", top);
        }
    }

    // One pass over every instruction: its own fields, the targets it
    // names (marked as joins), and with-blocks: each pushenv jumps just past
    // its popenv, which jumps back just past the pushenv; blocks nest, and an
    // early popenv lies inside one.
    bool CheckStructure() {
        m_isTarget.assign(m_size / 4 + 1, 0);
        std::vector<uint32_t>& open = m_open; // the popenv offsets of the open blocks
        open.clear();
        for (uint32_t at = 0; at < m_size;) {
            const uint32_t word = Word(at);
            if (!CheckInstruction(at, word)) return false;
            const uint32_t op = VM_Opcode(word);
            if (op == kOpPushEnv) {
                const int64_t end = VM_BranchTarget(word, at) - 4;
                if (end <= int64_t(at) || !IsStart(end) || VM_Opcode(Word(uint32_t(end))) != kOpPopEnv ||
                    VM_IsEarlyPopEnv(Word(uint32_t(end))) ||
                    VM_BranchTarget(Word(uint32_t(end)), end) != int64_t(at) + 4)
                    return Fail(at, "pushenv without its popenv");
                open.push_back(uint32_t(end));
            } else if (op == kOpPopEnv) {
                if (VM_IsEarlyPopEnv(word)) {
                    if (open.empty()) return Fail(at, "early popenv outside a with-block");
                } else if (open.empty() || open.back() != at) {
                    const int64_t start = VM_BranchTarget(word, at) - 4;
                    const bool paired = IsStart(start) && VM_Opcode(Word(uint32_t(start))) == kOpPushEnv &&
                                        VM_BranchTarget(Word(uint32_t(start)), start) == int64_t(at) + 4;
                    return Fail(at, paired ? "with-blocks overlap" : "popenv without its pushenv");
                } else {
                    open.pop_back();
                }
            }
            at += uint32_t(VM_InstructionLength(word));
        }
        return true;
    }


    // --- Value types along the walk -------------------------------------------
    // Every 4-byte unit of the stack is tagged with the type of the value it
    // belongs to and its place in it (unit 0 is the value's top), so that no
    // instruction reads a pointer out of another type's bytes.
    static constexpr uint8_t kTypeWith = 14; // a with-block frame, as kVerifyPatterns has it
    static constexpr uint8_t kTypeRaw = 13;  // units a rearranging pop made up
    static UnitTag Tag(uint32_t type, int unit) { return UnitTag(type << 4 | uint32_t(unit)); }
    static constexpr int Units(uint32_t type) {
        if (type == kTypeWith) return kVMWithFrameBytes / 4;
        return VM_TypeSize(type) / 4;
    }

    // Whether the n units (a value's 1, 2 or 4, a frame's 10) at a are those at b.
    [[gnu::always_inline]] static bool SameUnits(const UnitTag* a, const UnitTag* b, size_t n) {
        switch (n) {
        case 0:
            return true;
        case 1:
            return a[0] == b[0];
        case 2: {
            uint16_t x, y;
            std::memcpy(&x, a, 2), std::memcpy(&y, b, 2);
            return x == y;
        }
        case 4: {
            uint32_t x, y;
            std::memcpy(&x, a, 4), std::memcpy(&y, b, 4);
            return x == y;
        }
        case 10: {
            uint64_t x, y;
            uint16_t x2, y2;
            std::memcpy(&x, a, 8), std::memcpy(&y, b, 8);
            std::memcpy(&x2, a + 8, 2), std::memcpy(&y2, b + 8, 2);
            return x == y && x2 == y2;
        }
        default:
            for (size_t k = 0; k < n; ++k)
                if (a[k] != b[k]) return false;
            return true;
        }
    }

    [[gnu::always_inline]] bool PopType(uint32_t at, uint32_t type) {
        const VerifyPattern& p = kVerifyPatterns.of[type & 15];
        const size_t n = size_t(p.count), size = m_stack.size();
        if (size < n) return Underflow();
        const UnitTag* top = m_stack.data() + (size - n);
        if (SameUnits(top, p.units, n)) {
            m_stack.shrink(size - n);
            return true;
        }
        return RefuseOtherType(at, type);
    }
    // A value that is not there.
    [[gnu::cold, gnu::noinline]] bool RefuseOtherType(uint32_t at, uint32_t type) {
        const VerifyPattern& p = kVerifyPatterns.of[type & 15];
        const size_t n = size_t(p.count), size = m_stack.size();
        const UnitTag* top = m_stack.data() + (size - n);
        // The first unit from the top that differs names what is there.
        size_t k = n;
        while (k > 0 && top[k - 1] == p.units[k - 1])
            --k;
        if (k == 0) {
            m_stack.shrink(size - n);
            return true;
        }
        return Fail(at, "stack holds %s where %s is taken", TagName(top[k - 1]),
                    type == kTypeWith ? "a with-block frame" : TypeName(type));
    }
    // A short stack is the depth check's to report, with its own words.
    bool Underflow() {
        m_underflow = true;
        return false;
    }
    [[gnu::always_inline]] void PushType(uint32_t type) {
        const VerifyPattern& p = kVerifyPatterns.of[type & 15];
        m_stack.append(p.units, size_t(p.count));
    }
    static const char* TagName(UnitTag unit) {
        const uint8_t tag = uint8_t(unit);
        const uint32_t type = tag >> 4;
        if (type == kTypeWith) return "a with-block frame";
        if (type == kTypeRaw) return "rearranged bytes";
        if ((tag & 15) != 0) return "part of a value";
        return TypeName(type);
    }
    // The units counted from the top (0) move like the bytes they stand for.
    UnitTag& Unit(size_t fromTop) { return m_stack[m_stack.size() - 1 - fromTop]; }

    [[gnu::always_inline]] bool PopAccess(uint32_t at, uint32_t word, uint32_t ref, bool valueOnTop,
                                          uint32_t valueType) {
        if (valueOnTop && !PopType(at, valueType)) return false;
        if (VM_VarRefPopsIndex(ref) && !PopType(at, kVMInt)) return false;
        if (!(ref & kVarRefImmediateInstance)) {
            if (!PopType(at, kVMInt)) return false;
            if (m_accessCode == kScopeStackValue && !PopType(at, kVMVar)) return false;
            if (m_accessCode == kScopeContainerKey && (!PopType(at, kVMVar) || !PopType(at, kVMVar)))
                return false;
        }
        (void)word;
        if (!valueOnTop && !PopType(at, valueType)) return false;
        return true;
    }

    // What a with-block's targets start with, read just after its pushenv
    // or popenv: the stack below the frame the one pushed, or with the frame
    // the other popped (its units are still there past the top).
    TypeView WithoutFrame() const { return {m_stack.bytes(), m_stack.size() - kVMWithFrameBytes / 4}; }
    TypeView WithFrame() const { return {m_stack.bytes(), m_stack.size() + kVMWithFrameBytes / 4}; }

    // A type check's refusal that is a short stack: the depth check reports
    // it in its own words.
    bool ShortStack() const { return m_underflow && m_result.ok; }

    // The types a rearranging pop leaves: rare, kept out of the walk.
    [[gnu::noinline]] bool RearrangeTypes(uint32_t word, uint32_t t2) {
        const size_t s = size_t(VM_TypeSize(t2) / 4);
        const size_t n = size_t(int8_t(word & 0xFF));
        const size_t need = std::max({s, 2 * n, n + s});
        if (m_stack.size() < need) return Underflow();
        std::vector<UnitTag> saved(s);
        for (size_t k = 0; k < s; ++k)
            saved[k] = Unit(k);
        // Bytes [n, 2n) move to [n - s, 2n - s), then the saved ones to [n, n + s).
        std::vector<UnitTag> moved(n);
        for (size_t k = 0; k < n; ++k)
            moved[k] = Unit(n + k);
        for (size_t k = 0; k < n; ++k)
            if (n + k >= s) Unit(n + k - s) = moved[k];
        for (size_t k = 0; k < s; ++k)
            Unit(n + k) = saved[k];
        const int m = int(int8_t((word >> 8) & 0xFF));
        if (m >= 0) {
            if (m_stack.size() < size_t(m)) return Underflow();
            m_stack.shrink(m_stack.size() - size_t(m));
        } else {
            m_stack.append(size_t(-m), Tag(kTypeRaw, 0));
        }
        return true;
    }

    // The types a dup leaves, plain or rearranging.
    [[gnu::noinline]] bool DupTypes(uint32_t at, uint32_t word, uint32_t t1) {
        const int unit = Units(t1);
        if (word & 0x8000) {
            const size_t m = size_t(word & 0x7FF) * size_t(unit), k = size_t((word >> 11) & 0xF) * size_t(unit);
            if (m_stack.size() < m + k) return Underflow();
            std::vector<UnitTag> top(m), next(k);
            for (size_t i = 0; i < m; ++i)
                top[i] = Unit(i);
            for (size_t i = 0; i < k; ++i)
                next[i] = Unit(m + i);
            for (size_t i = 0; i < k; ++i)
                Unit(i) = next[i];
            for (size_t i = 0; i < m; ++i)
                Unit(k + i) = top[i];
            return true;
        }
        const size_t count = size_t(word & 0x7FFF) + 1;
        const size_t units = count * size_t(unit);
        if (m_stack.size() < units) return Underflow();
        for (size_t i = 0; i < count; ++i)
            for (int u = 0; u < unit; ++u)
                if (Unit(i * size_t(unit) + size_t(u)) != Tag(t1, u))
                    return Fail(at, "dup of %s over %s", TypeName(t1), TagName(Unit(i * size_t(unit) + size_t(u))));
        std::vector<UnitTag> copy(m_stack.end() - std::ptrdiff_t(units), m_stack.end());
        m_stack.append(copy.data(), copy.size());
        return true;
    }

    // Counts the types a point starts with against the budget, whether
    // they are kept or not; false past it.
    bool CountTypes(uint32_t at, TypeView types) {
        m_storedUnits += types.size;
        if (m_storedUnits > kTypeBudget) return Fail(at, "stack types beyond the verifier's budget");
        return true;
    }
    // Records the types a point starts with; false past the budget.
    bool StoreTypes(uint32_t at, uint32_t point, TypeView types) {
        if (!CountTypes(at, types)) return false;
        // Straight-line code mostly keeps the types it had: the last span
        // is shared when it matches.
        // The span stays in a register: the last span's halves stored apart
        // and read back whole at once stalled the load on the stores.
        VMTypeTable::Span span = m_lastSpan;
        if (!Holds(span, types)) {
            span = {uint32_t(m_pool.size()), uint32_t(types.size)};
            m_pool.insert(m_pool.end(), types.bytes, types.bytes + types.size);
            m_lastSpan = span;
        }
        m_spans[point / 4] = span;
        return true;
    }
    bool Holds(VMTypeTable::Span span, TypeView types) const {
        if (span.length != types.size) return false;
        const size_t n = span.length;
        if (n == 0) return true;
        const uint8_t* a = types.bytes;
        const uint8_t* b = m_pool.data() + span.start;
        // Stacks at joins are short: two overlapping words, not a call.
        if (n >= 8 && n <= 16) return SameBytes<8>(a, b) && SameBytes<8>(a + n - 8, b + n - 8);
        if (n >= 4 && n < 8) return SameBytes<4>(a, b) && SameBytes<4>(a + n - 4, b + n - 4);
        return std::memcmp(a, b, n) == 0;
    }
    template <size_t N>
    static bool SameBytes(const uint8_t* a, const uint8_t* b) {
        using Word = std::conditional_t<N == 8, uint64_t, uint32_t>;
        Word x, y;
        std::memcpy(&x, a, N), std::memcpy(&y, b, N);
        return x == y;
    }
    bool SameTypes(uint32_t at, uint32_t point, TypeView types) {
        if (Holds(m_spans[point / 4], types)) return true;
        return Fail(point, "stack types from byte %u differ from another path", at);
    }

    // Every way off the end of the code leaves the same types.
    bool AtEnd(uint32_t at, TypeView types) {
        if (!m_endKnown) {
            m_endKnown = true;
            return StoreTypes(at, m_size, types);
        }
        if (Holds(m_spans[m_size / 4], types)) return true;
        return Fail(at, "stack types at the end of the code differ from another path");
    }

    bool Join(uint32_t at, int64_t target, int64_t depth, TypeView types) {
        if (target >= m_size) return AtEnd(at, types);
        int32_t& known = m_depth[size_t(target / 4)];
        if (known < 0) {
            known = int32_t(depth);
            m_work.push_back(uint32_t(target));
            return StoreTypes(at, uint32_t(target), types);
        } else if (known != depth) {
            return Fail(uint32_t(target), "stack depth %lld from byte %u, %d on another path",
                        static_cast<long long>(depth), at, known);
        }
        return SameTypes(at, uint32_t(target), types);
    }

    // Bytes a variable access takes from the stack besides its value:
    // the array index, the instance code and what codes -9 and -10 name.
    // top is the depth at the index (the highest of them).
    bool AccessBytes(uint32_t at, uint32_t word, uint32_t ref, int64_t top, int64_t* bytes, int32_t* code,
                     bool* known) {
        *bytes = VM_VarRefPopsIndex(ref) ? 4 : 0;
        *known = true;
        if (ref & kVarRefImmediateInstance) {
            *code = VM_Imm16(word);
        } else {
            *known = m_constants.Find(top - *bytes, code);
            *bytes += 4;
        }
        if (*known && *code == kScopeStackValue) *bytes += 16;
        if (*known && *code == kScopeContainerKey) *bytes += 32;
        if (*known && (*code == kScopeStackValue || *code == kScopeContainerKey) &&
            !(ref & kVarRefImmediateInstance))
            NoteKnown(at);
        return true;
    }

    void NoteKnown(uint32_t at) {
        auto& known = m_result.knownScopes;
        auto it = std::lower_bound(known.begin(), known.end(), at);
        if (it == known.end() || *it != at) known.insert(it, at);
    }

    // One instruction's effect on the types, then on the depth entered with
    // d, in one dispatch: a type fault is reported before the depth's. A try
    // target starts with the types the call leaves.
    [[gnu::always_inline]] bool Step(uint32_t at, uint32_t word, int64_t d, int64_t* after, bool* fallsThrough,
                                     int64_t& maxDepth) {
        const uint32_t op = VM_Opcode(word), t1 = VM_Type1(word), t2 = VM_Type2(word);
        m_underflow = false;
        auto knownCode = [&](int64_t top) {
            int32_t code = 0;
            return m_constants.Find(top, &code) ? code : 0;
        };
        int64_t pop = 0, push = 0;
        int64_t need = 0;
        bool makesConstant = false, branches = false;
        int32_t constant = 0;
        *fallsThrough = true;
        switch (op) {
        case kOpPush:
            if (t1 == kVMExtra) {
                PushType(kVMInt);
                push = 4, makesConstant = true, constant = VM_Imm16(word);
            } else if (t1 == kVMVar) {
                const uint32_t ref = Operand(at);
                if (!(ref & kVarRefImmediateInstance))
                    m_accessCode = knownCode(d - (VM_VarRefPopsIndex(ref) ? 4 : 0));
                if (PopAccess(at, word, ref, false, kVMUndefined)) PushType(kVMVar);
                else if (!ShortStack()) return false;
                int32_t code;
                bool known;
                AccessBytes(at, word, ref, d, &pop, &code, &known);
                push = 16;
            } else {
                PushType(t1 == kVMDebugString ? kVMString : t1);
                push = t1 == kVMDebugString ? kVMStringBytes : VM_TypeSize(t1);
                if (t1 == kVMInt) makesConstant = true, constant = int32_t(Operand(at));
            }
            break;
        case kOpPushLocal: case kOpPushGlobal: case kOpPushBuiltin:
            PushType(kVMVar);
            push = 16;
            break;
        case kOpPushI:
            PushType(kVMInt);
            push = 4, makesConstant = true, constant = VM_Imm16(word);
            break;
        case kOpPop:
            if (t1 == kVMExtra) {
                if (!RearrangeTypes(word, t2) && !ShortStack()) return false;
                const int64_t n = int64_t(int8_t(word & 0xFF)) * kVMPopUnitBytes;
                const int64_t s = VM_TypeSize(t2);
                need = std::max({s, 2 * n, n + s});
                pop = int64_t(int8_t((word >> 8) & 0xFF)) * kVMPopUnitBytes;
                if (pop < 0) push = -pop, pop = 0;
                m_constants.Clear();
            } else if (t2 == kVMUndefined) {
                // stores undefined into the locals chain, takes nothing
            } else {
                const uint32_t ref = Operand(at);
                const bool del = t2 == kVMDelete;
                const int64_t value = del ? 0 : VM_TypeSize(t2);
                if (!(ref & kVarRefImmediateInstance))
                    m_accessCode = knownCode((t1 == kVMInt ? d - value : d) - (VM_VarRefPopsIndex(ref) ? 4 : 0));
                if (PopAccess(at, word, ref, t1 == kVMInt, del ? kVMUndefined : t2)) {
                    const int code = (ref & kVarRefImmediateInstance) ? VM_Imm16(word) : m_accessCode;
                    if (del && (code == kScopeLocal || code == kScopeContainerKey ||
                                code == kScopeLocalsChain || code == kScopeLocalsChainById))
                        PushType(kVMVar);
                } else if (!ShortStack()) {
                    return false;
                }
                int32_t code;
                bool known;
                int64_t access;
                AccessBytes(at, word, ref, t1 == kVMInt ? d - value : d, &access, &code, &known);
                pop = access + value;
                if (del && known &&
                    (code == kScopeLocal || code == kScopeContainerKey || code == kScopeLocalsChain ||
                     code == kScopeLocalsChainById))
                    push = 16;
            }
            break;
        case kOpDup: {
            if (!DupTypes(at, word, t1) && !ShortStack()) return false;
            const int64_t unit = VM_TypeSize(t1);
            if (word & 0x8000) {
                need = (int64_t(word & 0x7FF) + int64_t((word >> 11) & 0xF)) * unit;
                m_constants.Clear();
            } else {
                need = push = (int64_t(word & 0x7FFF) + 1) * unit;
            }
            break;
        }
        case kOpConv: {
            const uint32_t result = VM_ConvResultType(word);
            if (PopType(at, t1)) PushType(result);
            else if (!ShortStack()) return false;
            pop = VM_TypeSize(t1), push = VM_TypeSize(result);
            if (t1 == kVMInt && result == kVMVar) makesConstant = m_constants.Find(d, &constant);
            break;
        }
        VM_CASE_BINARY_OPS: {
            const uint32_t result = VM_BinaryResultType(op, t2, t1, VM_Mode(word));
            if (PopType(at, t1) && PopType(at, t2)) PushType(result);
            else if (!ShortStack()) return false;
            pop = VM_TypeSize(t1) + VM_TypeSize(t2);
            push = VM_TypeSize(result);
            break;
        }
        case kOpSet:
            if (PopType(at, t1) && PopType(at, t2)) PushType(kVMBool);
            else if (!ShortStack()) return false;
            pop = VM_TypeSize(t1) + VM_TypeSize(t2), push = 4;
            break;
        case kOpNeg: case kOpNot: {
            const uint32_t result = VM_UnaryResultType(op, t1, VM_Mode(word));
            if (PopType(at, t1)) PushType(result);
            else if (!ShortStack()) return false;
            pop = VM_TypeSize(t1), push = VM_TypeSize(result);
            break;
        }
        case kOpB:
            *fallsThrough = false;
            branches = true;
            break;
        case kOpBT: case kOpBF:
            branches = true;
            if (m_stack.empty()) {
                m_underflow = true;
            } else if (m_stack.back() != Tag(kVMBool, 0) && m_stack.back() != Tag(kVMInt, 0)) {
                return Fail(at, "branch on %s", TagName(m_stack.back()));
            } else {
                m_stack.pop_back();
            }
            pop = 4;
            break;
        case kOpCall: {
            const int argc = int(word & 0xFFFF) + (t1 == kVMVar ? 2 : 0);
            bool typed = true;
            for (int i = 0; i < argc && typed; ++i)
                typed = PopType(at, kVMVar);
            if (typed) PushType(kVMVar);
            else if (!ShortStack()) return false;
            if (t1 == kVMVar) {
                pop = (int64_t(word & 0xFFFF) + 2) * 16, push = 16;
            } else {
                pop = int64_t(word & 0xFFFF) * 16, push = 16;
                if (int32_t(Operand(at)) == m_tables.tryHookIndex) {
                    int32_t catchAt = -1, finallyAt = -1;
                    if (!m_constants.Find(d, &catchAt) || !m_constants.Find(d - 16, &finallyAt))
                        return Fail(at, "try hook targets are not constants");
                    const int64_t resume = d - pop + push;
                    for (int32_t target : {catchAt, finallyAt}) {
                        if (target == -1) continue;
                        if (!IsStart(target)) return Fail(at, "try hook target %d is not an instruction start",
                                                          target);
                        m_isTarget[size_t(target / 4)] = 1;
                        if (d >= pop && !Join(at, target, resume, m_stack)) return false;
                    }
                }
            }
            break;
        }
        case kOpPushEnv: {
            bool typed;
            pop = 4;
            if (word & 0x800000) {
                typed = PopType(at, kVMVar);
                pop = 16;
            } else {
                int32_t code = 0;
                const bool known = m_constants.Find(d, &code);
                typed = PopType(at, kVMInt) && (!known || code != kScopeStackValue || PopType(at, kVMVar));
                if (!typed && !ShortStack()) return false;
                if (known && code == kScopeStackValue) {
                    pop += 16;
                    NoteKnown(at);
                }
            }
            if (typed) PushType(kTypeWith);
            else if (!ShortStack()) return false;
            if (d < pop) break;
            if (!Join(at, VM_BranchTarget(word, at), d - pop, WithoutFrame())) return false;
            push = kVMWithFrameBytes;
            break;
        }
        case kOpPopEnv:
            if (!PopType(at, kTypeWith) && !ShortStack()) return false;
            if (d < kVMWithFrameBytes) return Fail(at, "popenv outside its with-block frame");
            if (!VM_IsEarlyPopEnv(word) && !Join(at, VM_BranchTarget(word, at), d, WithFrame())) return false;
            pop = kVMWithFrameBytes;
            break;
        case kOpRet: {
            const uint32_t typeByte = VM_TypeByte(word);
            pop = VM_ReturnBytes(typeByte);
            if (pop != 0 && !PopType(at, typeByte & 0xF) && !ShortStack()) return false;
            *fallsThrough = false;
            break;
        }
        case kOpExit:
            *fallsThrough = false;
            break;
        case kOpPopZ:
            if (t1 < kVMDebugString && !PopType(at, t1) && !ShortStack()) return false;
            pop = VM_PopNullBytes(t1);
            break;
        case kOpBreak:
            switch (VM_Imm16(word)) {
            case kBreakChkIndex:
                if (m_stack.empty()) m_underflow = true;
                else if (m_stack.back() != Tag(kVMInt, 0)) return Fail(at, "chkindex over no int");
                need = 4;
                break;
            case kBreakPushAF: case kBreakPushAC:
                if (PopType(at, kVMInt) && PopType(at, kVMVar)) PushType(kVMVar);
                else if (!ShortStack()) return false;
                need = 20, pop = 4; // the index over the array value
                break;
            case kBreakPopAF:
                if (!(PopType(at, kVMInt) && PopType(at, kVMVar) && PopType(at, kVMVar)) && !ShortStack())
                    return false;
                pop = 36;
                break;
            case kBreakSetOwner:
                if (!PopType(at, kVMInt) && !ShortStack()) return false;
                pop = 4;
                break;
            case kBreakIsStaticOk:
                PushType(kVMInt);
                push = 4;
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
        need = std::max(need, pop);
        if (d < need)
            return Fail(at, "stack underflow: %lld bytes needed, %lld on the stack", static_cast<long long>(need),
                        static_cast<long long>(d));
        m_constants.Consume(d - pop);
        *after = d - pop + push;
        if (makesConstant) m_constants.Add(*after, constant);
        // The largest depth so far is within the limit: only a new one is checked.
        if (*after > maxDepth) {
            if (*after > kMaxDepth)
                return Fail(at, "stack depth %lld beyond %lld bytes", static_cast<long long>(*after),
                            static_cast<long long>(kMaxDepth));
            maxDepth = *after;
        }
        return !branches || Join(at, VM_BranchTarget(word, at), *after, m_stack);
    }

    // The largest depth is followed in a register and stored once, however
    // the walk ends.
    void Walk(uint32_t entry) {
        // Code whose values stay whole is decided with a tag per value; the
        // unit walk decides the rest from the start, in its own words.
        if (!m_recordAll) {
            const uint8_t* marks = m_joinMarks ? m_joinMarks : m_isTarget.data();
            int32_t depth = 0;
            if (VM_ValueWalk(m_code, m_size, marks, entry, m_tables.tryHookIndex, kMaxDepth, m_scratch.values,
                             &depth, &m_result.knownScopes)) {
                m_result.maxDepth = depth;
                return;
            }
        }
        int64_t maxDepth = m_result.maxDepth;
        if (m_recordAll) {
            WalkFrom<true>(entry, maxDepth);
        } else {
            // The points a straight run stops at: joins, the entry and the
            // end; one byte read tells the rest apart.
            const uint8_t* marks = m_joinMarks ? m_joinMarks : m_isTarget.data();
            m_stops.assign(marks, marks + m_size / 4 + 1);
            m_stops[entry / 4] = 1;
            m_stops[m_size / 4] = 1;
            WalkFrom<false>(entry, maxDepth);
        }
        m_result.maxDepth = int32_t(maxDepth);
    }

    template <bool recordAll>
    [[gnu::always_inline]] void WalkFrom(uint32_t entry, int64_t& maxDepth) {
        const uint32_t size = m_size;
        m_depth.assign(m_size / 4 + 1, -1);
        m_depth[entry / 4] = 0;
        if (m_recordAll) {
            m_spans.assign(m_size / 4 + 1, {});
        } else {
            // Spans are read only where they were stored (joins, the end)
            // and at the entry, so the rest keeps what it holds.
            if (m_spans.size() < m_size / 4 + 1) m_spans.resize(m_size / 4 + 1);
            m_spans[entry / 4] = {};
        }
        m_pool.clear();
        m_lastSpan = {};
        m_storedUnits = 0;
        m_endKnown = false;
        m_work.clear();
        m_work.push_back(entry);
        // Neither table changes size during the walk: read straight from their words.
        int32_t* const depth = m_depth.data();
        const uint8_t* const isTarget = m_joinMarks ? m_joinMarks : m_isTarget.data();
        const uint8_t* const stops = m_stops.data();
        while (!m_work.empty() && m_result.ok) {
            uint32_t at = m_work.back();
            m_work.pop_back();
            int64_t d = depth[at / 4];
            const VMTypeTable::Span span = m_spans[at / 4];
            m_stack.assignBytes(m_pool.data() + span.start, span.length);
            m_constants.Clear();
            for (;;) {
                const uint32_t word = Word(at);
                int64_t after = 0;
                bool fallsThrough = true;
                if (!Step(at, word, d, &after, &fallsThrough, maxDepth)) return;
                if (!fallsThrough) break;
                const uint32_t next = at + uint32_t(VM_InstructionLength(word));
                // Only a join or the entry can have been reached before, so
                // a plain point keeps no depth unless every point's types are
                // kept (a try target may be named after a run passed it).
                if (!recordAll && !stops[next / 4]) {
                    if (!CountTypes(at, m_stack)) return;
                    at = next;
                    d = after;
                    continue;
                }
                if (next >= size) {
                    AtEnd(at, m_stack);
                    break;
                }
                int32_t& known = depth[next / 4];
                if (known >= 0) {
                    if (known != after) {
                        Fail(next, "stack depth %lld from byte %u, %d on another path",
                             static_cast<long long>(after), at, known);
                        return;
                    }
                    if (!SameTypes(at, next, m_stack)) return;
                    // A forward branch's target met from above, next to be
                    // taken from the work: the stack already holds its types.
                    if (m_work.empty() || m_work.back() != next) break;
                    m_work.pop_back();
                    m_constants.Clear();
                    at = next;
                    d = after;
                    continue;
                }
                known = int32_t(after);
                // Only a point another path reaches needs its types kept:
                // every later arrival there is compared with them.
                const bool joined = isTarget[next / 4];
                if (recordAll || joined) {
                    if (!StoreTypes(at, next, m_stack)) return;
                } else if (!CountTypes(at, m_stack)) {
                    return;
                }
                if (joined) m_constants.Clear();
                at = next;
                d = after;
            }
        }
    }

    const uint8_t* m_code;
    uint32_t m_size;
    const int32_t* m_wordMap;
    const VMVerifyTables& m_tables;
    VMVerifyResult m_result;
    // Scratch kept per thread: most code is small and prepared one after another.
    struct Scratch {
        std::vector<uint8_t> isTarget;
        std::vector<int32_t> depth;
        std::vector<uint32_t> work;
        std::vector<uint32_t> open;
        std::vector<uint8_t> pool;
        std::vector<VMTypeTable::Span> spans;
        std::vector<UnitTag> stack;
        std::vector<uint32_t> targets;
        std::vector<uint32_t> noted;
        std::vector<uint8_t> stops;
        VMValueWalkScratch values;
        bool busy = false;
    };
    // The thread's scratch, or one of its own for a verifier started while
    // another is at work on the thread.
    Scratch& TheScratch() {
        thread_local Scratch scratch;
        if (scratch.busy) {
            m_ownScratch = std::make_unique<Scratch>();
            m_ownScratch->busy = true;
            return *m_ownScratch;
        }
        scratch.busy = true;
        return scratch;
    }
    std::unique_ptr<Scratch> m_ownScratch;
    Scratch& m_scratch = TheScratch();
    std::vector<uint8_t>& m_isTarget = m_scratch.isTarget;
    std::vector<int32_t>& m_depth = m_scratch.depth;
    std::vector<uint32_t>& m_work = m_scratch.work;
    std::vector<uint32_t>& m_open = m_scratch.open;
    // The table pass's targets, checked against its word map at the end,
    // up to m_targetEnd; and its join marks (m_isTarget's words).
    std::vector<uint32_t>& m_targets = m_scratch.targets;
    uint32_t* m_targetEnd = nullptr;
    // The words the table pass's second loop looks at again.
    std::vector<uint32_t>& m_noted = m_scratch.noted;
    uint8_t* m_joins = nullptr;
    // The table pass's join map when the walk only reads it (else m_isTarget).
    const uint8_t* m_joinMarks = nullptr;
    std::vector<uint8_t>& m_stops = m_scratch.stops;
    // The types kept: a point's span into the pool.
    std::vector<uint8_t>& m_pool = m_scratch.pool;
    std::vector<VMTypeTable::Span>& m_spans = m_scratch.spans;
    bool m_recordAll;
    bool m_deferTargets = false;
    bool m_tryCall = false;
    VMVerifierConstants m_constants;
    // Types: the walk's current stack, and the stack at every visited
    // instruction.
    static constexpr size_t kTypeBudget = size_t(1) << 24;
    VerifyTypeStack m_stack{m_scratch.stack};
    VMTypeTable::Span m_lastSpan;
    size_t m_storedUnits = 0;
    int32_t m_accessCode = 0;
    bool m_underflow = false;
    bool m_endKnown = false;
};

} // namespace

bool VM_BuildWordMap(const uint8_t* code, uint32_t size, int32_t* wordMap, uint32_t* count, VMVerifyResult* result) {
    *count = 0;
    if (size % 4 != 0) {
        std::fill(wordMap, wordMap + size / 4 + 1, -1);
        result->ok = false;
        result->offset = size & ~3u;
        result->reason = "size " + std::to_string(size) + " is not a multiple of 4";
        return false;
    }
    // Each word is written once: its instruction's number, or -1 inside an
    // operand; then the spare.
    int32_t n = 0;
    uint32_t at = 0;
    while (at < size) {
        const uint32_t word = Data_ReadLE32(code + at);
        const uint32_t length = uint32_t(VM_InstructionLength(word));
        if (length > size - at) {
            std::fill(wordMap + at / 4, wordMap + size / 4 + 1, -1);
            result->ok = false;
            result->offset = at;
            result->reason = "instruction runs past the end of the code";
            return false;
        }
        // At most two operand words: plain stores, not a fill call.
        int32_t* w = wordMap + at / 4;
        w[0] = n++;
        if (length > 4) {
            w[1] = -1;
            if (length > 8) w[2] = -1;
        }
        at += length;
    }
    wordMap[size / 4] = -1;
    *count = uint32_t(n);
    return true;
}

bool VM_BuildWordMap(const uint8_t* code, uint32_t size, std::vector<int32_t>* wordMap, uint32_t* count,
                     VMVerifyResult* result) {
    wordMap->assign(size / 4 + 1, -1);
    return VM_BuildWordMap(code, size, wordMap->data(), count, result);
}

VMVerifyResult VM_Verify(const uint8_t* code, uint32_t size, uint32_t entryOffset, const int32_t* wordMap,
                         const VMVerifyTables& tables) {
    return Verifier(code, size, wordMap, tables, VMTypeRecord::kJoins).Run(entryOffset);
}

namespace {

// The table pass, with or without forms: two loops, so that the one without
// asks nothing more per instruction.
template <bool kForms>
int32_t BuildTables(const uint8_t* code, uint32_t size, const VMVerifyTables& tables, const VMHandlerChoice& choice,
                    int32_t* wordMap, VMHandler* handlers, bool* wellFormed, VMScannedStructure* structure,
                    uint8_t* forms) {
    Verifier scan(code, size, tables, &structure->joins);
    // By opcode: its own handler and form, and the first types that choose
    // may give a handler of their own (the rest take the opcode's without
    // the call). One line for the three.
    struct ByOpcode {
        VMHandler handler;
        // The low halves choose may give another handler for: bit k for
        // the scope -k - 1, bit 16 for every other.
        uint32_t scopesWithChoices;
        uint16_t typesWithChoices;
        uint8_t form;
    };
    // Found by the opcode's bits in place, shifted by the entry's size.
    static_assert(sizeof(ByOpcode) == 16);
    ByOpcode ops[32];
    for (uint32_t op = 0; op < 32; ++op) {
        ops[op].handler = choice.dispatch[op];
        ops[op].typesWithChoices = !((choice.opsWithChoices >> op) & 1) ? 0
                                   : choice.typesWithChoices            ? choice.typesWithChoices[op]
                                                                        : 0xFFFF;
        ops[op].form = kForms && choice.form ? choice.form(choice.dispatch[op], 0, nullptr, nullptr) : 0;
        ops[op].scopesWithChoices = choice.scopesWithChoices ? choice.scopesWithChoices[op] : 0x1FFFF;
    }
    // Whether choose may give the word another handler than its opcode's:
    // a var push or pop of a scope the choice does not look at takes the
    // opcode's.
    const auto hasChoice = [](const ByOpcode& o, uint32_t word) __attribute__((always_inline)) {
        return ((o.typesWithChoices >> VM_Type1(word)) & 1) &&
               ((o.scopesWithChoices >> std::min<uint32_t>(~word & 0xFFFF, 16)) & 1);
    };
    // The checks that call out, by ScanCheck: the loop leaves them, with
    // the handler choices, to a second loop over the words it noted, so it
    // makes no call and keeps its values in registers.
    const uint32_t callsOut =
        1u << kScanCall | 1u << kScanFull | (tables.variableExists ? 1u << kScanVariable : 0);
    const uint32_t words = size / 4;
    uint32_t* const noted = scan.NotedSpace();
    uint32_t* notedEnd = noted;
    uint8_t* const joins = scan.Joins();
    uint32_t* targetEnd = scan.TargetsBegin();
    // The popenv offsets of the open with-blocks.
    uint32_t* const openBase = scan.OpenSpace();
    uint32_t* open = openBase;
    const uint32_t stringCount = tables.stringCount;
    // The next instruction's handler; its number is its place among them.
    VMHandler* handler = handlers;
    size_t i = 0;
    bool formed = true;
    // The instruction at word i, with its operand words' entries; wide
    // where three words from i lie within the code (no instruction is
    // longer), so one store writes the word map's four entries from i
    // (the ones past the instruction are the next one's to write) and no
    // instruction can run past the end.
    typedef int32_t Int4 __attribute__((vector_size(16)));
    Int4 mapEntries = {0, -1, -1, -1};
    const auto step = [&](auto wide, auto operandWords, uint32_t word, uint32_t scanClass)
        __attribute__((always_inline)) {
        const uint32_t ow = operandWords;
        const ByOpcode& o = *reinterpret_cast<const ByOpcode*>(reinterpret_cast<const uint8_t*>(ops) +
                                                               ((word >> 20) & 0x1F0));
        if constexpr (decltype(wide)::value) {
            std::memcpy(wordMap + i, &mapEntries, sizeof mapEntries);
            // With the next three words' 0.
            if (kForms) Data_WriteLE32(forms + i, o.form);
        } else {
            wordMap[i + 1] = -1;
            wordMap[i + ow] = -1;
            wordMap[i] = int32_t(handler - handlers);
            if (kForms) forms[i + 1] = 0, forms[i + ow] = 0, forms[i] = uint8_t(o.form);
        }
        *handler = o.handler;
        const bool chosen = hasChoice(o, word);
        if (scanClass >= 4 || chosen) [[unlikely]] {
            const uint32_t check = scanClass >> 2;
            const uint8_t* operand = code + 4 * size_t(i) + 4;
            switch (check) {
            case kScanString:
                formed &= Data_ReadLE32(operand) < stringCount;
                break;
            case kScanCompare:
                formed &= VM_Mode(word) != 0;
                break;
            case kScanBranch:
            case kScanPushEnv:
            case kScanPopEnv: {
                // A word's offset plus whole words: a multiple of 4.
                const int64_t at = int64_t(i) * 4, target = VM_BranchTarget(word, at);
                if (target < 0 || target > int64_t(size)) {
                    formed = false;
                    break;
                }
                joins[size_t(target / 4)] = 1;
                // The end of the code is a target without an instruction.
                *targetEnd = uint32_t(target);
                targetEnd += target < int64_t(size);
                if (check == kScanPushEnv) {
                    // Its popenv (just before the target, within the code
                    // as the target is) jumps back just past it; the
                    // popenv's own start is known once the pass reaches it
                    // (a block still open at the end had none).
                    const int64_t blockEnd = target - 4;
                    uint32_t endWord = 0;
                    if (blockEnd <= at ||
                        (endWord = Data_ReadLE32(code + blockEnd), VM_Opcode(endWord) != kOpPopEnv) ||
                        VM_IsEarlyPopEnv(endWord) || VM_BranchTarget(endWord, blockEnd) != at + 4) {
                        formed = false;
                        break;
                    }
                    *open++ = uint32_t(blockEnd);
                } else if (check == kScanPopEnv) {
                    if (open == openBase || open[-1] != at) {
                        formed = false;
                        break;
                    }
                    --open;
                }
                break;
            }
            case kScanEarlyPopEnv:
                formed &= open != openBase;
                break;
            default:
                break;
            }
            if (chosen || ((callsOut >> check) & 1)) *notedEnd++ = uint32_t(i);
        }
        ++handler;
        mapEntries += Int4{1, 0, 0, 0};
        i += 1 + ow;
    };
    // The next instruction's place comes from a branch on the length, not
    // from the length itself: the processor runs ahead on the branch it
    // predicts instead of waiting for the two loads that give the length.
    const size_t wideEnd = words > 2 ? words - 2 : 0;
    while (i < wideEnd) {
        const uint32_t word = Data_ReadLE32(code + 4 * size_t(i));
        const uint32_t scanClass = kScanClasses.of[word >> 16];
        switch (scanClass & 3) {
        case 0:
            step(std::true_type(), std::integral_constant<uint32_t, 0>(), word, scanClass);
            break;
        case 1:
            step(std::true_type(), std::integral_constant<uint32_t, 1>(), word, scanClass);
            break;
        default:
            step(std::true_type(), std::integral_constant<uint32_t, 2>(), word, scanClass);
            break;
        }
    }
    while (i < words) {
        const uint32_t word = Data_ReadLE32(code + 4 * i);
        const uint32_t scanClass = kScanClasses.of[word >> 16];
        if ((scanClass & 3) >= words - i) return -1;
        step(std::false_type(), scanClass & 3, word, scanClass);
    }
    wordMap[words] = -1;
    scan.SetTargetsEnd(targetEnd);
    // The calls out and the choices, as the loop noted them.
    const uint8_t* end = code + size;
    for (const uint32_t* p = noted; p != notedEnd; ++p) {
        const uint32_t at = *p * 4, word = Data_ReadLE32(code + at);
        const uint32_t check = kScanClasses.of[word >> 16] >> 2;
        if (formed && ((callsOut >> check) & 1)) formed = scan.ScanClass(check, at, word);
        if (hasChoice(ops[VM_Opcode(word)], word)) {
            const uint8_t* operand = code + at + 4;
            const VMHandler h = choice.choose(word, operand, end);
            handlers[wordMap[at / 4]] = h;
            if (kForms) forms[at / 4] = choice.form ? choice.form(h, word, operand, end) : 0;
        }
    }
    *wellFormed = formed && open == openBase && scan.ScanFinish(wordMap);
    structure->tryCall = scan.TryCall();
    return int32_t(handler - handlers);
}

} // namespace

int32_t VM_BuildTables(const uint8_t* code, uint32_t size, const VMVerifyTables& tables,
                       const VMHandlerChoice& choice, int32_t* wordMap, VMHandler* handlers, bool* wellFormed,
                       VMScannedStructure* structure, uint8_t* forms) {
    return forms ? BuildTables<true>(code, size, tables, choice, wordMap, handlers, wellFormed, structure, forms)
                 : BuildTables<false>(code, size, tables, choice, wordMap, handlers, wellFormed, structure, forms);
}

bool VM_CheckStructure(const uint8_t* code, uint32_t size, const int32_t* wordMap, const VMVerifyTables& tables,
                       VMVerifyResult* result) {
    return Verifier(code, size, wordMap, tables, VMTypeRecord::kJoins).CheckOnly(result);
}

VMVerifyResult VM_VerifyScanned(const uint8_t* code, uint32_t size, uint32_t entryOffset, const int32_t* wordMap,
                                const VMVerifyTables& tables, const VMScannedStructure& structure) {
    return Verifier(code, size, wordMap, tables, VMTypeRecord::kJoins)
        .RunScanned(entryOffset, structure.joins.data(), structure.tryCall);
}

VMVerifyResult VM_Verify(const uint8_t* code, uint32_t size, uint32_t entryOffset, const int32_t* wordMap,
                         const VMVerifyTables& tables, VMTypeRecord record) {
    return Verifier(code, size, wordMap, tables, record).Run(entryOffset);
}

namespace {
VMCodeReadGuard s_readGuard;
} // namespace

void VM_SetCodeReadGuard(const VMCodeReadGuard* guard) {
    s_readGuard = guard ? *guard : VMCodeReadGuard();
}

VMTypeTable::VMTypeTable(std::vector<uint8_t> pool, std::vector<Span> spans)
    : m_pool(std::move(pool)), m_spans(std::move(spans)) {
    std::call_once(m_filled, [] {});
}

VMTypeTable::VMTypeTable(const uint8_t* code, uint32_t size, uint32_t entry, int tryHookIndex)
    : m_code(code), m_size(size), m_entry(entry), m_tryHookIndex(tryHookIndex) {}

void VMTypeTable::Fill() const {
    if (s_readGuard.begin) s_readGuard.begin();
    std::vector<int32_t> wordMap;
    uint32_t count = 0;
    VMVerifyResult structure;
    if (VM_BuildWordMap(m_code, m_size, &wordMap, &count, &structure)) {
        VMVerifyTables tables;
        tables.tryHookIndex = m_tryHookIndex;
        // The scratch of the walk may be in use by a verification below.
        std::vector<uint8_t> pool;
        std::vector<Span> spans;
        if (Verifier(m_code, m_size, wordMap.data(), tables, VMTypeRecord::kEveryPoint)
                .Follow(m_entry, &pool, &spans)) {
            m_pool = std::move(pool);
            m_spans = std::move(spans);
        }
    }
    if (s_readGuard.end) s_readGuard.end();
}

VMStackTypes VMTypeTable::At(size_t word) const {
    std::call_once(m_filled, [this] { Fill(); });
    if (word >= m_spans.size()) return {};
    const Span s = m_spans[word];
    return {m_pool.data() + s.start, s.length};
}

VMVerifyResult VM_Verify(const uint8_t* code, uint32_t size, uint32_t entryOffset, const VMVerifyTables& tables) {
    VMVerifyResult result;
    std::vector<int32_t> wordMap;
    uint32_t count = 0;
    if (!VM_BuildWordMap(code, size, &wordMap, &count, &result)) return result;
    return VM_Verify(code, size, entryOffset, wordMap.data(), tables);
}
