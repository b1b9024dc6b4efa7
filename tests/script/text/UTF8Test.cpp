/*
 * Pins down the UTF-8 functions in two ways: small tables give exact results for counting,
 * decoding, encoding and searching, and longer texts check the bounded functions against a plain
 * character walk. The rules are lenient: the lead byte alone sets a character's length, ill-formed
 * sequences are decoded rather than rejected, and a sequence the terminator cuts short does not
 * count as a character. For the generated texts, MixedTexts supplies the input, NaiveStarts the
 * character positions and utf8test::CompareN the expected matches.
 */
#include "script/text/UTF8.h"

#include "script/support/Utf8Reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A heap copy of exactly the text and its terminator, so a read past the
// terminator is caught by the address sanitizer.
class ExactText {
public:
    // "hello" gets a block of 6 bytes, terminator included, so reading a seventh is already out of
    // bounds.
    explicit ExactText(const std::string& text) : m_bytes(new char[text.size() + 1]) {
        std::memcpy(m_bytes.get(), text.c_str(), text.size() + 1);
    }
    const char* c() const { return m_bytes.get(); }

private:
    std::unique_ptr<char[]> m_bytes;
};

const std::string kEuro = "\xE2\x82\xAC";            // U+20AC
const std::string kGrin = "\xF0\x9F\x98\x80";        // U+1F600
const std::string kEAcute = "\xC3\xA9";              // U+00E9
const std::string kCjk = "\xE6\xBC\xA2\xE5\xAD\x97"; // U+6F22 U+5B57

struct LengthCase {
    const char* name;
    std::string text;
    int length;
};

TEST(UTF8Length, CountsCodePointsByLeadByte) {
    // Literals are split after a hex escape because the escape would otherwise swallow following
    // hex digits such as a, b or A. In the 0x80 row the stray byte takes 'a' with it and 'b' is
    // the second character; in the 0xF8 row the lead takes 'a' and 'b', leaving 'c' as the second.
    const LengthCase rows[] = {
        {"empty", "", 0},
        {"ascii", "hello", 5},
        {"one of each size", "a" + kEAcute + kEuro + kGrin, 4},
        {"cjk", kCjk, 2},
        {"stray continuation byte takes two bytes",
         "\x80"
         "ab",
         2},
        {"0xF8 lead takes three bytes",
         "\xF8"
         "abc",
         2},
        {"0xC3 before an ascii byte still takes two",
         "\xC3"
         "A",
         1},
        {"sequence cut short by the terminator is not counted", "ab\xE2\x82", 2},
        {"four-byte lead with one byte left", "\xF0", 0},
    };
    for (const LengthCase& row : rows) {
        ExactText text(row.text);
        EXPECT_EQ(UTF8_Length(text.c()), row.length) << row.name;
        // The bounded count gets the end explicitly and must still leave out a sequence that the
        // end cuts short, just as the terminated count does.
        EXPECT_EQ(UTF8_CountChars(text.c(), text.c() + row.text.size()), row.length) << row.name;
    }
    EXPECT_EQ(UTF8_Length(nullptr), 0);
}

struct GetCase {
    const char* name;
    std::string bytes;
    uint32_t cp;
    int advance;
};

TEST(UTF8GetChar, DecodesAndAdvances) {
    // Each further byte gives its low six bits without being checked: C3 followed by 'A' (0x41) is
    // 3 * 64 + 1 = 0xC1. At the terminator the cursor still moves by one, past the end, so a loop
    // must test for the terminator before calling. A cut-short sequence also returns 0, but leaves
    // the cursor on the terminator.
    const GetCase rows[] = {
        {"ascii", "A", 0x41, 1},
        {"two bytes", kEAcute, 0xE9, 2},
        {"euro sign", kEuro, 0x20AC, 3},
        {"emoji", kGrin, 0x1F600, 4},
        {"overlong A is read, not rejected", "\xC1\x81", 0x41, 2},
        {"non-continuation second byte",
         "\xC3"
         "A",
         0xC1, 2},
        {"stray continuation as 2-byte lead", "\x80\x80", 0, 2},
        {"terminator", "", 0, 1},
        {"cut short stops on the terminator", "\xE2\x82", 0, 2},
        {"cut short after the lead", "\xF0", 0, 1},
    };
    for (const GetCase& row : rows) {
        ExactText text(row.bytes);
        const char* cursor = text.c();
        EXPECT_EQ(UTF8_GetChar(&cursor), row.cp) << row.name;
        EXPECT_EQ(cursor - text.c(), row.advance) << row.name;
    }
}

