/*
 * Checks bytecode by running it on a stack of one-byte type tags instead of values, and finds the
 * largest stack depth and the instructions whose known instance code takes extra vars. Run starts
 * at the entry and follows every branch from a work list. The points in joins, the entry and the
 * end are stops: the first path to reach one leaves its stack in a slot, and later paths must
 * bring the same tags. The caller's scratch holds the buffers between walks, so one scratch cannot
 * serve two walks at once. A false result means only that this walk gave up.
 */
#include "vm/VMValueWalk.h"

#include "vm/VMFormat.h"

#include "core/base/DataFileView.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using ValueTag = VMValueTag;

// Types 0 to 13 take tags 1 to 14, which leaves 15 for a with-block's frame. The frame is one
// entry on the tag stack however many bytes it covers.
constexpr ValueTag kValueFrame = ValueTag(15);
// The offset of one keeps 0 free to mean "no value": the padding below the deepest tag and the
// guard under the stack depend on it.
constexpr ValueTag TagOf(uint32_t type) {
    return ValueTag(type + 1);
}
// Bytes by tag: the type's size, a frame's for the frame.
constexpr std::array<int8_t, 16> kTagBytes = [] {
    // Tag 0 keeps a size of 0 bytes.
    std::array<int8_t, 16> bytes{};
    for (uint32_t type = 0; type < 14; ++type)
        bytes[uint8_t(TagOf(type))] = kVMTypeSizes[type];
    bytes[uint8_t(kValueFrame)] = int8_t(kVMWithFrameBytes);
    return bytes;
}();

// The result of a binary instruction in mode 0, by opcode, left and right
// type: found once, not by a call per instruction.
struct BinaryResults {
    // Indexed by opcode, then left type, then right type. The rows of opcodes outside kOpMul to
    // kOpShr stay at tag 0.
    ValueTag of[32][8][8];
    BinaryResults() : of() {
        for (uint32_t op = kOpMul; op <= kOpShr; ++op)
            for (uint32_t left = 0; left < 8; ++left)
                for (uint32_t right = 0; right < 8; ++right)
                    of[op][left][right] = TagOf(VM_BinaryResultType(op, left, right, 0));
    }
};
const BinaryResults kBinaryResults;

// Marks a slot's word as a reference into the pool: 0xFF in the top byte, the value count in the
// next 24 bits, the pool offset in the low 32. Ten values at offset 20 give 0xFF00000A00000014. A
// stack kept in the word itself has a tag of at most 15 there, so the two forms cannot be
// confused.
constexpr uint64_t kLongStack = uint64_t(0xFF) << 56;

thread_local uint64_t t_valueWalks = 0;

// One walk over one piece of code. Run does the work; Pack, Same and Unpack translate between the
// flat tag stack it works on and the 64-bit word a slot keeps.
class ValueWalk {
public:
    ValueWalk(const uint8_t* code, uint32_t size, const uint8_t* joins, int tryHookIndex, int64_t depthLimit,
              VMValueWalkScratch& scratch)
        : m_code(code), m_size(size), m_joins(joins), m_tryHookIndex(tryHookIndex), m_depthLimit(depthLimit),
          m_s(scratch) {}

