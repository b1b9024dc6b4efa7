// The disassembler: golden listings of the assembled sample programs, and
// the operand forms one by one.

#include "support/LinkedProgram.h"
#include "support/Words.h"

#include "vm/Disassembler.h"
#include "vm/VMFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// The address column is where the code happens to lie: compared as zeros.
std::string WithoutAddresses(const std::string& text) {
    // The multiline flag lets ^ match at the start of every line; without it only the first line's
    // address would be zeroed. Sixteen zeros replace sixteen digits, so the column widths stay as
    // they were.
    return std::regex_replace(text, std::regex("^\\[[0-9a-f]{16}\\]", std::regex::multiline), "[0000000000000000]");
}

// Disassembles the one instruction at offset 0. The 19 characters cut off are the bracket, 16 hex
// digits, the closing bracket and a space; substr throws if the output is shorter than that.
std::string Line(const std::vector<uint8_t>& code, const VMNames& names = VMNames()) {
    std::string out;
    VM_DisassembleInstruction(code.data(), uint32_t(code.size()), 0, names, &out);
    return out.substr(19); // past the address column
}

TEST(Disassembly, ListingsMatchTheirGoldens) {
    // Only the variable's presence counts, so setting it to an empty string also switches to
    // rewriting the goldens.
    const bool update = std::getenv("VM_UPDATE_GOLDENS") != nullptr;
    int compared = 0;
    for (const auto& file : std::filesystem::directory_iterator(RUNNER_VM_PROGRAMS)) {
        if (file.path().extension() != ".asm") continue;
        const LinkedProgram p = LinkedProgram::FromFile(file.path().string());
        const std::string listing = WithoutAddresses(VM_Disassemble(p.bytes.data(), p.Size(), p.Names()));
        // Each golden lies beside its source under the same stem, with .dis in place of .asm.
        std::filesystem::path golden = file.path();
        golden.replace_extension(".dis");
        if (update) {
            // The temporary stream closes at the end of this statement, so the golden is flushed
            // before the next program is read.
            std::ofstream(golden) << listing;
            continue;
        }
        std::ifstream in(golden);
        // Ends the whole test at the first golden that can't be opened, while a mismatch below
        // lets the other programs still be compared.
        ASSERT_TRUE(in) << golden << " is missing: run tests/vm/programs/update-goldens.sh";
        std::stringstream expected;
        expected << in.rdbuf();
        EXPECT_EQ(listing, expected.str()) << golden;
        ++compared;
    }
    if (!update) {
        // Without a minimum, a directory with no .asm files would pass with nothing compared.
        EXPECT_GE(compared, 4);
    }
}

