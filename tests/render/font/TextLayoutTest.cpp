// Splitting texts into lines, measuring and the text state.
#include "render/font/FontSupport.h"

namespace {

using namespace fonttest;

class TextLayoutTest : public FontFixture {};

TEST_F(TextLayoutTest, LinesOfTextsByWidthAndFormat) {
    // Each character of the mono font advances 6, so the widths below can be read as character
    // counts: 30 holds five, 18 holds three.
    LoadMono(6);
    const std::string nbsp = Utf8({0xA0});
    struct Row {
        const char* what;
        std::string text;
        int width;
        bool stringMode; // layer mode: '#' stays
        std::vector<std::string> lines;
    };
    // CR LF and LF CR each count as one break, paired from the left: "a\n\r\nb" is a pair and then
    // a lone LF, giving an empty middle line. A break at the very end closes its line without
    // opening another, so "a\n" has one line and "a\n\n" two. Width -1 turns wrapping off. At 29
    // "hello", 30 wide, does not fit, yet it stays whole because there is no space to go back to.
    const std::vector<Row> rows = {
        {"CR LF", "a\r\nb", -1, true, {"a", "b"}},
        {"LF CR", "a\n\rb", -1, true, {"a", "b"}},
        {"LF", "a\nb", -1, true, {"a", "b"}},
        {"LF LF", "a\n\nb", -1, true, {"a", "", "b"}},
        {"CR LF CR LF", "a\r\n\r\nb", -1, true, {"a", "", "b"}},
        {"CR LF then LF", "a\r\n\nb", -1, true, {"a", "", "b"}},
        {"LF CR then CR", "a\n\r\rb", -1, true, {"a", "", "b"}},
        {"LF CR then LF", "a\n\r\nb", -1, true, {"a", "", "b"}},
        {"CR LF then two LF", "a\r\n\n\nb", -1, true, {"a", "", "", "b"}},
        {"CR LF then LF, wrapped", "ab\r\n\ncd", 100, true, {"ab", "", "cd"}},
        {"leading CR LF", "\r\nb", -1, true, {"", "b"}},
        {"trailing LF", "a\n", -1, true, {"a"}},
        {"trailing CR LF", "a\r\n", -1, true, {"a"}},
        {"trailing CR", "a\r", -1, true, {"a"}},
        {"trailing LF LF", "a\n\n", -1, true, {"a", ""}},
        {"trailing CR LF then LF", "a\r\n\n", -1, true, {"a", ""}},
        {"trailing hash outside layer mode", "a#", -1, false, {"a"}},
        {"trailing LF, wrapped", "ab\n", 100, true, {"ab"}},
        {"only a LF", "\n", -1, true, {""}},
        {"hash outside layer mode", "a#b", -1, false, {"a", "b"}},
        {"escaped hash", "a\\#b", -1, false, {"a#b"}},
        {"hash in layer mode", "a#b", -1, true, {"a#b"}},
        {"escaped hash in layer mode", "a\\#b", -1, true, {"a\\#b"}},
        {"wrap at a space", "hello world", 30, true, {"hello", "world"}},
        {"words overflow", "hello world", 29, true, {"hello", "world"}},
        {"tab is no break", "ab\tcd ef", 30, true, {"ab\tcd", "ef"}},
        {"no-break space is no break", "ab" + nbsp + "cd ef", 30, true, {"ab" + nbsp + "cd", "ef"}},
        {"trailing spaces trimmed", "ab   ", 100, true, {"ab"}},
        {"a line of spaces", "ab\n   ", 100, true, {"ab", ""}},
        {"width 0", "abc", 0, true, {}},
        {"empty", "", -1, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Set for each row because the table mixes both modes: outside layer mode '#' breaks the
        // line and "\#" gives a plain '#', while in layer mode both stay as written.
        Support_StringMode = row.stringMode;
        EXPECT_EQ(Split(row.text, row.width), row.lines);
    }
}

// The measuring of "abc" X "def" at width 18 stops on X itself: a break
// character ends the line there and is dropped, any other character keeps
// the word whole (no space to go back to). Each listed break character, and
// the characters either side of each listed range, which do not break.
TEST_F(TextLayoutTest, TheCharacterWhereTheMeasuringStopsBreaksOnlyWhenListed) {
    LoadMono(6);
    Support_StringMode = true;
    // LF and CR are in neither list, as they end a line at any width and are covered by the table
    // above.
    const uint32_t breaks[] = {0x0B,   0x0C,   0x20,   0x85,   0x1680, 0x180E, 0x2000, 0x2003,
                               0x2006, 0x2008, 0x200A, 0x200D, 0x2028, 0x2029, 0x205F, 0x3000};
    // 0x2007 sits between two runs of breaking characters, 0x2000 to 0x2006 and 0x2008 to 0x200D,
    // and must not break.
    const uint32_t others[] = {0x09,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0xA0,   0x167F, 0x1681,
                               0x180D, 0x180F, 0x1FFF, 0x2007, 0x200E, 0x2027, 0x202A, 0x205E, 0x2060,
                               0x2FFF, 0x3001};
    for (const uint32_t c : breaks) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(Split(Utf8({'a', 'b', 'c', c, 'd', 'e', 'f'}), 18), (std::vector<std::string>{"abc", "def"}));
    }
    for (const uint32_t c : others) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c);
        const std::string text = Utf8({'a', 'b', 'c', c, 'd', 'e', 'f'});
        // The line comes back whole although its six letters alone take 36, twice the width
        // allowed.
        EXPECT_EQ(Split(text, 18), std::vector<std::string>{text});
    }
}

