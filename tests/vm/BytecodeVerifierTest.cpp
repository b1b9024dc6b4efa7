// The verifier: one table of small programs, each refused by one check
// with its exact reason and offset; and the programs that must pass.

#include "support/LinkedProgram.h"
#include "support/Words.h"

#include "vm/VMVerifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Built-in 0 takes one argument, the rest any number.
BuiltinArgumentRange OneArgument(int index) {
    // SmallTables makes built-in 1 the try hook, and the programs call it with two arguments, so
    // index 1 has to stay in the unrestricted range; otherwise those cases would be refused for
    // their argument count instead of their targets.
    return index == 0 ? BuiltinArgumentRange{1, 1} : BuiltinArgumentRange{0, kAnyArgumentCount};
}
// The bound is inclusive: id 100000, the one kVar carries, exists, while id 12000 in the
// "variable" case is refused.
bool OnlyScriptVariables(uint32_t id) {
    return id >= 100000;
}

// The counts are kept so small that an index just above them is already outside. The expected
// messages quote them ("the 2 built-ins", "the 1 scripts", "the 0 extension functions"), so
// changing a number here means changing those texts too.
VMVerifyTables SmallTables() {
    VMVerifyTables t;
    // One string means index 0 is the sole valid one. The hand-assembled programs checked against
    // these tables use at most the single string "a", which fits.
    t.stringCount = 1;
    t.builtinCount = 2;
    t.builtinArguments = OneArgument;
    t.scriptCount = 1;
    t.extensionCount = 0;
    t.variableExists = OnlyScriptVariables;
    // A call of built-in 1 is thereby checked as a try hook: the verifier wants its two arguments
    // to be constants, each either -1 or the start of an instruction.
    t.tryHookIndex = 1;
    return t;
}

// One program with the verdict it must get. Both offsets count bytes from the start of the code,
// and the reason is compared as a whole text, so a reworded message fails the case.
struct Refusal {
    const char* label;
    std::vector<uint8_t> code;
    // Where execution starts. It is nonzero for programs that enter inside an operand or in the
    // middle of a loop.
    uint32_t entry;
    // The place the verifier must blame. For a clash between two paths this is the instruction
    // where they meet, while the reason names the byte the second path came from.
    uint32_t offset;
    const char* reason;
};

// Variables get ids from 100000, numbered functions keep their numbers.
std::vector<uint8_t> Assembled(const char* text) {
    // Just the bytes are kept; the linked program's own tables are dropped. The callers verify
    // against SmallTables, which works because the assembled variable ids start at 100000 and pass
    // OnlyScriptVariables.
    return LinkedProgram::FromText(text, "case").bytes;
}

// Variable reference with an immediate instance and no index, id 100000.
constexpr uint32_t kVar = 0xA0000000u | 100000u;