struct PutCase {
    uint32_t cp;
    std::string bytes;
};

TEST(UTF8PutChar, EncodesBySize) {
    // The rows sit on both sides of the size limits: 0x7F and 0x80, 0x7FF and 0x800, and 0xFFFF as
    // the last code of three bytes.
    const PutCase rows[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, kEAcute},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, kEuro},
        {0xD800, "\xED\xA0\x80"}, // a surrogate is encoded like any other code
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x1F600, kGrin},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // Above 21 bits only the low 21 go into the four bytes.
        {0x3FFFFF, "\xF7\xBF\xBF\xBF"},
    };
    for (const PutCase& row : rows) {
        // Twice the longest encoding and zeroed, so a stray byte written just after the character
        // shows up as non-zero.
        char buffer[8] = {};
        char* cursor = buffer;
        UTF8_PutChar(&cursor, row.cp);
        EXPECT_EQ(std::string(buffer, cursor), row.bytes) << std::hex << row.cp;
        EXPECT_EQ(UTF8_EncodedLength(row.cp), static_cast<int>(row.bytes.size())) << std::hex << row.cp;
        EXPECT_EQ(buffer[row.bytes.size()], 0) << "no terminator is written";
    }
}

TEST(UTF8PutChar, RoundTripsThroughGetChar) {
    for (uint32_t cp : {0x1u, 0x7Fu, 0x80u, 0x3FFu, 0x800u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
        char buffer[8] = {};
        char* w = buffer;
        UTF8_PutChar(&w, cp);
        const char* r = buffer;
        EXPECT_EQ(UTF8_GetChar(&r), cp);
        // The reader must stop exactly where the writer did; an equal code point alone would not
        // show a wrong length.
        EXPECT_EQ(r, w);
    }
}

TEST(UTF8Find, FindsFirstCharacterPosition) {
    ExactText banana("banana");
    // "na" also occurs at byte 4; the first occurrence is the one wanted.
    EXPECT_EQ(UTF8_Find(banana.c(), "na"), banana.c() + 2);
    EXPECT_EQ(UTF8_Find(banana.c(), "x"), nullptr);
    // An empty substring matches at the very start.
    EXPECT_EQ(UTF8_Find(banana.c(), ""), banana.c());
    EXPECT_EQ(UTF8_Find("", "a"), nullptr);
    EXPECT_EQ(UTF8_Find(nullptr, "a"), nullptr);

    const std::string mixed = "x" + kCjk + kGrin + kEAcute + "y";
    ExactText text(mixed);
    // The result is a byte position: 1 for the x plus 6 for the two three-byte characters gives 7.
    EXPECT_EQ(UTF8_Find(text.c(), (kGrin + kEAcute).c_str()), text.c() + 1 + kCjk.size());
    EXPECT_EQ(UTF8_Find(text.c(), (kEAcute + "yz").c_str()), nullptr) << "the substring runs past the end";
}

TEST(UTF8Find, MatchesCodePointsAtCharacterPositionsOnly) {
    // The bytes A9 62 63 follow at byte 1, inside é: not a character position.
    ExactText text(kEAcute + "bc");
    EXPECT_EQ(UTF8_Find(text.c(), "\xA9"
                                  "bc"),
              nullptr);
    // An overlong encoding decodes to the same code point and so matches.
    ExactText overlong("x\xC1\x81");
    EXPECT_EQ(UTF8_Find(overlong.c(), "A"), overlong.c() + 1);
}

TEST(UTF8Bounded, SkipAgreesWithCharacterWalk) {
    // 26 characters in 33 bytes, with long ASCII runs between the multi-byte characters, so both
    // block steps and single steps are exercised.
    const std::string text = "abcdefghij" + kCjk + "klmnopqrstuv" + kGrin + "w";
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    // Walk with GetChar and compare every prefix length.
    std::vector<const char*> positions;
    for (const char* p = begin; *p;) {
        positions.push_back(p);
        UTF8_GetChar(&p);
    }
    // The end is the position after all 26 characters, so the last k checks a skip over the whole
    // text.
    positions.push_back(end);
    for (size_t k = 0; k < positions.size(); ++k) {
        // Starts at a value no skip reports, so an output left unwritten is noticed.
        int64_t moved = -1;
        EXPECT_EQ(UTF8_Skip(begin, end, static_cast<int64_t>(k), &moved), positions[k]) << k;
        EXPECT_EQ(moved, static_cast<int64_t>(k));
    }
    int64_t moved = -1;
    // Asking for more characters than there are stops at the end, and moved gives the 26 actually
    // passed rather than the 1000 requested.
    EXPECT_EQ(UTF8_Skip(begin, end, 1000, &moved), end);
    EXPECT_EQ(moved, static_cast<int64_t>(positions.size() - 1));
}

TEST(UTF8Bounded, MatchesAtAgreesWithTheReferenceComparison) {
    const std::string texts[] = {"aab",
                                 kEAcute + "x",
                                 "\xC1\x81"
                                 "b",
                                 "a",
                                 "",
                                 kGrin + kEuro};
    // "Ab" must match the text starting with C1 81, an overlong A. C0 80 decodes to 0, which is
    // also what the reference reads at the terminator, so it counts as a match on the empty text.
    // The empty substring has no characters to compare and matches everywhere.
    const std::string subs[] = {"a", "ab", kEAcute, "Ab", "", kGrin, "\xC0\x80"};
    for (const std::string& t : texts) {
        for (const std::string& s : subs) {
            ExactText text(t), sub(s);
            const int n = UTF8_Length(sub.c());
            const bool expected = utf8test::CompareN(text.c(), sub.c(), n) == 0;
            EXPECT_EQ(UTF8_MatchesAt(text.c(), text.c() + t.size(), sub.c(), sub.c() + s.size()), expected)
                << "text of " << t.size() << " bytes, substring of " << s.size();
        }
    }
}

} // namespace

