// The command line: tokens as the runner splits them, the option table with
// its exact names, value options and the order-dependent "-debug", and the
// parameter list the parameter built-ins read.

#include "shell/CommandLine.h"

#include "core/base/Console.h"
#include "core/services/ShellServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Options, game path and parameter list are reached through free functions and outlive a single
// test, so the fixture resets them before and after each one. A test feeds a line to
// Runner_ParseCommandLine and reads the outcome back through Shell_Options, Runner_Options,
// Runner_GameFilePath and the parameter list.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        Shell_ResetOptions();
        Runner_GameFilePath().clear();
    }
    void TearDown() override {
        Shell_ResetOptions();
        Runner_GameFilePath().clear();
        CommandLine_Release();
    }
    // Copies the whole list, token 0 included, so that one comparison checks count, order and text
    // together.
    static std::vector<std::string> Parameters() {
        std::vector<std::string> all;
        for (int i = 0; i < Runner_ParameterCount(); ++i)
            all.push_back(Runner_Parameter(i));
        return all;
    }
};

// Each row runs one line from reset options. Options act in the order they stand: "-debug" looks
// at the game path as it is at that moment, so "-debug -game g.win" gives overlay 2, while "-game
// g.win -debug" finds a path already set and leaves 0. An option that wants a value takes the next
// token even if it starts with a dash.
TEST_F(CommandLine, OptionsAndTheirValuesFromOneLine) {
    struct Case {
        const char* label;
        const char* line;
        const char* gameBefore; // "data.win" beside the program
        std::vector<std::string> parameters;
        std::string game;
        int overlay;
        int sleepMargin;
        // Tells an explicit margin from the default of 10; "-sleepmargin" without a value still
        // counts as given, with 0.
        bool sleepMarginGiven;
        bool headless;
    };
    const Case cases[] = {
        {"names are case-sensitive: -GAME is ignored and its value compared as an option",
         "runner -GAME -headless", "", {"runner", "-GAME", "-headless"}, "", 0, 10, false, true},
        {"a quoted path with spaces is one token without its quotes",
         "runner -game \"/tmp/my game/data.win\"", "", {"runner", "-game", "/tmp/my game/data.win"},
         "/tmp/my game/data.win", 0, 10, false, false},
        {"quotes inside a token are dropped wherever they stand", "run\"ner\" -ga\"me\" a\"b c\"d", "",
         {"runner", "-game", "ab cd"}, "ab cd", 0, 10, false, false},
        {"-sleepmargin takes atoi of its value", "runner -sleepmargin 3", "",
         {"runner", "-sleepmargin", "3"}, "", 0, 3, true, false},
        {"-sleepmargin junk gives 0", "runner -sleepmargin soon", "", {"runner", "-sleepmargin", "soon"},
         "", 0, 0, true, false},
        {"-sleepmargin at the end of the line gives 0", "runner -sleepmargin", "",
         {"runner", "-sleepmargin"}, "", 0, 0, true, false},
        {"-debug before -game with no game beside the program sets the overlay",
         "runner -debug -game g.win", "", {"runner", "-debug", "-game", "g.win"}, "g.win", 2, 10, false,
         false},
        {"-debug after -game does nothing", "runner -game g.win -debug", "",
         {"runner", "-game", "g.win", "-debug"}, "g.win", 0, 10, false, false},
        {"-debug does nothing with a game beside the program", "runner -debug", "/bin/data.win",
         {"runner", "-debug"}, "/bin/data.win", 0, 10, false, false},
        {"a value is taken whatever it looks like", "runner -game -headless", "",
         {"runner", "-game", "-headless"}, "-headless", 0, 10, false, false},
        {"control characters and non-ASCII bytes separate unquoted tokens",
         "runner\t-audiodebug\x01x\xc3\xa9y", "", {"runner", "-audiodebug", "x", "y"}, "", 0x10, 10, false,
         false},
        {"an empty line keeps nothing", "", "", {}, "", 0, 10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A parse alone would not do here: it keeps settings such as headless, which would leak
        // from one row into the next.
        Shell_ResetOptions();
        // Has to be set before the parse, because "-debug" tests it while the line is being read.
        Runner_GameFilePath() = c.gameBefore;
        Runner_ParseCommandLine(c.line);
        EXPECT_EQ(Parameters(), c.parameters);
        EXPECT_EQ(Runner_ParameterCount(), int(c.parameters.size())); // what parameter_count reads
        EXPECT_EQ(Runner_GameFilePath(), c.game);
        EXPECT_EQ(Shell_Options().overlayFlags, c.overlay);
        EXPECT_EQ(Shell_Options().sleepMargin, c.sleepMarginGiven ? c.sleepMargin : 10);
        EXPECT_EQ(Shell_Options().sleepMarginGiven, c.sleepMarginGiven);
        // The margin in Runner_Options is compared just for rows that pass the option; the default
        // there is not part of this test.
        if (c.sleepMarginGiven) {
            EXPECT_EQ(Runner_Options().sleepMarginMs, c.sleepMargin);
        }
        EXPECT_EQ(Shell_Options().headless, c.headless);
        EXPECT_EQ(Runner_Options().headless, c.headless);
    }
}

TEST_F(CommandLine, EveryFlagOptionSetsItsSetting) {
    // One line carries all the flags, so this also shows that none of them swallows its neighbour
    // as a value. Two settings work in reverse, "-oldexec" clearing newExecution and "-noaudio"
    // clearing audio, and "-fullminidump" turns on dumps as well as fullDumps.
    Runner_ParseCommandLine("r -trace -vmtrace -ext -noerrors -oldexec -noaudio -inawindow -fullminidump "
                            "-outputdebugstring -steam -networkdebug -multivb -manualvsync -nodirectinput");
    const ShellOptions& o = Shell_Options();
    EXPECT_TRUE(o.trace);
    EXPECT_TRUE(o.vmTrace);
    EXPECT_TRUE(o.extensionCalls);
    EXPECT_TRUE(o.noErrors);
    EXPECT_FALSE(o.newExecution);
    EXPECT_FALSE(o.audio);
    EXPECT_TRUE(o.forceWindowed);
    EXPECT_TRUE(o.dumps);
    EXPECT_TRUE(o.fullDumps);
    EXPECT_TRUE(o.outputDebugString);
    EXPECT_TRUE(o.steam);
    EXPECT_TRUE(o.networkDebug);
    EXPECT_EQ(o.vertexBufferMethod, VertexBufferMethod::Multiple);
    EXPECT_TRUE(o.vertexBufferMethodGiven);
    EXPECT_TRUE(o.manualVsync);
    EXPECT_TRUE(o.noDirectInput);
    EXPECT_TRUE(Runner_Options().noErrors);
    EXPECT_TRUE(Runner_Options().oldExec);
    EXPECT_TRUE(Runner_Options().steam);
}

TEST_F(CommandLine, ValueOptionsKeepTheirTextsAndTheLaterOneWins) {
    // "-profiledump" is the one option here that takes two values, a file and a count. "-exit"
    // comes twice, and its second value replaces the first.
    Runner_ParseCommandLine("r -minidumpdir /d -exit next.win -dir x -kxdebugpath k -record in.rec "
                            "-playback play.rec -output out.txt -debugoutput dbg.txt -profiledump p.txt 7 "
                            "-exit last.win");
    const ShellOptions& o = Shell_Options();
    EXPECT_EQ(o.dumpDirectory, "/d");
    EXPECT_EQ(o.exitGame, "last.win");
    EXPECT_EQ(o.directory, "x");
    EXPECT_EQ(o.debugPath, "k");
    EXPECT_TRUE(o.recording);
    EXPECT_TRUE(o.playback);
    EXPECT_EQ(o.inputFile, "play.rec"); // shared with -record
    EXPECT_EQ(o.outputFile, "out.txt");
    EXPECT_EQ(o.debugOutputFile, "dbg.txt");
    EXPECT_EQ(o.profileDumpFile, "p.txt");
    EXPECT_EQ(o.profileDumpCount, 7);
    EXPECT_STREQ(Runner_Options().outputFile, "out.txt");
    EXPECT_STREQ(Runner_Options().debugOutputFile, "dbg.txt");
}

TEST_F(CommandLine, ANewParseResetsOnlyItsOwnFlags) {
    // Mixes both sorts of setting: extension calls, audio, execution mode and overlay flags go
    // back to their defaults on the next parse, while headless and steam stay on.
    Runner_ParseCommandLine("r -ext -noaudio -oldexec -headless -steam -audiodebug");
    Runner_ParseCommandLine("-game \"x.win\"");
    const ShellOptions& o = Shell_Options();
    EXPECT_FALSE(o.extensionCalls);
    EXPECT_TRUE(o.audio);
    EXPECT_TRUE(o.newExecution);
    EXPECT_EQ(o.overlayFlags, 0);
    // Kept from the earlier pass.
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.steam);
    // Token 0 of a rebuilt line is an option like any other.
    EXPECT_EQ(Runner_GameFilePath(), "x.win");
    // The new tokens replace the old list instead of being added to it.
    EXPECT_EQ(Parameters(), (std::vector<std::string>{"-game", "x.win"}));
    // A null line resets the flags and keeps the parameters.
    Runner_ParseCommandLine("r -noaudio");
    Runner_ParseCommandLine(nullptr);
    EXPECT_TRUE(Shell_Options().audio);
    // The two are "r" and "-noaudio" from the line parsed just before the null one.
    EXPECT_EQ(Runner_ParameterCount(), 2);
}