// Each program holds one fault, so the expected reason does not depend on which check runs first.
// Programs that the assembler could not express, such as bad opcodes or cut-off operands, are
// written as words; the rest are assembled from text.
TEST(BytecodeVerifier, RefusesEachFaultWithItsReasonAndOffset) {
    // Branch distances count words from the branch itself: 0xB6000002 at byte 4 goes to 4 + 2 * 4
    // = 12, the operand of the push at byte 8. In "paths join unequal" push.b takes bytes 0 to 7
    // and bt is at 8; the jump reaches byte 16 with an empty stack, while the push at 12 falls
    // into it with 4 bytes. In "loop grows the stack" the branch at byte 4 returns to byte 0 one
    // int32 deeper than the first visit.
    const std::vector<Refusal> cases = {
        {"size", {0x00, 0x00, 0x00, 0x9D, 0x01, 0x02}, 0, 4, "size 6 is not a multiple of 4"},
        {"operand past the end", Words({0x9D000000, 0xC0000000, 0}), 0, 4,
         "instruction runs past the end of the code"},
        // Pins a departure: bt's opcode field without the branch-form bit
        // is refused, not run as bt.
        {"opcode", Words({0x17000000}), 0, 0, "invalid opcode 0x17"},
        {"opcode with bit 31 set", Words({0x8C220000}), 0, 0, "invalid opcode 0x8c"},
        {"push type", Words({0xC0080000}), 0, 0, "push of type delete"},
        {"push without operand", Words({0x80020000}), 0, 0, "push.int32 without its operand"},
        {"break operation", Words({0xFF0F000A}), 0, 0, "invalid break operation 10"},
        {"dup swap type", Words({0x86008001}), 0, 0, "rearranging dup of type double"},
        {"comparison kind", Words({0x15550000}), 0, 0, "comparison of kind 0"},
        {"pop form", Words({0x45560000, kVar}), 0, 0, "pop of form string"},
        {"undefined outside the locals chain", Words({0x45950000 | 0xFFFF, kVar}), 0, 0,
         "pop of undefined outside the locals chain"},
        {"branch into an operand", Words({0x9D000000, 0xB6000002, 0xC0020000, 5}), 0, 4,
         "target 12 is not an instruction start"},
        {"branch past the end", Words({0xB6000005}), 0, 0, "target 20 is not an instruction start"},
        {"entry inside an operand", Words({0xC0020000, 5, 0x9D000000}), 4, 4,
         "entry offset 4 is not an instruction start"},
        {"built-in", Words({0xD9020000, 7}), 0, 0, "call of built-in 7 outside the 2 built-ins"},
        {"script", Words({0xD9020000, 100003}), 0, 0, "call of script 3 outside the 1 scripts"},
        {"extension", Words({0xD9020000, 500002}), 0, 0,
         "call of extension function 2 outside the 0 extension functions"},
        {"argument count", Words({0xD9020002, 0}), 0, 0, "call of built-in 0 with 2 arguments, not 1"},
        {"indirect call", Words({0xD9020000, 499999}), 0, 0, "indirect call without its function index"},
        {"call type", Words({0xD9000000, 0, 0}), 0, 0, "call through a double"},
        {"string", Words({0xC0060000, 3}), 0, 0, "string 3 outside the 1 strings"},
        {"variable", Words({0xC0050000, 0xA0000000u | 12000u}), 0, 0, "variable id 12000 is in no variable table"},
        {"pushenv without popenv", Words({0x840FFFFF, 0xBA000002, 0x9D000000}), 0, 4, "pushenv without its popenv"},
        {"popenv without pushenv", Words({0x9D000000, 0xBB7FFFFF}), 0, 4, "popenv without its pushenv"},
        {"early popenv outside", Words({0xBBF00000}), 0, 0, "early popenv outside a with-block"},
        {"overlapping with-blocks",
         Assembled("push.i.e 1\npushenv a_end\na: push.i.e 1\npushenv b_end\nb: popenv a\na_end: popenv b\nb_end:\n"),
         0, 16, "with-blocks overlap"},
        {"underflow", Words({0x9E050000}), 0, 0, "stack underflow: 16 bytes needed, 0 on the stack"},
        {"underflow of an indexed store", Assembled("push.i.e 0\npop.v.v self.x[]\n"), 0, 4,
         "stack underflow: 20 bytes needed, 4 on the stack"},
        {"paths join unequal", Assembled("push.b true\nbt skip\npush.i.e 1\nskip: exit.i\n"), 0, 16,
         "stack depth 4 from byte 12, 0 on another path"},
        {"loop grows the stack", Assembled("top: push.i.e 1\nb top\n"), 0, 0,
         "stack depth 4 from byte 4, 0 on another path"},
        {"fall-through into the entry with another depth", Assembled("back: push.i.e 1\nstart: push.b true\nbt back\n"),
         4, 4, "stack depth 4 from byte 0, 0 on another path"},
        {"try hook targets computed",
         Assembled("push.v self.a\npush.v self.b\ncall.i 1 2\npopz.v\n"), 0, 16, "try hook targets are not constants"},
        {"try hook target inside an operand",
         Assembled("push.i.e -1\nconv.i.v\npush.i.e 20\nconv.i.v\ncall.i 1 2\npopz.v\n"), 0, 16,
         "try hook target 20 is not an instruction start"},
    };
    // EXPECT rather than ASSERT keeps the loop going after a failed case, so one run reports each
    // broken row by its label.
    for (const Refusal& c : cases) {
        const VMVerifyResult r = VM_Verify(c.code.data(), uint32_t(c.code.size()), c.entry, SmallTables());
        EXPECT_FALSE(r.ok) << c.label;
        EXPECT_EQ(r.reason, c.reason) << c.label;
        EXPECT_EQ(r.offset, c.offset) << c.label;
    }
}

// Built-in 0 exactly one argument, 1 one or two, 2 two or more, 3 none or
// one, 4 any number.
BuiltinArgumentRange RangedArguments(int index) {
    // The position in this list is the built-in's index, so its length must match the builtinCount
    // of 5 that the test sets.
    static const BuiltinArgumentRange kRanges[] = {
        {1, 1}, {1, 2}, {2, kAnyArgumentCount}, {0, 1}, {0, kAnyArgumentCount}};
    // There is no bounds check here: the index must be 0 to 4, which holds for the functions the
    // cases name.
    return kRanges[index];
}

// A call of built-in `function` with `argc` values pushed for it.
std::vector<uint8_t> CallWith(int function, int argc) {
    // Each argument is an int32 converted to a var, because a call takes its arguments as vars;
    // without the conversion the type check would refuse the program before or instead of the
    // count.
    std::string text;
    for (int i = 0; i < argc; ++i)
        text += "push.i.e 1\nconv.i.v\n";
    // The count in the call equals the number of values pushed, so the stack never runs short and
    // the accepted range is the one thing that can fail. The popz.v drops the call's result before
    // the exit.
    text += "call.i " + std::to_string(function) + " " + std::to_string(argc) + "\npopz.v\nexit.i\n";
    return Assembled(text.c_str());
}

