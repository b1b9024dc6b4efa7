// The gamepad mapping database: the line grammar, which line wins, the
// platform match, the text written back and the built-in mappings.

#include "shell/gamepad/GamepadMapping.h"

#include "core/base/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The log outlives each test and only grows, so a test that compares it as a whole or looks for a
// second message has to clear it first.
std::string g_mappingLog;
void MappingLogSink(const tagIConsole*, const char* text, void*) {
    g_mappingLog += text;
}

// An empty database and a captured console for one test.
class MappingScope {
public:
    // The sink is installed last, so the captured log starts empty whatever clearing the database
    // does.
    MappingScope() {
        GamepadMapping_Clear();
        g_mappingLog.clear();
        Console_SetSink(MappingLogSink, nullptr);
    }
    // The sink and the database are shared by the whole process, so both are put back here, or the
    // next test would start with this one's lines.
    ~MappingScope() {
        Console_SetSink(nullptr, nullptr);
        GamepadMapping_Clear();
    }
    // A copy's destructor would remove the sink and empty the database while the first scope was
    // still in use.
    MappingScope(const MappingScope&) = delete;
    MappingScope& operator=(const MappingScope&) = delete;
};

// The size is passed explicitly, so the parser gets the exact extent of the text; the tests
// compare the returned count with the number of accepted lines.
int Parse(const std::string& text) {
    return GamepadMapping_ParseText(text.data(), text.size());
}

// The 16 bytes whose text is the GUID (two hexadecimal digits each).
void MappingGuidBytes(const char* hex, uint8_t out[16]) {
    // Each pass takes two characters in base 16, so "5e" becomes 94. The text must hold at least
    // 32 digits, as nothing here checks its length.
    for (int i = 0; i < 16; ++i) out[i] = uint8_t(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
}

constexpr const char* kMappingGuid = "030000005e0400008e02000000000000";

struct ElementCase {
    const char* name;
    const char* value;
    // The expected mask is -1 for everything but a hat, and a refused value leaves both index and
    // mask at -1.
    int32_t kind, index, mask, flags;
};

TEST(GamepadMapping, ElementValuesFollowTheGrammar) {
    MappingScope scope;
    const ElementCase cases[] = {
        {"Axis", "a0", kElementAxis, 0, -1, 0},
        {"NegativeHalf", "-a2", kElementAxis, 2, -1, kElementNegativeHalf},
        {"PositiveHalf", "+a1", kElementAxis, 1, -1, kElementPositiveHalf},
        {"Inverted", "a3~", kElementAxis, 3, -1, kElementInverted},
        {"TwoDigitAxisIsNotInverted", "a12~", kElementAxis, 12, -1, 0},
        {"Button", "b11", kElementButton, 11, -1, 0},
        {"Hat", "h0.4", kElementHat, 0, 4, 0},
        {"OtherLetter", "z1", kElementUnset, -1, -1, 0},
        {"IndexPastTheRawRange", "b256", kElementUnset, -1, -1, 0},
        {"NegativeIndex", "a-3", kElementUnset, -1, -1, 0},
        {"HatMaskPastFourBits", "h0.16", kElementUnset, -1, -1, 0},
        {"HatWithoutDot", "h04", kElementUnset, -1, -1, 0},
    };
    for (const ElementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The check below compares the whole log, so a message left by the case before would spoil
        // it.
        g_mappingLog.clear();
        auto m = GamepadMapping_ParseLine((std::string(kMappingGuid) + ",Pad,leftx:" + c.value).c_str());
        ASSERT_NE(m, nullptr);
        // The 5 is the length of "leftx"; the key is passed with its length.
        const GamepadElement& e = m->elements[GamepadMapping_ElementOfKey("leftx", 5)];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.index, c.index);
        EXPECT_EQ(e.hatMask, c.mask);
        EXPECT_EQ(e.flags, c.flags);
        const bool refused = c.kind == kElementUnset;
        // One comparison covers both directions: a refused value must log exactly this message,
        // and an accepted one must not. "a12~" is accepted although its mark is dropped, so it
        // belongs to the second group.
        EXPECT_EQ(g_mappingLog == std::string("Unable to parse gamepad mapping value - ") + c.value, refused)
            << g_mappingLog;
    }
}