TEST_F(CommandLine, LongTokensAreCutAndTokensPastTheLimitIgnored) {
    std::string log;
    // The lambda captures nothing and gets the log through the user pointer, as the sink is a
    // plain function pointer with a separate argument.
    Console_SetSink([](const tagIConsole*, const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                    &log);
    const std::string longToken(kCommandLineTokenMax + 50, 'a');
    // The same overlong token stands once bare and once in quotes, so the cut is checked on both
    // ways of reading a token.
    std::string line = "r " + longToken + " \"" + longToken + "\"";
    // With the three tokens before them these 120 already exceed the limit, so the "-headless"
    // that follows must have no effect.
    for (int i = 0; i < kCommandLineTokenLimit + 20; ++i)
        line += " t" + std::to_string(i);
    line += " -headless";
    Runner_ParseCommandLine(line.c_str());
    // Comes before the first ASSERT, which could leave the test early with the sink still pointing
    // at the local log.
    Console_SetSink(nullptr, nullptr);
    ASSERT_EQ(Runner_ParameterCount(), kCommandLineTokenLimit);
    EXPECT_EQ(std::string(Runner_Parameter(1)), std::string(kCommandLineTokenMax, 'a'));
    EXPECT_EQ(std::string(Runner_Parameter(2)), std::string(kCommandLineTokenMax, 'a'));
    // Tokens 0 to 2 are "r" and the two long ones, so token n holds t(n-3). The last kept index
    // being "t96" makes it 99 and pins the limit at 100.
    EXPECT_STREQ(Runner_Parameter(kCommandLineTokenLimit - 1), "t96");
    EXPECT_FALSE(Shell_Options().headless); // past the limit
    EXPECT_NE(log.find("cut"), std::string::npos) << log;
    EXPECT_NE(log.find("the rest is ignored"), std::string::npos) << log;
}

TEST_F(CommandLine, NextTokenWalksTheLineAndStopsAtItsEnd) {
    const char* line = "  ab \"c d\"  ";
    // The return value is where the next call has to start; the token itself is read through
    // Runner_Token.
    int position = Runner_NextToken(0, line);
    EXPECT_STREQ(Runner_Token(), "ab");
    position = Runner_NextToken(position, line);
    EXPECT_STREQ(Runner_Token(), "c d");
    const int end = Runner_NextToken(position, line);
    EXPECT_STREQ(Runner_Token(), "");
    // Only blanks are left after the closing quote, so the token is empty and the position is the
    // length of the line, 12.
    EXPECT_EQ(end, 12);
    // A further call at the end stays there, so a loop over the tokens can stop once the position
    // no longer moves.
    EXPECT_EQ(Runner_NextToken(end, line), end);
    EXPECT_EQ(Runner_NextToken(0, nullptr), 0);
}

TEST_F(CommandLine, AnArgumentVectorBecomesOneLineThatSplitsBackIntoIt) {
    // Writable arrays, since argv holds char* and string literals are const.
    char a0[] = "/opt/my runner/runner";
    char a1[] = "-game";
    char a2[] = "";
    char a3[] = "caf\xc3\xa9.win";
    char* argv[] = {a0, a1, a2, a3};
    const std::string line = CommandLine_Join(4, argv);
    // Quotes go around an argument with a space, an empty one and one with non-ASCII bytes.
    // Without them the splitter would break "café.win" at the é and lose the empty argument.
    EXPECT_EQ(line, "\"/opt/my runner/runner\" -game \"\" \"caf\xc3\xa9.win\"");
    Runner_ParseCommandLine(line.c_str());
    EXPECT_EQ(Parameters(), (std::vector<std::string>{a0, a1, a2, a3}));
    // "-game" takes the empty third argument as its value, so the path is empty and the file name
    // after it is just a parameter.
    EXPECT_EQ(Runner_GameFilePath(), "");
}

} // namespace
