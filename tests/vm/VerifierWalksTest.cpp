// The verifier decides most code with a walk that keeps one tag per value,
// and gives up to the walk over 4-byte units wherever it cannot tell. The
// unit walk alone (every point's types kept) is the reference: both paths
// must give the same verdict, offset, reason, depth, known scopes and types,
// on tricky programs and on generated ones.

#include "support/LinkedProgram.h"
#include "support/Words.h"

#include "vm/VMFormat.h"
#include "vm/VMValueWalk.h"
#include "vm/VMVerifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Both tests pass code bytes, a byte entry and tables to ExpectWalksAgree, which builds the word
// map and verifies the code up to three times, comparing each faster result with the one that
// keeps every point's types. The first test takes hand-made programs, each stating whether the
// value walk should decide it. The second draws programs from one CodeMaker, which emits
// instructions while modelling the stack's types, then resolves branches and sometimes damages a
// few words. Its random generator also picks the entries, so the order of draws decides what is
// tested.
BuiltinArgumentRange WalksArguments(int index) {
    return index == 0 ? BuiltinArgumentRange{1, 1} : BuiltinArgumentRange{0, kAnyArgumentCount};
}

// Programs built from raw words and the generated ones are checked against these counts. Index 0
// takes exactly one argument, while the others, the try hook's 2 included, take from none up to
// kAnyArgumentCount.
VMVerifyTables WalksTables() {
    VMVerifyTables t;
    t.stringCount = 2;
    t.builtinCount = 3;
    t.builtinArguments = WalksArguments;
    t.scriptCount = 1;
    t.tryHookIndex = 2;
    return t;
}

// Variable reference with an immediate instance and no index, id 100000.
constexpr uint32_t kWalkVar = 0xA0000000u | 100000u;
// The same with the instance code popped from the stack.
constexpr uint32_t kWalkStackVar = 0x80000000u | 100000u;

// The defaults describe code whose word map could not be built: all three flags stay false and
// nothing was compared.
struct WalkOutcome {
    bool comparable = false; // the word map could be built
    bool ok = false;
    bool valueWalk = false; // the value walk decided the joins-only run
};

// Runs the reference and both joins-only paths (the full check and the
// table pass's), expecting the same results from each.
WalkOutcome ExpectWalksAgree(const std::string& label, const std::vector<uint8_t>& code, uint32_t entry,
                             const VMVerifyTables& tables) {
    WalkOutcome out;
    const uint32_t size = uint32_t(code.size());
    std::vector<int32_t> wordMap;
    uint32_t count = 0;
    VMVerifyResult structure;
    // Both verifier calls below need the word map, so code without one returns early and adds no
    // test failure here. The caller has to look at comparable or ok.
    if (!VM_BuildWordMap(code.data(), size, &wordMap, &count, &structure)) return out;
    out.comparable = true;
    const VMVerifyResult every =
        VM_Verify(code.data(), size, entry, wordMap.data(), tables, VMTypeRecord::kEveryPoint);
    // Read after the reference run and again right after the joins run, so a change can only come
    // from the joins run. The table pass comes later and does not count towards valueWalk.
    const uint64_t before = VM_VerifierValueWalks();
    const VMVerifyResult joins =
        VM_Verify(code.data(), size, entry, wordMap.data(), tables, VMTypeRecord::kJoins);
    out.valueWalk = VM_VerifierValueWalks() != before;
    out.ok = every.ok;
    std::vector<const VMVerifyResult*> paths = {&joins};
    // The table pass's path, for code whose structure it accepts.
    std::vector<int32_t> passMap(size / 4 + 1);
    // One entry per 4-byte word and one more for the end of the code, as in passMap.
    std::vector<VMHandler> handlers(size / 4 + 1);
    // Nothing here executes the code, so a table of empty handlers is enough to build with.
    const VMHandler dispatch[32] = {};
    VMScannedStructure scanned;
    bool formed = false;
    VM_BuildTables(code.data(), size, tables, {dispatch, 0, nullptr}, passMap.data(), handlers.data(),
                   &formed, &scanned);
    // Declared outside the if because paths keeps its address until the comparing loop has ended.
    VMVerifyResult fast;
    // When the table pass does not report the structure as formed, that is no failure by itself:
    // only the joins run is then compared with the reference.
    if (formed) {
        fast = VM_VerifyScanned(code.data(), size, entry, passMap.data(), tables, scanned);
        paths.push_back(&fast);
    }
    for (const VMVerifyResult* r : paths) {
        const char* path = r == &joins ? " (joins)" : " (table pass)";
        // These are EXPECTs, so a single disagreement still reports the offset, reason, depth and
        // scopes next to it, and both reasons show which check each path stopped at.
        EXPECT_EQ(r->ok, every.ok) << label << path << ": " << every.reason << " / " << r->reason;
        EXPECT_EQ(r->offset, every.offset) << label << path;
        EXPECT_EQ(r->reason, every.reason) << label << path;
        EXPECT_EQ(r->maxDepth, every.maxDepth) << label << path;
        EXPECT_EQ(r->knownScopes, every.knownScopes) << label << path;
        // Types are compared only when both runs accept; a refused result's types are not touched.
        if (!r->ok || !every.ok) continue;
        // The bound is inclusive because the end of the code is a point too: 12 bytes of code give
        // words 0 to 3. Every word is asked for, also those inside a longer instruction and those
        // where the joins run had no join.
        for (size_t w = 0; w <= size / 4; ++w) {
            const VMStackTypes a = r->types->At(w), b = every.types->At(w);
            // Copied into vectors so that the contents and lengths are compared, not the pointers,
            // and a mismatch is printed byte by byte.
            EXPECT_EQ(std::vector<uint8_t>(a.data, a.data + a.size),
                      std::vector<uint8_t>(b.data, b.data + b.size))
                << label << path << " at word " << w;
        }
    }
    return out;
}