TEST_F(TextLayoutTest, ATextThatCannotFitIsLoggedAndCut) {
    LoadMono(6);
    Support_StringMode = true;
    std::string debug;
    // The lambda captures nothing, so it can serve as a plain callback; the string to fill travels
    // through the user pointer. Output for other consoles is ignored.
    Console_SetSink([](const tagIConsole* console, const char* text, void* user) {
        if (console == g_DebugConsole) *static_cast<std::string*>(user) += text;
    }, &debug);
    // At width 5 not even one character of 6 fits. Unlike a long word, which may overflow, this
    // yields no lines at all.
    EXPECT_EQ(Split("ab\nxyz", 5), std::vector<std::string>{});
    EXPECT_NE(debug.find("with width 5 - unable to fit"), std::string::npos) << debug;
    // The sink holds the address of the local string, so it must be replaced before the function
    // returns.
    Console_SetSink(CaptureConsole, nullptr);
}

TEST_F(TextLayoutTest, MeasuresAndState) {
    LoadMono(6);
    Support_StringMode = true;
    // The measuring functions take a writable buffer, so the text is assigned afresh before each
    // call and no check depends on what the last one left there.
    std::string text = "ab\nabcd";
    EXPECT_EQ(Text_StringWidth(text.data(), -1), 24);
    text = "ab\nabcd";
    EXPECT_EQ(Text_StringHeight(text.data(), -1, -1), 16); // line height 8, two lines
    text = "ab\nabcd";
    // The separation replaces the line height between lines but not for the last one: 20 + 8 = 28.
    EXPECT_EQ(Text_StringHeight(text.data(), 20, -1), 28);
    text = "";
    EXPECT_EQ(Text_StringHeight(text.data(), 20, -1), 0);
    // A separation near the int limit does not wrap the height around.
    text = "a\nb\nc";
    // Two separations of INT32_MAX plus a last line exceed an int, and the result is held at the
    // maximum.
    EXPECT_EQ(Text_StringHeight(text.data(), INT32_MAX, -1), INT32_MAX);

    struct Row {
        int value, stored;
    };
    // Only 0, 1 and 2 are kept; values on either side fall back to 0, for both alignments.
    for (const Row& row : {Row{0, 0}, Row{1, 1}, Row{2, 2}, Row{7, 0}, Row{-1, 0}}) {
        Text_SetHAlign(row.value);
        EXPECT_EQ(Text_GetHAlign(), row.stored);
        Text_SetVAlign(row.value);
        EXPECT_EQ(Text_GetVAlign(), row.stored);
    }
    EXPECT_EQ(Text_GetFont(), 0);
    Text_SetFont(12);
    EXPECT_EQ(Text_GetFont(), -1);
    // Font 0 is made current again so that the deletion below hits the font in use.
    Text_SetFont(0);
    // A deleted current font falls back to the default font.
    ASSERT_TRUE(Font_Delete(0));
    EXPECT_EQ(Text_ActiveFont(), Text_DefaultFont());
    // The equality above would also hold for two null pointers, so this check is what proves there
    // is a font to fall back to.
    ASSERT_NE(Text_DefaultFont(), nullptr);
}

TEST_F(TextLayoutTest, DefaultFontFollowsTheDrawingMode) {
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none, {}, false));
    Text_EnsureDefaultFont();
    CFontQV* debug = Text_DefaultFont();
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->name, "debug");
    EXPECT_EQ(debug->glyphs.size(), 105u);
    EXPECT_EQ(debug->texelInset, 0.5f);
    // The first default font has to go before the fonts are loaded in the other mode. The debug
    // pointer must not be read after this.
    Text_Shutdown();
    ASSERT_TRUE(LoadFonts(none, {}, true));
    Text_EnsureDefaultFont();
    CFontQV* builtin = Text_DefaultFont();
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->glyphs.size(), 96u);
    EXPECT_EQ(builtin->first, 32);
    EXPECT_EQ(builtin->characterSet, 1);
    EXPECT_EQ(builtin->antiAliasLevel, 2);
    EXPECT_EQ(builtin->pageWidth, 256);
    EXPECT_EQ(builtin->pageHeight, 128);
}

} // namespace