TEST(GamepadMapping, ItemsAfterTheNameFollowTheirRules) {
    MappingScope scope;
    // The order of the items matters: x comes twice, y follows the platform item to show that
    // reading goes on after it, and start:b9 stands behind the bare word that stops the line.
    auto m = GamepadMapping_ParseLine(
        (std::string(kMappingGuid) + ",My Pad,A:b1,unknown:b3,b:,x:b2,x:b4,platform:LINUX,y:b5,bare,start:b9").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->guid, kMappingGuid);
    EXPECT_EQ(m->name, "My Pad");
    EXPECT_EQ(m->platform, kMappingLinux);
    // Elements 0 to 3 are a, b, x and y, so "A:b1" must land in element 0 with index 1.
    EXPECT_EQ(m->elements[0].index, 1) << "keys ignore case";
    EXPECT_EQ(m->elements[1].kind, kElementUnset) << "an empty value is ignored";
    EXPECT_EQ(m->elements[2].index, 4) << "a key given twice keeps the later value";
    EXPECT_EQ(m->elements[3].index, 5);
    EXPECT_EQ(m->elements[9].kind, kElementUnset) << "an item without ':' ends the line";
}

TEST(GamepadMapping, GuidAndNameAloneAreAMappingWithoutElements) {
    MappingScope scope;
    // The trailing comma is the second one a line needs; without it the line would be refused, as
    // the next test shows. With no platform item the mapping counts as a Windows one.
    auto m = GamepadMapping_ParseLine((std::string(kMappingGuid) + ",Bare,").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->HasElements());
    EXPECT_EQ(m->platform, kMappingWindows);
}

TEST(GamepadMapping, LineWithoutTwoCommasIsRefusedAndLogged) {
    MappingScope scope;
    EXPECT_EQ(GamepadMapping_ParseLine("deadbeef,only one comma"), nullptr);
    EXPECT_NE(g_mappingLog.find("Unable to parse mapping string - deadbeef,only one comma\n"), std::string::npos);
    g_mappingLog.clear();
    // Neither line counts as a mapping, hence 0, but a bad line inside a text is reported just
    // like one parsed alone.
    EXPECT_EQ(Parse("# a comment\nno commas at all\n"), 0);
    EXPECT_NE(g_mappingLog.find("Unable to parse mapping string - no commas at all\n"), std::string::npos);
}

TEST(GamepadMapping, OverlongLineIsRefusedAndTheRestStillLoads) {
    MappingScope scope;
    // The run of x alone is as long as the limit, so the GUID and name in front of it push the
    // line past it.
    const std::string longLine = std::string(kMappingGuid) + ",Long," + std::string(kGamepadMappingLineMax, 'x');
    // Both lines carry the same GUID, so a count of 1 and the name "Short" together show that the
    // long line left nothing behind.
    EXPECT_EQ(Parse(longLine + "\r\n" + kMappingGuid + ",Short,a:b0"), 1);
    EXPECT_NE(g_mappingLog.find("longer than 1024"), std::string::npos);
    uint8_t guid[16];
    MappingGuidBytes(kMappingGuid, guid);
    ASSERT_NE(GamepadMapping_FindByGuid(guid), nullptr);
    EXPECT_EQ(GamepadMapping_FindByGuid(guid)->name, "Short");
}

