// Prepared bytecode: the instruction format's lengths, the handler choice,
// tables shared through the cache and freed with their last user, and code
// objects that keep their entry's bytecode.

#include "support/LinkedProgram.h"
#include "support/Words.h"

#include "vm/VMBuffer.h"
#include "vm/VMCode.h"
#include "vm/VMInstall.h"
#include "vm/VMFormat.h"
#include "vm/VMVerifier.h"

#include "assets/code/CodeChunks.h"
#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataImage.h"
#include "core/base/DataFileView.h"
#include "core/code/CCode.h"
#include "core/code/CoreBootstrap.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "ChunkHelpers.h"
#include "DataFileBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// The loop runs through each type byte, so a length that wrongly depended on type 2, the high four
// bits, would show up. Type byte 0x52 has type 1 = 2: the word is 4 bytes plain and 4 + operand[2]
// = 8 with the operand bit.
TEST(InstructionFormat, LengthOfEveryTypeByteWithAndWithoutTheOperandBit) {
    // Type 1 (the low four bits) alone decides: 8-byte operands for double
    // and int64, 4 for the other value types and the debugger string, none
    // from 8 on; type 2 never counts.
    const int operand[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t typeByte = 0; typeByte < 256; ++typeByte) {
        // The type byte sits in bits 16 to 23 and the opcode in the low five bits of the top byte.
        // With bit 30 clear the word carries no operand whatever its type.
        const uint32_t plain = 0x05000000u | typeByte << 16;
        EXPECT_EQ(VM_InstructionLength(plain), 4) << typeByte;
        EXPECT_EQ(VM_InstructionLength(plain | kVMOperandBit), 4 + operand[typeByte & 0xF]) << typeByte;
    }
    // The breakpoint and the step-stop words have bit 30 set and no operand.
    EXPECT_EQ(VM_InstructionLength(0xFFFF0000u), 4);
    EXPECT_EQ(VM_InstructionLength(0xFF0F0000u), 4);
}

// Stack sizes are not operand sizes. A variable (type 5) has a 4-byte reference in the code but
// takes 16 bytes on the stack, and a string (type 6) has a 4-byte operand but takes 8.
TEST(InstructionFormat, StackSizesFollowTheSixtyFourBitProfile) {
    const int stack[16] = {8, 4, 4, 8, 4, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t t = 0; t < 16; ++t)
        EXPECT_EQ(VM_TypeSize(t), stack[t]) << t;
}

TEST(InstructionFormat, BranchOffsetsAreSignedWords) {
    // The low 23 bits are a signed count of words, relative to the branch itself. 0x7FFFFF is -1,
    // so the target is 100 - 4 = 96.
    EXPECT_EQ(VM_BranchTarget(0xB67FFFFFu, 100), 96);
    EXPECT_EQ(VM_BranchTarget(0xB6000001u, 100), 104);
    // 0x400000 has only the sign bit of the 23 set, the furthest backward branch: -4194304 words,
    // or -(1 << 24) bytes, which from 1 << 24 lands on 0.
    EXPECT_EQ(VM_BranchTarget(0xB6400000u, 1u << 24), (1 << 24) - (1 << 24));
}

TEST(InstructionFormat, OldComparisonOpcodesBecomeSetWithTheirKind) {
    // Little-endian bytes of the word 0x13550000. The renumbering works in place: opcode 0x13
    // becomes set, its comparison moves to the mode byte as 3, and the type byte 0x55 must come
    // through unchanged.
    uint8_t code[4] = {0x00, 0x00, 0x55, 0x13};
    VM_RenumberOldBytecode(code, sizeof code);
    uint32_t word;
    std::memcpy(&word, code, 4);
    EXPECT_EQ(VM_Opcode(word), uint32_t(kOpSet));
    EXPECT_EQ(VM_Mode(word), 3u);
    EXPECT_EQ(VM_TypeByte(word), 0x55u);
}

// Distinct handlers, so a choice can be told by its pointer.
template <int N> uint8_t* Marker(uint32_t, uint8_t* stack, const uint8_t*, VMContext*) {
    // The differing offset gives each instantiation a body of its own, so a linker that folds
    // identical functions cannot give two markers one address.
    return stack + N;
}
// Two of the markers a loop would run inline: the push of a slot and ret.
uint8_t MarkedForm(VMHandler h, uint32_t = 0, const uint8_t* = nullptr, const uint8_t* = nullptr) {
    // 5 and 7 are non-zero and differ from each other, so a form written for the wrong handler is
    // told apart from a missing one, which is 0. The unused parameters have defaults, so tests can
    // ask with the handler alone.
    return h == Marker<37> ? 5 : h == Marker<kOpRet> ? 7 : 0;
}
// The pack 0 to 31 fills the dispatch array, so dispatch[op] is Marker<op>, and Marker<32> onwards
// go to the specialised handlers.
template <int... N> VMHandlerTable MarkedTable(std::integer_sequence<int, N...>) {
    // Aggregate initialisation goes by position: the markers after the dispatch array must follow
    // the order in which VMHandlerTable declares its fields. A field added in the middle shifts
    // those behind it, and MarkedForm, which tests for Marker<37>, must then be changed to match.
    VMHandlerTable t{{Marker<N>...}, Marker<32>, Marker<33>, Marker<34>, Marker<35>, Marker<36>, Marker<37>,
                     Marker<38>,     Marker<39>, Marker<40>, Marker<41>, Marker<42>, Marker<43>, Marker<44>,
                     Marker<45>,     Marker<46>, Marker<47>, Marker<48>, Marker<49>, Marker<50>, Marker<51>, Marker<52>,
                     MarkedForm,     nullptr};
    return t;
}