TEST(BytecodeVerifier, ValueWalkAgreesWithTheUnitWalkOnTrickyCode) {
    // Assembled programs verify against their own tables, words against WalksTables.
    struct Program {
        std::vector<uint8_t> code;
        VMVerifyTables tables = WalksTables();
    };
    // A case states which walk decides, not whether the code is accepted. The verdict is only held
    // to be the same on every path.
    struct Case {
        const char* label;
        Program program;
        // In bytes, not words: 12 skips a push.d of three words, 8 skips a push.i.e and a popz.i
        // of one word each, and 4 a single push.i.e.
        uint32_t entry;
        bool valueWalk; // decided without the unit walk
    };
    // The linked program's own tables go with its bytes, since the names used in the text get
    // their indices from that link and not from WalksTables.
    auto text = [](const char* t) {
        const LinkedProgram p = LinkedProgram::FromText(t, "walks");
        return Program{p.bytes, p.Tables()};
    };
    // 8 pushes and pops of int constants: the -9 below them is forgotten.
    std::string evicted = "push.v self.a\npush.i.e -9\n";
    for (int i = 0; i < 8; ++i)
        evicted += "push.i.e 1\n";
    for (int i = 0; i < 8; ++i)
        evicted += "popz.i\n";
    // By now the stack is the var and the -9 again. Only if the -9 is no longer known does pushenv
    // leave the var in place, and the popz.v at end needs that var. Compare the plain stack
    // instance case, which has no such pop.
    evicted += "pushenv end\nbody: popenv body\nend: popz.v\nexit.i\n";
    // Put on top of one differing or equal value in both arms of a branch, so that the stacks can
    // differ only at the ninth value from the top.
    std::string eightVars;
    for (int i = 0; i < 8; ++i)
        eightVars += "push.v self.a\n";
    // k vars pushed one after another: the points' types add up to 2 k^2 units.
    auto manyVars = [](int k) {
        // The i-th push leaves i vars of 4 units each, so the sum over k pushes is 2k(k + 1). The
        // 3000 used below makes about 18 million units from only 6001 words of code.
        Program p;
        for (int i = 0; i < k; ++i) {
            const std::vector<uint8_t> push = Words({0xC005FFFF, kWalkVar});
            p.code.insert(p.code.end(), push.begin(), push.end());
        }
        const std::vector<uint8_t> exit = Words({0x9D000000});
        p.code.insert(p.code.end(), exit.begin(), exit.end());
        return p;
    };
    // Many rows come in pairs that differ in one detail, such as one pop more or another type in
    // one arm, to pin down where the value walk has to hand over. When changing what it can
    // follow, update the flag of the rows concerned.
    const std::vector<Case> cases = {
        {"straight", text("push.v self.a\npush.i.e 2\nadd.i.v\npop.v.v self.a\nexit.i\n"), 0, true},
        {"join of an int and a float",
         text("push.b true\nbt other\npush.i.e 1\nb join\nother: push.f 1\n"
              "join: popz.i\nexit.i\n"),
         0, false},
        {"join of a double and a string",
         text("push.b true\nbt other\npush.d 1\nb join\nother: push.s \"a\"\n"
              "join: popz.d\nexit.i\n"),
         0, false},
        {"join of an int and a bool",
         text("push.b true\nbt other\npush.i.e 1\nb join\nother: push.b true\n"
              "join: popz.i\nexit.i\n"),
         0, false},
        {"join of two depths", text("push.b true\nbt skip\npush.i.e 1\nskip: exit.i\n"), 0, false},
        {"with-block",
         text("push.i.e 1\npushenv end\nbody: push.v self.a\npopz.v\npopenv body\nend: exit.i\n"), 0, true},
        {"with-block left early",
         text("push.i.e 1\npushenv end\nbody: push.b true\nbf stay\npopenv early\n"
              "b done\nstay: popenv body\nend: exit.i\ndone: exit.i\n"),
         0, true},
        {"nested with-blocks",
         text("push.i.e 1\npushenv a_end\na: push.i.e 1\npushenv b_end\nb: popenv b\n"
              "b_end: popenv a\na_end: exit.i\n"),
         0, true},
        {"with-block over a stack instance",
         text("push.v self.a\npush.i.e -9\npushenv end\nbody: popenv body\n"
              "end: exit.i\n"),
         0, true},
        {"with-block over an instance value",
         Program{Words({0xC005FFFF, kWalkVar, 0xBA800003, 0x9E0F0000, 0xBB7FFFFF, 0x9D000000})}, 0, true},
        {"with-block frame popped as a value",
         text("push.i.e 1\npushenv end\nbody: popz.v\npopenv body\n"
              "end: exit.i\n"),
         0, false},
        {"stack instance -10 after a join",
         text("push.v self.a\npush.v self.b\npush.v self.c\npush.b true\nbt j\n"
              "j: push.i.e -10\npush.i.e 0\npop.v.v stack.c[]\nexit.i\n"),
         0, true},
        {"stack instance -9 read", text("push.v self.a\npush.i.e -9\npush.v stack.c\npopz.v\nexit.i\n"), 0,
         true},
        {"stack instance -9 forgotten at a join",
         text("push.v self.a\npush.i.e -9\npush.b true\nbt j\n"
              "j: push.v stack.c\npopz.v\npopz.v\nexit.i\n"),
         0, true},
        {"stack instance forgotten past eight constants", text(evicted.c_str()), 0, true},
        {"instance code -9 as a var",
         text("push.v self.a\npush.i.e -9\nconv.i.v\npushenv end\nbody: popenv body\n"
              "end: exit.i\n"),
         0, false},
        // Immediate -9 and -10 take bytes the types do not follow: the unit walk's.
        {"immediate instance -9",
         Program{Words({0xC005FFFF, kWalkVar, 0xC005FFF7, kWalkVar, 0x9E050000, 0x9D000000})}, 0, false},
        {"immediate instance -10",
         Program{Words({0xC005FFFF, kWalkVar, 0xC005FFFF, kWalkVar, 0x4555FFF6, kWalkVar, 0x9D000000})}, 0,
         false},
        {"popped instance and index",
         Program{Words({0xC005FFFF, kWalkVar, 0x840FFFFF, 0x840F0000, 0xC0050000,
                        kWalkStackVar & ~0x80000000u, 0x9E050000, 0x9D000000})},
         0, true},
        {"delete into a local", Program{Words({0x4585FFF9, kWalkVar, 0x9E050000, 0x9D000000})}, 0, true},
        {"delete through a popped -10",
         Program{Words({0xC005FFFF, kWalkVar, 0xC005FFFF, kWalkVar, 0x840FFFF6, 0x4585FFFF, kWalkStackVar,
                        0x9E050000, 0x9D000000})},
         0, true},
        {"stack instance -10 takes two vars",
         Program{Words({0xC005FFFF, kWalkVar, 0xC005FFFF, kWalkVar, 0x840FFFF6, 0x4585FFFF, kWalkStackVar,
                        0x9E050000, 0x9E050000, 0x9D000000})},
         0, false},
        {"types beyond the budget", manyVars(3000), 0, false},
        {"try hook",
         text("push.i.e -1\nconv.i.v\npush.i.e 32\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\nexit.i\n"
              "catch: popz.v\nexit.i\n"),
         0, false},
        {"rearranging dup", text("push.i.e 1\npush.i.e 2\ndup.i swap 1 1\npopz.i\npopz.i\nexit.i\n"), 0,
         false},
        {"rearranging pop", Program{Words({0x840F0001, 0x840F0002, 0x052F0101, 0x9E020000, 0x9D000000})}, 0,
         false},
        {"plain dup", text("push.v self.a\npush.v self.b\ndup.v 1\npopz.v\npopz.v\npopz.v\npopz.v\nexit.i\n"),
         0, true},
        {"dup over another type", text("push.d 1\npush.d 2\npush.v self.b\ndup.v 1\nexit.i\n"), 0, false},
        {"branch to the end", text("push.b true\nbt end\npush.i.e 1\npopz.i\nend:\n"), 0, true},
        {"off the end with other types", text("push.b true\nbt end\npush.i.e 1\nend:\n"), 0, false},
        {"off the end with the same size", text("push.i.e 1\npush.b true\nbt end\npopz.i\npush.f 1\nend:\n"),
         0, false},
        {"fault at the last instruction", text("push.d 1\npush.d 2\npopz.v\n"), 0, false},
        {"underflow at the last instruction", text("push.i.e 1\nadd.i.i\n"), 0, false},
        {"type fault after a join", text("push.b true\nbt j\nj: push.d 1\npopz.i\nexit.i\n"), 0, false},
        {"back edge keeping the stack",
         text("push.v self.n\ntop: push.i.e 1\nconv.i.v\nsub.v.v\ndup.v 0\n"
              "push.i.e 0\nconv.i.v\nset.v.v gt\nbt top\npopz.v\nexit.i\n"),
         0, true},
        {"back edge changing a type",
         text("push.i.e 1\ntop: popz.i\npush.f 1\npush.b true\nbt top\npopz.f\n"
              "exit.i\n"),
         0, false},
        {"entry in the middle", text("push.d 1\nstart: push.i.e 1\npopz.i\nexit.i\n"), 12, true},
        {"fall-through into the entry", text("top: push.i.e 1\npopz.i\nstart: push.b true\nbt top\nexit.i\n"),
         8, true},
        {"fall-through into the entry with a value",
         text("back: push.i.e 1\nstart: push.b true\nbt back\nexit.i\n"), 4, false},
        {"calls",
         text("push.v self.a\ncall.i f 1\npush.v self.b\npush.v self.c\ncall.i g 2\npopz.v\npopz.v\n"
              "exit.i\n"),
         0, true},
        {"call of a value",
         Program{Words({0xC005FFFF, kWalkVar, 0xC005FFFF, kWalkVar, 0xC005FFFF, kWalkVar, 0x99050001,
                        0x9E050000, 0x9D000000})},
         0, true},
        {"call with a double argument", text("push.d 1\npush.d 2\ncall.i f 1\npopz.v\nexit.i\n"), 0, false},
        {"strings and conversions",
         text("push.s \"a\"\npush.s \"b\"\nadd.s.s\nconv.s.v\nneg.v\nnot.v\nret.v\n"), 0, true},
        {"array element breaks",
         Program{Words({0xC005FFFF, kWalkVar, 0x840F0000, 0xFF0FFFFF, 0xFF0FFFFE, 0xC005FFFF, kWalkVar,
                        0x840F0000, 0xFF0FFFFD, 0xFF0FFFFA, 0xFF0FFFFB, 0x9D000000})},
         0, true},
        {"branch on a float", text("push.f 1\nbt end\nend: exit.i\n"), 0, false},
        {"branch on an int", text("push.i.e 1\nbf end\nend: exit.i\n"), 0, true},
        {"chkindex over a var", Program{Words({0xC005FFFF, kWalkVar, 0xFF0FFFFF, 0x9D000000})}, 0, false},
        {"ret of a double as an int", text("push.d 1\nret.i\n"), 0, false},
        {"deep stack at a join",
         text("push.v self.a\npush.v self.b\npush.v self.c\npush.v self.d\npush.v self.e\n"
              "push.d 1\npush.d 2\npush.i.e 3\npush.f 4\npush.b true\nbt j\nj: exit.i\n"),
         0, true},
        {"deep stacks the same",
         text(("push.b true\nbt other\npush.d 1\n" + eightVars + "b j\nother: push.d 2\n" + eightVars +
               "j: exit.i\n")
                  .c_str()),
         0, true},
        {"deep stacks differing below eight values",
         text(("push.b true\nbt other\npush.d 1\n" + eightVars + "b j\nother: push.s \"a\"\n" + eightVars +
               "j: exit.i\n")
                  .c_str()),
         0, false},
    };
    for (const Case& c : cases) {
        const WalkOutcome o = ExpectWalksAgree(c.label, c.program.code, c.entry, c.program.tables);
        // Stops the test, because a row without a word map has compared nothing and its valueWalk
        // flag would mean nothing.
        ASSERT_TRUE(o.comparable) << c.label;
        // The verdict is printed because a wrong flag is read differently for accepted and for
        // refused code.
        EXPECT_EQ(o.valueWalk, c.valueWalk) << c.label << (o.ok ? " (accepted)" : " (refused)");
    }
}

