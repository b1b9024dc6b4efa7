// The global group: the running room and its backgrounds, the views, the
// game state with its events, input, clocks, script arguments, the error
// variables, constants, the game's identity and directories.

#include "world/variables/VariableFixture.h"

#include "core/code/CCode.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableAccess.h"
#include "core/services/EventContext.h"
#include "core/value/RefCountedString.h"
#include "data/file/FileSupport.h"
#include "data/misc/DateBuiltins.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRegistry.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <bit>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Drives the built-in global variables by name, writing with the fixture's Set and SetText and
// reading with Real, Text and Get, then compares the result with the C++ state behind the name,
// such as m_room, Run_State(), Game_Header() or IO_State(). Conversion rules are held in tables
// that pair a written number with the number read back. Much of that state is process-wide, so
// tests that change a hook, the game speed, an environment variable or a directory put it back at
// their end. Two fixtures build on this one: GameEvents adds an instance whose handlers record
// events, and ScriptArguments stands in for a running script call. Their TearDown undoes their own
// part first and calls this one last.
class GlobalVariables : public VariableFixture {
protected:
    // Rooms made with Room_Add and the display state live outside the fixture object, so without
    // this step a later test would start with them. The base class tears down last.
    void TearDown() override {
        Room_FreeAll();
        Variable_DisplayState() = VariableDisplayState{};
        VariableFixture::TearDown();
    }
};

TEST_F(GlobalVariables, RoomReadsTheIndexAndAWriteOnlyRequestsTheChange) {
    // An index of -1, meaning no room has been entered, reads as 0 and not as -1.
    Run_State().currentRoomIndex = -1;
    EXPECT_EQ(Real(nullptr, "room"), 0.0);
    Run_State().currentRoomIndex = 2;
    EXPECT_EQ(Real(nullptr, "room"), 2.0);
    // Two rooms give the indices 0 and 1, so the write below has a real target.
    Room_Add();
    Room_Add();
    // A nonzero start value, so the 0 expected after the write shows that the write itself cleared
    // the transition.
    Run_State().transitionKind = 5;
    // 1.4 goes to the nearest whole number, 1, which is the second room added above.
    ASSERT_TRUE(Set(nullptr, "room", 1.4));
    EXPECT_EQ(Run_PendingRoom(), 1);
    EXPECT_EQ(Run_State().transitionKind, 0);
    EXPECT_EQ(Real(nullptr, "room"), 2.0); // not until the frame ends
    // Clears the request left by the successful write. Otherwise the last check could not tell
    // that old request from one left by the refused write.
    Run_SetPendingRoom(kRoomNone);
    const std::string message = ErrorOf([] { Set(nullptr, "room", 7); });
    EXPECT_NE(message.find("Unexisting room number: 7"), std::string::npos) << message;
    // As room_goto: a caught error leaves nothing pending.
    EXPECT_EQ(Run_PendingRoom(), kRoomNone);
}

// Both setters accept the write and report success, yet the value goes nowhere: reads still give
// 0.
TEST_F(GlobalVariables, TransitionsAreDiscarded) {
    ASSERT_TRUE(Set(nullptr, "transition_kind", 3));
    EXPECT_EQ(Real(nullptr, "transition_kind"), 0.0);
    ASSERT_TRUE(Set(nullptr, "transition_steps", 10));
    EXPECT_EQ(Real(nullptr, "transition_steps"), 0.0);
}

TEST_F(GlobalVariables, RoomSettingsConvertByTheirRules) {
    // Number fields round to the nearest whole number with halves going to the even side: 10.5
    // gives 10, 11.5 gives 12, -2.5 gives -2 and 255.5 gives 256. Flags read back as 0 or 1 and
    // 0.5 counts as off, so 1.5 reads as 1 and not 2.
    struct {
        const char* name;
        double written;
        double read;
    } cases[] = {{"room_width", 10.5, 10},
                 {"room_width", 11.5, 12},
                 {"room_height", -2.5, -2},
                 {"room_persistent", 0.5, 0},
                 {"room_persistent", 1.5, 1},
                 {"background_color", 255.5, 256},
                 {"background_colour", 65280, 65280},
                 {"background_showcolor", 0.6, 1},
                 {"background_showcolour", 0.4, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Set(nullptr, c.name, c.written)) << c.name;
        EXPECT_EQ(Real(nullptr, c.name), c.read) << c.name << " = " << c.written;
    }
    // The rows run in order, so the last write to a field is what remains: width 12 from 11.5, the
    // colour from the background_colour row, and showColour off from 0.4.
    EXPECT_EQ(m_room.width, 12);
    EXPECT_EQ(m_room.colour, 65280u);
    EXPECT_FALSE(m_room.showColour);
    // Both spellings read the one colour.
    EXPECT_EQ(Real(nullptr, "background_color"), 65280.0);
}

TEST_F(GlobalVariables, TheCaptionIsAStringOrNone) {
    EXPECT_EQ(Text(nullptr, "room_caption"), "");
    ASSERT_TRUE(SetText(nullptr, "room_caption", "Level one"));
    EXPECT_EQ(Text(nullptr, "room_caption"), "Level one");
    // A number is no caption, but the write is still accepted: it drops the text held so far and
    // clears hasCaption, which then reads as the empty string.
    ASSERT_TRUE(Set(nullptr, "room_caption", 5));
    EXPECT_FALSE(m_room.hasCaption);
    EXPECT_EQ(Text(nullptr, "room_caption"), "");
}

