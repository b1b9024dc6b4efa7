// The instruction word's layout: lengths, branch targets, and the rewrite
// of bytecode in the old opcode numbering.

#include "vm/VMFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The words are copied in the host's own byte order, and OldCodeWords copies them back the same
// way, so a round trip returns the same values on any host.
std::vector<uint8_t> OldCodeBytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// The division drops a partial last word: 10 bytes give 2 words, so stray tail bytes have to be
// checked on the byte vector itself.
std::vector<uint32_t> OldCodeWords(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

TEST(OpcodeFormat, LengthsAndBranchTargetsFollowTheWord) {
    struct Case {
        uint32_t word;
        int length;
    };
    // A length counts the instruction word itself, so push.d is 4 + 8 = 12 bytes. The type
    // compared with 7 is bits 16 to 19.
    const std::vector<Case> lengths = {
        {0xC0000000u, 12},  // push.d: 8-byte operand
        {0xC0020000u, 8},   // push.i
        {0xC0050000u, 8},   // push.v: a reference word
        {0xC0080000u, 4},   // bit 30 with type 1 above 7: no operand
        {0xC00F0000u, 4},
        {0xFFFF0000u, 4},   // the debugger's break word
        {0xFF0F0000u, 4},   // the step stop
        {0x0C000000u, 4},   // add.d.d: no operand bit
    };
    for (const Case& c : lengths)
        EXPECT_EQ(VM_InstructionLength(c.word), c.length) << std::hex << c.word;
    // The low 23 bits are a signed offset in words, added to the branch's own address: 0x7FFFFF is
    // -1, so 8 - 4 = 4.
    EXPECT_EQ(VM_BranchTarget(0xB67FFFFFu, 8), 4);  // one word back
    EXPECT_EQ(VM_BranchTarget(0xB6000001u, 8), 12); // the next word
    // The most negative offset: 0x400000 is -0x400000 words, or -0x1000000 bytes, which lands
    // exactly on 0.
    EXPECT_EQ(VM_BranchTarget(0xB6400000u, 0x1000000), 0);
}

TEST(OpcodeFormat, OldNumberingIsRewrittenWordByWord) {
    struct Case {
        const char* what;
        std::vector<uint32_t> old, renumbered;
    };
    // The number being rewritten is the low five bits of the top byte; the upper three pass
    // through, so 0x41 (number 1) becomes 0x45 (number 5). Operand words are chosen to look like
    // old opcodes: taken for an instruction, the operand 0x13000000 would turn into 0x15000300, so
    // a walk that loses its step fails the comparison.
    const std::vector<Case> cases = {
        {"comparison 0x13 becomes set with kind 3", {0x13550000u}, {0x15550300u}},
        {"comparison 0x16 becomes set with kind 6, its old kind bits replaced", {0x1622FF00u}, {0x15220600u}},
        {"0x11 becomes kind 1", {0x11000000u}, {0x15000100u}},
        {"push keeps 0, its operand is skipped", {0xC0020000u, 0x13000000u, 0x10000000u},
         {0xC0020000u, 0x13000000u, 0x14000000u}},
        {"pop 0x41 becomes 0x45, its reference word is skipped", {0x41550000u, 0x1F000000u, 0x03000000u},
         {0x45550000u, 0x1F000000u, 0x07000000u}},
        {"branch 0xB7 becomes b (0xB6), its offset kept", {0xB77FFFFFu}, {0xB67FFFFFu}},
        {"0xBD (old ret) becomes 0x9C with bits 29-31 kept", {0xBD000000u}, {0xBC000000u}},
        {"the break word stays and takes 4 bytes", {0xFFFF0000u, 0x04000000u}, {0xFFFF0000u, 0x08000000u}},
        {"bit 30 with type 1 above 7 has no operand", {0x40080000u, 0x02000000u}, {0x40080000u, 0x06000000u}},
        {"0 stays, 31 stays", {0x00000000u, 0x1F000000u}, {0x00000000u, 0x1F000000u}},
        {"1 to 16 gain 4, 23 to 30 lose 1",
         {0x01123456u, 0x10000000u, 0x17000000u, 0x1E00FFFFu},
         {0x05123456u, 0x14000000u, 0x16000000u, 0x1D00FFFFu}},
        {"push.d skips two words",
         {0xC0000000u, 0x17000000u, 0x18000000u, 0x0C000000u},
         {0xC0000000u, 0x17000000u, 0x18000000u, 0x10000000u}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> code = OldCodeBytes(c.old);
        // The rewrite works in place and takes its size in bytes, not words.
        VM_RenumberOldBytecode(code.data(), code.size());
        EXPECT_EQ(OldCodeWords(code), c.renumbered) << c.what;
    }
}

TEST(OpcodeFormat, ATruncatedLastWordIsRenumberedWithoutReadingPastTheEnd) {
    // push.d whose operand is cut off, then 2 stray bytes.
    std::vector<uint8_t> code = OldCodeBytes({0xC0000000u, 0x12000000u});
    code.push_back(0x11);
    code.push_back(0x22);
    VM_RenumberOldBytecode(code.data(), code.size());
    // The push.d claims 12 bytes but only 10 exist. Its cut-off operand must stay as it is; read
    // as an instruction, 0x12000000 would become 0x15000200.
    EXPECT_EQ(OldCodeWords(code), (std::vector<uint32_t>{0xC0000000u, 0x12000000u}));
    EXPECT_EQ(code[8], 0x11);
    EXPECT_EQ(code[9], 0x22);
}

} // namespace