// Each range is tried at its bounds and, where a bound exists to cross, one step outside: built-in
// 1 passes with 1 and 2 and is refused with 0 and 3. Counts 9 and 12 stand for the ranges with no
// upper end.
TEST(BytecodeVerifier, ACallPassesWithinTheCountsItsBuiltinAcceptsAndIsRefusedOutside) {
    VMVerifyTables tables;
    // The string, script and variable tables are left at their defaults, since the programs from
    // CallWith use none of them.
    tables.builtinCount = 5;
    tables.builtinArguments = RangedArguments;
    struct Case {
        int function;
        int argc;
        const char* reason; // null: passes
    };
    // The message has three forms for the accepted range: a single number when both bounds agree
    // ("not 1"), "1 to 2" for a closed range and "at least 2" when there is no upper bound.
    const std::vector<Case> cases = {
        {0, 1, nullptr},
        {0, 0, "call of built-in 0 with 0 arguments, not 1"},
        {0, 2, "call of built-in 0 with 2 arguments, not 1"},
        {1, 1, nullptr},
        {1, 2, nullptr},
        {1, 0, "call of built-in 1 with 0 arguments, not 1 to 2"},
        {1, 3, "call of built-in 1 with 3 arguments, not 1 to 2"},
        {2, 2, nullptr},
        {2, 9, nullptr},
        {2, 1, "call of built-in 2 with 1 arguments, not at least 2"},
        {3, 0, nullptr},
        {3, 1, nullptr},
        {3, 2, "call of built-in 3 with 2 arguments, not 0 to 1"},
        {4, 0, nullptr},
        {4, 12, nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> code = CallWith(c.function, c.argc);
        const VMVerifyResult r = VM_Verify(code.data(), uint32_t(code.size()), 0, tables);
        const std::string label = std::to_string(c.function) + " with " + std::to_string(c.argc);
        // A passing case has no offset or reason to compare, so the loop goes on to the next one.
        if (!c.reason) {
            EXPECT_TRUE(r.ok) << label << ": " << r.reason;
            continue;
        }
        EXPECT_FALSE(r.ok) << label;
        EXPECT_EQ(r.reason, c.reason) << label;
        // The call is the last but two instructions: after the pushes.
        EXPECT_EQ(r.offset, uint32_t(code.size()) - 16) << label;
    }
}

// Values of one type read as another would hand the interpreter a pointer
// made of other bytes: every such program is refused at the reading
// instruction.
TEST(BytecodeVerifier, RefusesValuesReadAsAnotherType) {
    struct Case {
        const char* label;
        const char* text;
        uint32_t offset;
        const char* reason;
    };
    // Most of these have enough bytes on the stack, so a check of depth alone would let them pass.
    // Two doubles are 16 bytes, as large as a var, and push.d takes 12 bytes of code, so the
    // misreading popz.v is at byte 24. In the join case an int32 and a float are both 4 bytes: the
    // depths agree at byte 28 and the types alone tell the paths apart.
    const std::vector<Case> cases = {
        {"two doubles as a var", "push.d 1\npush.d 2\npopz.v\n", 24, "stack holds double where var is taken"},
        {"an int as a string", "push.i.e 1\npush.i.e 2\nadd.s.i\n", 8, "stack holds int32 where string is taken"},
        {"half of a string", "push.i.e 1\npush.i.e 1\npush.s \"a\"\ndup.i swap 1 1\npopz.v\n", 20,
         "stack holds part of a value where var is taken"},
        {"a with frame as values",
         "push.i.e 1\npushenv end\nbody: popz.v\npopz.v\npopenv body\nend:\n", 8,
         "stack holds a with-block frame where var is taken"},
        {"popenv over values", "push.i.e 1\npushenv end\nbody: push.d 1\npopenv body\nend:\n", 20,
         "stack holds double where a with-block frame is taken"},
        {"branch on a string", "push.s \"a\"\nbt end\nend:\n", 8, "branch on string"},
        {"paths join with other types",
         "push.b true\nbt other\npush.i.e 1\nb join\nother: push.f 1\njoin: popz.i\n", 28,
         "stack types from byte 20 differ from another path"},
        {"a double returned as a var", "push.d 1\npush.d 2\nret.v\n", 24, "stack holds double where var is taken"},
        {"call arguments that are not values", "push.d 1\npush.d 2\ncall.i 0 1\n", 24,
         "stack holds double where var is taken"},
        // One instruction both misreads and runs short: the type is named.
        {"a wrong type over a short stack", "push.d 1\nadd.i.v\n", 12, "stack holds double where int32 is taken"},
        // The types hold as far as the stack goes: the short stack is named.
        {"a right type over a short stack", "push.i.e 1\nadd.i.v\n", 4,
         "stack underflow: 20 bytes needed, 4 on the stack"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> code = Assembled(c.text);
        // The entry is byte 0 throughout, so the offsets in the table can be found by adding up
        // instruction sizes from the top of the text.
        const VMVerifyResult r = VM_Verify(code.data(), uint32_t(code.size()), 0, SmallTables());
        EXPECT_FALSE(r.ok) << c.label;
        EXPECT_EQ(r.reason, c.reason) << c.label;
        EXPECT_EQ(r.offset, c.offset) << c.label;
    }
}

// Here the programs must pass, and the value checked is the largest stack depth in bytes. An int32
// counts 4, a double or string 8, a var 16 and a with-block frame 40.
TEST(BytecodeVerifier, FollowsTheStackThroughCallsWithBlocksAndTryTargets) {
    struct Case {
        const char* label;
        const char* text;
        int32_t maxDepth;
    };
    // In "stack instance" two vars, the code -9 and the index give 16 + 16 + 4 + 4 = 40 before the
    // store takes them all. In "with over a value" the 20 bytes of var and -9 are gone before the
    // 40-byte frame is laid down, so the depth is 40 and not 60. The 32 pushed in "try hook" is
    // the byte offset of the label catch, so it must be recounted if the text before it changes.
    const std::vector<Case> cases = {
        // Two vars as arguments (32), the result replaces them.
        {"call", "push.v self.a\npush.v self.b\ncall.i f 1\npopz.v\nexit.i\n", 32},
        // The with-block frame (40) over nothing else; -9 takes the value below.
        {"with over a value", "push.v self.a\npush.i.e -9\npushenv end\nbody: popenv body\nend: exit.i\n", 40},
        // The catch target starts with the thrown value where the hook's result was.
        {"try hook", "push.i.e -1\nconv.i.v\npush.i.e 32\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\nexit.i\n"
                     "catch: popz.v\nexit.i\n",
         32},
        // Strings are pointers: two of them and their concatenation.
        {"strings", "push.s \"a\"\npush.s \"b\"\nadd.s.s\nconv.s.v\nret.v\n", 16},
        // An indexed store through a popped instance code of -9.
        {"stack instance", "push.v self.a\npush.v self.b\npush.i.e -9\npush.i.e 0\npop.v.v stack.c[]\nexit.i\n",
         40},
        // The largest depth stays when the stack falls again and a lower one follows.
        {"falls after its largest", "push.d 1\npush.d 2\npopz.d\npopz.d\npush.i.e 1\npopz.i\nexit.i\n", 16},
        // The largest depth is on the path taken from the work, after the shallow one has ended.
        {"largest on the branch", "push.b true\nbt deep\nexit.i\ndeep: push.d 1\npush.d 2\npush.d 3\npopz.d\n"
                                  "popz.d\npopz.d\nexit.i\n",
         24},
        // A branch to the end of the code, its largest depth before the branch.
        {"branch to the end", "push.v self.a\npush.v self.b\npopz.v\npopz.v\npush.b true\nbt end\npush.i.e 1\n"
                              "popz.i\nend:\n",
         32},
    };
    for (const Case& c : cases) {
        const LinkedProgram p = LinkedProgram::FromText(c.text);
        // The program's own tables are needed here: the texts name a function f, the try hook and
        // several strings, which SmallTables would not match.
        VMVerifyTables t = p.Tables();
        const VMVerifyResult r = VM_Verify(p.bytes.data(), p.Size(), 0, t);
        EXPECT_TRUE(r.ok) << c.label << ": " << r.reason << " at " << r.offset;
        // Too small a depth would be the harmful error for whoever sizes a stack by it, hence the
        // exact comparison rather than a bound.
        EXPECT_EQ(r.maxDepth, c.maxDepth) << c.label;
    }
}

TEST(BytecodeVerifier, AcceptsEveryAssembledProgramAndTheSampleCode) {
    int checked = 0;
    for (const char* dir : {RUNNER_VM_PROGRAMS, RUNNER_SAMPLE_CODE}) {
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            // Other files may lie beside the programs in these directories, so anything without
            // the .asm extension is passed over and not counted.
            if (file.path().extension() != ".asm") continue;
            const LinkedProgram p = LinkedProgram::FromFile(file.path().string());
            // The entry comes from the assembler, since a program's code may begin with bytes that
            // lie ahead of its entry.
            const VMVerifyResult r = VM_Verify(p.bytes.data(), p.Size(), p.assembled.entryOffset, p.Tables());
            EXPECT_TRUE(r.ok) << file.path() << ": " << r.reason << " at " << r.offset;
            ++checked;
        }
    }
    // An empty directory would otherwise let the test pass without verifying anything.
    EXPECT_GE(checked, 10);
}

TEST(BytecodeVerifier, ChecksUnreachedInstructionsButNotTheirDepth) {
    // The popz after the exit is never reached: its depth is not followed,
    // its opcode is still checked.
    const std::vector<uint8_t> fine = Words({0x9D000000, 0x9E050000});
    EXPECT_TRUE(VM_Verify(fine.data(), uint32_t(fine.size()), 0, SmallTables()).ok);
    // The word at byte 4 is just as unreachable as the popz above, but an invalid opcode is
    // refused wherever it stands.
    const std::vector<uint8_t> bad = Words({0x9D000000, 0x1F000000});
    EXPECT_EQ(VM_Verify(bad.data(), uint32_t(bad.size()), 0, SmallTables()).reason, "invalid opcode 0x1f");
}

// The verifier keeps the stack's types only where paths join and follows the
// rest again on the first look; keeping them at every point during the walk
// is the reference. Both must give the same verdict, offset, reason, depth,
// known scopes and the same types at every word.
void ExpectSameAsEveryPoint(const char* label, const std::vector<uint8_t>& code, uint32_t entry,
                            const VMVerifyTables& tables) {
    // The word map is built once and handed to both verifications, so a difference in the results
    // can come from the type record alone.
    std::vector<int32_t> wordMap;
    uint32_t count = 0;
    VMVerifyResult structure;
    // Code that cannot be split into instructions has no word map to verify with, so there is
    // nothing to compare.
    if (!VM_BuildWordMap(code.data(), uint32_t(code.size()), &wordMap, &count, &structure)) return;
    const uint32_t size = uint32_t(code.size());
    const VMVerifyResult joins = VM_Verify(code.data(), size, entry, wordMap.data(), tables, VMTypeRecord::kJoins);
    const VMVerifyResult every =
        VM_Verify(code.data(), size, entry, wordMap.data(), tables, VMTypeRecord::kEveryPoint);
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on
    // with its next program. It stops here because the comparisons of types make sense only when
    // both runs agree on the verdict.
    ASSERT_EQ(joins.ok, every.ok) << label;
    EXPECT_EQ(joins.offset, every.offset) << label;
    EXPECT_EQ(joins.reason, every.reason) << label;
    EXPECT_EQ(joins.maxDepth, every.maxDepth) << label;
    EXPECT_EQ(joins.knownScopes, every.knownScopes) << label;
    // A refused program has matched in offset, reason and depth by now; the types are compared for
    // accepted code only.
    if (!joins.ok) return;
    ASSERT_TRUE(joins.types && every.types) << label;
    // The bound is inclusive: the position just past the last word is a point of its own, reached
    // by programs that run or branch off the end.
    for (size_t w = 0; w <= size / 4; ++w) {
        const VMStackTypes a = joins.types->At(w), b = every.types->At(w);
        // The sizes must agree before the loop below, which indexes both sides by the first one's
        // size. A unit is 4 bytes of stack, so a var has four.
        ASSERT_EQ(a.size, b.size) << label << " at word " << w;
        for (size_t i = 0; i < a.size; ++i)
            EXPECT_EQ(a[i], b[i]) << label << " at word " << w << " unit " << i;
    }
}

TEST(BytecodeVerifier, KeepingTypesOnlyAtJoinsChangesNoVerdictAndNoType) {
    struct Case {
        const char* label;
        const char* text;
        uint32_t entry;
    };
    // Refused programs belong here as much as accepted ones, because both ways of recording must
    // find the same fault at the same place. The cases vary how a target is first reached: by a
    // jump, by falling through, by a back edge or as the entry. Entry 12 lies just past the 12
    // bytes of push.d, and entry 8 past a push.i.e and a popz.i of 4 bytes each.
    const std::vector<Case> cases = {
        {"straight", "push.v self.a\npush.i.e 2\nadd.i.v\npop.v.v self.a\nexit.i\n", 0},
        {"forward join", "push.b true\nbt other\npush.i.e 1\nb join\nother: push.i.e 2\njoin: popz.i\nexit.i\n", 0},
        {"join with other types", "push.b true\nbt other\npush.i.e 1\nb join\nother: push.f 1\njoin: popz.i\n", 0},
        {"join with another depth", "push.b true\nbt skip\npush.i.e 1\nskip: exit.i\n", 0},
        {"fall-through into a target first",
         "push.i.e 1\npush.b true\nbf later\nmid: popz.i\nexit.i\nlater: b mid\n", 0},
        {"fall-through into a target with other types",
         "push.i.e 1\npush.b true\nbf later\nmid: popz.i\nexit.i\nlater: popz.i\npush.d 1\nb mid\n", 0},
        {"back edge keeping the stack",
         "push.v self.n\ntop: push.i.e 1\nconv.i.v\nsub.v.v\ndup.v 0\npush.i.e 0\nconv.i.v\nset.v.v gt\n"
         "bt top\npopz.v\nexit.i\n", 0},
        {"back edge growing the stack", "top: push.i.e 1\nb top\n", 0},
        {"back edge with other types",
         "push.i.e 1\ntop: popz.i\npush.d 1\nconv.d.i\npush.b true\nbt top\npopz.i\nexit.i\n", 0},
        {"back edge changing a type",
         "push.i.e 1\ntop: popz.i\npush.f 1\npush.b true\nbt top\npopz.f\nexit.i\n", 0},
        {"unreachable after b", "b end\npopz.v\npush.d 1\nend: exit.i\n", 0},
        {"unreachable after exit with a bad stack", "exit.i\npopz.v\npopz.v\n", 0},
        {"off the end on two paths", "push.b true\nbt end\npush.i.e 1\npopz.i\nend:\n", 0},
        {"off the end with other types", "push.b true\nbt end\npush.i.e 1\nend:\n", 0},
        {"with-block", "push.i.e 1\npushenv end\nbody: push.v self.a\npopz.v\npopenv body\nend: exit.i\n", 0},
        {"with-block over a stack instance",
         "push.v self.a\npush.i.e -9\npushenv end\nbody: popenv body\nend: exit.i\n", 0},
        {"with-block left early",
         "push.i.e 1\npushenv end\nbody: push.b true\nbf stay\npopenv early\nb done\nstay: popenv body\n"
         "end: exit.i\ndone: exit.i\n", 0},
        {"popped instance code -10 after a join",
         "push.v self.a\npush.v self.b\npush.b true\nbt j\nj: push.i.e -10\npush.i.e 0\npop.v.v stack.c[]\nexit.i\n", 0},
        {"try hook", "push.i.e -1\nconv.i.v\npush.i.e 32\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\nexit.i\n"
                     "catch: popz.v\nexit.i\n", 0},
        {"entry in the middle", "push.d 1\nstart: push.i.e 1\npopz.i\nexit.i\n", 12},
        {"entry at a target", "top: push.i.e 1\npopz.i\npush.b true\nbt top\nexit.i\n", 0},
        {"fall-through into the entry", "top: push.i.e 1\npopz.i\nstart: push.b true\nbt top\nexit.i\n", 8},
    };
    for (const Case& c : cases) {
        const LinkedProgram p = LinkedProgram::FromText(c.text, c.label);
        ExpectSameAsEveryPoint(c.label, p.bytes, c.entry, p.Tables());
    }
    for (const char* dir : {RUNNER_VM_PROGRAMS, RUNNER_SAMPLE_CODE}) {
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            if (file.path().extension() != ".asm") continue;
            const LinkedProgram p = LinkedProgram::FromFile(file.path().string());
            // Unlike the handwritten cases, these use the entry the assembler recorded.
            ExpectSameAsEveryPoint(file.path().c_str(), p.bytes, p.assembled.entryOffset, p.Tables());
        }
    }
}