TEST_F(GlobalVariables, RoomSpeedRefusesValuesBelowOneAndNeverStoresZero) {
    // A known speed, so the check after the error can show that a refused write leaves the field
    // as it was.
    m_room.speed = 30;
    const std::string message = ErrorOf([] { Set(nullptr, "room_speed", 0.4); });
    EXPECT_NE(message.find("Trying to set the room speed to a value <= 0."), std::string::npos) << message;
    EXPECT_EQ(m_room.speed, 30);
    // The speed is truncated, not rounded: 45.7 is stored as 45. Truncation alone would turn the
    // 0.6 written below into 0, which is why that case is tested too.
    ASSERT_TRUE(Set(nullptr, "room_speed", 45.7));
    EXPECT_EQ(Real(nullptr, "room_speed"), 45.0);
    // 0.6 passes the check; frame pacing divides by the speed, so 1 is kept.
    ASSERT_TRUE(Set(nullptr, "room_speed", 0.6));
    EXPECT_EQ(m_room.speed, 1);
}

// With newMode set, room_speed is a second name for the GameSpeedTimer rate. The fraction
// survives, 45.5 in and 45.5 out, and the room's own speed field stays at its default.
TEST_F(GlobalVariables, InNewModeRoomSpeedIsTheGameSpeed) {
    Game_Header().newMode = true;
    // The timer's rate does not belong to the room or the fixture, so it is remembered here and
    // put back as the last step.
    const double before = GameSpeedTimer::GetFPS();
    ASSERT_TRUE(Set(nullptr, "room_speed", 45.5));
    EXPECT_EQ(GameSpeedTimer::GetFPS(), 45.5);
    EXPECT_EQ(Real(nullptr, "room_speed"), 45.5);
    EXPECT_EQ(m_room.speed, kRoomDefaultSpeed);
    GameSpeedTimer::SetFPS(before);
}

// Both variables read the current room's active list. An index with no entry gives -4, which
// covers the empty list, the first index past the end, a negative index and a read without an
// index.
TEST_F(GlobalVariables, InstanceIdWalksTheActiveList) {
    EXPECT_EQ(Real(nullptr, "instance_count"), 0.0);
    EXPECT_EQ(Real(nullptr, "instance_id", 0), -4.0);
    AddObject(0, ObjectProperties{});
    std::vector<CInstance*> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(Make(0));
        // Added in creation order, because instance_id is expected to give the entries in the
        // order they were added: index 0 is made[0], index 2 is made[2].
        m_room.AddActive(made.back());
    }
    EXPECT_EQ(Real(nullptr, "instance_count"), 3.0);
    EXPECT_EQ(Real(nullptr, "instance_id", 0), double(made[0]->id));
    EXPECT_EQ(Real(nullptr, "instance_id", 2), double(made[2]->id));
    EXPECT_EQ(Real(nullptr, "instance_id", 3), -4.0);
    EXPECT_EQ(Real(nullptr, "instance_id", -1), -4.0);
    EXPECT_EQ(Real(nullptr, "instance_id"), -4.0); // no index given
    // Takes the instances out again so that the room's list no longer holds them when the fixture
    // tears down.
    for (CInstance* i : made)
        m_room.RemoveActive(i);
}

TEST_F(GlobalVariables, BackgroundSlotsOutsideEightAreSlotZero) {
    // Valid slots are 0 to 7. Slot 9 falls back to slot 0 instead of raising an error, and the
    // read at -1 below falls back the same way, so it sees this 1. Slot 7 is the last real slot
    // and stays untouched.
    ASSERT_TRUE(Set(nullptr, "background_visible", 1, 9));
    EXPECT_TRUE(m_room.backgrounds[0].visible);
    EXPECT_EQ(Real(nullptr, "background_visible", -1), 1.0);
    EXPECT_EQ(Real(nullptr, "background_visible", 7), 0.0);
    // Positions are held in single precision, so 0.1 comes back as the widened float
    // 0.10000000149011612, while 0.5 and 0.25 are exact in a float and come back unchanged. The
    // index and the blend colour round halves to even: 2.5 gives 2, 255.5 gives 256.
    struct {
        const char* name;
        double written;
        double read;
    } cases[] = {{"background_foreground", 1.5, 1},
                 {"background_index", 2.5, 2},
                 {"background_x", 0.1, 0.10000000149011612},
                 {"background_y", -4, -4},
                 {"background_htiled", 0.5, 0},
                 {"background_vtiled", 0.6, 1},
                 {"background_xscale", 2, 2},
                 {"background_yscale", 0.5, 0.5},
                 {"background_hspeed", -1.5, -1.5},
                 {"background_vspeed", 3, 3},
                 {"background_blend", 255.5, 256},
                 {"background_alpha", 0.25, 0.25}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Set(nullptr, c.name, c.written, 3)) << c.name;
        EXPECT_EQ(Real(nullptr, c.name, 3), c.read) << c.name << " = " << c.written;
    }
    // Checks the struct itself: the write to slot 3 landed there, and slot 0, the fallback for bad
    // indices, still has no background.
    EXPECT_EQ(m_room.backgrounds[3].index, 2);
    EXPECT_EQ(m_room.backgrounds[0].index, -1);
    // Slot 3 names no background asset.
    EXPECT_EQ(Real(nullptr, "background_width", 3), 0.0);
    // Width and height come from the asset that the slot's index names. Slot 3 now holds index 2,
    // for which there is no asset, so the size is 0.
    EXPECT_EQ(Real(nullptr, "background_height", 3), 0.0);
}