    // True when the code is accepted, with its largest depth and known
    // scopes; false when this walk cannot tell.
    bool Run(uint32_t entry, int32_t* maxDepthOut, std::vector<uint32_t>* knownScopes);

private:
    static uint64_t Load8(const ValueTag* p) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        return x;
    }
    // The stack's word for a slot; false past what the unit walk's budget allows.
    bool Pack(const ValueTag* values, size_t n, uint64_t* packed) {
        // Up to eight tags fit in the word: the eight bytes ending at the top value, so the top is
        // the highest byte. Tags 3 and then 6 on top give 0x0603000000000000. For fewer than eight
        // values the load reaches below the stack's first value, which is why zeros must lie
        // there.
        if (n <= 8) {
            *packed = Load8(values + n - 8);
            return true;
        }
        // The pool only grows during a walk, and slots keep offsets rather than pointers, so they
        // stay good when the vector moves its data.
        if (m_s.pool.size() + n > (size_t(1) << 24)) return false;
        *packed = kLongStack | uint64_t(n) << 32 | uint64_t(m_s.pool.size());
        m_s.pool.insert(m_s.pool.end(), values, values + n);
        return true;
    }
    bool Same(uint64_t packed, const ValueTag* values, size_t n) const {
        // One compare covers the count as well as the types, since the zero padding differs when
        // the counts do.
        if (n <= 8) return packed == Load8(values + n - 8);
        const uint64_t start = packed & 0xFFFFFFFFu;
        // The flag and the count are compared before the bytes, so a slot holding a short stack
        // fails here and its low bits are never used as a pool offset.
        if (packed != (kLongStack | uint64_t(n) << 32 | start)) return false;
        return std::memcmp(m_s.pool.data() + start, values, n) == 0;
    }
    // The stack a slot keeps, into values; its value count.
    size_t Unpack(uint64_t packed, ValueTag* values) const {
        if ((packed >> 56) == 0xFF) {
            const size_t n = size_t(packed >> 32) & 0xFFFFFF;
            std::memcpy(values, m_s.pool.data() + (packed & 0xFFFFFFFFu), n);
            return n;
        }
        // The lowest byte that is not zero is the deepest value. For 0x0603000000000000 there are
        // 48 zero bits below it, so 48 / 8 = 6 bytes are padding and n is 2. An empty stack is the
        // word 0, for which the bit count would be undefined, so it is tested first.
        const size_t n = packed ? 8 - size_t(__builtin_ctzll(packed)) / 8 : 0;
        // The bytes below the deepest value are the slot's zeros.
        std::memcpy(values + n - 8, &packed, 8);
        return n;
    }
    // Keeps the list sorted and without duplicates, as paths are not followed in code order.
    void NoteKnown(uint32_t at) {
        auto it = std::lower_bound(m_known->begin(), m_known->end(), at);
        if (it == m_known->end() || *it != at) m_known->insert(it, at);
    }

    const uint8_t* m_code;
    uint32_t m_size;
    // One byte for each word of the code and one for its end; nonzero where paths may meet.
    const uint8_t* m_joins;
    int m_tryHookIndex;
    int64_t m_depthLimit;
    VMValueWalkScratch& m_s;
    // Points at a list local to Run, so it is usable only while Run is running.
    std::vector<uint32_t>* m_known = nullptr;
};