// The types followed again from the code, checked by hand at the points
// the interpreter reads them: inside a straight run after a join and at the
// end.
TEST(BytecodeVerifier, FollowsTypesAgainAtPointsBetweenJoins) {
    // By size the instructions start at bytes 0, 4, 12 (bt), 16, 28 (popz.d), 32 (join), 40
    // (push.s), 48 (popz.s), 52 and 56 (ret.i). The offsets asked for below depend on this text,
    // so an inserted instruction moves them.
    const LinkedProgram p = LinkedProgram::FromText(
        "push.i.e 1\npush.b true\nbt join\npush.d 1\npopz.d\njoin: push.v self.a\npush.s \"s\"\n"
        "popz.s\npopz.v\nret.i\n");
    const VMVerifyResult r = VM_Verify(p.bytes.data(), p.Size(), 0, p.Tables());
    ASSERT_TRUE(r.ok) << r.reason;
    // Gives the stack as it is before the instruction at a byte offset, lowest unit first. The
    // record is indexed by word, hence the division by 4.
    auto tags = [&](uint32_t offset) {
        const VMStackTypes t = r.types->At(offset / 4);
        return std::vector<uint8_t>(t.data, t.data + t.size);
    };
    // The high digit of a tag is the type and the low digit numbers the unit within its value,
    // counting down to 0 at the top of the stack. A var therefore reads 0x53, 0x52, 0x51, 0x50
    // from the bottom up, and a lone half of a value can be told from a whole one.
    const uint8_t i = 0x20, v0 = 0x50, v1 = 0x51, v2 = 0x52, v3 = 0x53, s0 = 0x60, s1 = 0x61;
    const uint8_t d0 = 0x00, d1 = 0x01, b = 0x40;
    EXPECT_EQ(tags(0), std::vector<uint8_t>{});
    EXPECT_EQ(tags(12), (std::vector<uint8_t>{i, b}));                     // bt
    // The bt has taken the bool, leaving the int32 pushed first.
    EXPECT_EQ(tags(16), (std::vector<uint8_t>{i}));                        // past bt, off the target
    EXPECT_EQ(tags(28), (std::vector<uint8_t>{i, d1, d0}));                // popz.d
    // At byte 40 the join at 32 is already one instruction behind, so the var pushed there must
    // have been added by following the code from the join.
    EXPECT_EQ(tags(40), (std::vector<uint8_t>{i, v3, v2, v1, v0}));        // push.s past the join
    EXPECT_EQ(tags(48), (std::vector<uint8_t>{i, v3, v2, v1, v0, s1, s0})); // popz.s
    // The last instruction is one word long, so it starts 4 bytes before the end. The string and
    // the var are gone again by then.
    EXPECT_EQ(tags(p.Size() - 4), (std::vector<uint8_t>{i}));              // ret.i
}