// Code made of instructions that mostly fit the stack as it goes, with
// branches, with-blocks and instance codes; a few words then turned into
// other types or opcodes.
class CodeMaker {
public:
    explicit CodeMaker(uint32_t seed) : m_random(seed) {}

    // Clears the last program but not the generator, so each call goes on with the sequence and
    // gives a new program. Branches are resolved only after all instructions exist, since they may
    // point forward and instructions are one to three words long.
    std::vector<uint8_t> Make() {
        m_instructions.clear();
        m_types.clear();
        const int length = Pick(3, 28);
        Block(length, 0);
        // The closing exit also guarantees at least one word, which the damaging loop below needs
        // for its range.
        Add({0x9D000000});
        // Branches name instructions by number: now they get offsets.
        std::vector<uint32_t> offsets;
        uint32_t at = 0;
        for (const Instruction& i : m_instructions) {
            offsets.push_back(at);
            at += uint32_t(i.words.size());
        }
        // One offset more than there are instructions, so that a branch can name the end of the
        // code.
        offsets.push_back(at);
        std::vector<uint32_t> words;
        for (size_t n = 0; n < m_instructions.size(); ++n) {
            // A copy, so that m_instructions keeps the word without its distance.
            Instruction i = m_instructions[n];
            if (i.target >= 0) {
                // A target past the last instruction is the end of the code.
                const size_t target = std::min(size_t(i.target), offsets.size() - 1);
                // Counted in words from the branch itself and cut to 23 bits: a branch two words
                // back gives -2, stored as 0x7FFFFE. It is ORed in, so a branch must be added with
                // those bits clear.
                const int32_t delta = int32_t(offsets[target]) - int32_t(offsets[n]);
                i.words[0] |= uint32_t(delta) & 0x7FFFFFu;
            }
            words.insert(words.end(), i.words.begin(), i.words.end());
        }
        // About one program in four gets one or two damaged words. This happens after the branches
        // are resolved, so distances and operand words can be hit as well.
        for (int flips = Pick(0, 3) == 0 ? Pick(1, 2) : 0; flips > 0; --flips) {
            uint32_t& w = words[size_t(Pick(0, int(words.size()) - 1))];
            // Half of the time one of the two 4-bit type fields at bits 16 and 20 changes,
            // otherwise any one of the four bytes. The picks start at 1 because an XOR with 0
            // would change nothing.
            w ^= Pick(0, 1) ? uint32_t(Pick(1, 15)) << (16 + 4 * Pick(0, 1))
                            : uint32_t(Pick(1, 255)) << 8 * Pick(0, 3);
        }
        return Words(words);
    }