TEST_F(GlobalVariables, WithoutARoomRoomVariablesReadMinusOneAndIgnoreWrites) {
    // From here until the fixture's room is set again, the variables have no room to read from or
    // write to.
    Room_SetCurrent(nullptr);
    const char* names[] = {"room_width",       "room_height",        "room_persistent",  "instance_count",
                           "background_color", "background_visible", "background_alpha", "view_enabled",
                           "view_visible",     "view_xview",         "view_camera",      "view_current"};
    for (const char* name : names)
        EXPECT_EQ(Real(nullptr, name), -1.0) << name;
    // Read-only names are skipped. For the others the write still reports success, although there
    // is no room to store the 5 in.
    for (const char* name : names)
        if (Entry(name).setter) {
            EXPECT_TRUE(Set(nullptr, name, 5)) << name;
        }
    // These do not follow the -1 rule. They keep the answer they also give when a room exists but
    // has no matching entry: -4 for an instance, 0 for a size, empty text for the caption.
    EXPECT_EQ(Real(nullptr, "instance_id", 0), -4.0);
    EXPECT_EQ(Real(nullptr, "background_width", 0), 0.0);
    EXPECT_EQ(Text(nullptr, "room_caption"), "");
    EXPECT_TRUE(SetText(nullptr, "room_caption", "ignored"));
    // With the room back, its old values show that the writes made in between did not reach it:
    // the width is still 640 and not 5, and no caption was set.
    Room_SetCurrent(&m_room);
    EXPECT_EQ(Real(nullptr, "room_width"), 640.0);
    EXPECT_EQ(Real(nullptr, "view_camera"), -1.0);
    EXPECT_FALSE(m_room.hasCaption);
}

TEST_F(GlobalVariables, ViewWritesConvertAndMarkTheBoundsForAreaPortAndAngle) {
    // The marks column says whether a write must call the view bounds hook. The view's area, its
    // port on the screen and its angle do; borders, speeds, the followed object, the surface, the
    // camera and visibility do not. Port and border values round halves to even, so 10.5 gives 10
    // and 11.5 gives 12, while the area keeps its fraction in single precision.
    struct {
        const char* name;
        double written;
        double read;
        bool marks;
    } cases[] = {{"view_xview", 0.1, 0.10000000149011612, true},
                 {"view_yview", 8, 8, true},
                 {"view_wview", 320.5, 320.5, true},
                 {"view_hview", 240, 240, true},
                 {"view_xport", 10.5, 10, true},
                 {"view_yport", 11.5, 12, true},
                 {"view_wport", 640, 640, true},
                 {"view_hport", 479.5, 480, true},
                 {"view_angle", 12.5, 12.5, true},
                 {"view_hborder", 2.5, 2, false},
                 {"view_vborder", 3.5, 4, false},
                 {"view_hspeed", -1, -1, false},
                 {"view_vspeed", 6, 6, false},
                 {"view_object", 100001, 100001, false},
                 {"view_surface_id", 4, 4, false},
                 {"view_camera", 2, 2, false},
                 {"view_visible", 0.5, 0, false}};
    // The marks reach whatever the renderer hooks in (here a counter; the
    // draw pipeline's own hook is tested with the renderer).
    static int s_marks = 0;
    // s_marks is static so that the lambda can count without a capture.
    Variable_SetViewBoundsHook([] { ++s_marks; });
    for (const auto& c : cases) {
        // Counting starts again for each row, so the check below means exactly one call for this
        // write, or none.
        s_marks = 0;
        ASSERT_TRUE(Set(nullptr, c.name, c.written, 5)) << c.name;
        EXPECT_EQ(Real(nullptr, c.name, 5), c.read) << c.name << " = " << c.written;
        EXPECT_EQ(s_marks, c.marks ? 1 : 0) << c.name;
    }
    EXPECT_EQ(m_room.views[5].portX, 10);
    // Another index is view 0, also without a room the bounds are marked.
    ASSERT_TRUE(Set(nullptr, "view_xview", 77, 8));
    // Index 8 is one past the last view, so the write lands in view 0, and the read at -1 finds it
    // there.
    EXPECT_EQ(m_room.views[0].viewX, 77.0f);
    EXPECT_EQ(Real(nullptr, "view_xview", -1), 77.0);
    Room_SetCurrent(nullptr);
    s_marks = 0;
    ASSERT_TRUE(Set(nullptr, "view_wport", 1));
    EXPECT_EQ(s_marks, 1);
    // Takes the counter off again, so view writes in later tests do not reach this lambda.
    Variable_SetViewBoundsHook(nullptr);
}