// The targets a with-block or the try hook names start with the stack as
// the instruction leaves it: below the frame, with the frame, or with the
// hook's result.
TEST(BytecodeVerifier, KeepsTheTypesWithBlockAndTryTargetsStartWith) {
    const uint8_t i = 0x20, v0 = 0x50, v1 = 0x51, v2 = 0x52, v3 = 0x53;
    const std::vector<uint8_t> v = {v3, v2, v1, v0};
    // Stack of a with-block body entered over one var: 4 units of var below 10 units of frame, 14
    // tags in all.
    std::vector<uint8_t> vFrame = v;
    // The comparison uses the value before the decrement, so the body sees 9 down to 0 and the
    // loop ends although the counter is unsigned. That gives tags 0xE9 to 0xE0, the same downward
    // numbering as in other values.
    for (uint8_t unit = 10; unit-- > 0;)
        vFrame.push_back(uint8_t(0xE0 | unit));
    std::vector<uint8_t> vFrameI = vFrame;
    vFrameI.push_back(i);
    // Starts: push.v 0, push.i.e 8, pushenv 12, body 16, popz.i 20, popenv 24, end 28. Three of
    // the cases below look at this one program at different offsets.
    const char* const block = "push.v self.a\npush.i.e 1\npushenv end\nbody: push.i.e 2\npopz.i\npopenv body\n"
                              "end: popz.v\nexit.i\n";
    struct Case {
        const char* label;
        const char* text;
        uint32_t offset;
        std::vector<uint8_t> tags;
    };
    // In "left early" the early popenv at byte 12 removes the frame before the branch at 16, so at
    // done, byte 28, just the int32 7 is left. At the catch target a single var lies on the stack,
    // in the place of the hook's result.
    const std::vector<Case> cases = {
        {"with-block body", block, 16, vFrame},
        {"inside the body", block, 20, vFrameI},
        {"past the with-block", block, 28, v},
        {"left early", "push.i.e 7\npush.i.e 1\npushenv end\nbody: popenv early\nb done\npopenv body\n"
                       "end: exit.i\ndone: popz.i\nexit.i\n", 28, {i}},
        {"catch target", "push.i.e -1\nconv.i.v\npush.i.e 32\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\nexit.i\n"
                         "catch: popz.v\nexit.i\n", 32, v},
    };
    for (const Case& c : cases) {
        const LinkedProgram p = LinkedProgram::FromText(c.text, c.label);
        // Both ways of recording are held to the handwritten tags, which would also catch an error
        // the two share and a comparison between them would miss.
        for (VMTypeRecord record : {VMTypeRecord::kJoins, VMTypeRecord::kEveryPoint}) {
            std::vector<int32_t> wordMap;
            uint32_t count = 0;
            VMVerifyResult r;
            ASSERT_TRUE(VM_BuildWordMap(p.bytes.data(), p.Size(), &wordMap, &count, &r)) << c.label;
            // The result object served the word map first and is overwritten by the verification.
            r = VM_Verify(p.bytes.data(), p.Size(), 0, wordMap.data(), p.Tables(), record);
            ASSERT_TRUE(r.ok) << c.label << ": " << r.reason << " at " << r.offset;
            const VMStackTypes t = r.types->At(c.offset / 4);
            EXPECT_EQ(std::vector<uint8_t>(t.data, t.data + t.size), c.tags) << c.label;
        }
    }
}