namespace {

// Character starts by the plain lead-byte walk over a NUL-terminated text.
std::vector<size_t> NaiveStarts(const std::string& text) {
    std::vector<size_t> starts;
    const char* begin = text.c_str();
    for (const char* p = begin; *p;) {
        const char* before = p;
        // A result of 0 just before the terminator has two causes, told apart by the distance
        // moved. C0 80 is a whole character of value 0 and moves its full 2 bytes, so it counts;
        // E2 82 moves 2 of the 3 bytes its lead asks for, so the walk ends without it.
        if (UTF8_GetChar(&p) == 0 && *p == 0 &&
            p != before + UTF8_SequenceLength(static_cast<unsigned char>(*before)))
            break; // cut short by the terminator
        starts.push_back(static_cast<size_t>(before - begin));
    }
    return starts;
}

// Texts long enough for the block walks, from bytes that make every kind of
// well- and ill-formed sequence, with a fixed generator so failures repeat.
std::vector<std::string> MixedTexts() {
    // There is no zero byte in the set, so the terminated walk and the bounded functions cover the
    // same range of each text.
    const unsigned char alphabet[] = {'a',  'n',  'e',  ' ',  0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98,
                                      0x80, 0xC0, 0xC1, 0xE0, 0xA0, 0x90, 0xF8, 0xFF, 0xBF, 0xE6, 0xBC, 0xA2};
    const std::string words[] = {"needle", "\xC3\xA9", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80",
                                 "plain ascii text "};
    std::vector<std::string> texts;
    uint32_t state = 12345;
    auto next = [&state] {
        // The unsigned arithmetic wraps by definition, so the sequence is the same on every
        // platform. The low bits of such a generator repeat quickly, which is why they are shifted
        // out.
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int t = 0; t < 400; ++t) {
        std::string text;
        // Between 10 and 129 bytes; the last word added can take a text somewhat beyond that.
        const size_t length = 10 + next() % 120;
        // Even-numbered texts are built from whole words and are valid UTF-8; odd ones are random
        // bytes, mostly ill-formed.
        const bool wellFormed = t % 2 == 0;
        while (text.size() < length) {
            if (wellFormed)
                text += words[next() % 5];
            else
                text += static_cast<char>(alphabet[next() % sizeof alphabet]);
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(UTF8BlockWalk, CountAndSkipAgreeWithTheLeadByteWalk) {
    for (const std::string& text : MixedTexts()) {
        const std::vector<size_t> starts = NaiveStarts(text);
        const char* begin = text.c_str();
        const char* end = begin + text.size();
        ASSERT_EQ(UTF8_CountChars(begin, end), static_cast<int64_t>(starts.size()))
            << ::testing::PrintToString(text);
        // The walk after k characters stands at the (k+1)-th start, or at the
        // end of the last whole character.
        const size_t lastEnd = [&] {
            if (starts.empty()) return size_t{0};
            const size_t s = starts.back();
            return s + UTF8_SequenceLength(static_cast<unsigned char>(text[s]));
        }();
        // Going two past the count checks the clamp. With 12 characters and a cut-short E2 82
        // behind them, k = 13 must stop before the E2, not at the end of the text, and report 12
        // moved.
        for (size_t k = 0; k <= starts.size() + 2; ++k) {
            int64_t moved = -1;
            const char* p = UTF8_Skip(begin, end, static_cast<int64_t>(k), &moved);
            const size_t expected = k < starts.size() ? starts[k] : lastEnd;
            ASSERT_EQ(static_cast<size_t>(p - begin), expected)
                << "k " << k << " in " << ::testing::PrintToString(text);
            ASSERT_EQ(moved, static_cast<int64_t>(std::min(k, starts.size())));
        }
    }
}

TEST(UTF8BlockWalk, FindAgreesWithComparingAtEveryStart) {
    // Several entries match by code point rather than by bytes: C1 A1 is an overlong 'a', and "n"
    // with C1 A5 reads as "ne", so it is found in "needle". A lone A0 is cut short and has length
    // 0, so it behaves like an empty substring and is found at character 0. The 0 in the last
    // entry also matches the end of the text after an 'a'.
    const std::string subs[] = {"needle",    "n",        "\xC3\xA9",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                "\xA0",      "\xC1\xA1", "\xE0\xA0\x80", "e ",           "\xE6\xBC\xA2",
                                "n\xC1\xA5", "a\xC0\x80"};
    for (const std::string& text : MixedTexts()) {
        const std::vector<size_t> starts = NaiveStarts(text);
        const char* begin = text.c_str();
        for (const std::string& sub : subs) {
            const int n = UTF8_Length(sub.c_str());
            int64_t expected = -1;
            // Stops at the first match and keeps its character index, not its byte offset.
            for (size_t i = 0; i < starts.size() && expected < 0; ++i)
                if (utf8test::CompareN(begin + starts[i], sub.c_str(), n) == 0) expected = static_cast<int64_t>(i);
            const char* p = begin;
            const int64_t found =
                UTF8_FindFrom(&p, begin + text.size(), 0, sub.c_str(), sub.c_str() + sub.size());
            ASSERT_EQ(found, expected)
                << ::testing::PrintToString(sub) << " in " << ::testing::PrintToString(text);
            if (found >= 0) {
                // The cursor must stand on the byte where the found character starts, so the index
                // and the pointer are checked against each other.
                ASSERT_EQ(static_cast<size_t>(p - begin), starts[static_cast<size_t>(found)]);
            }
        }
    }
}

} // namespace

namespace {

TEST(UTF8BlockWalk, CharacterRunningPastABlockIsCheckedWhole) {
    // E0 40 40 decodes to 0 like C0 80: its lead ends one 16-byte block and
    // its bytes are no continuation bytes, which only the next block shows.
    const std::string text = std::string(15, 'a') + "\xE0\x40\x40" + std::string(20, 'b');
    const char* p = text.c_str();
    EXPECT_EQ(UTF8_FindFrom(&p, text.c_str() + text.size(), 0, "\xC0\x80", "\xC0\x80" + 2), 15);
    // Only ASCII comes before the match, so the byte offset equals the character index.
    EXPECT_EQ(p, text.c_str() + 15);
    // The same character as the second of a two-character substring.
    const std::string sub = "a\xC0\x80";
    p = text.c_str();
    // The match starts at the last 'a', character 14, inside the first block, but it is only
    // confirmed by the character that runs into the next one.
    EXPECT_EQ(UTF8_FindFrom(&p, text.c_str() + text.size(), 0, sub.c_str(), sub.c_str() + sub.size()), 14);
}

} // namespace