TEST_F(GlobalVariables, ViewEnabledAndTheViewBeingDrawn) {
    ASSERT_TRUE(Set(nullptr, "view_enabled", 1));
    EXPECT_TRUE(m_room.viewsEnabled);
    ASSERT_TRUE(Set(nullptr, "view_enabled", 0.5));
    EXPECT_EQ(Real(nullptr, "view_enabled"), 0.0);
    // view_current comes from the run state and not from the room's view settings. With a room set
    // it gives viewDrawn as it stands, here 3. It has no setter, so a script cannot change which
    // view is being drawn.
    Run_State().viewDrawn = 3;
    EXPECT_EQ(Real(nullptr, "view_current"), 3.0);
    EXPECT_EQ(Entry("view_current").setter, nullptr);
}

// Records the no-more-lives and no-more-health events with the values their
// handlers see.
struct Fired {
    int subtype;
    int lives;
    double health;
};
// Kept at file scope because the handler below is a plain function with no access to the fixture.
// GameEvents empties it before each of its tests.
std::vector<Fired> s_fired;

// Has the shape of a compiled event handler: it gets self, other, a result slot and the arguments,
// and hands the result slot back unchanged.
RValue* RecordEvent(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    // The values are copied while the event runs. This lets a test tell whether the setter stored
    // the new value before or after it fired the event.
    s_fired.push_back({Event_Context().eventNumber, Run_State().lives, Run_State().health});
    return result;
}
// Ties RecordEvent to an entry that a CCode can point at, so firing the event calls the function
// directly.
const CompiledFunctionEntry kRecordEntry = {"qvl_Object_watch", RecordEvent, nullptr};

class GameEvents : public GlobalVariables {
protected:
    // Builds object 0 with recording handlers and one active instance of it. The handlers go in
    // before the instance is made, so the object is complete by then.
    void SetUp() override {
        GlobalVariables::SetUp();
        // The list outlives a test, so records from the one before would spoil the counts.
        s_fired.clear();
        AddObject(0, ObjectProperties{});
        // Subtype 6 is the event that the lives tests expect and 9 the one the health test
        // expects, both of the kind kEventOther.
        for (int subtype : {6, 9}) {
            auto* code = new CCode(-1, false);
            // One shared entry serves both events; RecordEvent tells them apart by the event
            // number in the context.
            code->compiledEntry = &kRecordEntry;
            Object_FindByIndex(0)->events.Insert(Event_Key(kEventOther, subtype), Event_New(0, code));
        }
        m_watcher = Make(0);
        m_room.AddActive(m_watcher);
    }
    void TearDown() override {
        // The watcher leaves the active list before the base class takes down the room and its
        // instances.
        m_room.RemoveActive(m_watcher);
        GlobalVariables::TearDown();
    }
    CInstance* m_watcher = nullptr;
};

TEST_F(GameEvents, LivesRunTheEventOnceWhenCrossingToNone) {
    ASSERT_TRUE(Set(nullptr, "lives", 3));
    EXPECT_TRUE(s_fired.empty());
    // 0.4 rounds to 0, so the count goes from 3 to none and the event fires.
    ASSERT_TRUE(Set(nullptr, "lives", 0.4)); // nearest: 0
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].subtype, 6);
    EXPECT_EQ(s_fired[0].lives, 0); // stored before the event
    // Going from 0 to -1 is not a crossing, as the count was already at none. The value is stored
    // as it is, without a floor at 0.
    ASSERT_TRUE(Set(nullptr, "lives", -1));
    EXPECT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(Real(nullptr, "lives"), -1.0);
}

TEST_F(GameEvents, HealthRunsTheEventWhenItReachesZeroAndKeepsFractions) {
    // Health keeps its fraction, so 0.4 is still above zero and nothing fires. The same number
    // written to lives would have been rounded to 0 and fired.
    ASSERT_TRUE(Set(nullptr, "health", 0.4));
    EXPECT_EQ(Real(nullptr, "health"), 0.4);
    EXPECT_TRUE(s_fired.empty());
    ASSERT_TRUE(Set(nullptr, "health", 0));
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].subtype, 9);
    EXPECT_EQ(s_fired[0].health, 0.0);
    // From 0 to -5 there is no new crossing, so the list keeps its single record.
    ASSERT_TRUE(Set(nullptr, "health", -5));
    EXPECT_EQ(s_fired.size(), 1u);
}

TEST_F(GameEvents, APendingRoomChangeHoldsTheEventBack) {
    Room_Add();
    // Room 0 is the one just added. The write leaves a room change pending for the rest of the
    // test.
    ASSERT_TRUE(Set(nullptr, "room", 0));
    ASSERT_TRUE(Set(nullptr, "lives", 2));
    // Going from 2 to 0 would fire the event at any other time; the pending room is what holds it
    // back.
    ASSERT_TRUE(Set(nullptr, "lives", 0));
    EXPECT_TRUE(s_fired.empty());
}