// A variable lookup that verifies other code on the same thread first, as
// a runtime's own lookup might.
const std::vector<uint8_t>* g_nestedCode = nullptr;
// Counts the inner verifications, so the test can tell that the nesting took place.
int g_nestedRuns = 0;
// The lookup is given nothing but the id, so the code to verify reaches it through the globals
// above.
bool VerifiesWhileLookingUp(uint32_t id) {
    // With a null pointer this behaves as the plain lookup.
    if (g_nestedCode) {
        // The inner run uses SmallTables and so the plain lookup, which keeps the nesting one
        // level deep; with the outer tables it would call itself without end.
        const VMVerifyResult inner =
            VM_Verify(g_nestedCode->data(), uint32_t(g_nestedCode->size()), 0, SmallTables());
        EXPECT_TRUE(inner.ok) << inner.reason;
        ++g_nestedRuns;
    }
    // The answer is the same as without nesting, so a changed outer verdict can only come from the
    // inner run.
    return OnlyScriptVariables(id);
}

TEST(BytecodeVerifier, AVerificationInsideAnotherChangesNeitherVerdict) {
    // The lookup runs after the outer check has marked its join, which the
    // inner check's own marks must leave alone.
    const std::vector<uint8_t> outer =
        Assembled("push.b true\nbt skip\npush.i.e 1\nskip: push.v self.a\npopz.v\nexit.i\n");
    // This one has a join as well, at byte 24, and a variable to look up, but its paths agree and
    // it must pass. The verifier thus has marks of its own to make while the outer ones are still
    // needed.
    const std::vector<uint8_t> inner = Assembled("push.b true\nbt end\npush.v self.b\npopz.v\nend: exit.i\n");
    VMVerifyTables tables = SmallTables();
    tables.variableExists = VerifiesWhileLookingUp;
    g_nestedCode = &inner;
    g_nestedRuns = 0;
    const VMVerifyResult r = VM_Verify(outer.data(), uint32_t(outer.size()), 0, tables);
    // Cleared before the checks, since it points to a local vector that ends with this test.
    g_nestedCode = nullptr;
    // How often a variable is looked up is left open; one nested run is enough.
    EXPECT_GE(g_nestedRuns, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.offset, 16u);
    // The same verdict as "paths join unequal" gets without nesting: the jump brings depth 0 to
    // byte 16 and the push at byte 12 brings 4.
    EXPECT_EQ(r.reason, "stack depth 4 from byte 12, 0 on another path");
}

