// "options.ini": sleep margin, orientations, debug and trace.

#include "assets/options/OptionsIni.h"
#include "core/services/ShellServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// Plays the part of a parsed ini file. The function from Lookup keeps a pointer to this object, so
// the Ini must outlive it, and a returned string is good only until its value is changed. An
// absent key gives null, which is distinct from an empty value.
struct Ini {
    std::map<std::pair<std::string, std::string>, std::string> keys;
    IniKeyLookup Lookup() const {
        return [this](const char* section, const char* key) -> const char* {
            auto found = keys.find({section, key});
            return found == keys.end() ? nullptr : found->second.c_str();
        };
    }
};

// The ini settings, runner options and command line are shared by the whole process. SetUp saves
// the first two, resets the ini settings and empties the command line; TearDown puts the saved
// values back and empties the command line again, so no test sees another's changes.
class OptionsIni : public ::testing::Test {
protected:
    void SetUp() override {
        m_settings = Options_IniSettings();
        m_options = Runner_Options();
        Options_IniSettings() = OptionsIniSettings();
        Runner_SetParameters(0, nullptr);
    }
    void TearDown() override {
        Options_IniSettings() = m_settings;
        Runner_Options() = m_options;
        Runner_SetParameters(0, nullptr);
    }

private:
    OptionsIniSettings m_settings;
    RunnerOptions m_options;
};

TEST_F(OptionsIni, DebugIsOnOnlyForANonZeroInteger) {
    for (auto [text, on] : {std::pair{"True", false}, {"1", true}, {"0", false}, {"7", true}}) {
        // Reset per case, or a value left by the case before could pass for a fresh read.
        Options_IniSettings() = OptionsIniSettings();
        Ini ini;
        ini.keys[{"DEFAULT", "Debug"}] = text;
        Options_ReadIni(ini.Lookup());
        EXPECT_EQ(Options_IniSettings().debug, on) << text;
    }
}

// A 2 is stored as 1, so the slots hold plain on or off. Their order is not the order of the keys:
// landscape, portrait, then the two flipped ones in the same order.
TEST_F(OptionsIni, OrientationsReadTrueFalseOrAnInteger) {
    Ini ini;
    ini.keys[{"DEFAULT", "OrientPortrait"}] = "False";
    ini.keys[{"DEFAULT", "OrientLandscape"}] = "True";
    ini.keys[{"DEFAULT", "OrientPortraitFlipped"}] = "2";
    ini.keys[{"DEFAULT", "OrientLandscapeFlipped"}] = "0";
    Options_ReadIni(ini.Lookup());
    const int* o = Options_IniSettings().orientation;
    EXPECT_EQ(o[0], 1); // landscape
    EXPECT_EQ(o[1], 0); // portrait
    EXPECT_EQ(o[2], 0); // landscape flipped
    EXPECT_EQ(o[3], 1); // portrait flipped
}

TEST_F(OptionsIni, SleepMarginBelowOneIsZeroAndTheCommandLineWins) {
    Ini ini;
    ini.keys[{"Windows", "SleepMargin"}] = "-3";
    Options_ReadIni(ini.Lookup());
    EXPECT_EQ(Runner_Options().sleepMarginMs, 0);
    ini.keys[{"Windows", "SleepMargin"}] = "4";
    Options_ReadIni(ini.Lookup());
    EXPECT_EQ(Runner_Options().sleepMarginMs, 4);
    char program[] = "runner";
    char option[] = "-sleepmargin";
    char value[] = "9";
    char* argv[] = {program, option, value};
    Runner_SetParameters(3, argv);
    Runner_Options().sleepMarginMs = 9;
    // The ini still says 4. With -sleepmargin among the parameters, reading it again must leave
    // the 9 alone.
    Options_ReadIni(ini.Lookup());
    EXPECT_EQ(Runner_Options().sleepMarginMs, 9);
}

TEST_F(OptionsIni, MissingKeysLeaveTheSettings) {
    // Trace is set away from its default, so a read that reset absent keys would show.
    Options_IniSettings().trace = true;
    Ini ini;
    Options_ReadIni(ini.Lookup());
    EXPECT_TRUE(Options_IniSettings().trace);
    EXPECT_FALSE(Options_IniSettings().debug);
}

} // namespace

namespace {

TEST_F(OptionsIni, FileBesideTheGameIsParsedAsAnIniFile) {
    // The process id keeps test processes running side by side from sharing a file.
    const std::string path = ::testing::TempDir() + "options_ini_" + std::to_string(::getpid()) + ".ini";
    {
        // Binary mode keeps the line ends as written, and the inner scope closes the stream so the
        // text is on disk before it is read.
        std::ofstream out(path, std::ios::binary);
        // Holds what an editor may leave behind: a UTF-8 byte order mark, a comment, CRLF line
        // ends and a quoted value. Debug counts as on only if the quotes are taken off before the
        // number is read.
        out << "\xEF\xBB\xBF; written by hand\r\n[DEFAULT]\r\nDebug=\"1\"\r\nOrientPortrait=False\r\n"
               "[Windows]\r\nSleepMargin=4\r\n";
    }
    ASSERT_TRUE(Options_ReadIniFile(path));
    EXPECT_TRUE(Options_IniSettings().debug);
    EXPECT_FALSE(Options_IniSettings().trace);
    EXPECT_EQ(Options_IniSettings().orientation[1], 0);
    // OrientLandscape is not in the file, so this is the default.
    EXPECT_EQ(Options_IniSettings().orientation[0], 1);
    EXPECT_EQ(Runner_Options().sleepMarginMs, 4);
    std::remove(path.c_str());
    EXPECT_FALSE(Options_ReadIniFile(path)) << "a missing file reads nothing";
}

} // namespace