TEST(GamepadMapping, LaterLineWinsAndLinuxLinesAreNeverFound) {
    MappingScope scope;
    const std::string other = "4c05c405000000000000504944564944";
    // Blank lines and doubled carriage returns add nothing to the count. The repeated GUID and the
    // Linux line do count, so 3 is the number of lines accepted, not of mappings that can be
    // found.
    EXPECT_EQ(Parse(std::string(kMappingGuid) + ",First,a:b0\r\r\n\n" + kMappingGuid + ",Second,a:b7\n" +
                    other + ",Elsewhere,a:b1,platform:linux"),
              3);
    uint8_t guid[16];
    MappingGuidBytes(kMappingGuid, guid);
    const GamepadMapping* found = GamepadMapping_FindByGuid(guid);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Second");
    EXPECT_TRUE(found->inDatabase);
    MappingGuidBytes(other.c_str(), guid);
    // The Linux line was accepted above, so a null result here comes from the lookup's platform
    // match and not from parsing.
    EXPECT_EQ(GamepadMapping_FindByGuid(guid), nullptr);
}

TEST(GamepadMapping, TextIsWrittenBackWithoutMarksLatestFirst) {
    MappingScope scope;
    // The input has an item with an empty value, a half mark, an inversion mark and keys out of
    // order. The text written back drops the empty item and the marks, puts the platform first and
    // dpup before lefty, and lists the later line first.
    Parse(std::string(kMappingGuid) + ",Pad,platform:windows,-a2:,lefty:-a2,righty:a3~,dpup:h0.4,guide:b10\n" +
          "00000000000000000000000000000000,Droid,platform:Android");
    EXPECT_EQ(GamepadMapping_DatabaseText(), "00000000000000000000000000000000,Droid,platform:android,\n" +
                                                 std::string(kMappingGuid) +
                                                 ",Pad,platform:Windows,dpup:h0.4,lefty:a2,righty:a3,guide:b10,\n");
}

TEST(GamepadMapping, BuiltInTextHoldsFortySevenMappings) {
    MappingScope scope;
    const char* text = GamepadMapping_BuiltinText();
    // 19 is the length of the heading with its newline, so only the start of the text is compared.
    EXPECT_EQ(std::strncmp(text, "# Windows - DINPUT\n", 19), 0);
    // The count is of rows, so a GUID that is given twice adds two to the 47.
    EXPECT_EQ(Parse(text), 47);
    // An empty log means that no row and no single value in the built-in text was refused.
    EXPECT_EQ(g_mappingLog, "");
    uint8_t guid[16];
    // The rows given twice: the later names win.
    MappingGuidBytes("ff113133000000000000504944564944", guid);
    EXPECT_EQ(GamepadMapping_FindByGuid(guid)->name, "Gembird JPD-DualForce");
    MappingGuidBytes("79000600000000000000504944564944", guid);
    EXPECT_EQ(GamepadMapping_FindByGuid(guid)->name, "NGS Phantom");
    // A full row: the Wii classic controller's d-pad buttons win over its hat.
    MappingGuidBytes("2509e803000000000000504944564944", guid);
    const GamepadMapping* wii = GamepadMapping_FindByGuid(guid);
    ASSERT_NE(wii, nullptr);
    EXPECT_EQ(wii->elements[12].kind, kElementButton);
    EXPECT_EQ(wii->elements[12].index, 11);
    // A row by name only reads raw.
    MappingGuidBytes("7e050920000000000000504944564944", guid);
    EXPECT_FALSE(GamepadMapping_FindByGuid(guid)->HasElements());
}

TEST(GamepadMapping, TextWithoutTerminatorIsReadToItsLength) {
    MappingScope scope;
    const std::string text = std::string(kMappingGuid) + ",Cut,a:b3";
    // Only the first length bytes count: "b3" is cut to "b", read as button 0.
    EXPECT_EQ(GamepadMapping_ParseText(text.data(), text.size() - 1), 1);
    uint8_t guid[16];
    MappingGuidBytes(kMappingGuid, guid);
    EXPECT_EQ(GamepadMapping_FindByGuid(guid)->elements[0].kind, kElementButton);
    EXPECT_EQ(GamepadMapping_FindByGuid(guid)->elements[0].index, 0);
}

} // namespace