// Runs each test with the marker table installed, so that the pointer VM_ChooseHandler returns, or
// that a prepared buffer holds, names the table entry it came from.
class PreparedBytecode : public ::testing::Test {
protected:
    void SetUp() override {
        m_table = MarkedTable(std::make_integer_sequence<int, 32>());
        VM_SetHandlerTable(&m_table);
    }
    // The table is a member of the fixture and dies with it, so it is taken out before the next
    // test starts.
    void TearDown() override { VM_SetHandlerTable(nullptr); }
    VMHandlerTable m_table;
};

TEST_F(PreparedBytecode, CallOperandsChooseTheirHandler) {
    // The handler is kept as a pointer to member, so a case names a field of the table and is
    // resolved against the fixture's own m_table when it is compared.
    struct Case {
        int32_t operand;
        VMHandler VMHandlerTable::*handler;
    };
    // The operands stand right at the borders between kinds of function: 99999 takes the fast
    // built-in call and 100000 the fast script call. 500000 takes the fast script call too, while
    // its neighbours 499999 and 500001 get the general call.
    const Case cases[] = {
        {99999, &VMHandlerTable::callBuiltinFast}, {100000, &VMHandlerTable::callScriptFast},
        {499999, &VMHandlerTable::call},           {500000, &VMHandlerTable::callScriptFast},
        {500001, &VMHandlerTable::call},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> operand = Words({uint32_t(c.operand)});
        // 0xD9020000 is call (0x19 in the low five bits) with the operand bit set, so the function
        // number is read from the word behind it. No end of code is passed, so nothing after the
        // operand is looked at.
        EXPECT_EQ(VM_ChooseHandler(0xD9020000u, operand.data()), m_table.*c.handler) << c.operand;
    }
    // A call through a value takes the dispatch table's entry.
    EXPECT_EQ(VM_ChooseHandler(0x99050001u, nullptr), m_table.dispatch[kOpCall]);
}

TEST_F(PreparedBytecode, FrequentFormsGetTheirSpecialisedHandlers) {
    // The top bits of a variable's reference tell its kind: 0xA0000003 is the plain variable 3 and
    // 0x20000003 an element of variable 3. The same push or pop word gets a different handler for
    // each.
    const std::vector<uint8_t> local = Words({0xA0000003u}); // local 3, no index
    const std::vector<uint8_t> indexed = Words({0x20000003u});
    struct Case {
        const char* label;
        uint32_t word;
        const uint8_t* operand;
        VMHandler handler;
    };
    // Each specialised form stands next to near misses that differ in the scope, mode or a type.
    // The type byte holds type 1 in its low half, so conv.i.v is 0x52. The low half of a push or
    // pop is a signed scope: 0xFFF9 is -7 for locals, 0xFFF3 is -13 for arguments and 0xFFFF is -1
    // for self. For set, the mode byte is the comparison kind, where 7 has no fast handler.
    const Case cases[] = {
        {"pop.v.v local", 0x4555FFF9u, nullptr, m_table.popLocalFast},
        {"pop.v.v self", 0x4555FFFFu, nullptr, m_table.dispatch[kOpPop]},
        {"conv.i.v", 0x07520000u, nullptr, m_table.convIntToVarFast},
        {"conv.i.v with a mode", 0x07520100u, nullptr, m_table.dispatch[kOpConv]},
        {"add.v.v", 0x0C550000u, nullptr, m_table.addVarFast},
        {"sub.v.v", 0x0D550000u, nullptr, m_table.subVarFast},
        {"mul.v.v", 0x08550000u, nullptr, m_table.mulVarFast},
        {"add.v.v with a mode", 0x0C550100u, nullptr, m_table.dispatch[kOpAdd]},
        {"add.i.v", 0x0C520000u, nullptr, m_table.dispatch[kOpAdd]},
        {"div.v.v", 0x09550000u, nullptr, m_table.dispatch[kOpDiv]},
        {"set.v.v lt", 0x15550100u, nullptr, m_table.compareVarFast},
        {"set.v.v gt", 0x15550600u, nullptr, m_table.compareVarFast},
        {"set.v.v of kind 7", 0x15550700u, nullptr, m_table.dispatch[kOpSet]},
        {"set.i.v lt", 0x15520100u, nullptr, m_table.dispatch[kOpSet]},
        {"push.v local", 0xC005FFF9u, local.data(), m_table.pushSlotFast},
        {"push.v args", 0xC005FFF3u, local.data(), m_table.pushSlotFast},
        {"push.v self", 0xC005FFFFu, local.data(), m_table.dispatch[kOpPush]},
        {"push.v local[]", 0xC005FFF9u, indexed.data(), m_table.pushElementFast},
        {"pop.v.v local[]", 0x4555FFF9u, indexed.data(), m_table.popElementFast},
        {"pop.v.v local", 0x4555FFF9u, local.data(), m_table.popLocalFast},
        {"conv.v.i", 0x07250000u, nullptr, m_table.convVarToIntFast},
        {"conv.v.d", 0x07050000u, nullptr, m_table.dispatch[kOpConv]},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VM_ChooseHandler(c.word, c.operand), c.handler) << c.label;
}