TEST_F(GlobalVariables, GameStateValuesConvertByTheirRules) {
    // The score rounds halves to even, 2.5 to 2 and 3.5 to 4, and the show flags treat 0.5 as off.
    // keyboard_lastkey takes 300 as given, whereas keyboard_key ignores a value as low as 256.
    struct {
        const char* name;
        double written;
        double read;
    } cases[] = {{"score", 2.5, 2},
                 {"score", 3.5, 4},
                 {"cursor_sprite", 1.5, 2},
                 {"show_lives", 0.6, 1},
                 {"show_health", 0.5, 0},
                 {"show_score", 0.5, 0},
                 {"keyboard_lastkey", 300, 300}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Set(nullptr, c.name, c.written)) << c.name;
        EXPECT_EQ(Real(nullptr, c.name), c.read) << c.name << " = " << c.written;
    }
    // The one write to show_score above was 0.5, which reads as 0, so this flag records that a
    // write happened and not what it said.
    EXPECT_TRUE(Run_State().showScoreSet);
}

TEST_F(GlobalVariables, CaptionsHoldTheWrittenText) {
    // The starting texts differ: the health caption has a label before anything is written, while
    // the score caption is empty.
    EXPECT_EQ(Text(nullptr, "caption_health"), "Health: ");
    EXPECT_EQ(Text(nullptr, "caption_score"), "");
    ASSERT_TRUE(SetText(nullptr, "caption_score", "Points: "));
    EXPECT_EQ(Text(nullptr, "caption_score"), "Points: ");
    ASSERT_TRUE(SetText(nullptr, "caption_lives", "Ships: "));
    EXPECT_EQ(Text(nullptr, "caption_lives"), "Ships: ");
    // As with room_caption, writing a number is accepted and leaves an empty text.
    ASSERT_TRUE(Set(nullptr, "caption_lives", 4));
    EXPECT_EQ(Text(nullptr, "caption_lives"), "");
}

TEST_F(GlobalVariables, InputSettersTakeOnlyTheirRange) {
    ASSERT_TRUE(Set(nullptr, "mouse_button", 2));
    EXPECT_EQ(Real(nullptr, "mouse_button"), 2.0);
    // The accepted buttons are 1 to 3. Values on either side are dropped without an error, so the
    // write succeeds and the 2 from before stays.
    for (double refused : {0.0, 4.0, -1.0}) {
        ASSERT_TRUE(Set(nullptr, "mouse_button", refused));
        EXPECT_EQ(Real(nullptr, "mouse_button"), 2.0) << refused;
    }
    ASSERT_TRUE(Set(nullptr, "mouse_lastbutton", 3));
    ASSERT_TRUE(Set(nullptr, "mouse_lastbutton", 7));
    EXPECT_EQ(Real(nullptr, "mouse_lastbutton"), 3.0);
    ASSERT_TRUE(Set(nullptr, "keyboard_key", 65));
    // 256 is the first key code out of range, and the 65 stays in place.
    ASSERT_TRUE(Set(nullptr, "keyboard_key", 256));
    EXPECT_EQ(Real(nullptr, "keyboard_key"), 65.0);
    IO_State().rawX[0] = 12;
    IO_State().rawY[0] = -7;
    // The expected value is asked of the window for device 0, not written as 12 and -7, so the
    // test holds whatever the window makes of the raw position.
    EXPECT_EQ(Real(nullptr, "mouse_x"), double(Window_GetDeviceMouseX(0)));
    EXPECT_EQ(Real(nullptr, "mouse_y"), double(Window_GetDeviceMouseY(0)));
}

TEST_F(GlobalVariables, KeyboardTextIsCappedAndTheLastCharIsOneLetter) {
    // 2000 letters are well past the limit of 1024; the start of the text is kept and the rest is
    // cut off.
    const std::string longText(2000, 'k');
    ASSERT_TRUE(SetText(nullptr, "keyboard_string", longText.c_str()));
    EXPECT_EQ(Text(nullptr, "keyboard_string"), std::string(1024, 'k'));
    // A number empties keyboard_string, whereas the same kind of write to keyboard_lastchar
    // further down changes nothing.
    ASSERT_TRUE(Set(nullptr, "keyboard_string", 3));
    EXPECT_EQ(Text(nullptr, "keyboard_string"), "");
    ASSERT_TRUE(SetText(nullptr, "keyboard_lastchar", "xyz"));
    EXPECT_EQ(Text(nullptr, "keyboard_lastchar"), "x");
    EXPECT_EQ(IO_GetLastChar(), 'x');
    ASSERT_TRUE(Set(nullptr, "keyboard_lastchar", 66)); // not a string: ignored
    EXPECT_EQ(IO_GetLastChar(), 'x');
    // An empty string has no first letter, so the stored character becomes 0, and 0 reads back as
    // empty text.
    ASSERT_TRUE(SetText(nullptr, "keyboard_lastchar", ""));
    EXPECT_EQ(IO_GetLastChar(), 0);
    EXPECT_EQ(Text(nullptr, "keyboard_lastchar"), "");
}

TEST_F(GlobalVariables, TheLastCharReadsAsItsUtf8Bytes) {
    // Codes up to 0x7F take one byte and those from 0x80 to 0xFF take two. For 0xE9 the upper bits
    // give 0xC0 + 3 = 0xC3 and the lower six bits give 0x80 + 0x29 = 0xA9. The rows sit on both
    // sides of the step from one byte to two.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0x41, "A"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0xE9, "\xC3\xA9"}, {0xFF, "\xC3\xBF"},
    };
    for (const auto& c : cases) {
        IO_SetLastChar(c.code);
        EXPECT_EQ(Text(nullptr, "keyboard_lastchar"), c.text) << c.code;
    }
}

