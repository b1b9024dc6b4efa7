// The language a game is told under the locales Linux names its languages
// by, the GUI size a game reads back and the sizes a font file is added at:
// short games of built-in calls built by the databuild tool and run by the
// shipped runner.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class PlatformAndGuiGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"platform-gui-game"};
};

// Languages whose Linux code is not the one the language table gives their
// identifier: each answers the table's row of that identifier.
TEST_F(PlatformAndGuiGame, LinuxLanguageCodesAnswerTheRowOfTheirLanguage) {
    const struct {
        const char* locale;
        const char* language;
    } cases[] = {
        {"nb_NO.UTF-8", "no"}, {"nn_NO.UTF-8", "no"},  {"sr_RS@latin", "hr"},
        {"bs_BA.UTF-8", "hr"}, {"se_NO.UTF-8", "smn"}, {"tl_PH.UTF-8", "fil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        assemblygame::RunOptions options;
        options.environment = {std::string("LC_ALL=") + c.locale};
        const assemblygame::Run run = callscript::RunStatements(
            dir.Path(), {"show os_get_language()", "show os_get_region()"}, options);
        assemblygame::ExpectOrderlyEnd(run, false);
        const std::string locale = c.locale;
        const std::string region = locale.substr(3, 2);
        assemblygame::ExpectLines(run, {c.language, region});
    }
}

// A GUI size of 0 counts as not set for drawing, so the getters answer the
// size drawing uses, the application surface's, as they do before any size
// is set; a size above 0 is answered as set.
TEST_F(PlatformAndGuiGame, AGuiSizeOfZeroReadsBackAsTheSizeDrawingUses) {
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(),
        {"show \"gui\"", "show display_get_gui_width()", "show display_get_gui_height()",
         "display_set_gui_size(0, 0)", "show display_get_gui_width()", "show display_get_gui_height()",
         "display_set_gui_size(0, 90)", "show display_get_gui_width()", "show display_get_gui_height()",
         "display_set_gui_size(-4, 0)", "show display_get_gui_width()", "show display_get_gui_height()"});
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto at = std::find(run.lines.begin(), run.lines.end(), "gui");
    ASSERT_GE(run.lines.end() - at, 9) << run.output;
    const std::string width = at[1], height = at[2];
    EXPECT_NE(width, "0");
    EXPECT_NE(height, "0");
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 9),
              (std::vector<std::string>{width, height, width, height, width, "90", width, height}))
        << run.output;
}

// A font file added below a point (0 and negative sizes too) is set at one
// point, as FreeType sets it; a size FreeType finds too large, or NaN, is
// refused with FreeType's message.
TEST_F(PlatformAndGuiGame, FontFilesBelowAPointLoadAndTooLargeOnesAreRefused) {
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                               dir.Path() / "DejaVuSansMono.ttf");
    const char* const sizes[] = {"12", "0.01", "0", "-3", "4e5", "1e9", "builtin.NaN"};
    std::vector<std::string> statements = {"show \"fonts\""};
    for (const char* size : sizes)
        statements.push_back(std::string("show font_exists(font_add(\"DejaVuSansMono.ttf\", ") + size +
                             ", 0, 0, 32, 128))");
    const assemblygame::Run run = callscript::RunStatements(dir.Path(), statements);
    assemblygame::ExpectOrderlyEnd(run, false);
    // FreeType's messages may come between the answers.
    const auto at = std::find(run.lines.begin(), run.lines.end(), "fonts");
    std::vector<std::string> answers;
    for (auto line = at; line != run.lines.end(); ++line)
        if (*line == "0" || *line == "1") answers.push_back(*line);
    EXPECT_EQ(answers, (std::vector<std::string>{"1", "1", "1", "1", "0", "0", "0"})) << run.output;
}

} // namespace