TEST(BytecodeVerifier, EmptyCodeAndAnEntryAtTheEndPass) {
    // With a size of 0 a null code pointer must be accepted, with the entry at 0 being the end as
    // well.
    EXPECT_TRUE(VM_Verify(nullptr, 0, 0, SmallTables()).ok);
    const std::vector<uint8_t> code = Words({0x9D000000});
    // Entry 4 in a code of 4 bytes is the end itself, a valid place with nothing to run; entry 8
    // lies beyond it.
    EXPECT_TRUE(VM_Verify(code.data(), 4, 4, SmallTables()).ok);
    EXPECT_FALSE(VM_Verify(code.data(), 4, 8, SmallTables()).ok);
}

} // namespace

namespace {

// The table pass checks the structure as it decodes: its well-formed verdict
// must be the structure check's, and code it accepts must verify exactly as
// the full verifier verifies it.
void ExpectScanAgrees(const std::string& label, const std::vector<uint8_t>& code, uint32_t entry,
                      const VMVerifyTables& tables) {
    const uint32_t size = uint32_t(code.size());
    std::vector<int32_t> wordMap;
    uint32_t count = 0;
    VMVerifyResult structure;
    // Changed bytes often make code that cannot be split into instructions. Such code is outside
    // this comparison.
    if (!VM_BuildWordMap(code.data(), size, &wordMap, &count, &structure)) return;
    // The table pass's own word map and handlers, beside the reference's.
    std::vector<int32_t> passMap(size / 4 + 1);
    // One slot for each word and one for the end of the code, as in the word map.
    std::vector<VMHandler> handlers(size / 4 + 1);
    // The handlers are all null, since nothing runs the code here and the filled handler table is
    // not compared.
    const VMHandler dispatch[32] = {};
    VMScannedStructure scanned;
    bool formed = false;
    const int32_t n = VM_BuildTables(code.data(), size, tables, {dispatch, 0, nullptr}, passMap.data(),
                                     handlers.data(), &formed, &scanned);
    ASSERT_EQ(n, int32_t(count)) << label;
    // Comparing whole vectors also checks the entries for operand words and for the end, besides
    // the instruction starts.
    ASSERT_EQ(passMap, wordMap) << label;
    VMVerifyResult fault;
    // The separate structure check is the reference; its fault is kept for the message when the
    // two disagree.
    const bool checked = VM_CheckStructure(code.data(), size, wordMap.data(), tables, &fault);
    ASSERT_EQ(formed, checked) << label << ": " << fault.reason << " at " << fault.offset;
    // The quick verification relies on a structure already found well formed, so it is run only on
    // code that passed.
    if (!formed) return;
    const VMVerifyResult full = VM_Verify(code.data(), size, entry, wordMap.data(), tables);
    // Takes what the table pass gathered in place of checking the structure anew. What is left to
    // find, such as depth, types and a bad entry, must come out as in the full run.
    const VMVerifyResult fast = VM_VerifyScanned(code.data(), size, entry, wordMap.data(), tables, scanned);
    ASSERT_EQ(fast.ok, full.ok) << label;
    EXPECT_EQ(fast.offset, full.offset) << label;
    EXPECT_EQ(fast.reason, full.reason) << label;
    EXPECT_EQ(fast.maxDepth, full.maxDepth) << label;
    EXPECT_EQ(fast.knownScopes, full.knownScopes) << label;
}

} // namespace

