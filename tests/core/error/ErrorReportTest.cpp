/*
 * Drives Common_ShowError on a fixture that records dialogs, console output, input clears and quit
 * posts, and checks which of these one error causes. Each test sets its inputs first (the dialog's
 * answer, an option bit, a runner option or the suppression flag), reports, then compares the
 * record with the error globals and the pending room. Error_Aborting carries over from one report
 * to the next: once it is set, a further report leaves no trace at all.
 */
#include "core/support/ErrorTestSupport.h"

#include <string>

using namespace errtest;

namespace {

using ErrorReportTest = ErrorFixture;

std::string LastError() {
    // There may be no last error yet, so null becomes a printable marker and a failed comparison
    // shows readable text.
    RefCountedString* last = Error_LastString();
    return last ? last->Text() : "<none>";
}

TEST_F(ErrorReportTest, ShownErrorGoesToDialogConsoleAndErrorVariables) {
    Common_ShowError("it broke", false);
    ASSERT_EQ(Rec().dialogTexts.size(), 1u);
    EXPECT_TRUE(Rec().dialogMayContinue[0]);
    EXPECT_EQ(Rec().debugOutput, "ERROR!!! :: it broke\n");
    EXPECT_EQ(Rec().inputClears, 1);
    EXPECT_EQ(LastError(), "it broke");
    EXPECT_TRUE(Error_Occurred);
    // The user chose to continue: the game goes on.
    EXPECT_FALSE(Error_Aborting);
    EXPECT_EQ(Run_PendingRoom(), kRoomNone);
    EXPECT_EQ(Rec().quitPosts, 0);
}

TEST_F(ErrorReportTest, AbortChosenInTheDialogEndsTheGame) {
    Rec().dialogAnswer = 1;
    Common_ShowError("fatal", false);
    EXPECT_TRUE(Error_Aborting);
    EXPECT_EQ(Run_PendingRoom(), kRoomEndGame);
    EXPECT_EQ(Rec().quitPosts, 1);
}

TEST_F(ErrorReportTest, AbortingErrorOffersNoWayToContinue) {
    Common_ShowError("fatal", true);
    ASSERT_EQ(Rec().dialogMayContinue.size(), 1u);
    EXPECT_FALSE(Rec().dialogMayContinue[0]);
    EXPECT_TRUE(Error_Aborting);
    EXPECT_EQ(Run_PendingRoom(), -400);
}

TEST_F(ErrorReportTest, SecondErrorWhileAbortingShowsNothing) {
    Common_ShowError("first", true);
    // Wipes the first error's record so the zero counts below speak of the second alone; the error
    // globals stay as they were.
    Rec() = Recorder{};
    Common_ShowError("second", false);
    EXPECT_TRUE(Rec().dialogTexts.empty());
    EXPECT_TRUE(Rec().debugOutput.empty());
    EXPECT_EQ(Rec().inputClears, 0);
    EXPECT_EQ(Rec().quitPosts, 0);
    EXPECT_EQ(LastError(), "first");
}

TEST_F(ErrorReportTest, OptionFlagMakesEveryErrorEndTheGame) {
    GameOptions_Flags = kGameOptionErrorsEndGame;
    Common_ShowError("minor", false);
    ASSERT_EQ(Rec().dialogMayContinue.size(), 1u);
    EXPECT_FALSE(Rec().dialogMayContinue[0]);
    EXPECT_TRUE(Error_Aborting);
    EXPECT_EQ(Rec().quitPosts, 1);
}

TEST_F(ErrorReportTest, OtherOptionBitsLeaveTheGameRunning) {
    // All bits but one are set, so checking the flags for non-zero instead of testing the single
    // bit would fail here.
    GameOptions_Flags = ~kGameOptionErrorsEndGame;
    Common_ShowError("minor", false);
    EXPECT_FALSE(Error_Aborting);
}

TEST_F(ErrorReportTest, HeadlessAndNoErrorsShowNoDialogButStillReport) {
    const struct {
        const char* name;
        bool headless;
        bool noErrors;
    } cases[] = {{"headless", true, false}, {"noerrors", false, true}, {"both", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rec() = Recorder{};
        // Cleared for each case, since an abort left over from an earlier one would silence the
        // report.
        Error_Aborting = false;
        Runner_Options().headless = c.headless;
        Runner_Options().noErrors = c.noErrors;
        Common_ShowError("quiet", false);
        EXPECT_TRUE(Rec().dialogTexts.empty());
        EXPECT_EQ(Rec().debugOutput, "ERROR!!! :: quiet\n");
        EXPECT_EQ(Rec().inputClears, 1);
        EXPECT_FALSE(Error_Aborting); // no dialog, so nobody chose to abort
    }
}

TEST_F(ErrorReportTest, UnderSuppressionTheConsoleLineIsLeftOut) {
    Error_Suppressed = true;
    Common_ShowError("hidden", false);
    EXPECT_TRUE(Rec().debugOutput.empty());
    EXPECT_EQ(LastError(), "hidden");
    EXPECT_TRUE(Error_Occurred);
}

TEST_F(ErrorReportTest, LastErrorIsReplacedAndTheTextIsNotAFormat) {
    Common_ShowError("one", false);
    Common_ShowError("two %s %d", false);
    EXPECT_EQ(LastError(), "two %s %d");
    EXPECT_EQ(Rec().debugOutput, "ERROR!!! :: one\nERROR!!! :: two %s %d\n");
}

TEST_F(ErrorReportTest, DialogReceivesTheLaidOutText) {
    Common_ShowError("a\nb", false);
    ASSERT_EQ(Rec().dialogTexts.size(), 1u);
    // The dialog text opens with a line break and a rule of 43 underscores, and each \n turns into
    // \r\n.
    EXPECT_EQ(Rec().dialogTexts[0], "\r\n" + std::string(43, '_') + "\r\na\r\nb");
}

} // namespace