// The table pass asks VM_ChooseHandler only about the first types the mask
// names for the word's opcode: every other word, whatever its other bits,
// operand and the instructions after it, must get the opcode's own handler.
TEST_F(PreparedBytecode, WordsOutsideTheChoiceMaskTakeTheOpcodesHandler) {
    // One 16-bit mask for each opcode, in which bit t is set when type 1 = t may get something
    // other than the dispatch entry. A new specialised handler needs its bit here, or the table
    // pass will not ask for it.
    const uint16_t* mask = VM_TypesWithChoices();
    // Low halves: none, counts, comparison kinds, the scopes the choice tells apart.
    const uint16_t lows[] = {0x0000, 0x0001, 0x0100, 0x0600, 0x8001, 0xFFF9, 0xFFF3, 0xFFFF};
    // Operands: plain, element and instance-id references, numbered functions.
    const uint32_t operands[] = {0xA0000000u | 100000u, 0x20000000u | 100000u, 0xC0000000u | 100000u, 3, 100001,
                                 499999, 500001};
    // The word, its operand, then a sequence a fused handler would stand for:
    // push.i.e 1, conv.i.v, add.v.v, pop.v.v into a local.
    std::vector<uint8_t> code = Words({0, 0, 0x840F0001u, 0x07520000u, 0x0C550000u, 0x4555FFF9u, 0xA0000003u});
    // The vector is only written in place after this, never resized, so the end pointer stays
    // valid through both sweeps.
    const uint8_t* end = code.data() + code.size();
    int checkedOps[32] = {};
    long mismatches = 0;
    uint32_t firstMismatch = 0;
    // Goes through the whole high half of the word, so the flag bits above the opcode and type 2
    // are varied too. For high = 0xC005 the opcode is 0xC0 & 0x1F = 0, push, and type 1 is 5.
    for (uint32_t high = 0; high < 0x10000; ++high) {
        const uint32_t op = (high >> 8) & 0x1F, type = high & 0xF;
        if ((mask[op] >> type) & 1) continue;
        ++checkedOps[op];
        for (const uint16_t low : lows) {
            const uint32_t word = high << 16 | low;
            std::memcpy(code.data(), &word, 4);
            for (const uint32_t operand : operands) {
                std::memcpy(code.data() + 4, &operand, 4);
                // Mismatches are counted rather than expected one by one, as the sweep can make up
                // to 65536 * 8 * 7, about 3.7 million, comparisons. The increment runs only when
                // the handlers differ, and its old value of 0 picks out the first bad word.
                if (VM_ChooseHandler(word, code.data() + 4, end) != m_table.dispatch[op] && mismatches++ == 0)
                    firstMismatch = word;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << std::hex << "first at word 0x" << firstMismatch;
    // Every opcode has types outside the mask, so none went unchecked.
    for (uint32_t op = 0; op < 32; ++op)
        EXPECT_GT(checkedOps[op], 0) << "opcode " << op;

    // Inside the type mask, the low halves outside the opcode's scope mask:
    // every scope code, and codes of other kinds when the mask leaves them out.
    const uint32_t* scopes = VM_ScopesWithChoices();
    // Low halves that are not among the sixteen scope codes 0xFFF0 to 0xFFFF. 0xFFEF is the one
    // right below that range, and 0x7FFF and 0x8000 are the ends of the signed range.
    const uint16_t otherLows[] = {0x0000, 0x0001, 0x0005, 0x7FFF, 0x8000, 0xFFEF};
    long scoped = 0;
    for (uint32_t high = 0; high < 0x10000; ++high) {
        const uint32_t op = (high >> 8) & 0x1F, type = high & 0xF;
        // The reverse of the first sweep's filter: only types that may have a choice are left, and
        // here the scope mask alone must rule the word out.
        if (!((mask[op] >> type) & 1)) continue;
        std::vector<uint16_t> outside;
        // Bit k stands for the scope code ~k: bit 0 for 0xFFFF, bit 6 for 0xFFF9 and bit 12 for
        // 0xFFF3. A clear bit promises that the scope always takes the opcode's own handler.
        for (uint32_t k = 0; k < 16; ++k)
            if (!((scopes[op] >> k) & 1)) outside.push_back(uint16_t(~k));
        // Bit 16 stands for all low halves outside the sixteen scope codes together. When it is
        // set such words may have a choice, so they are left out of the sweep.
        if (!((scopes[op] >> 16) & 1))
            outside.insert(outside.end(), std::begin(otherLows), std::end(otherLows));
        for (const uint16_t low : outside) {
            const uint32_t word = high << 16 | low;
            std::memcpy(code.data(), &word, 4);
            for (const uint32_t operand : operands) {
                std::memcpy(code.data() + 4, &operand, 4);
                ++scoped;
                if (VM_ChooseHandler(word, code.data() + 4, end) != m_table.dispatch[op] && mismatches++ == 0)
                    firstMismatch = word;
            }
        }
    }
    // The count runs on from the first sweep, so a mismatch found there fails this check as well,
    // and the word reported is still the first of all.
    EXPECT_EQ(mismatches, 0) << std::hex << "first at word 0x" << firstMismatch;
    // Guards against an empty sweep: with masks that left nothing outside, the check above would
    // pass without a single comparison.
    EXPECT_GT(scoped, 0);
}

TEST_F(PreparedBytecode, LoopAndRecursionSequencesGetOneFusedHandlerAtTheirFirstWord) {
    // pushI carries its value 1 in its own low half and has no operand word, while the push of a
    // local is followed by its reference. A fused sequence is therefore matched over words and
    // operands together.
    const uint32_t pushLocal = 0xC005FFF9u, localRef = 0xA0000001u, pushI = 0x840F0001u, conv = 0x07520000u;
    struct Case {
        const char* label;
        std::vector<uint32_t> words;
        VMHandler handler;
    };
    // The longest sequence that matches from the first word wins, and a broken one falls back to a
    // shorter whole one. A sum a[i] stored into self still fuses its read as pushSlotElementFast.
    // Where no shorter sequence starts at the first word, as in "x then a[i] read", it gets the
    // handler it would have alone. Most cases differ from a fused one in a single word, such as
    // the scope, the mode or the reference's kind.
    const std::vector<Case> cases = {
        {"i = i + 1", {pushLocal, localRef, pushI, conv, 0x0C550000u, 0x4555FFF9u, localRef}, m_table.slotConstPopFast},
        {"argument - 2, push.i", {0xC005FFF3u, 0xA0000000u, 0xC0020000u, 2, conv, 0x0D550000u},
         m_table.slotConstFast},
        {"the sum stored into self", {pushLocal, localRef, pushI, conv, 0x0C550000u, 0x4555FFFFu, localRef},
         m_table.slotConstFast},
        {"i < 1 and bf", {pushLocal, localRef, pushI, conv, 0x15550100u, 0xB8000004u}, m_table.slotConstBranchFast},
        {"i >= 1 and bt", {pushLocal, localRef, pushI, conv, 0x15550500u, 0xB77FFFFFu}, m_table.slotConstBranchFast},
        {"a comparison of kind 7", {pushLocal, localRef, pushI, conv, 0x15550700u, 0xB8000004u}, m_table.pushSlotFast},
        {"set without a branch", {pushLocal, localRef, pushI, conv, 0x15550100u, 0x9D000000u}, m_table.pushSlotFast},
        {"mul", {pushLocal, localRef, pushI, conv, 0x08550000u}, m_table.pushSlotFast},
        {"conv.d.v", {pushLocal, localRef, 0xC0000000u, 0, 0, 0x07500000u, 0x0C550000u}, m_table.pushSlotFast},
        {"the code ends early", {pushLocal, localRef, pushI, conv}, m_table.pushSlotFast},
        {"an indexed local", {pushLocal, 0x20000001u, pushI, conv, 0x0C550000u}, m_table.pushElementFast},
        {"a[i] read", {pushLocal, localRef, 0x07250000u, pushLocal, 0x20000002u}, m_table.pushSlotElementFast},
        {"a[argument0] read", {0xC005FFF3u, 0xA0000000u, 0x07250000u, pushLocal, 0x20000002u},
         m_table.pushSlotElementFast},
        {"s = s + a[i]",
         {pushLocal, localRef, 0x07250000u, pushLocal, 0x20000002u, 0x0C550000u, 0x4555FFF9u, 0xA0000003u},
         m_table.pushSlotElementSumFast},
        {"s + a[i] into self",
         {pushLocal, localRef, 0x07250000u, pushLocal, 0x20000002u, 0x0C550000u, 0x4555FFFFu, 0xA0000003u},
         m_table.pushSlotElementFast},
        {"s - a[i] into a local",
         {pushLocal, localRef, 0x07250000u, pushLocal, 0x20000002u, 0x0D550000u, 0x4555FFF9u, 0xA0000003u},
         m_table.pushSlotElementFast},
        {"a[i] = x", {pushLocal, 0xA0000003u, pushLocal, localRef, 0x07250000u, 0x4555FFF9u, 0x20000002u},
         m_table.storeSlotElementFast},
        {"s = s + a[i] whole",
         {pushLocal, 0xA0000003u, pushLocal, localRef, 0x07250000u, pushLocal, 0x20000002u, 0x0C550000u,
          0x4555FFF9u, 0xA0000003u},
         m_table.sumSlotElementFast},
        {"x then a[i] read", {pushLocal, 0xA0000003u, pushLocal, localRef, 0x07250000u, pushLocal, 0x20000002u},
         m_table.pushSlotFast},
        {"three pushes before a[i] = x",
         {pushLocal, 0xA0000003u, pushLocal, 0xA0000003u, pushLocal, localRef, 0x07250000u, 0x4555FFF9u,
          0x20000002u},
         m_table.pushSlotFast},
        {"a[i] stored", {pushLocal, localRef, 0x07250000u, 0x4555FFF9u, 0x20000002u}, m_table.popSlotElementFast},
        {"self.a[i] read", {pushLocal, localRef, 0x07250000u, 0xC005FFFFu, 0x20000002u}, m_table.pushSlotFast},
        {"a[i] stored from an int", {pushLocal, localRef, 0x07250000u, 0x4525FFF9u, 0x20000002u},
         m_table.pushSlotFast},
        {"a whole local after conv.v.i", {pushLocal, localRef, 0x07250000u, pushLocal, localRef}, m_table.pushSlotFast},
        {"conv.v.i with a mode", {pushLocal, localRef, 0x07250100u, pushLocal, 0x20000002u}, m_table.pushSlotFast},
        {"the element's reference cut off", {pushLocal, localRef, 0x07250000u, pushLocal}, m_table.pushSlotFast},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> code;
        for (uint32_t w : c.words) {
            const std::vector<uint8_t> b = Words({w});
            code.insert(code.end(), b.begin(), b.end());
        }
        // The operand pointer is the byte after the first word, and the last argument is one past
        // the code. That bound is what keeps the match from reading on in the cases where the code
        // ends early.
        EXPECT_EQ(VM_ChooseHandler(c.words[0], code.data() + 4, code.data() + code.size()), c.handler) << c.label;
        // Without the code's end the word is chosen alone.
        EXPECT_NE(VM_ChooseHandler(c.words[0], code.data() + 4), m_table.slotConstPopFast) << c.label;
    }
}

TEST_F(PreparedBytecode, TheWordMapAndHandlersFollowTheInstructions) {
    // push.d 1.0, push.i.e 2, add.i.d, push.i 3, exit
    const std::vector<uint8_t> code =
        Words({0xC0000000u, 0, 0x3FF00000u, 0x840F0002u, 0x0C020000u, 0xC0020000u, 3, 0x9D000000u});
    // The code is 8 words holding 5 instructions, as push.d takes three words (a low word of 0,
    // then 0x3FF00000) and push.i two.
    VMBuffer buffer(code.data(), int32_t(code.size()), 0, 0);
    VMVerifyTables tables;
    ASSERT_TRUE(buffer.Prepare(tables)) << buffer.Refusal().reason;
    // Indexed by word, and gives the number of the instruction that starts there, or -1 for an
    // operand word. The ninth entry is a spare for the position just past the code, which starts
    // nothing.
    const int32_t expected[] = {0, -1, -1, 1, 2, 3, -1, 4, -1};
    for (size_t w = 0; w < 9; ++w)
        EXPECT_EQ(buffer.wordMap[w], expected[w]) << w;
    // The handlers are indexed by instruction and not by word: exit is at word 7 but its handler
    // is number 4, which is wordMap[7].
    EXPECT_EQ(buffer.count, 5u);
    EXPECT_EQ(buffer.handlers[1], m_table.dispatch[kOpPushI]);
    EXPECT_EQ(buffer.handlers[4], m_table.dispatch[kOpExit]);
    EXPECT_EQ(buffer.handlers[5], nullptr); // the spare
}

// The word map and the handlers come from one pass: each handler is the
// one chosen for its instruction alone, and its inline form, at the word it
// starts at, the table's for it, over every assembled program.
TEST_F(PreparedBytecode, EveryInstructionGetsTheHandlerChosenForIt) {
    // Both counters are checked at the end, so an empty program directory, or programs without an
    // inline form, cannot pass for success.
    int programs = 0;
    int forms = 0;
    for (const auto& file : std::filesystem::directory_iterator(RUNNER_VM_PROGRAMS)) {
        if (file.path().extension() != ".asm") continue;
        const LinkedProgram p = LinkedProgram::FromFile(file.path().string());
        // The fifth argument is the offset at which the program's entry starts. The tables are
        // expected to cover the bytecode from byte 0 regardless of it.
        VMBuffer buffer(p.bytes.data(), int32_t(p.Size()), 0, 0, p.assembled.entryOffset);
        ASSERT_TRUE(buffer.Prepare(p.Tables())) << file.path() << ": " << buffer.Refusal().reason;
        const uint8_t* end = p.bytes.data() + p.Size();
        uint32_t n = 0;
        // Three positions move together: at counts bytes, at / 4 indexes the word map and the
        // forms, and n indexes the handlers. A wrong instruction length would put all the later
        // checks out of step, hence the ASSERT on the word map.
        for (uint32_t at = 0; at < p.Size(); ++n) {
            const uint32_t word = Data_ReadLE32(p.bytes.data() + at);
            ASSERT_EQ(buffer.wordMap[at / 4], int32_t(n)) << file.path() << " at " << at;
            EXPECT_EQ(buffer.handlers[n], VM_ChooseHandler(word, p.bytes.data() + at + 4, end))
                << file.path() << " at " << at;
            // Forms are kept by word, unlike handlers, so the form of instruction n is looked up
            // at the word where it starts.
            EXPECT_EQ(buffer.forms[at / 4], MarkedForm(buffer.handlers[n])) << file.path() << " at " << at;
            forms += buffer.forms[at / 4] != 0;
            // Operand words start nothing.
            for (uint32_t w = at / 4 + 1; w < (at + uint32_t(VM_InstructionLength(word))) / 4; ++w)
                EXPECT_EQ(buffer.forms[w], 0) << file.path() << " at " << at;
            at += uint32_t(VM_InstructionLength(word));
        }
        EXPECT_EQ(buffer.count, n) << file.path();
        EXPECT_EQ(buffer.handlers[n], nullptr) << file.path();
        // The form past the last instruction is an end mark rather than 0, matching the null
        // handler at the same place.
        EXPECT_EQ(buffer.forms[p.Size() / 4], kVMFormEnd) << file.path(); // the spare
        ++programs;
    }
    EXPECT_GT(programs, 0);
    EXPECT_GT(forms, 0);
}

// The table pass decodes, checks and chooses in one loop with shortcuts of
// its own: its word map, handlers, forms and verdict must be what the word
// map's own builder, VM_ChooseHandler and the structure check give, for
// code cut after every word, so operands meet the end in every way.
TEST_F(PreparedBytecode, TheTablePassAgreesWithTheWordMapTheChoiceAndTheCheck) {
    const uint32_t local = 0xA0000001u, element = 0x20000001u;
    struct Case {
        const char* label;
        std::vector<uint32_t> words;
    };
    // Cutting the code changes what a case means. In the branch case word 0 jumps 4 words on: with
    // four words left that is exactly the code's end, with fewer it is beyond it, and with more it
    // is the start of an instruction. Word 1 jumps 2 words on to word 3, the operand of push.i.
    const std::vector<Case> cases = {
        {"operands of one and two words",
         {0xC005FFF9u, local, 0xC0000000u, 0, 0x3FF00000u, 0xC0030000u, 1, 2, 0x840F0001u, 0xC0020000u, 7,
          0xC0060000u, 3, 0x9D000000u}},
        {"variables of every scope",
         {0xC005FFF9u, local,       0xC005FFF3u, local,       0xC005FFFFu, local,       0xC005FFFBu,
          local,       0xC005FFF9u, element,     0x4555FFF9u, local,       0x4555FFF3u, local,
          0x4555FFFFu, local,       0x4555FFF9u, element,     0x4525FFF9u, local,       0xC0050000u,
          local,       0x4555FFF0u, local,       0x9D000000u}},
        {"calls of every kind",
         {0xD9020000u, 3, 0xD9020000u, 100001, 0xD9020001u, 499999, 0xD9020000u, 500001, 0x99050001u,
          0xD9020000u, 9, 0xD9020000u, 100007, 0xD9020000u, 500009, 0xD9020000u, 0xFFFFFFFFu, 0x9D000000u}},
        {"with-blocks nested and left early",
         {0x840FFFFFu, 0xBA000007u, 0x840FFFFFu, 0xBA000003u, 0xBBF00000u, 0xBB7FFFFFu, 0x9E0F0000u,
          0xBB7FFFFBu, 0x9D000000u}},
        {"with-blocks crossed",
         {0x840FFFFFu, 0xBA000004u, 0x840FFFFFu, 0xBA000003u, 0xBB7FFFFDu, 0xBB7FFFFDu}},
        {"popenv early outside a block and popenv without pushenv", {0xBBF00000u, 0xBB7FFFFFu, 0x9D000000u}},
        {"branches to the end, into an operand and before the start",
         {0xB6000004u, 0xB8000002u, 0xC0020000u, 5, 0xB77FFFFEu, 0xB67FFFF0u, 0x9D000000u}},
        {"sequences a fused handler stands for",
         {0xC005FFF9u, local, 0x840F0001u, 0x07520000u, 0x0C550000u, 0x4555FFF9u, local, 0xC005FFF9u, local,
          0x840F0001u, 0x07520000u, 0x15550100u, 0xB8000002u, 0x9D000000u}},
        // Each fault after a good instruction and before three more, so it
        // is met both with the code's end near and far.
        {"invalid opcode", {0xC005FFF9u, local, 0x17000000u, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"comparison of kind 0", {0xC005FFF9u, local, 0x15550000u, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"string outside the strings",
         {0xC005FFF9u, local, 0xC0060000u, 99, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"debugger string", {0xC005FFF9u, local, 0xC0070000u, 0, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"pop of undefined", {0xC005FFF9u, local, 0x4595FFF9u, local, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"break operation", {0xC005FFF9u, local, 0xFF0F0001u, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"push without its operand",
         {0xC005FFF9u, local, 0x80050000u, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"add of undefined", {0xC005FFF9u, local, 0x0C590000u, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"conv to undefined", {0xC005FFF9u, local, 0x07920000u, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"rearranging pop", {0xC005FFF9u, local, 0x45F500FFu, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"call through an int without its operand",
         {0xC005FFF9u, local, 0x99020000u, 0x9D000000u, 0x9D000000u, 0x9D000000u}},
        {"pushes and pops of other forms",
         {0x840F0001u, 0x060F0000u, 0x06020000u, 0x86050001u, 0x070F0000u, 0x110F0000u, 0x11020000u,
          0x45F20101u, 0x9E050000u, 0xFFFFFFFFu, 0xFFFFFFF7u, 0x9C050000u}},
    };
    // Small counts put operands of the cases on both sides of a limit: with 4 strings, index 3 is
    // inside and 99 outside, and with 8 built-ins, function 3 is inside and 9 outside.
    VMVerifyTables tables;
    tables.stringCount = 4;
    tables.builtinCount = 8;
    tables.scriptCount = 2;
    tables.extensionCount = 2;
    tables.tryHookIndex = 3;
    for (const Case& c : cases) {
        const std::vector<uint8_t> whole = Words(c.words);
        for (size_t cut = 4; cut <= whole.size(); cut += 4) {
            // A copy that ends at the cut, rather than a shorter size over the whole program, so a
            // read past the end leaves the vector instead of quietly finding the next good word.
            const std::vector<uint8_t> code(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            const std::string label = std::string(c.label) + " cut at " + std::to_string(cut);
            const uint32_t size = uint32_t(code.size());
            const uint8_t* end = code.data() + size;
            // The map and the forms start with the junk values 7 and 9, so an entry the pass fails
            // to write, the spare included, shows as a difference instead of passing as a lucky 0
            // or -1.
            std::vector<int32_t> passMap(size / 4 + 1, 7);
            std::vector<VMHandler> handlers(size / 4 + 1);
            std::vector<uint8_t> forms(size / 4 + 1, 9);
            VMScannedStructure scanned;
            bool formed = false;
            const VMHandlerChoice choice{m_table.dispatch,      ~0u,
                                         VM_ChooseHandler,      MarkedForm,
                                         VM_TypesWithChoices(), VM_ScopesWithChoices()};
            // Returns the number of instructions, or -1 when the code cannot be split into
            // instructions. A fault in the structure of code that does split is reported through
            // formed instead, with the tables still filled.
            const int32_t n = VM_BuildTables(code.data(), size, tables, choice, passMap.data(),
                                             handlers.data(), &formed, &scanned, forms.data());
            std::vector<int32_t> wordMap;
            uint32_t count = 0;
            VMVerifyResult structure;
            // Cuts that fall inside an operand end here: both builders must refuse, and there are
            // no tables left to compare.
            if (!VM_BuildWordMap(code.data(), size, &wordMap, &count, &structure)) {
                EXPECT_EQ(n, -1) << label;
                continue;
            }
            ASSERT_EQ(n, int32_t(count)) << label;
            EXPECT_EQ(passMap, wordMap) << label;
            uint32_t k = 0;
            for (uint32_t at = 0; at < size; ++k) {
                const uint32_t word = Data_ReadLE32(code.data() + at);
                const uint32_t length = uint32_t(VM_InstructionLength(word));
                // The end of the cut code is passed, so a sequence that the cut breaks off must
                // lose its fused handler in the pass as well.
                const VMHandler chosen = VM_ChooseHandler(word, code.data() + at + 4, end);
                EXPECT_EQ(handlers[k], chosen) << label << " at " << at;
                EXPECT_EQ(forms[at / 4], MarkedForm(chosen)) << label << " at " << at;
                for (uint32_t w = at / 4 + 1; w < (at + length) / 4; ++w)
                    EXPECT_EQ(forms[w], 0) << label << " operand word " << w;
                at += length;
            }
            VMVerifyResult fault;
            // Only the verdicts are compared. The fault's reason and offset come from the separate
            // check and are printed when the two disagree.
            EXPECT_EQ(formed, VM_CheckStructure(code.data(), size, wordMap.data(), tables, &fault))
                << label << ": " << fault.reason << " at " << fault.offset;
        }
    }
}

// A size or length fault found while the tables are built refuses with the
// verifier's own reason and offset.
TEST_F(PreparedBytecode, StructureFaultsRefuseAsTheVerifierDoes) {
    // The first case is 6 bytes long, no whole number of words. In the second push.d needs 8
    // operand bytes and has 4, and in the third push.i needs 4 and has none.
    const std::vector<std::vector<uint8_t>> cases = {
        {0x00, 0x00, 0x00, 0x9D, 0x01, 0x02},                      // size 6
        Words({0x9D000000u, 0xC0000000u, 0}),                      // push.d cut short
        Words({0x840F0001u, 0xC0020000u}),                         // push.i without its operand word
    };
    for (const std::vector<uint8_t>& code : cases) {
        // The verifier is run on its own first and its result is the expected one, so the texts
        // and offsets are not written out a second time here.
        const VMVerifyResult expected = VM_Verify(code.data(), uint32_t(code.size()), 0, VMVerifyTables());
        ASSERT_FALSE(expected.ok);
        VMBuffer buffer(code.data(), int32_t(code.size()), 0, 0);
        EXPECT_FALSE(buffer.Prepare(VMVerifyTables()));
        EXPECT_EQ(buffer.handlers, nullptr);
        EXPECT_EQ(buffer.Refusal().reason, expected.reason);
        EXPECT_EQ(buffer.Refusal().offset, expected.offset);
    }
}

TEST_F(PreparedBytecode, TwoBuffersOverOneBytecodeShareTablesUntilTheLastGoes) {
    const std::vector<uint8_t> code = Words({0x840F0001u, 0x9E020000u, 0x9D000000u});
    // Counted against the start, so entries that were in the cache before this test do not matter.
    const int before = VMBufferCache_Count();
    auto first = std::make_unique<VMBuffer>(code.data(), 12, 0, 0);
    // The second buffer starts at byte 8, the exit. A different entry offset must not stop it
    // sharing, since the tables are found by the bytecode's address.
    auto second = std::make_unique<VMBuffer>(code.data(), 12, 0, 0, 8);
    VMVerifyTables tables;
    ASSERT_TRUE(first->Prepare(tables));
    ASSERT_TRUE(second->Prepare(tables));
    EXPECT_EQ(first->handlers, second->handlers);
    EXPECT_EQ(first->wordMap, second->wordMap);
    // Two prepared buffers add a single cache entry, and the number of users on that entry decides
    // when the tables are freed.
    EXPECT_EQ(VMBufferCache_Count(), before + 1);
    EXPECT_EQ(VMPreparedTables_Users(VMBufferCache_Find(code.data())), 2);
    // The buffer that registered the tables goes first: the other keeps them.
    first.reset();
    EXPECT_EQ(VMPreparedTables_Users(VMBufferCache_Find(code.data())), 1);
    EXPECT_EQ(second->handlers[0], m_table.dispatch[kOpPushI]);
    second.reset();
    EXPECT_EQ(VMBufferCache_Find(code.data()), nullptr);
    EXPECT_EQ(VMBufferCache_Count(), before);
}

TEST_F(PreparedBytecode, TheCacheGrowsAndKeepsEveryEntryFindableAcrossRemovals) {
    // Forty vectors with equal contents but separate storage. They must get an entry each, as the
    // cache goes by address and not by content. The outer vector is not changed later, so the
    // addresses stay good.
    std::vector<std::vector<uint8_t>> codes(40, Words({0x9D000000u}));
    std::vector<std::unique_ptr<VMBuffer>> buffers;
    VMVerifyTables tables;
    for (auto& c : codes) {
        buffers.push_back(std::make_unique<VMBuffer>(c.data(), 4, 0, 0));
        ASSERT_TRUE(buffers.back()->Prepare(tables));
    }
    // Forty live entries cannot fit in a small table, so by now the cache has grown and moved
    // earlier entries.
    EXPECT_GE(VMBufferCache_Capacity(), 64);
    // Freeing every other buffer mixes removed entries with live ones. A removal that disturbed
    // the lookup of its neighbours would make an odd entry unfindable below.
    for (size_t i = 0; i < codes.size(); i += 2)
        buffers[i].reset();
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(VMBufferCache_Find(codes[i].data()) != nullptr, i % 2 == 1) << i;
}

TEST_F(PreparedBytecode, ZeroBytesPrepareToNoInstructionsAndOneSpareWord) {
    // Gives the buffer a real address to point at; the size passed is 0, so none of the four bytes
    // counts as code.
    const uint8_t none[4] = {};
    VMBuffer buffer(none, 0, 0, 0);
    ASSERT_TRUE(buffer.Prepare(VMVerifyTables()));
    EXPECT_EQ(buffer.count, 0u);
    EXPECT_EQ(buffer.wordMap[0], -1);
    EXPECT_EQ(buffer.handlers[0], nullptr);
}

TEST_F(PreparedBytecode, ProgramTablesStayOutOfTheGameHeapCount) {
    // The count the game reports takes blocks over 512 bytes: this code's
    // word map and handler table are each well over that.
    std::vector<uint8_t> code;
    // 200 pairs and the exit make 401 one-word instructions. With the spare the word map is 402 *
    // 4 = 1608 bytes, and the handler table is twice that with 8-byte pointers.
    const std::vector<uint8_t> pushDrop = Words({0x840F0001u, 0x9E020000u}); // push.i.e 1, popz.i
    for (int i = 0; i < 200; ++i)
        code.insert(code.end(), pushDrop.begin(), pushDrop.end());
    const std::vector<uint8_t> exit = Words({0x9D000000u});
    code.insert(code.end(), exit.begin(), exit.end());
    // A control: a game block of 4096 bytes must move the count by exactly that much. Without it,
    // a count that never changed would pass the checks below.
    void* counted = MM_ALLOC(4096, false);
    const uint64_t withBlock = MemoryManager::TotalBytes();
    MM_FREE(counted);
    ASSERT_EQ(withBlock - MemoryManager::TotalBytes(), 4096u) << "the count must see game blocks";

    // Read after the control block is freed and before the buffer is made, so the buffer's own
    // allocations fall inside the measured span.
    const uint64_t before = MemoryManager::TotalBytes();
    auto buffer = std::make_unique<VMBuffer>(code.data(), int32_t(code.size()), 0, 0);
    ASSERT_TRUE(buffer->Prepare(VMVerifyTables())) << buffer->Refusal().reason;
    EXPECT_EQ(buffer->count, 401u);
    EXPECT_EQ(MemoryManager::TotalBytes(), before);
    buffer.reset();
    EXPECT_EQ(MemoryManager::TotalBytes(), before);
}

TEST_F(PreparedBytecode, RefusedCodeKeepsNoHandlersAndSaysWhy) {
    // popz.v as the only instruction: a variable takes 16 bytes and the stack is empty at the
    // start, which gives the two numbers in the reason. The word itself is well formed, so the
    // fault lies in the stack check and not in the structure.
    const std::vector<uint8_t> code = Words({0x9E050000u});
    VMBuffer buffer(code.data(), 4, 0, 0);
    EXPECT_FALSE(buffer.Prepare(VMVerifyTables()));
    EXPECT_EQ(buffer.handlers, nullptr);
    EXPECT_EQ(buffer.Refusal().reason, "stack underflow: 16 bytes needed, 0 on the stack");
    // Asked again, the verdict stands without a second look.
    EXPECT_FALSE(buffer.Prepare(VMVerifyTables()));
}

// Code objects over a data file without a compiled module: each keeps its
// entry's bytecode; the old layout starts at 0 with no words.
TEST(CodeObjects, KeepTheirEntryBytecodeInBothLayouts) {
    for (const bool newLayout : {true, false}) {
        databuilder::DataFileBuilder file;
        databuilder::CodeFields fields;
        fields.newLayout = newLayout;
        // In the new layout 3 is the number of locals, 0x2001 holds the argument count and the
        // flags, and 4 is the entry offset. 0x2001 has bits 0 and 13 set, read below as one
        // argument and flags of 1. The old layout has none of these fields, so they are expected
        // as 0.
        fields.entries.push_back({"first", {0x840F0001u, 0x9E020000u, 0x9D000000u}, 3, 0x2001, 4, {}});
        databuilder::AddCode(file, fields);
        std::vector<uint8_t> image = file.Build();
        std::vector<DataChunk> chunks;
        ASSERT_TRUE(DataFile_TryWalkChunks(image.data(), image.size(), &chunks));
        DataFile_SetImage(image.data(), image.size());
        CoreBootstrap_SetModule(nullptr);
        // The builder was given only the code chunk, so it is chunks[0].
        Code_Load(image.data(), image.size(), chunks[0], newLayout);
        auto code = std::unique_ptr<CCode>(new CCode(0, false));
        ASSERT_NE(code->bytecode, nullptr) << newLayout;
        EXPECT_EQ(code->bytecodeSize, 12);
        // The low byte of 0x840F0001, which comes first as words are stored little-endian.
        EXPECT_EQ(code->bytecode[0], 0x01);
        EXPECT_STREQ(code->name, "first");
        EXPECT_EQ(code->entryOffset, newLayout ? 4 : 0);
        EXPECT_EQ(code->localsCount, newLayout ? 3 : 0);
        EXPECT_EQ(code->argumentCount, newLayout ? 1 : 0);
        EXPECT_EQ(code->flags, newLayout ? 1 : 0);
        // The file has one entry, so index 1 is past the end and must give an object without
        // bytecode.
        auto outside = std::unique_ptr<CCode>(new CCode(1, false));
        EXPECT_EQ(outside->bytecode, nullptr);
        // Taken down in the reverse order of setup: the code objects, then the loaded code table,
        // then the image pointer, all before the image vector is freed at the end of the loop's
        // pass.
        code.reset();
        outside.reset();
        Code_Reset();
        DataFile_SetImage(nullptr, 0);
    }
}

// Refused code never runs: its first run raises an error that names the
// code and the byte on a line of its own; accepted code is prepared once and keeps its buffer.
TEST(CodeObjects, RefusedCodeRaisesAnErrorNamingTheCodeAndTheByte) {
    VM_Install();
    CoreBootstrap_SetModule(nullptr);
    // Index -1 names no entry of a data file; the name and the bytecode are set by hand instead.
    auto code = std::unique_ptr<CCode>(new CCode(-1, false));
    code->name = "qvl_Script_broken";
    // push.i.e leaves 4 bytes on the stack and popz.v at byte 4 needs 16, which is where the
    // offset and both sizes in the expected message come from.
    const std::vector<uint8_t> words = Words({0x840F0001u, 0x9E050000u});
    ASSERT_TRUE(code->SetBytecode(words.data(), int(words.size())));
    std::string message;
    try {
        VM_PrepareCode(code.get());
    } catch (const KXQVLException& e) {
        // If nothing is thrown the message stays empty, and the comparison below fails.
        message = e.Message();
    }
    EXPECT_EQ(message, "bytecode of qvl_Script_broken refused at byte 4: stack underflow: 16 bytes needed, 4 on the stack\n");

    auto fine = std::unique_ptr<CCode>(new CCode(-1, false));
    const std::vector<uint8_t> exit = Words({0x9D000000u});
    ASSERT_TRUE(fine->SetBytecode(exit.data(), 4));
    EXPECT_TRUE(VM_PrepareCode(fine.get()));
    VMBuffer* buffer = fine->buffer;
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->Prepared());
    // The second call must find the code already prepared. A new buffer here would leave pointers
    // to the first one dangling, so the pointer itself is compared and not just the result.
    EXPECT_TRUE(VM_PrepareCode(fine.get()));
    EXPECT_EQ(fine->buffer, buffer);
}

} // namespace