TEST(BytecodeVerifier, TablePassGivesTheStructureChecksVerdict) {
    struct Case {
        const char* label;
        std::vector<uint8_t> code;
    };
    // The targets stand on both sides of each limit. In a one-word code 0xB6000001 goes to byte 4,
    // the end, while 0xB6000002 goes to byte 8, past it. 0xB67FFFFF is a distance of -1 word: from
    // byte 8 it lands on the operand at byte 4, and from byte 0 it leaves the code at the front.
    const std::vector<Case> cases = {
        {"forward branch into an operand", Words({0xB6000002, 0xC0020000, 5, 0x9D000000})},
        {"backward branch into an operand", Words({0xC0020000, 5, 0xB67FFFFF})},
        {"branch to the end", Words({0xB6000001})},
        {"branch past the end", Words({0xB6000002})},
        {"branch before the start", Words({0xB67FFFFF})},
        {"pushenv whose popenv lies in an operand",
         Words({0x840FFFFF, 0xBA000004, 0xC0020000, 0xBB7FFFFE, 0x9D000000})},
        {"pushenv past the end", Words({0x840FFFFF, 0xBA000007})},
        {"pushenv to itself", Words({0x840FFFFF, 0xBA000001, 0x9D000000})},
        {"pushenv without popenv", Words({0x840FFFFF, 0xBA000002, 0x9D000000})},
        {"popenv without pushenv", Words({0x9D000000, 0xBB7FFFFF})},
        {"early popenv outside", Words({0xBBF00000})},
        {"opcode", Words({0x17000000})},
        {"variable", Words({0xC0050000, 0xA0000000u | 12000u})},
        {"try hook called", Assembled("push.i.e -1\nconv.i.v\npush.i.e 32\nconv.i.v\ncall.i 1 2\npopz.v\nexit.i\n"
                                      "catch: popz.v\nexit.i\n")},
        {"overlapping with-blocks",
         Assembled("push.i.e 1\npushenv a_end\na: push.i.e 1\npushenv b_end\nb: popenv a\na_end: popenv b\nb_end:\n")},
        {"nested with-blocks left early",
         Assembled("push.i.e 1\npushenv a_end\na: push.i.e 1\npushenv b_end\nb: popenv early\npopenv b\n"
                   "b_end: popenv a\na_end: exit.i\n")},
    };
    for (const Case& c : cases)
        ExpectScanAgrees(c.label, c.code, 0, SmallTables());

    // Every program, and each with every word's bytes turned one at a time
    // into faults of each kind: opcodes, types, targets and operands.
    int programs = 0;
    for (const char* dir : {RUNNER_VM_PROGRAMS, RUNNER_SAMPLE_CODE}) {
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            if (file.path().extension() != ".asm") continue;
            const LinkedProgram p = LinkedProgram::FromFile(file.path().string());
            const std::string name = file.path().filename().string();
            // The unchanged program comes first, so a disagreement on good code is reported under
            // the plain file name.
            ExpectScanAgrees(name, p.bytes, p.assembled.entryOffset, p.Tables());
            for (size_t at = 0; at < p.bytes.size(); ++at)
                for (uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
                    // A fresh copy for each mask keeps the changes from adding up: one byte
                    // differs from the program at a time. A program of 100 bytes gives 400
                    // variants.
                    std::vector<uint8_t> changed = p.bytes;
                    changed[at] ^= flip;
                    // The label holds the byte and the mask, which is enough to rebuild the
                    // failing variant. The entry is not moved, so it may now fall inside an
                    // operand, and both verifiers must then refuse it alike.
                    ExpectScanAgrees(name + " byte " + std::to_string(at) + " ^ " + std::to_string(flip), changed,
                                     p.assembled.entryOffset, p.Tables());
                }
            ++programs;
        }
    }
    // Guards against directories without programs, where the loops would compare nothing.
    EXPECT_GE(programs, 10);
}