    // Both ends are included and low must not exceed high. The standard leaves the distribution's
    // method to the library, so the same seed may give other programs elsewhere.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

private:
    struct Instruction {
        std::vector<uint32_t> words;
        int target = -1; // instruction number
    };
    // Returns the instruction's number so that a caller can set its target later. It leaves
    // m_types alone: whoever adds an instruction must also record what it pops and pushes.
    int Add(std::vector<uint32_t> words, int target = -1) {
        m_instructions.push_back({std::move(words), target});
        return int(m_instructions.size()) - 1;
    }
    void Push(uint32_t type) {
        // As 16-bit values the first three are -10, -9 and -1. An int pushed here may be used as
        // an instance code, so the two special stack codes turn up often.
        static const uint32_t kInts[] = {0xFFF6, 0xFFF7, 0xFFFF, 0, 1, 2};
        switch (type) {
        case kVMInt:
            Add({0x840F0000 | kInts[Pick(0, 5)]});
            break;
        case kVMDouble:
            Add({0xC0000000, 0, 0x3FF00000});
            break;
        case kVMFloat:
            Add({0xC0010000, 0x3F800000});
            break;
        case kVMLong:
            Add({0xC0030000, 1, 0});
            break;
        case kVMBool:
            Add({0xC0040000, 1});
            break;
        case kVMString:
            // Stays below the stringCount of 2 in WalksTables.
            Add({0xC0060000, uint32_t(Pick(0, 1))});
            break;
        default:
            Add({0xC005FFFF, kWalkVar});
            // Any type without a case of its own is pushed as a var, so the model must record a
            // var too.
            type = kVMVar;
            break;
        }
        m_types.push_back(type);
    }
    // Answers kVMVar below the bottom of the stack, so that an instruction can still be formed
    // when its operand is missing.
    uint32_t Top(int below = 0) const {
        return m_types.size() > size_t(below) ? m_types[m_types.size() - 1 - size_t(below)] : kVMVar;
    }
    // Stops at an empty stack instead of wrapping around, as the code made may pop more than the
    // model holds.
    void Drop(size_t n) { m_types.resize(m_types.size() > n ? m_types.size() - n : 0); }

