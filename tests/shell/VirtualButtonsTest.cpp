// Virtual buttons: the options file's section read into the table, the
// per-step hit test of the pointers (through the window-to-GUI mapping)
// with its pressed, down and released timing, and the clear at a room's
// end.

#include "shell/VirtualButtonInput.h"

#include "core/code/ConstantTable.h"
#include "data/file/IniFile.h"
#include "shell/WindowGeometry.h"
#include "support/RoomRunListeners.h"
#include "world/input/InputState.h"
#include "world/room/RoomRun.h"
#include "world/save/VirtualButtons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Checks virtual buttons against the real global state: the button table, the input state and the
// window-to-GUI mapping. Each test first builds a scope that resets this state, then fills entries
// directly with AddButton or from options text with LoadButtons. Tests of the hit test call
// ButtonStep once per simulated step and read the outcome from the key or mouse flags. The order
// of the steps matters, because down and released depend on what was hit the step before.
class VirtualButtonScope {
public:
    VirtualButtonScope() {
        IO_ResetState();
        VirtualButton_CreateTable();
        Code_Constant_Init(ConstantFlags{});
    }
    // The identity mapping goes back because one test halves the scale, which would shift the hits
    // of the tests after it. The table may already be gone here, since a test can free it early.
    ~VirtualButtonScope() {
        VirtualButton_FreeTable();
        IO_ResetState();
        DisplayGeometry& g = Display_Geometry();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(g.windowToGui, identity, sizeof identity);
    }
    VirtualButtonScope(const VirtualButtonScope&) = delete;
    VirtualButtonScope& operator=(const VirtualButtonScope&) = delete;
};

// The ini object lives only for this call, so whatever the tests read from the table afterwards,
// the texture name included, cannot depend on it.
void LoadButtons(const std::string& text) {
    std::unique_ptr<IniFile> ini(IniFile::OpenFromString(text.data(), text.size()));
    IO_LoadVirtualButtons(ini.get());
}

// One step of input: the frame's edges cleared as the input update does,
// the pointers pressed at the given window points, then the buttons.
void ButtonStep(std::initializer_list<std::pair<int, int>> points) {
    IOState& io = IO_State();
    std::memset(io.keyPressed, 0, sizeof io.keyPressed);
    std::memset(io.keyReleased, 0, sizeof io.keyReleased);
    // The down flags are wiped too, so a held button shows "D" only if the update sets it again
    // from its own record of the last step.
    std::memset(io.keyDown, 0, sizeof io.keyDown);
    std::memset(io.mousePressed, 0, sizeof io.mousePressed);
    std::memset(io.mouseReleased, 0, sizeof io.mouseReleased);
    std::memset(io.mouseDown, 0, sizeof io.mouseDown);
    int slot = 0;
    // Points fill the slots from 0 in list order; slots past the list stay as the last update left
    // them.
    for (auto [x, y] : points) io.pointers[slot++] = PointerSlot{kPointerPressed, x, y, {}};
    IO_UpdateVirtualButtons();
}

// Gives the flags in the fixed order P, D, R, so comparing with "P" also proves that the key is
// neither down nor released.
std::string KeyFlags(int key) {
    const IOState& io = IO_State();
    return std::string(io.keyPressed[key] ? "P" : "") + (io.keyDown[key] ? "D" : "") + (io.keyReleased[key] ? "R" : "");
}

// right and bottom are stored beside the size and must agree with it: x 10 and width 20 give 30.
// The visible flag stays off, as a button reacts without being shown.
void AddButton(int entry, int x, int y, int w, int h, int key, int mouse = 0) {
    VirtualButton& b = VirtualButton_Table()[entry];
    b.x = x;
    b.y = y;
    b.width = w;
    b.height = h;
    b.right = x + w;
    b.bottom = y + h;
    b.key = key;
    b.mouseButton = mouse;
    b.flags = kVirtualButtonInUse;
}

TEST(VirtualButtons, FreshTableKnowsEachEntrysIndex) {
    VirtualButtonScope scope;
    EXPECT_EQ(VirtualButton_Count(), kVirtualButtonCapacity);
    EXPECT_EQ(VirtualButton_Table()[77].second, 77);
    EXPECT_EQ(IO_FindFreeVirtualButton(), 0);
    VirtualButton_FreeTable();
    EXPECT_EQ(IO_FindFreeVirtualButton(), -1) << "no table, no free entry";
}

