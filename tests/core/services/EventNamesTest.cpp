// Event names as error reports show them.

#include "core/services/EventNames.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    int type;
    int subtype;
    const char* text;
};

class EventNames : public ::testing::TestWithParam<NameCase> {
protected:
    static void SetUpTestSuite() {
        Object_ClearAll();
        // Index 3 is what the table's type 4 cases look up: subtype 3 finds this object's name,
        // while subtype 9 has no object and gives <undefined>. The object table is global, so it
        // is emptied before and after the suite.
        Object_Add(new CObject(3, "obj_wall", -1));
    }
    static void TearDownTestSuite() { Object_ClearAll(); }
};

TEST_P(EventNames, MatchTheFixedTexts) {
    const NameCase& c = GetParam();
    EXPECT_EQ(Event_GetName(c.type, c.subtype), c.text);
}

// An unknown type gives <Unknown Event> alone, while an unknown subtype usually keeps the prefix
// of its type. Some numbers in the texts are offsets into a range: for type 7, subtype 25 is User
// Defined 15 and 47 is Outside View 7.
INSTANTIATE_TEST_SUITE_P(
    Table, EventNames,
    ::testing::Values(
        NameCase{0, 0, "Create Event"}, NameCase{1, 0, "Destroy Event"},
        NameCase{2, 3, "Alarm Event for alarm 3"}, NameCase{3, 2, " Step Event2"},
        NameCase{4, 3, " Step Eventobj_wall"}, NameCase{4, 9, " Step Event<undefined>"},
        NameCase{5, 65, "Keyboard Event for A-key Key"}, NameCase{5, 120, "Keyboard Event for F9 Key"},
        NameCase{9, 100, "Key Press Event for Keypad-4 Key"},
        NameCase{10, 200, "Key Release Event for <unknown> Key"},
        NameCase{10, 32, "Key Release Event for <Space> Key"}, NameCase{6, 0, "Mouse Event for Left Button"},
        NameCase{6, 12, "Mouse Event for <unknown>"}, NameCase{6, 28, "Mouse Event for Joystick 1 Button 8"},
        NameCase{6, 36, "Mouse Event for Joystick 2 Button 1"},
        NameCase{6, 58, "Mouse Event for Glob Middle Released"},
        NameCase{7, 25, "Other Event: User Defined 15"}, NameCase{7, 47, "Other Event: Outside View 7"},
        NameCase{7, 50, "Other Event: Boundary View 0"}, NameCase{7, 59, "Other Event: <unknown>"},
        NameCase{7, 62, "Async Event: HTTP"}, NameCase{7, 64, "Async Event: <unknown>"},
        NameCase{7, 72, "Async Event: Save-Load"}, NameCase{7, 76, "Async Event: <unknown>"},
        NameCase{8, 64, "Draw Event"}, NameCase{11, 0, "<Unknown Event>"}, NameCase{12, 0, "<Unknown Event>"},
        NameCase{13, 0, "<Unknown Event>"}, NameCase{14, 0, "PreCreate Event"},
        NameCase{-2, 0, "<Unknown Event>"}, NameCase{100000, 0, "<Unknown Event>"}));

TEST(EventNameFormat, ErrorReportsGetTheNamesCutToTheirBuffer) {
    char buffer[16];
    Event_FormatName(buffer, sizeof buffer, 2, 11);
    // 16 bytes hold 15 characters and the terminator, so " alarm 11" is dropped and the text still
    // ends properly.
    EXPECT_STREQ(buffer, "Alarm Event for"); // cut to the buffer
    char whole[64];
    EXPECT_STREQ(Event_FormatName(whole, sizeof whole, 14, 0), "PreCreate Event");
}

TEST(EventNameHooks, KeyNamesOfEveryRange) {
    // These are the bare names; the event texts add " Key" after them, as in "A-key Key". The
    // checks sit on the edges of the ranges: function keys are the code minus 111, so 112 is F1,
    // 123 is F12, and 124 is already unknown.
    EXPECT_EQ(Event_KeyName(48), "0-key");
    EXPECT_EQ(Event_KeyName(90), "Z-key");
    EXPECT_EQ(Event_KeyName(96), "Keypad-0");
    EXPECT_EQ(Event_KeyName(112), "F1");
    EXPECT_EQ(Event_KeyName(123), "F12");
    EXPECT_EQ(Event_KeyName(124), "<unknown>");
    EXPECT_EQ(Event_KeyName(-1), "<unknown>");
    EXPECT_EQ(Event_KeyName(111), "Keypad /");
}

} // namespace
