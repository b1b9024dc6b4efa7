// The options chunk in both layouts, its defaults and its constants.

#include "assets/support/LoaderTestSupport.h"

#include "core/services/GameOptions.h"
#include "core/services/ShellServices.h"

namespace loadertest {
namespace {

using Options = LoaderFixture;

// The cursor, alt-enter and the error dialog are on by default, so a record filled with zeros
// would not do.
TEST_F(Options, WithoutAnOptionsChunkTheDefaultsHold) {
    DataFileBuilder file;
    AddHeader(file, Header());
    ASSERT_TRUE(Load(file));
    const GameOptionsRecord& o = Game_Options();
    EXPECT_FALSE(o.audioEnabled);
    EXPECT_TRUE(o.showCursor);
    EXPECT_TRUE(o.altEnter);
    EXPECT_TRUE(o.showErrorDialog);
    EXPECT_TRUE(o.constantNames.empty());
}

// The flags are what the chunk is written with, and expectedFlags what must be left after loading.
// bytecodeVersion goes into the header chunk, not the options chunk.
struct LayoutCase {
    const char* name;
    bool newLayout;
    uint8_t bytecodeVersion;
    uint32_t flags;
    uint32_t expectedFlags;
};

// These flags come through unchanged in the cases that use them, so a difference between flags and
// expectedFlags is due to the extra bits alone.
constexpr uint32_t kNamed =
    kOptionAudio | kOptionShowCursor | kOptionSetDisplayMode | kOptionFreezeInactive | kOptionErrorsAbort;

// Bit 23 hangs on the bytecode version, not on the layout: it is dropped at 4 in both layouts and
// kept at 5.
const LayoutCase kLayouts[] = {
    {"NewLayout", true, 17, kNamed | kOptionSandboxOff | (1u << 24), kNamed | kOptionSandboxOff | (1u << 24)},
    // The old layout has no words for bits 24 and 28.
    {"OldLayout", false, 14, kNamed | kOptionSandboxOff | (1u << 24), kNamed},
    {"NewLayoutBit23BeforeVersion5", true, 4, kNamed | kOptionBit23, kNamed},
    {"OldLayoutBit23BeforeVersion5", false, 4, kNamed | kOptionBit23, kNamed},
    {"OldLayoutBit23FromVersion5", false, 5, kNamed | kOptionBit23, kNamed | kOptionBit23},
    {"UnnamedBitsAreKept", true, 17, (1u << 1) | (1u << 13) | (1u << 22),
     (1u << 1) | (1u << 13) | (1u << 22)},
};

class OptionLayouts : public LoaderFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(OptionLayouts, GiveTheSameOptions) {
    const LayoutCase& c = GetParam();
    DataFileBuilder file;
    AddHeader(file, Header(c.bytecodeVersion));
    OptionsFields fields;
    fields.newLayout = c.newLayout;
    fields.flags = c.flags;
    fields.windowColour = 0x112233;
    fields.resolution = 3;
    // The three display codes differ from one another, so fields read in the wrong order would
    // fail.
    fields.frequency = 2;
    fields.colourDepth = 1;
    AddOptions(file, fields);
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    const GameOptionsRecord& o = Game_Options();
    EXPECT_EQ(o.flags, c.expectedFlags);
    EXPECT_EQ(o.audioEnabled, (c.expectedFlags & kOptionAudio) != 0);
    EXPECT_EQ(o.errorsAbort, (c.expectedFlags & kOptionErrorsAbort) != 0);
    // Alt-enter is on when there is no options chunk, but with one it follows the flag, so the
    // default must not survive the load.
    EXPECT_EQ(o.altEnter, (c.expectedFlags & kOptionAltEnter) != 0);
    EXPECT_EQ(o.sandboxOff, (c.expectedFlags & kOptionSandboxOff) != 0);
    // Compares the masked values themselves, so the constants of the two flag words must stand for
    // the same bit.
    EXPECT_EQ(GameOptions_Flags & kGameOptionErrorsEndGame, c.expectedFlags & kOptionErrorsAbort);
    EXPECT_EQ(o.windowColour, 0x112233u);
    EXPECT_EQ(o.resolution, 3);
    EXPECT_EQ(o.frequency, 2);
    EXPECT_EQ(o.colourDepth, 1);
}

// The case name becomes part of the test name, where googletest allows letters and digits but no
// spaces, and it must be unique.
INSTANTIATE_TEST_SUITE_P(Layouts, OptionLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Options, ANewLayoutOfAnotherVersionChangesNothingAndTheLoadGoesOn) {
    DataFileBuilder file;
    AddHeader(file, Header());
    OptionsFields fields;
    // The audio flag and the constant are there to be noticed: had any of this chunk been applied,
    // one of the checks below would fail. A foreign version skips the chunk without refusing the
    // file.
    fields.version = 3;
    fields.flags = kOptionAudio;
    fields.constants = {{"A", "1"}};
    AddOptions(file, fields);
    EXPECT_TRUE(Load(file));
    EXPECT_FALSE(Game_Options().audioEnabled);
    EXPECT_TRUE(Game_Options().constantNames.empty());
}

TEST_F(Options, RunnerConstantsAreTakenOutOfTheList) {
    DataFileBuilder file;
    AddHeader(file, Header());
    OptionsFields fields;
    // The plain constant stands between the two special ones, so taking those out must leave it
    // and its value paired. The colour is given in hexadecimal: 0xFF is read as 255.
    fields.constants = {{"@@SleepMargin", "3"}, {"A", "1"}, {"@@DrawColour", "0xFF"}};
    AddOptions(file, fields);
    const int margin = Runner_Options().sleepMarginMs;
    // Starts from a value other than 3, so the 3 below can only come from the load. The margin
    // belongs to the runner, not to the game data, hence saving and restoring it by hand.
    Runner_Options().sleepMarginMs = 10;
    ASSERT_TRUE(Load(file));
    // The frame pacing takes the margin at once.
    EXPECT_EQ(Runner_Options().sleepMarginMs, 3);
    Runner_Options().sleepMarginMs = margin;
    const GameOptionsRecord& o = Game_Options();
    EXPECT_EQ(o.constantNames, std::vector<std::string>{"A"});
    EXPECT_EQ(o.constantValues, std::vector<std::string>{"1"});
    EXPECT_TRUE(o.hasSleepMargin);
    EXPECT_EQ(o.sleepMargin, 3);
    EXPECT_EQ(Options_DrawColour(), 255u);
}

TEST_F(Options, VersionConstantsStayInTheListAndSetTheVersion) {
    DataFileBuilder file;
    AddHeader(file, Header());
    OptionsFields fields;
    fields.newLayout = false;
    // Unlike the constants beginning with @@, these are read and also kept, so the list still
    // counts 2.
    fields.constants = {{"VersionMajor", "4"}, {"VersionMinor", "12"}};
    AddOptions(file, fields);
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(Game_Options().versionMajor, 4);
    EXPECT_EQ(Game_Options().versionMinor, 12);
    EXPECT_EQ(Game_Options().constantNames.size(), 2u);
}

// The old layout has no word for sandbox off: an options chunk of it
// keeps what an earlier one set, and leaves it clear otherwise.
TEST_F(Options, AnOldLayoutLeavesSandboxOffAsItWas) {
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "after a new layout with sandbox off" : "alone");
        DataFileBuilder file;
        AddHeader(file, Header());
        OptionsFields first;
        first.flags = kOptionSandboxOff;
        // Both chunks go into the same file and are read in order. The later one replaces the
        // flags, so audio comes from it, while the sandbox bit can only come from the first.
        if (earlier) AddOptions(file, first);
        OptionsFields old;
        old.newLayout = false;
        old.flags = kOptionAudio;
        AddOptions(file, old);
        ASSERT_TRUE(Load(file)) << DataFile_LastError();
        EXPECT_EQ(Game_Options().sandboxOff, earlier);
        EXPECT_EQ(Game_Options().flags, kOptionAudio | (earlier ? kOptionSandboxOff : 0u));
    }
}