    size_t Count() const { return m_types.size(); }
    // The values on top of this type, from the top.
    size_t Run(uint32_t type) const {
        size_t n = 0;
        while (n < m_types.size() && m_types[m_types.size() - 1 - n] == type)
            ++n;
        return n;
    }

    // length instructions at with-block nesting depth; mostly instructions
    // the stack has what they take for, now and then one it has not.
    void Block(int length, int depth) {
        static const uint32_t kTypes[] = {kVMDouble, kVMFloat, kVMInt, kVMLong, kVMBool, kVMVar, kVMString};
        // About one block in ten is loose and skips the operand check below, which yields
        // underflows and wrong types on purpose.
        const bool loose = Pick(0, 9) == 0;
        for (int k = 0; k < length; ++k) {
            const uint32_t t1 = Top(), t2 = Top(1);
            const int choice = Pick(0, 17);
            // Choices 4 and 5 take two values, 3, 6 and 7 take one, and the store of 9 needs a var
            // on top. If that is missing, a push takes the instruction's place and still counts
            // towards the length.
            if (!loose && ((choice >= 3 && choice <= 7 && Count() < (choice == 4 || choice == 5 ? 2u : 1u)) ||
                           (choice == 9 && t1 != kVMVar))) {
                Push(kTypes[Pick(0, 6)]);
                continue;
            }
            switch (choice) {
            case 0:
            case 1:
            case 2:
                Push(kTypes[Pick(0, 6)]);
                break;
            case 3:
                Add({0x9E000000 | t1 << 16});
                Drop(1);
                break;
            case 4: {
                const uint32_t op = uint32_t(Pick(kOpMul, kOpSub));
                // The type of the value on top goes to bits 16 to 19 and that of the one below to
                // bits 20 to 23. The two may not fit each other, which is left to the verifier to
                // judge.
                Add({op << 24 | t2 << 20 | t1 << 16});
                Drop(2);
                m_types.push_back(VM_BinaryResultType(op, t2, t1, 0));
                break;
            }
            case 5:
                Add({0x15000000 | t2 << 20 | t1 << 16 | uint32_t(Pick(1, 6)) << 8});
                Drop(2);
                m_types.push_back(kVMBool);
                break;
            case 6: {
                const uint32_t to = kTypes[Pick(0, 6)];
                Add({0x07000000 | to << 20 | t1 << 16});
                Drop(1);
                m_types.push_back(to);
                break;
            }
            case 7: {
                // Only values of the same type as the top are duplicated, at most two. The
                // instruction holds the count less one: two ints on top and a pick of 2 give 1 in
                // the low bits and two more ints in the model.
                const size_t count = std::min<size_t>(Run(t1), size_t(Pick(1, 2)));
                Add({0x86000000 | t1 << 16 | uint32_t(count ? count - 1 : 0)});
                for (size_t i = 0; i < std::max<size_t>(count, 1); ++i)
                    m_types.push_back(t1);
                break;
            }
            case 8: // a branch anywhere
                // One in three is unconditional. A quarter of the targets lie anywhere up to the
                // branch itself, which makes loops; the rest lie one to four instructions ahead,
                // and Make cuts those past the end.
                Add({uint32_t(Pick(0, 2) == 0 ? 0xB6000000
                              : Pick(0, 1)    ? 0xB7000000
                                              : 0xB8000000)},
                    Pick(0, 3) == 0 ? Pick(0, int(m_instructions.size()))
                                    : int(m_instructions.size()) + Pick(1, 4));
                // The two conditional forms pop their operand. Comparing the whole word works
                // because its distance is filled in only by Make.
                if (m_instructions.back().words[0] != 0xB6000000) Drop(1);
                break;
            case 9: // a store, the instance code immediate or popped
                if (Pick(0, 1)) {
                    Add({0x4555FFFF, kWalkVar});
                    Drop(1);
                } else {
                    // The code pushed may be -9 or -10, which takes further values from the real
                    // stack. The model drops just the code and the stored value, so from here on
                    // it can be deeper than what the verifier finds.
                    Push(kVMInt);
                    Add({0x45550000, kWalkStackVar});
                    Drop(2);
                }
                break;
            case 10: // a read through an instance code on the stack
                Push(kVMInt);
                Add({0xC0050000, kWalkStackVar});
                Drop(1);
                m_types.push_back(kVMVar);
                break;
            case 11: {
                // Passes only as many vars as lie on top, at most two. The function index in the
                // second word is 1, whose argument range in WalksArguments is open.
                const size_t argc = std::min<size_t>(Run(kVMVar), size_t(Pick(0, 2)));
                Add({0xD9020000 | uint32_t(argc), 1});
                Drop(argc);
                m_types.push_back(kVMVar);
                break;
            }
            case 12:
                // Each nested block adds one to depth, and this limit together with the one on the
                // if below ends the recursion. Too deep, the choice adds nothing.
                if (depth < 2) {
                    // A with-block: its popenv's place is known once the body is.
                    if (Pick(0, 3)) Push(kVMInt);
                    const int pushenv = Add({0xBA000000});
                    Drop(1);
                    const size_t below = m_types.size();
                    Block(Pick(0, 4), depth + 1);
                    // Only the model goes back to its old depth; no pops are emitted. A body that
                    // leaves values behind therefore makes a with-block whose stack does not match
                    // at its popenv.
                    m_types.resize(below);
                    // One block in five gets a popenv without a target before the closing one, the
                    // form used when a block is left early.
                    if (Pick(0, 4) == 0) Add({0xBBF00000});
                    // Jumps back to the first instruction of the body, while pushenv jumps past
                    // this one. With an empty body and no early popenv, it targets itself.
                    const int popenv = Add({0xBB000000}, pushenv + 1);
                    m_instructions[size_t(pushenv)].target = popenv + 1;
                }
                break;
            case 13: // an if over a body that leaves the stack as it was
                if (depth < 3) {
                    Push(Pick(0, 1) ? kVMBool : kVMInt);
                    const int branch = Add({Pick(0, 1) ? 0xB7000000u : 0xB8000000u});
                    Drop(1);
                    const size_t below = m_types.size();
                    Block(Pick(0, 3), depth + 1);
                    // Pops what the body added, each value by its own type, so that the path that
                    // skips the body meets the same stack. A body that took values from below is
                    // not made up for.
                    while (m_types.size() > below) {
                        Add({0x9E000000 | Top() << 16});
                        Drop(1);
                    }
                    m_instructions[size_t(branch)].target = int(m_instructions.size());
                }
                break;
            case 14:
                // Ends the path in the middle of the block. What follows is reached only if some
                // branch lands there, and the model simply carries on.
                Add({Pick(0, 1) ? 0x9D000000u : 0x9C000000u | t1 << 16});
                break;
            case 15: { // array and owner breaks
                const int op = Pick(1, 6);
                // The operands are pushed first so that the break mostly fits. For 2 and 4 the var
                // stays after the int is dropped, 3 uses up all three values, and 6 needs none and
                // leaves an int.
                if (op == 2 || op == 4) Push(kVMVar), Push(kVMInt);
                if (op == 3) Push(kVMVar), Push(kVMVar), Push(kVMInt);
                if (op == 1 || op == 5) Push(kVMInt);
                // The number is stored negated in the low 16 bits: 3 becomes 0xFFFD.
                Add({0xFF0F0000 | uint32_t(uint16_t(-op))});
                if (op == 2 || op == 4) Drop(1);
                if (op == 3) Drop(3);
                if (op == 5) Drop(1);
                if (op == 6) m_types.push_back(kVMInt);
                break;
            }
            default:
                Push(kVMInt);
                break;
            }
        }
    }