TEST(VirtualButtons, ButtonHeldIsPressedThenDownThenReleased) {
    VirtualButtonScope scope;
    AddButton(0, 10, 10, 20, 20, 'Q');
    std::vector<std::string> seen;
    // The button covers 10 up to but not including 30 on both axes: 29 and 10 are still inside, 30
    // is out. The release lasts one step, so the empty fifth step gives no flag.
    ButtonStep({{15, 15}});
    seen.push_back(KeyFlags('Q'));
    ButtonStep({{29, 29}});
    seen.push_back(KeyFlags('Q'));
    ButtonStep({{10, 10}});
    seen.push_back(KeyFlags('Q'));
    ButtonStep({{30, 15}}); // the right edge is outside
    seen.push_back(KeyFlags('Q'));
    ButtonStep({});
    seen.push_back(KeyFlags('Q'));
    EXPECT_EQ(seen, (std::vector<std::string>{"P", "D", "D", "R", ""}));
    EXPECT_EQ(IO_State().pointers[0].state, 0u) << "a slot is consumed by the update";
}

TEST(VirtualButtons, TwoPointersInOneButtonAreOneHit) {
    VirtualButtonScope scope;
    AddButton(0, 0, 0, 50, 50, 'W');
    ButtonStep({{5, 5}, {40, 40}});
    EXPECT_EQ(KeyFlags('W'), "P");
    ButtonStep({{40, 40}});
    EXPECT_EQ(KeyFlags('W'), "D") << "one of the two let go: still held";
}

TEST(VirtualButtons, PointsGoThroughTheWindowToGuiMapping) {
    VirtualButtonScope scope;
    // Elements 0 and 5 scale x and y. Halved, window point 105 lands at 52.5, outside the button
    // at 100 to 110, while 210 lands at 105, inside.
    Display_Geometry().windowToGui[0] = 0.5f;
    Display_Geometry().windowToGui[5] = 0.5f;
    AddButton(0, 100, 100, 10, 10, 'E');
    ButtonStep({{105, 105}});
    EXPECT_EQ(KeyFlags('E'), "");
    ButtonStep({{210, 210}});
    EXPECT_EQ(KeyFlags('E'), "P");
}

TEST(VirtualButtons, MouseButtonEntriesActOnDeviceZero) {
    VirtualButtonScope scope;
    AddButton(0, 0, 0, 10, 10, 0, 2);
    AddButton(1, 20, 0, 10, 10, 0, 9); // no valid button: no effect
    ButtonStep({{5, 5}, {25, 5}});
    const IOState& io = IO_State();
    EXPECT_TRUE(io.mousePressed[InputMouseIndex(0, 2)]);
    EXPECT_FALSE(io.mousePressed[InputMouseIndex(0, 1)]);
    EXPECT_FALSE(io.mousePressed[InputMouseIndex(0, 3)]);
    ButtonStep({{5, 5}});
    EXPECT_TRUE(io.mouseDown[InputMouseIndex(0, 2)]);
}

TEST(VirtualButtons, EntriesPastTheHitMaskNeverReact) {
    VirtualButtonScope scope;
    AddButton(31, 0, 0, 10, 10, 'A');
    AddButton(40, 0, 0, 10, 10, 'B');
    // One point lies in both rectangles, so only the entry's index can explain why 31 reacts and
    // 40 does not.
    ButtonStep({{5, 5}});
    EXPECT_EQ(KeyFlags('A'), "P");
    EXPECT_EQ(KeyFlags('B'), "");
}