TEST_F(GlobalVariables, FrameTimingAndClocks) {
    Run_State().fps = 59;
    // 1234.5 is exact in single precision, so the widened value can be compared for equality.
    Run_State().fpsReal = 1234.5f;
    Run_State().deltaTime = 16667;
    EXPECT_EQ(Real(nullptr, "fps"), 59.0);
    EXPECT_EQ(Real(nullptr, "fps_real"), 1234.5);
    EXPECT_EQ(Real(nullptr, "delta_time"), 16667.0);
    // The calendar as the machine's local time gives it: a month counted
    // from 1, a weekday from Sunday 0. Read again when a minute turned
    // while the variables were read.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The time is taken on both sides of the reads. If both fall in the same minute, the
        // fields read in between belong to that minute as well; if not, the loop tries again, up
        // to three times.
        const std::time_t before = std::time(nullptr);
        const double year = Real(nullptr, "current_year"), month = Real(nullptr, "current_month");
        const double day = Real(nullptr, "current_day"), weekday = Real(nullptr, "current_weekday");
        const double hour = Real(nullptr, "current_hour"), minute = Real(nullptr, "current_minute");
        const std::time_t after = std::time(nullptr);
        std::tm a{}, b{};
        localtime_r(&before, &a);
        localtime_r(&after, &b);
        if (a.tm_min != b.tm_min) continue;
        // std::tm counts years from 1900 and months from 0, so both need an offset here. Its day,
        // weekday, hour and minute already use the same counting as the variables.
        EXPECT_EQ(year, a.tm_year + 1900);
        EXPECT_EQ(month, a.tm_mon + 1);
        EXPECT_EQ(day, a.tm_mday);
        EXPECT_EQ(weekday, a.tm_wday);
        EXPECT_EQ(hour, a.tm_hour);
        EXPECT_EQ(minute, a.tm_min);
        break;
    }
    const double t1 = Real(nullptr, "current_time");
    const double t2 = Real(nullptr, "current_time");
    // current_time has no fraction, and a second read is never earlier than the first.
    EXPECT_EQ(t1, std::floor(t1));
    EXPECT_GE(t2, t1);
}

// Stands in for a running script call with two arguments, the number 10 and the string "two", by
// pointing the script globals at storage the fixture owns. A setter therefore changes m_args
// directly.
class ScriptArguments : public GlobalVariables {
protected:
    void SetUp() override {
        GlobalVariables::SetUp();
        // The argument globals outlive the test, so their former values are kept for TearDown.
        m_saved = Script_ArgumentArray;
        m_savedCount = Script_ArgumentCount;
        RValue_MakeReal(&m_args[0], 10);
        RValue_InitUnset(&m_args[1]);
        RValue_MakeString(&m_args[1], "two");
        Script_ArgumentArray = m_args;
        Script_ArgumentCount = 2;
    }
    void TearDown() override {
        // The globals are put back before the values are freed, so they do not point at freed
        // arguments at any moment.
        Script_ArgumentArray = m_saved;
        Script_ArgumentCount = m_savedCount;
        // Frees whatever the slots hold by now; a test may have replaced the string with a number.
        for (RValue& v : m_args)
            v.Free();
        GlobalVariables::TearDown();
    }
    RValue m_args[2];
    RValue* m_saved = nullptr;
    int m_savedCount = 0;
};

TEST_F(ScriptArguments, NumberedArgumentsAndTheIndexedForm) {
    EXPECT_EQ(Real(nullptr, "argument_count"), 2.0);
    EXPECT_EQ(Real(nullptr, "argument0"), 10.0);
    EXPECT_EQ(Text(nullptr, "argument1"), "two");
    // The named form gives undefined for an argument that was not passed, while the indexed form
    // below raises an error for the same position 2.
    EXPECT_EQ(Get(nullptr, "argument2").Kind(), RValueKind::Undefined);
    EXPECT_EQ(Real(nullptr, "argument", 0), 10.0);
    RValue second = Get(nullptr, "argument", 1);
    ASSERT_EQ(second.Kind(), RValueKind::String);
    EXPECT_EQ(second.str, m_args[1].str); // shared, not copied
    // Gives up the hold that this read took on the shared string. The argument keeps its own until
    // TearDown.
    second.Free();
    const char* kError = "illegal access of argument, argument is not provided to script";
    // One past the last argument, a negative index and no index at all raise the same error.
    for (int index : {2, -1, kBuiltinVariableNoIndex}) {
        const std::string message = ErrorOf([&] { Get(nullptr, "argument", index); });
        EXPECT_NE(message.find(kError), std::string::npos) << index << ": " << message;
    }
}

TEST_F(ScriptArguments, WritesReplaceGivenArgumentsAndRefuseOthers) {
    ASSERT_TRUE(Set(nullptr, "argument1", 5));
    EXPECT_EQ(Real(nullptr, "argument1"), 5.0);
    // Index 20 falls back to argument 0, but index 2 below raises an error: it lies within 0 to 15
    // and the script simply got no such argument.
    ASSERT_TRUE(Set(nullptr, "argument", 6, 20)); // outside 0..15: argument 0
    EXPECT_EQ(Real(nullptr, "argument0"), 6.0);
    const char* kError = "illegal access of argument, argument is not provided to script";
    EXPECT_NE(ErrorOf([] { Set(nullptr, "argument", 1, 2); }).find(kError), std::string::npos);
    EXPECT_NE(ErrorOf([] { Set(nullptr, "argument15", 1); }).find(kError), std::string::npos);
    // The refused writes did not extend the argument list.
    EXPECT_EQ(Real(nullptr, "argument_count"), 2.0);
}