TEST(Disassembly, ColumnsAndOperandForms) {
    VMNames names;
    // Each resolver knows a single name and returns null for the rest, so the table reaches the
    // fallbacks too: call 5 prints array_length but 100007 prints as a number, and variable 100002
    // is hp under instance -1 but $unknown$ under 0.
    names.builtin = [](int i) { return i == 5 ? "array_length" : nullptr; };
    names.variable = [](int instance, int id) { return instance == -1 && id == 100002 ? "hp" : nullptr; };
    names.string = [](uint32_t i) { return i == 1 ? "hello" : nullptr; };
    struct Case {
        const char* label;
        std::vector<uint8_t> code;
        const char* line;
    };
    // The hex column shows bytes in memory order, low byte first: 0x840FFFFF prints as ffff0f84.
    // For the branch, the low 23 bits 0x7FFFFE are -2 words, or -8 bytes from offset 0, which
    // wraps to 0xfffffff8. The last case has no operand word within its 4 bytes, so the operand
    // column stays empty. Trailing spaces are part of the expected text.
    const std::vector<Case> cases = {
        {"push.i of 0xFFFF", Words({0x840FFFFFu}), "00000000 : ffff0f84                 push.i.e  -1\n"},
        {"built-in call by name", Words({0xD9020001u, 5}),
         "00000000 : 010002d905000000         call.i    array_length\n"},
        {"script call by number", Words({0xD9020001u, 100007}),
         "00000000 : 010002d9a7860100         call.i    100007\n"},
        {"branch to its absolute target", Words({0xB67FFFFEu}),
         "00000000 : feff7fb6                 b         0xfffffff8\n"},
        {"bool true", Words({0xC0040000u, 1}), "00000000 : 000004c001000000         push.b    true\n"},
        {"bool of another value", Words({0xC0040000u, 2}),
         "00000000 : 000004c002000000         push.b    false\n"},
        {"variable by name", Words({0xC005FFFFu, 0xA0000000u | 100002u}),
         "00000000 : ffff05c0a28601a0         push.v    $hp$\n"},
        {"variable with a popped instance", Words({0xC0050000u, 100002u}),
         "00000000 : 000005c0a2860100         push.v    $unknown$\n"},
        {"string", Words({0xC0060000u, 1}), "00000000 : 000006c001000000         push.s    \"hello\"\n"},
        {"two suffixes", Words({0x07520000u}), "00000000 : 00005207                 conv.i.v  \n"},
        {"break sub-operation", Words({0xFF0FFFFEu}), "00000000 : feff0fff                 pushaf    -2\n"},
        {"unknown opcode", Words({0x17000000u}), "00000000 : 00000017                 unknown.d.d\n"},
        {"operand cut by the end", Words({0xC0000000u}), "00000000 : 000000c0                 push.d    \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Line(c.code, names), c.line) << c.label;
}

// The column prints the host address of the code bytes, not an offset into them, so it differs
// between runs and the expected text has to be built from code.data() here.
TEST(Disassembly, AddressColumnHoldsTheWholePointer) {
    const std::vector<uint8_t> code = Words({0x9D000000u});
    std::string out;
    VM_DisassembleInstruction(code.data(), 4, 0, VMNames(), &out);
    char expected[32];
    std::snprintf(expected, sizeof expected, "[%016llx] ",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(code.data())));
    EXPECT_EQ(out.substr(0, 19), expected);
}

// Messages start with the name passed to Assemble and a line number counted from 1. Among the
// range cases, 40000 exceeds the signed 16-bit maximum of 32767, and 134217728 is 2^27.
TEST(Disassembly, AssemblerRefusesFaultsWithTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"exit.i\nfrob.v\n", "t:2: unknown instruction frob.v"},
        {"b nowhere\n", "t:1: unknown label nowhere"},
        {"a:\na:\n", "t:2: label a defined twice"},
        {"push.i.e 40000\n", "t:1: out of range: 40000"},
        {"pop.v.v hp\n", "t:1: variable needs scope.name: hp"},
        {"push.s \"open\n", "t:1: unterminated string"},
        {"call.i f\n", "t:1: missing argument count"},
        {"exit.i 3\n", "t:1: unexpected 3"},
        {"push.v slot.x\n", "t:1: not an integer: x"},
        {"push.v slot.-1\n", "t:1: out of range: -1"},
        {"push.v slot.134217728\n", "t:1: out of range: 134217728"},
        {"exit.i\npush.i.e @nowhere\n", "t:2: unknown label nowhere"},
    };
    for (const Case& c : cases) {
        try {
            vmasm::Assemble(c.text, "t");
            // Reached only if Assemble returns normally. The failure isn't fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const vmasm::AssemblyError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Byte offsets in this program: exit.i at 0, push.s at 4 with its operand at 8, push.v at 12 with
// its operand at 16, call.i at 20. The label go is therefore 4.
TEST(Disassembly, AssemblerKeepsReferencesAndSourcePairs) {
    const vmasm::Assembled a = vmasm::Assemble(".locals 2\n.entry go\nexit.i\n;> x = \"s\";\n"
                                               "go: push.s \"s\"\n;> f(x);\npush.v global.x\ncall.i f 1\n",
                                               "t");
    EXPECT_EQ(a.locals, 2);
    EXPECT_EQ(a.entryOffset, 4u);
    ASSERT_EQ(a.strings.size(), 1u);
    // A string reference records the offset of the operand word, 8, whereas the variable and
    // function references below record the offset of the instruction itself.
    EXPECT_EQ(a.strings[0].first, 8u);
    ASSERT_EQ(a.variables.size(), 1u);
    EXPECT_EQ(a.variables[0].scope, -5);
    EXPECT_EQ(a.variables[0].offset, 12u);
    ASSERT_EQ(a.functions.size(), 1u);
    EXPECT_EQ(a.functions[0].offset, 20u);
    EXPECT_EQ(a.source, "x = \"s\";\nf(x);\n");
    // Each ;> line pairs the offset of the next instruction with the position of its text in
    // source. The first text takes 9 characters with its newline, so the second starts at 9.
    ASSERT_EQ(a.pairs.size(), 2u);
    EXPECT_EQ(a.pairs[0].offset, 4u);
    EXPECT_EQ(a.pairs[0].position, 0u);
    EXPECT_EQ(a.pairs[1].offset, 12u);
    EXPECT_EQ(a.pairs[1].position, 9u);
}

TEST(Disassembly, AssemblerWritesALabelsByteOffsetIntoPushIE) {
    // Labels before and after the push, as a try block's catch address is.
    const vmasm::Assembled a =
        vmasm::Assemble("first:\npush.i.e @later\npush.i.e @first\nexit.i\nlater: exit.i\n", "t");
    // Every instruction here is one word, so first is at 0 and later is at 12. Assembling those
    // numbers directly gives the expected words without spelling out the encoding.
    const vmasm::Assembled plain = vmasm::Assemble("push.i.e 12\npush.i.e 0\n", "t");
    ASSERT_EQ(a.words.size(), 4u);
    EXPECT_EQ(a.words[0], plain.words[0]);
    EXPECT_EQ(a.words[1], plain.words[1]);
}

TEST(Disassembly, AssemblerNamesALocalSlotByItsId) {
    // slot.N is the locals object's slot N (code -7) with no record to link:
    // the id stays in the operand as written.
    const struct {
        const char* text;
        uint32_t id;
        bool index;
    } cases[] = {
        {"push.v slot.0\n", 0, false}, {"pop.v.v slot.3\n", 3, false}, {"push.v slot.0[]\n", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const vmasm::Assembled a = vmasm::Assemble(c.text, "t");
        EXPECT_TRUE(a.variables.empty());
        // Fatal because the checks below index both words: the instruction, then its operand.
        ASSERT_EQ(a.words.size(), 2u);
        // The instance code sits in the low 16 bits of the instruction and must be read as signed
        // to give -7.
        EXPECT_EQ(int16_t(a.words[0] & 0xFFFF), -7);
        // The operand carries flag bits beside the id, so the id is masked out before comparing.
        // The index flag is expected only for the form written with [].
        EXPECT_EQ(a.words[1] & kVarRefIdMask, c.id);
        EXPECT_NE(a.words[1] & kVarRefImmediateInstance, 0u);
        EXPECT_EQ(VM_VarRefPopsIndex(a.words[1]), c.index);
    }
}

} // namespace