TEST(VirtualButtons, OptionsSectionFillsFreeEntries) {
    VirtualButtonScope scope;
    AddButton(0, 0, 0, 1, 1, 'Z'); // taken: the file's buttons go after it
    struct Case {
        const char* key;
        const char* button;
        int wantKey, wantMouse;
    };
    // A plain KEY gives the code of its first character, so lower-case "vk_left" is 118, the code
    // of "v". Upper-case VK_ names are looked up as constants and give 0 when unknown. MB_ names
    // count only under BUTTON, also case-sensitively.
    const Case cases[] = {
        {"a", nullptr, 97, 0},         {"A", nullptr, 65, 0},         {"vk_left", nullptr, 118, 0},
        {"VK_LEFT", nullptr, 37, 0},   {"VK_NOSUCHKEY", nullptr, 0, 0}, {"\" x\"", nullptr, 0, 0},
        {"MB_LEFT", nullptr, 0, 0},    {nullptr, "MB_RIGHT", 0, 2},    {nullptr, "mb_right", 0, 0},
        {nullptr, "MB_NOSUCH", 0, 0},
    };
    std::string text = "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=" + std::to_string(std::size(cases)) + "\nTEXTURE=pad\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        text += "[IO_BUTTON_" + std::to_string(i) + "]\nX=" + std::to_string(10 * i) + "\nY=4\nW=8\nH=6\nU=1\nV=2\n";
        if (cases[i].key) text += std::string("KEY=") + cases[i].key + "\n";
        if (cases[i].button) text += std::string("BUTTON=") + cases[i].button + "\n";
    }
    LoadButtons(text);
    EXPECT_EQ(VirtualButton_TextureName(), "pad");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Entry 0 was taken beforehand, so case i lands in entry i + 1.
        const VirtualButton& b = VirtualButton_Table()[i + 1];
        EXPECT_EQ(b.key, cases[i].wantKey);
        EXPECT_EQ(b.mouseButton, cases[i].wantMouse);
        EXPECT_EQ(b.flags, kVirtualButtonInUse) << "in use, not shown";
        EXPECT_EQ(b.x, int(10 * i));
        EXPECT_EQ(b.right, int(10 * i) + 8);
        EXPECT_EQ(b.bottom, 10);
        EXPECT_EQ(b.u, 1);
        EXPECT_EQ(b.v, 2);
    }
}

TEST(VirtualButtons, HostileCountFillsTheTableAndStops) {
    VirtualButtonScope scope;
    // Only button 0 has a section, yet entries up to the last are taken: a missing section still
    // uses one up. The right edge, 2147483647 + 10, wraps to -2147483639.
    LoadButtons("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2147483647\n[IO_BUTTON_0]\nX=2147483647\nW=10\nKEY=q\n");
    EXPECT_EQ(IO_FindFreeVirtualButton(), -1);
    EXPECT_EQ(VirtualButton_Table()[0].key, 'q');
    EXPECT_EQ(VirtualButton_Table()[127].flags, kVirtualButtonInUse);
    EXPECT_EQ(VirtualButton_Table()[0].right, int32_t(uint32_t(2147483647) + 10u)) << "the sum wraps, no overflow trap";
    // A negative count and a null file only have to return; nothing is checked after them.
    LoadButtons("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=-4\n");
    IO_LoadVirtualButtons(nullptr);
}

int g_previousRoomEnds = 0;
void CountRoomEnd() {
    ++g_previousRoomEnds;
}

TEST(VirtualButtons, RoomEndClearsEveryEntryBesideTheOtherListeners) {
    VirtualButtonScope scope;
    const SavedRoomRunListeners saved;
    // Added before the install, so an install that replaced the list instead of extending it would
    // leave the counter at 0.
    RoomRun_AddListener(RoomRunEvent::RoomEnded, CountRoomEnd);
    VirtualButtons_Install();
    VirtualButtons_Install(); // twice: still listening once
    const std::vector<RoomRunListener>& ended = RoomRun_Listeners(RoomRunEvent::RoomEnded);
    EXPECT_EQ(std::count(ended.begin(), ended.end(), &IO_ClearVirtualButtons), 1);
    AddButton(3, 0, 0, 1, 1, 'R');
    // With a second flag set, the expected 0 shows that the clear drops the whole flags value, not
    // just the in-use bit.
    VirtualButton_Table()[3].flags |= kVirtualButtonVisible;
    RoomRun_Notify(RoomRunEvent::RoomEnded);
    EXPECT_EQ(VirtualButton_Table()[3].flags, 0);
    EXPECT_EQ(g_previousRoomEnds, 1);
    EXPECT_EQ(IO_WindowHooks().virtualButtonsUpdate, IO_UpdateVirtualButtons);
    // The install also set the update hook, which the scope does not undo. Changing a copy and
    // writing it back clears that one hook and keeps the others.
    InputWindowHooks input = IO_WindowHooks();
    input.virtualButtonsUpdate = nullptr;
    IO_SetWindowHooks(input);
}

} // namespace