    std::mt19937 m_random;
    std::vector<Instruction> m_instructions;
    // The last element is the top of the stack. This is the maker's estimate along the order of
    // the code and ignores what other branches bring, so it steers the choices without promising a
    // valid program.
    std::vector<uint32_t> m_types;
};

TEST(BytecodeVerifier, ValueWalkAgreesWithTheUnitWalkOnGeneratedCode) {
    CodeMaker maker(20261216);
    int accepted = 0, decided = 0, refused = 0;
    for (int n = 0; n < 4000; ++n) {
        const std::vector<uint8_t> code = maker.Make();
        // One program in eight starts at a random word, from 0 up to and including the end, so an
        // entry may also fall inside an instruction of several words.
        const uint32_t entry = maker.Pick(0, 7) == 0 ? 4 * uint32_t(maker.Pick(0, int(code.size() / 4))) : 0;
        const WalkOutcome o = ExpectWalksAgree("generated " + std::to_string(n), code, entry, WalksTables());
        // Stops at the first program that disagrees; its number in the label is enough to make it
        // again, as the seed is fixed.
        if (HasFailure()) return;
        accepted += o.ok;
        // Code whose word map could not be built counts as refused too, although nothing was
        // compared for it.
        refused += !o.ok;
        decided += o.ok && o.valueWalk;
    }
    // Both kinds are well represented, and the value walk decides most accepted code.
    EXPECT_GE(accepted, 400);
    EXPECT_GE(refused, 400);
    // Integer arithmetic: with 1001 accepted programs, at least 750 must have been decided by the
    // value walk. A drop below that means it gives up on code it used to follow, even if all
    // verdicts still agree.
    EXPECT_GE(decided, accepted * 3 / 4);
}

} // namespace
