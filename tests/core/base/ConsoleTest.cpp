// The real console's sinks: the output files take the text as formatted,
// cut to the buffer; standard output gets older data's text at once and
// whole, newer data's cut and with line-end pairs made single.

#include "core/base/Console.h"

#include "core/services/ShellServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

class ConsoleOutput : public ::testing::Test {
protected:
    void SetUp() override {
        m_file = (std::filesystem::temp_directory_path() / ("console_" + std::to_string(::getpid()) + ".txt"))
                     .string();
        std::filesystem::remove(m_file);
        m_saved = Runner_Options();
        Runner_Options().outputFile = m_file.c_str();
    }
    void TearDown() override {
        Runner_Options() = m_saved;
        Console_SetNewFormat(false);
        std::filesystem::remove(m_file);
    }
    std::string File() const {
        std::ifstream in(m_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string m_file;
    RunnerOptions m_saved;
};

TEST_F(ConsoleOutput, APercentSignReachesTheOutputFileUnchanged) {
    TConsole console(0);
    testing::internal::CaptureStdout();
    console.Output("%s", "100% of %d\n");
    console.Output("50%% done\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(File(), "100% of %d\n50% done\n");
}

TEST_F(ConsoleOutput, LongTextIsCutExceptOlderDatasImmediatePrint) {
    const std::string long_(6000, 'x');
    TConsole console(0);
    const struct {
        bool newFormat;
        size_t printed;
    } cases[] = {{false, 6000}, {true, TConsole::kBufferSize - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newFormat);
        std::filesystem::remove(m_file);
        Console_SetNewFormat(c.newFormat);
        testing::internal::CaptureStdout();
        console.Output("%s", long_.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.printed, 'x'));
        EXPECT_EQ(File(), std::string(TConsole::kBufferSize - 1, 'x'));
    }
}

// A line cut to the buffer still ends its line: the next output starts a
// line of its own instead of running on after the cut text.
TEST_F(ConsoleOutput, ALineCutToTheBufferKeepsItsLineEnd) {
    const std::string long_(6000, 'x');
    const std::string cut = std::string(TConsole::kBufferSize - 2, 'x') + "\n";
    TConsole console(0);
    Console_SetNewFormat(true);
    testing::internal::CaptureStdout();
    console.Output("%s\n", long_.c_str());
    console.Output("next\n");
    console.Output("%s", long_.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), cut + "next\n" + std::string(TConsole::kBufferSize - 1, 'x'));
    EXPECT_EQ(File(), cut + "next\n" + std::string(TConsole::kBufferSize - 1, 'x'));
}

TEST_F(ConsoleOutput, NewerDataPrintsLineEndPairsAsOneNewline) {
    TConsole console(0);
    for (bool newFormat : {false, true}) {
        Console_SetNewFormat(newFormat);
        testing::internal::CaptureStdout();
        console.Output("a\r\nb\n\rc\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), newFormat ? "a\nb\nc\n" : "a\r\nb\n\rc\n");
    }
}

TEST_F(ConsoleOutput, TheDummyConsoleAndANullFormatWriteNothing) {
    TConsole console(0);
    DummyConsole dummy;
    testing::internal::CaptureStdout();
    console.Output(nullptr);
    dummy.Output("text\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(m_file));
}

} // namespace