TEST_F(GlobalVariables, ConstantsHaveTheirExactBits) {
    const RValue nan = Get(nullptr, "NaN");
    ASSERT_EQ(nan.Kind(), RValueKind::Real);
    // The bits are compared because a NaN is not equal to anything, itself included. This pattern
    // is a quiet NaN with the sign bit set.
    EXPECT_EQ(std::bit_cast<uint64_t>(nan.real), 0xFFF8000000000000ull);
    const RValue inf = Get(nullptr, "infinity");
    ASSERT_EQ(inf.Kind(), RValueKind::Real);
    EXPECT_EQ(std::bit_cast<uint64_t>(inf.real), 0x7FF0000000000000ull);
    EXPECT_EQ(Get(nullptr, "undefined").Kind(), RValueKind::Undefined);
    const RValue invalid = Get(nullptr, "pointer_invalid");
    ASSERT_EQ(invalid.Kind(), RValueKind::Pointer);
    // The invalid pointer has all its bits set, which keeps it apart from the null pointer below.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(invalid.ptr), UINTPTR_MAX);
    const RValue null = Get(nullptr, "pointer_null");
    ASSERT_EQ(null.Kind(), RValueKind::Pointer);
    EXPECT_EQ(null.ptr, nullptr);
    // A null setter in the table entry is what makes a variable read-only.
    for (const char* name :
         {"NaN", "infinity", "undefined", "pointer_invalid", "pointer_null", "argument_count"})
        EXPECT_EQ(Entry(name).setter, nullptr) << name;
}

TEST_F(GlobalVariables, EventDataAndErrorVariables) {
    EXPECT_EQ(Real(nullptr, "async_load"), -1.0);
    EXPECT_EQ(Real(nullptr, "event_data"), -1.0);
    // event_data gives the map held in the display state, and -1 as long as none is set.
    Variable_DisplayState().eventDataMap = 4;
    EXPECT_EQ(Real(nullptr, "event_data"), 4.0);
    EXPECT_EQ(Real(nullptr, "iap_data"), -1.0);
    EXPECT_EQ(Real(nullptr, "event_action"), 0.0);
    // This flag is a plain global that the test overwrites, so it is saved and put back.
    const bool savedOccurred = Error_Occurred;
    // Here 0.5 already counts as true and 0.49 does not, whereas flags such as view_enabled and
    // show_health read 0.5 as off.
    ASSERT_TRUE(Set(nullptr, "error_occurred", 0.5));
    EXPECT_EQ(Real(nullptr, "error_occurred"), 1.0);
    ASSERT_TRUE(Set(nullptr, "error_occurred", 0.49));
    EXPECT_EQ(Real(nullptr, "error_occurred"), 0.0);
    Error_Occurred = savedOccurred;
    ASSERT_TRUE(SetText(nullptr, "error_last", "it broke"));
    EXPECT_EQ(Text(nullptr, "error_last"), "it broke");
    // A number removes the stored text altogether: the pointer becomes null, and the variable
    // reads null as an empty string.
    ASSERT_TRUE(Set(nullptr, "error_last", 1));
    EXPECT_EQ(Text(nullptr, "error_last"), "");
    EXPECT_EQ(Error_LastString(), nullptr);
}

// debug_mode is not a copy of the byte: the value 1 turns it off, while 0 and 2 both read as on.
TEST_F(GlobalVariables, DebugModeFollowsTheHeaderFlag) {
    Game_Header().debugByte = 0;
    EXPECT_EQ(Real(nullptr, "debug_mode"), 1.0);
    Game_Header().debugByte = 1;
    EXPECT_EQ(Real(nullptr, "debug_mode"), 0.0);
    Game_Header().debugByte = 2;
    EXPECT_EQ(Real(nullptr, "debug_mode"), 1.0);
}

TEST_F(GlobalVariables, GameIdentityComesFromTheHeader) {
    EXPECT_EQ(Text(nullptr, "game_display_name"), "Made with Ostrand: Studio");
    Game_Header().displayName = "Demo Game";
    // The default title above is read while this flag is off. The header's display name is set
    // together with the flag.
    Game_Header().hasDisplayName = true;
    Game_Header().projectName = "demo";
    Game_Header().gameId = 4242;
    EXPECT_EQ(Text(nullptr, "game_display_name"), "Demo Game");
    EXPECT_EQ(Text(nullptr, "game_project_name"), "demo");
    EXPECT_EQ(Real(nullptr, "game_id"), 4242.0);
}

