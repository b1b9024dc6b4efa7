/*
 * Checks the text layout of the error dialog and how its answer decides whether to abort.
 */
#include "core/support/ErrorTestSupport.h"

#include "core/memory/MemoryManager.h"

#include <string>

using namespace errtest;

namespace {

// Every laid out text starts with this rule, 47 characters including its breaks, even for empty or
// null input.
const std::string kHead = "\r\n" + std::string(43, '_') + "\r\n";

std::string Layout(const char* text) {
    char* laidOut = ErrorDialog_LayoutText(text);
    std::string result = laidOut ? laidOut : "<null>";
    // The layout is a block the caller must free, so it is copied into a string first.
    MemoryManager::Free(laidOut);
    return result;
}

TEST(ErrorDialog, LayoutTurnsBreaksAndTabsIntoDialogText) {
    // A line feed pairs with a neighbouring break character: in three line feeds the first two
    // make one break and the third another. A tab becomes seven spaces.
    const struct {
        const char* name;
        const char* text;
        std::string expected;
    } cases[] = {
        {"two line feeds count as one", "a\n\nb\tc", kHead + "a\r\nb       c"},
        {"carriage return and line feed", "a\r\nb", kHead + "a\r\nb"},
        {"line feed and carriage return", "a\n\rb", kHead + "a\r\nb"},
        {"two pairs are two breaks", "a\r\n\r\nb", kHead + "a\r\n\r\nb"},
        {"three line feeds are two breaks", "a\n\n\nb", kHead + "a\r\n\r\nb"},
        {"lone carriage return", "a\rb", kHead + "a\r\nb"},
        {"trailing break", "a\n", kHead + "a\r\n"},
        {"empty text", "", kHead},
        {"null text", nullptr, kHead},
        {"leading tab", "\tx", kHead + "       x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Layout(c.text), c.expected);
    }
}

TEST(ErrorDialog, LayoutIsCutAtTwiceTheLengthPlus256) {
    // 100 tabs would become 700 spaces; the block holds 2 x 100 + 256 bytes.
    const std::string tabs(100, '\t');
    const std::string laidOut = Layout(tabs.c_str());
    // That is 455 characters, with the last byte left for the terminator: 47 of heading and 408 of
    // the 700 spaces.
    EXPECT_EQ(laidOut.size(), 2u * 100u + 256u - 1u);
    EXPECT_EQ(laidOut.substr(0, kHead.size()), kHead);
    EXPECT_EQ(laidOut.find_first_not_of(' ', kHead.size()), std::string::npos);
}

using ErrorDialogTest = ErrorFixture;

TEST_F(ErrorDialogTest, AnswerOneMeansAbort) {
    const struct {
        // Only 1 aborts, whatever mayContinue says.
        int answer;
        bool mayContinue;
        bool abort;
    } cases[] = {{0, true, false}, {1, true, true}, {1, false, true}, {2, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Rec() = Recorder{};
        Rec().dialogAnswer = c.answer;
        EXPECT_EQ(Common_ShowErrorDialog("x\ty", c.mayContinue), c.abort);
        ASSERT_EQ(Rec().dialogTexts.size(), 1u);
        EXPECT_EQ(Rec().dialogTexts[0], kHead + "x       y");
        EXPECT_EQ(Rec().dialogMayContinue[0], c.mayContinue);
    }
}

} // namespace