bool ValueWalk::Run(uint32_t entry, int32_t* maxDepthOut, std::vector<uint32_t>* knownScopes) {
    const uint32_t size = m_size;
    // One point for each 4-byte word, and one more for the end of the code, which branches and
    // falling through can reach.
    const size_t points = size / 4 + 1;
    // A slot counts as reached only if it carries this walk's generation, which saves clearing the
    // slots for each walk. When the counter wraps to 0, old marks could match again, so the slots
    // are reset and counting restarts at 1.
    if (++m_s.generation == 0) {
        m_s.slots.assign(m_s.slots.size(), VMValueSlot());
        m_s.generation = 1;
    }
    const uint32_t generation = m_s.generation;
    if (m_s.slots.size() < points) m_s.slots.resize(points);
    // Each point is taken into the work once, the entry included.
    if (m_s.work.size() < points) m_s.work.resize(points);
    // A copy, because the entry and the end must be stops too, whether or not a branch leads
    // there.
    m_s.stops.assign(m_joins, m_joins + points);
    m_s.stops[entry / 4] = 1;
    m_s.stops[size / 4] = 1;
    // Each instruction pushes at most one value, dup aside: the stack holds
    // at most a tag per word besides dup's copies, which get as many again.
    if (m_s.values.size() < 2 * points + 16) m_s.values.resize(2 * points + 16);
    // Tags that dup may still copy. It is spent over the whole walk and not given back when a path
    // ends, which bounds the buffer sized above.
    size_t dupRoom = points;
    m_s.pool.clear();
    std::vector<uint32_t> known;
    m_known = &known;
    VMValueSlot* const slots = m_s.slots.data();
    const uint8_t* const stops = m_s.stops.data();
    const uint8_t* const code = m_code;
    ValueTag* const base = m_s.values.data() + 8;
    // Eight zero tags under the first value. They let a look at top[-1] on an empty stack match no
    // type, and they are the padding Pack loads for short stacks.
    std::memset(base - 8, 0, 8);
    // The entry begins with an empty stack, so a path that comes back to it must bring an empty
    // one as well.
    slots[entry / 4] = {generation, 0, 0};
    uint32_t* const work = m_s.work.data();
    size_t pending = 0;
    work[pending++] = entry;
    int64_t maxDepth = 0;
    VMVerifierConstants constants;
    // The depth at the last constant's top (-1 for none), in a register:
    // most instructions consume none.
    int64_t constantTop = -1;
    int64_t d = 0;
    ValueTag* top = base; // past the top value
    // Forgets constants whose value was popped. It must run after the pops and before the next
    // push: with a constant topping at depth 4, popping to 0 and pushing a 4-byte result brings
    // the depth back to 4, and the result would pass for that constant.
    auto consume = [&]() __attribute__((always_inline)) {
        if (d < constantTop) {
            constants.Consume(d);
            constantTop = constants.LastTop();
        }
    };
    auto addConstant = [&](int32_t value) __attribute__((always_inline)) {
        constants.Add(d, value);
        constantTop = d;
    };
    // Looks for a constant at the current depth, so it has to be asked before the value in
    // question is popped.
    auto findConstant = [&](int32_t * value) __attribute__((always_inline)) {
        return constantTop >= 0 && constants.Find(d, value);
    };
    // Only a push can reach a new largest depth.
    auto grew = [&]() __attribute__((always_inline)) {
        if (d <= maxDepth) return true;
        maxDepth = d;
        return d <= m_depthLimit;
    };
        // Takes a value of tag t off the top, or gives up; the zero tags below
        // the deepest value match none.
#define VALUE_POP(t)                                                                                         \
    do {                                                                                                     \
        const ValueTag tag_ = (t);                                                                           \
        if (top[-1] != tag_) return false;                                                                   \
        --top;                                                                                               \
        d -= kTagBytes[uint8_t(tag_)];                                                                       \
    } while (0)
// Does not check the depth limit itself; grew does that after the push.
#define VALUE_PUSH(t)                                                                                        \
    do {                                                                                                     \
        const ValueTag tag_ = (t);                                                                           \
        *top++ = tag_;                                                                                       \
        d += kTagBytes[uint8_t(tag_)];                                                                       \
    } while (0)
    // The bytes a variable access takes under its value: the index, the
    // instance code and what -9 and -10 name; false to give up.
    auto access = [&](uint32_t at, uint32_t word, uint32_t ref, int32_t * scope)
        __attribute__((always_inline)) {
        // The array index lies above the instance code, so it goes first.
        if (VM_VarRefPopsIndex(ref)) VALUE_POP(TagOf(kVMInt));
        if (ref & kVarRefImmediateInstance) {
            *scope = VM_Imm16(word);
            // There the unit walk's depth and types part ways.
            return *scope != kScopeStackValue && *scope != kScopeContainerKey;
        }
        // An instance code that is not a known constant counts as 0: only its int is taken and the
        // instruction is not noted.
        if (!findConstant(scope)) *scope = 0;
        VALUE_POP(TagOf(kVMInt));
        if (*scope == kScopeStackValue || *scope == kScopeContainerKey) {
            VALUE_POP(TagOf(kVMVar));
            if (*scope == kScopeContainerKey) VALUE_POP(TagOf(kVMVar));
            NoteKnown(at);
        }
        return true;
    };
    // The first path to reach a slot: it keeps the stack.
    auto keep = [&](VMValueSlot& slot) __attribute__((always_inline)) {
        slot.generation = generation;
        slot.depth = int32_t(d);
        return Pack(base, size_t(top - base), &slot.stack);
    };
    // A path reaching point with the stack: the first keeps it and is
    // followed from the work, the others must match it.
    auto join = [&](uint32_t point) __attribute__((always_inline)) {
        VMValueSlot& slot = slots[point / 4];
        // Equal tags imply equal depths, as the depth is the sum of the tags' sizes, so the depth
        // needs no compare of its own.
        if (slot.generation == generation) return Same(slot.stack, base, size_t(top - base));
        if (!keep(slot)) return false;
        // The end has no instruction to follow, so its slot serves only to compare the stacks that
        // arrive there.
        if (point < size) work[pending++] = point;
        return true;
    };
    while (pending) {
        // The latest point is taken first. The test for a pending fall-through target at the
        // bottom of the loop relies on this order.
        uint32_t at = work[--pending];
        d = slots[at / 4].depth;
        top = base + Unpack(slots[at / 4].stack, base);
        // A slot keeps types but no constants, so each path taken from the work starts with none
        // known.
        constants.Clear();
        constantTop = -1;
        for (;;) {
            const uint32_t word = Data_ReadLE32(code + at);
            // Each opcode has the operand bit the table pass allowed it: the
            // length is then mostly known without reading a table.
            uint32_t length = 4;
            switch (VM_Opcode(word)) {
            case kOpPush: {
                const uint32_t t1 = VM_Type1(word);
                length = word & kVMOperandBit ? 8 : 4;
                if (t1 == kVMVar) {
                    int32_t scope;
                    if (!access(at, word, Data_ReadLE32(code + at + 4), &scope)) return false;
                    consume();
                    VALUE_PUSH(TagOf(kVMVar));
                } else if (t1 == kVMExtra) {
                    // This form carries its 16-bit value in the instruction word and has no
                    // operand after it.
                    length = 4;
                    VALUE_PUSH(TagOf(kVMInt));
                    addConstant(VM_Imm16(word));
                } else if (t1 == kVMInt) {
                    VALUE_PUSH(TagOf(kVMInt));
                    addConstant(int32_t(Data_ReadLE32(code + at + 4)));
                } else {
                    if (t1 > kVMDebugString) return false;
                    // These two have an 8-byte operand after the word: 4 + 8 = 12.
                    if (t1 == kVMDouble || t1 == kVMLong) length = 12;
                    VALUE_PUSH(TagOf(t1 == kVMDebugString ? kVMString : t1));
                }
                if (!grew()) return false;
                break;
            }
            case kOpPushLocal:
            case kOpPushGlobal:
            case kOpPushBuiltin:
                length = 8;
                VALUE_PUSH(TagOf(kVMVar));
                if (!grew()) return false;
                break;
            case kOpPushI:
                VALUE_PUSH(TagOf(kVMInt));
                addConstant(VM_Imm16(word));
                if (!grew()) return false;
                break;
            case kOpPop: {
                const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
                if (t1 == kVMExtra) return false;
                length = 8;
                // With this second type the instruction leaves the tag stack as it is, and only
                // its 8 bytes are stepped over.
                if (t2 == kVMUndefined) break;
                const uint32_t ref = Data_ReadLE32(code + at + 4);
                const bool del = t2 == kVMDelete;
                // With a first type of int the stored value lies above the index and instance
                // code; with the other types it lies below them. Hence the pop before access here
                // and the one after it. A delete takes no value at all.
                if (t1 == kVMInt && !del) VALUE_POP(TagOf(t2));
                int32_t scope;
                if (!access(at, word, ref, &scope)) return false;
                if (t1 != kVMInt && !del) VALUE_POP(TagOf(t2));
                consume();
                // A delete in these scopes leaves a var as its result; in the others it leaves
                // nothing. The scope is the one access found, so an unknown instance code is
                // treated as 0 here too.
                if (del && (scope == kScopeLocal || scope == kScopeContainerKey ||
                            scope == kScopeLocalsChain || scope == kScopeLocalsChainById)) {
                    VALUE_PUSH(TagOf(kVMVar));
                    if (!grew()) return false;
                }
                break;
            }
            case kOpDup: {
                if (word & 0x8000) return false;
                // The count is stored less one: low bits of 1 copy the top two values, which for
                // vars adds 32 bytes.
                const size_t count = size_t(word & 0x7FFF) + 1;
                const ValueTag t = TagOf(VM_Type1(word));
                // Checked before the tags are read or copied, so neither goes below the stack's
                // start or past the room left for copies.
                if (size_t(top - base) < count || count > dupRoom) return false;
                dupRoom -= count;
                for (size_t i = 1; i <= count; ++i)
                    if (top[-std::ptrdiff_t(i)] != t) return false;
                std::memcpy(top, top - count, count);
                top += count;
                d += int64_t(count) * kTagBytes[uint8_t(t)];
                if (!grew()) return false;
                break;
            }
            case kOpConv: {
                const uint32_t t1 = VM_Type1(word), result = VM_ConvResultType(word);
                int32_t constant = 0;
                // An int turned into a var keeps its known value, recorded again at the new depth:
                // a constant topping at 4 tops at 16 afterwards. It is looked up here because the
                // pop changes the depth it is found by.
                const bool makesConstant = t1 == kVMInt && result == kVMVar && findConstant(&constant);
                VALUE_POP(TagOf(t1));
                consume();
                VALUE_PUSH(TagOf(result));
                if (makesConstant) addConstant(constant);
                if (!grew()) return false;
                break;
            }
            VM_CASE_BINARY_OPS: {
                // The first type is the top value and the right operand, the second lies below it
                // and is the left one, so the table is indexed with t2 before t1.
                const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
                VALUE_POP(TagOf(t1));
                VALUE_POP(TagOf(t2));
                consume();
                VALUE_PUSH(VM_BinaryModePath(VM_Opcode(word), VM_Mode(word)) ? TagOf(kVMVar)
                                              : kBinaryResults.of[VM_Opcode(word)][t2 & 7][t1 & 7]);
                if (!grew()) return false;
                break;
            }
            case kOpSet:
                VALUE_POP(TagOf(VM_Type1(word)));
                VALUE_POP(TagOf(VM_Type2(word)));
                consume();
                VALUE_PUSH(TagOf(kVMBool));
                break;
            case kOpNeg:
            case kOpNot: {
                const uint32_t t1 = VM_Type1(word);
                const uint32_t result = VM_UnaryResultType(VM_Opcode(word), t1, VM_Mode(word));
                VALUE_POP(TagOf(t1));
                consume();
                VALUE_PUSH(TagOf(result));
                if (!grew()) return false;
                break;
            }
            case kOpB:
                if (!join(uint32_t(VM_BranchTarget(word, at)))) return false;
                goto runEnds;
            case kOpBT:
            case kOpBF:
                // Either type is accepted as a condition, and both take the 4 bytes subtracted
                // below.
                if (top[-1] != TagOf(kVMBool) && top[-1] != TagOf(kVMInt)) return false;
                --top, d -= 4;
                consume();
                // The target gets the stack without the condition, and the walk then goes on with
                // the same stack on the path not taken.
                if (!join(uint32_t(VM_BranchTarget(word, at)))) return false;
                break;
            case kOpCall: {
                const uint32_t t1 = VM_Type1(word);
                length = word & kVMOperandBit ? 8 : 4;
                // A call with first type var takes two more vars than its argument count. With one
                // argument it pops three, 48 bytes, and pushes the 16-byte result.
                const size_t argc = size_t(word & 0xFFFF) + (t1 == kVMVar ? 2 : 0);
                // The try hook's targets need every point's types: the unit walk's.
                if (t1 != kVMVar && int32_t(Data_ReadLE32(code + at + 4)) == m_tryHookIndex) return false;
                if (size_t(top - base) < argc) return false;
                for (size_t i = 1; i <= argc; ++i)
                    if (top[-std::ptrdiff_t(i)] != TagOf(kVMVar)) return false;
                top -= argc, d -= int64_t(argc) * 16;
                consume();
                VALUE_PUSH(TagOf(kVMVar));
                if (!grew()) return false;
                break;
            }
            case kOpPushEnv:
                if (word & 0x800000) {
                    VALUE_POP(TagOf(kVMVar));
                } else {
                    int32_t scope = 0;
                    // Read before the int is popped, since the lookup goes by the current depth.
                    const bool isKnown = findConstant(&scope);
                    VALUE_POP(TagOf(kVMInt));
                    // This instance code says that the instance itself is a var lying below it, so
                    // that var goes too.
                    if (isKnown && scope == kScopeStackValue) {
                        VALUE_POP(TagOf(kVMVar));
                        NoteKnown(at);
                    }
                }
                // The block's end starts with the stack below the frame.
                if (!join(uint32_t(VM_BranchTarget(word, at)))) return false;
                consume();
                VALUE_PUSH(kValueFrame);
                if (!grew()) return false;
                break;
            case kOpPopEnv:
                // Also stops a with-block's end from being reached with values left above the
                // frame.
                if (top[-1] != kValueFrame) return false;
                // The body starts again with the frame.
                if (!VM_IsEarlyPopEnv(word) && !join(uint32_t(VM_BranchTarget(word, at)))) return false;
                --top, d -= kVMWithFrameBytes;
                consume();
                break;
            case kOpRet: {
                const uint32_t typeByte = VM_TypeByte(word);
                // Some return types take no value. Whatever else lies on the stack at a return or
                // exit is not looked at.
                if (VM_ReturnBytes(typeByte) != 0) VALUE_POP(TagOf(typeByte));
                goto runEnds;
            }
            case kOpExit:
                goto runEnds;
            case kOpPopZ: {
                const uint32_t t1 = VM_Type1(word);
                // Types from kVMDebugString up leave the stack as it is.
                if (t1 < kVMDebugString) {
                    VALUE_POP(TagOf(t1));
                    consume();
                }
                break;
            }
            case kOpBreak:
                length = uint32_t(VM_InstructionLength(word));
                switch (VM_Imm16(word)) {
                case kBreakChkIndex:
                    // The index is only looked at and stays for the instruction that uses it.
                    if (top[-1] != TagOf(kVMInt)) return false;
                    break;
                case kBreakPushAF:
                case kBreakPushAC:
                    // The index goes; the array's place keeps a var.
                    VALUE_POP(TagOf(kVMInt));
                    if (top[-1] != TagOf(kVMVar)) return false;
                    consume();
                    break;
                case kBreakPopAF:
                    // From the top: the index, then two vars.
                    VALUE_POP(TagOf(kVMInt));
                    VALUE_POP(TagOf(kVMVar));
                    VALUE_POP(TagOf(kVMVar));
                    consume();
                    break;
                case kBreakSetOwner:
                    VALUE_POP(TagOf(kVMInt));
                    consume();
                    break;
                case kBreakIsStaticOk:
                    VALUE_PUSH(TagOf(kVMInt));
                    if (!grew()) return false;
                    break;
                default:
                    break;
                }
                break;
            default:
                return false;
            }
            {
                const uint32_t next = at + length;
                // Between stops nothing is stored or compared.
                if (!stops[next / 4]) {
                    at = next;
                    continue;
                }
                if (next >= size) {
                    if (!join(size)) return false;
                    break;
                }
                VMValueSlot& slot = slots[next / 4];
                if (slot.generation == generation) {
                    // Code walked twice with the same types would give the same result, so a match
                    // is enough and the path can end here.
                    if (!Same(slot.stack, base, size_t(top - base))) return false;
                    // A forward branch's target met from above, next to be
                    // taken from the work: the stack already holds its types.
                    if (pending == 0 || work[pending - 1] != next) break;
                    // Taken off the work by hand, as the walk goes straight on into this point;
                    // left there, it would be walked a second time.
                    --pending;
                } else if (!keep(slot)) {
                    return false;
                }
                // A stop not reached before is a join (the entry always has its slot).
                constants.Clear();
                // Paths that meet agree in types but may bring different constants, so an instance
                // code pushed before a stop is unknown after it.
                constantTop = -1;
                at = next;
                continue;
            }
        runEnds:
            break;
        }
    }
#undef VALUE_POP
#undef VALUE_PUSH
    // The unit walk counts every point's units against its budget: at most
    // one count per word, each at most the largest depth's.
    if (uint64_t(points) * uint64_t(maxDepth / 4) > (uint64_t(1) << 24)) return false;
    *maxDepthOut = int32_t(maxDepth);
    *knownScopes = std::move(known);
    // Counts accepted walks only. A walk that gives up returns earlier and leaves both outputs
    // untouched.
    ++t_valueWalks;
    return true;
}

} // namespace

bool VM_ValueWalk(const uint8_t* code, uint32_t size, const uint8_t* joins, uint32_t entry, int tryHookIndex,
                  int64_t depthLimit, VMValueWalkScratch& scratch, int32_t* maxDepth,
                  std::vector<uint32_t>* knownScopes) {
    return ValueWalk(code, size, joins, tryHookIndex, depthLimit, scratch).Run(entry, maxDepth, knownScopes);
}

// The count belongs to the calling thread; walks on other threads are not in it.
uint64_t VM_VerifierValueWalks() {
    return t_valueWalks;
}