TEST_F(GlobalVariables, TheWorkingDirectoryIsTheGameFilesFolderSetOnce) {
    const char* saved = Runner_WorkingDirectory();
    // The text is copied because the pointer may not outlive the calls that replace the directory
    // below. The pointer itself is still used at the end to tell an unset directory from an empty
    // one.
    const std::string savedText = saved ? saved : "";
    // The path is cut after its last forward slash, and backslashes count when it has no forward
    // slash. That is why the mixed second path is cut right after "C:/" although backslashes
    // follow.
    struct {
        const char* path;
        const char* directory;
    } cases[] = {{"/games/demo/data.win", "/games/demo/"},
                 {"C:/games\\demo\\data.win", "C:/"},
                 {"C:\\games\\demo\\data.win", "C:\\games\\demo\\"}};
    for (const auto& c : cases) {
        // The initialiser keeps a directory that is already set, so it has to be unset before each
        // case.
        Runner_SetWorkingDirectory(nullptr);
        Variable_InitWorkingDirectory(c.path);
        EXPECT_EQ(Text(nullptr, "working_directory"), c.directory) << c.path;
        Variable_InitWorkingDirectory("/elsewhere/data.win");
        EXPECT_EQ(Text(nullptr, "working_directory"), c.directory) << "kept";
    }
    Runner_SetWorkingDirectory(nullptr);
    // A path without a separator stores an empty directory, which the variable then reads as "./".
    Variable_InitWorkingDirectory("data.win");
    EXPECT_STREQ(Runner_WorkingDirectory(), "");
    EXPECT_EQ(Text(nullptr, "working_directory"), "./");
    Runner_SetWorkingDirectory(saved ? savedText.c_str() : nullptr);
}

TEST_F(GlobalVariables, DirectoriesEndInASeparator) {
    const char* savedTmp = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedText = savedTmp ? savedTmp : "";
    // temp_directory is the game's own folder under TMPDIR, made for this
    // user only; where it cannot be made, TMPDIR itself.
    char pattern[] = "/tmp/vars-test-XXXXXX";
    // mkdtemp replaces the X characters in place and creates the directory, so pattern then holds
    // its real name.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string temp = pattern;
    setenv("TMPDIR", temp.c_str(), 1);
    // The game's folder is worked out in this call, so it has to run again after each change of
    // TMPDIR.
    Support_InitTempDirectory();
    const std::string own = Support_GameTempDirectory();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(std::filesystem::path(own).parent_path(), temp);
    EXPECT_EQ(Text(nullptr, "temp_directory"), own + "/");
    EXPECT_TRUE(std::filesystem::is_directory(own));
    std::filesystem::remove_all(temp);
    // The parent was just removed, so no folder can be made under this path and the plain TMPDIR
    // value is used, with a slash added.
    setenv("TMPDIR", (temp + "/gone").c_str(), 1);
    Support_InitTempDirectory();
    EXPECT_EQ(Text(nullptr, "temp_directory"), temp + "/gone/");
    if (savedTmp)
        setenv("TMPDIR", savedText.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // Brings the game's folder back in line with the restored TMPDIR, as the last one pointed into
    // the removed directory.
    Support_InitTempDirectory();

    const std::string program = Text(nullptr, "program_directory");
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.back(), '/');
    // The trailing slash lets a file name be appended directly.
    EXPECT_TRUE(std::filesystem::exists(program + "world_tests")) << program;
    const std::string save = Text(nullptr, "game_save_id");
    ASSERT_FALSE(save.empty());
    EXPECT_EQ(save.back(), '/');
}

TEST_F(GlobalVariables, DisplayFactsAndPlatformValues) {
    EXPECT_EQ(Real(nullptr, "font_texture_page_size"), 1024.0);
    // The page size is truncated: 2048.7 gives 2048, where rounding would give 2049.
    ASSERT_TRUE(Set(nullptr, "font_texture_page_size", 2048.7));
    EXPECT_EQ(Real(nullptr, "font_texture_page_size"), 2048.0);
    EXPECT_EQ(Real(nullptr, "webgl_enabled"), 1.0);
    // display_aa reads the stored sum unchanged, 2 + 4 = 6.
    Variable_DisplayState().antiAliasLevels = 2 + 4;
    EXPECT_EQ(Real(nullptr, "display_aa"), 6.0);
    Variable_DisplayState().applicationSurface = 3;
    EXPECT_EQ(Real(nullptr, "application_surface"), 3.0);
    // Without a window both read 0; with one, its client size at each read.
    EXPECT_EQ(Real(nullptr, "browser_width"), 0.0);
    Variable_SetWindowSizeHook([](int* width, int* height) {
        *width = 800;
        *height = 600;
    });
    EXPECT_EQ(Real(nullptr, "browser_width"), 800.0);
    EXPECT_EQ(Real(nullptr, "browser_height"), 600.0);
    // Without the hook there is no window size to report, which is the state other tests start
    // from.
    Variable_SetWindowSizeHook(nullptr);
    EXPECT_EQ(Real(nullptr, "os_type"), 6.0); // os_linux
    EXPECT_EQ(Real(nullptr, "os_device"), -1.0);
    EXPECT_EQ(Real(nullptr, "os_browser"), -1.0);
    EXPECT_GT(Real(nullptr, "os_version"), 65536.0); // a kernel of version 1 or later
    for (const char* name : {"game_id", "working_directory", "temp_directory", "program_directory",
                             "display_aa", "webgl_enabled", "os_type", "browser_height"})
        EXPECT_EQ(Entry(name).setter, nullptr) << name;
}

} // namespace