TEST_F(Options, InAWindowClearsTheFullScreenOption) {
    char program[] = "runner";
    char option[] = "-inawindow";
    char* argv[] = {program, option};
    // Set before the load, because the full-screen flag is cleared as the options chunk is read.
    // Audio is there to show that the other flag is left as it was.
    Runner_SetParameters(2, argv);
    DataFileBuilder file;
    AddHeader(file, Header());
    OptionsFields fields;
    fields.flags = kOptionFullScreen | kOptionAudio;
    AddOptions(file, fields);
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(Game_Options().flags, kOptionAudio);
}

// Checks both sides of a table's end: resolution code 6 is known and 7 is not, and code 0 is
// refused as well. An unknown resolution is reported by false, an unknown frequency or depth by 0.
TEST(OptionCodes, DisplayCodesOutsideTheirTablesChangeNothing) {
    int w = 0, h = 0;
    EXPECT_TRUE(Options_Resolution(6, &w, &h));
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 1200);
    EXPECT_FALSE(Options_Resolution(7, &w, &h));
    EXPECT_FALSE(Options_Resolution(0, &w, &h));
    EXPECT_EQ(Options_Frequency(5), 120);
    EXPECT_EQ(Options_Frequency(6), 0);
    EXPECT_EQ(Options_ColourDepth(1), 16);
    EXPECT_EQ(Options_ColourDepth(2), 32);
    EXPECT_EQ(Options_ColourDepth(3), 0);
}

} // namespace
} // namespace loadertest
