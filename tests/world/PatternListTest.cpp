// Pattern lists: prefix entries match in the same letter case, whole entries
// in any letter case and never a longer text.

#include "world/patterns/PatternList.h"

#include <gtest/gtest.h>

namespace {

// One text put to both questions. The two answers are kept apart because a prefix entry satisfies
// both functions, while a whole entry satisfies only LoadSave_IsAllowedPath.
struct MatchCase {
    const char* name;
    const char* text;
    bool prefix;  // PatternList_MatchPrefix
    bool allowed; // LoadSave_IsAllowedPath
};

class PatternLists : public ::testing::TestWithParam<MatchCase> {
protected:
    void SetUp() override {
        PatternList_Add(&list, "/save/", true);
        PatternList_Add(&list, "/Data/Äpfel.txt", false);
        // A null text is added as a prefix entry on purpose. The Unrelated row expects false from
        // both functions, so this entry must not act as an empty prefix, which would match every
        // text.
        PatternList_Add(&list, nullptr, true);
    }
    PatternList list;
};

TEST_P(PatternLists, Match) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(PatternList_MatchPrefix(&list, c.text), c.prefix);
    EXPECT_EQ(LoadSave_IsAllowedPath(&list, c.text), c.allowed);
}

// PrefixItself fixes the lower bound: a text equal to the prefix, with nothing after it, matches.
// ExactOtherCase swaps Ä for ä, so comparing whole entries has to fold letters beyond ASCII.
INSTANTIATE_TEST_SUITE_P(Cases, PatternLists,
                         ::testing::Values(MatchCase{"PrefixStart", "/save/slot1.dat", true, true},
                                           MatchCase{"PrefixItself", "/save/", true, true},
                                           MatchCase{"PrefixOtherCase", "/SAVE/slot1.dat", false, false},
                                           MatchCase{"PrefixShorterText", "/sav", false, false},
                                           MatchCase{"ExactSameCase", "/Data/Äpfel.txt", false, true},
                                           MatchCase{"ExactOtherCase", "/data/äPFEL.TXT", false, true},
                                           MatchCase{"ExactLonger", "/Data/Äpfel.txt2", false, false},
                                           MatchCase{"ExactShorter", "/Data/Äpfel", false, false},
                                           MatchCase{"Unrelated", "/etc/passwd", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatternListBasics, AnEmptyListAnswersFalse) {
    PatternList list;
    EXPECT_FALSE(PatternList_MatchPrefix(&list, "a"));
    EXPECT_FALSE(LoadSave_IsAllowedPath(&list, "a"));
    EXPECT_FALSE(LoadSave_IsAllowedPath(nullptr, "a"));
}

// Entries are linked at the head, so "x", added second, is the head and "abc" is next. Changing
// the source string to "zzz" afterwards must not reach the stored entry.
TEST(PatternListBasics, LaterEntriesComeFirstAndKeepTheirOwnCopy) {
    PatternList list;
    std::string text = "abc";
    PatternList_Add(&list, text.c_str(), false);
    PatternList_Add(&list, "x", true);
    text = "zzz";
    ASSERT_NE(list.head, nullptr);
    EXPECT_STREQ(list.head->text, "x");
    EXPECT_STREQ(list.head->next->text, "abc");
    EXPECT_TRUE(LoadSave_IsAllowedPath(&list, "ABC"));
}

} // namespace
