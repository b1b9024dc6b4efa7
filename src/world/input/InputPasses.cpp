// The keyboard, joystick and mouse phases turn the frame's input state into
// events on the instances of the objects that answer them.
#include "world/input/InputPasses.h"

#include "assets/header/GameHeader.h"
#include "core/profiler/Profiler.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "platform/Joystick.h"
#include "world/events/EventDispatch.h"
#include "world/input/InputState.h"
#include "world/instance/InstanceGeometry.h"
#include "world/step/ObjectLists.h"

#include <cstring>

namespace {

// Mouse subtypes.
constexpr int kMouseNoButton = 3;
constexpr int kMouseGlobalPressed = 12;
constexpr int kMouseGlobalReleased = 13;
constexpr int kMouseEnter = 10;
constexpr int kMouseLeave = 11;
constexpr int kMouseWheelUp = 60;
constexpr int kMouseWheelDown = 61;
// The left direction of each stick; the next three subtypes are x high, y low and y high, so the
// first stick uses 16 to 19 and the second 31 to 34.
constexpr int kJoystickOneLeft = 16;
constexpr int kJoystickTwoLeft = 31;
// Joystick axes run 0..65535; these mark a stick pushed off centre.
constexpr uint32_t kAxisLow = 20000;
// Readings from 20000 to 44000, both ends included, count as centred and raise nothing.
constexpr uint32_t kAxisHigh = 44000;

int s_joystickBits = kJoystickCheckAgain;
// Read once in each HandleMouse call, so its later tests share one position even if the pointer
// moves while handlers run.
int s_mouseX = 0, s_mouseY = 0;

// Raises (type, subtype) on every listed instance that passes test.
template <class Test> void RaiseListed(int type, int subtype, Test&& test) {
    // A new stamp for each pass lets the walk leave out instances created by the handlers it runs.
    const uint64_t stamp = EventPass_TakeStamp();
    ObjectLists_Walk(type, subtype, stamp, false, [&](CInstance* instance) {
        if (test(instance)) PerformEventCatch(instance, instance, type, subtype);
    });
}

bool UnderMouse(CInstance* instance) {
    return Instance_CollisionPoint(instance, float(s_mouseX), float(s_mouseY), true);
}

void PollJoystick(unsigned id, int firstDirection, int firstButton) {
    platform::JoystickPositionEx info;
    info.size = sizeof info;
    info.flags = platform::kJoystickReturnAll;
    if (platform::Joystick_Device().GetPosEx(id, &info) != platform::kJoystickOk) return;
    // The axes are tested separately, so a diagonal raises two events: x 10000 and y 50000 on the
    // first stick give 16 and 19.
    if (info.x < kAxisLow) HandleMouseEvent(firstDirection);
    if (info.x > kAxisHigh) HandleMouseEvent(firstDirection + 1);
    if (info.y < kAxisLow) HandleMouseEvent(firstDirection + 2);
    if (info.y > kAxisHigh) HandleMouseEvent(firstDirection + 3);
    // Bit 0 is button 1, so firstButton is one below the first subtype: 20 gives 21 to 28.
    for (int i = 1; i <= 8; ++i)
        if (info.buttons & (1u << (i - 1))) HandleMouseEvent(firstButton + i);
}

void MouseButtonsHeld(const IOState& io) {
    bool none = true;
    for (int b = 1; b <= 3; ++b) {
        // A button pressed and let go within one step counts as held for that step, though it is
        // no longer down.
        if (io.mouseDown[b - 1] || io.mousePressed[b - 1]) {
            HandleMouseOverEvent(b - 1);
            HandleMouseEvent(49 + b);
            none = false;
        }
    }
    // Raised only when none of the three buttons was down or pressed, so it never joins a held
    // event in the same step.
    if (none) HandleMouseOverEvent(kMouseNoButton);
}

} // namespace

void HandleKeyboardEvent(int key) {
    RaiseListed(kEventKeyboard, key, [](CInstance*) { return true; });
}

void HandleKeyPressEvent(int key) {
    RaiseListed(kEventKeyPress, key, [](CInstance*) { return true; });
}

void HandleKeyReleaseEvent(int key) {
    RaiseListed(kEventKeyRelease, key, [](CInstance*) { return true; });
}

void HandleMouseEvent(int subtype) {
    RaiseListed(kEventMouse, subtype, [](CInstance*) { return true; });
}

void HandleMouseOverEvent(int subtype) {
    RaiseListed(kEventMouse, subtype, UnderMouse);
}

void HandleKeyboard() {
    const IOState& io = IO_State();
    bool anyDown = false, anyPressed = false, anyReleased = false;
    // Codes below 8 are the mouse buttons' keys and raise nothing here.
    for (int k = 8; k < kInputKeyCount; ++k) {
        // A key tapped within one step therefore raises held, pressed and released, in that order.
        if (io.keyDown[k] || io.keyPressed[k]) {
            HandleKeyboardEvent(k);
            anyDown = true;
            if (io.keyPressed[k]) {
                HandleKeyPressEvent(k);
                anyPressed = true;
            }
        }
        if (io.keyReleased[k]) {
            HandleKeyReleaseEvent(k);
            anyReleased = true;
        }
    }
    // Key 1 stands for some key and key 0 for none. Each of the three kinds gets exactly one of
    // them per step, after the events of the single keys.
    HandleKeyboardEvent(anyDown ? 1 : 0);
    HandleKeyPressEvent(anyPressed ? 1 : 0);
    HandleKeyReleaseEvent(anyReleased ? 1 : 0);
}

void HandleMouseEnterLeave() {
    // Each instance is updated once even when its object answers both
    // events; the mark is the instance's own, so the creation stamp that
    // keeps new instances out of passes is never touched.
    const uint64_t first = EventPass_TakeStamp();
    const uint64_t mark = first + 1;
    // Only states change here (no event runs), so the lists stay as they are
    // and are read in place.
    for (int subtype : {kMouseEnter, kMouseLeave}) {
        const int* items = ObjectLists_Items(kEventMouse, subtype);
        const int count = items ? ObjectLists_Count(kEventMouse, subtype) : 0;
        for (int i = 0; i < count; ++i) {
            const int index = items[i];
            CObject* object = Object_FindByIndex(index);
            if (!object) continue;
            for (CObjectInstanceNode* node = object->instances; node;) {
                CInstance* instance = node->instance;
                // A node without an instance ends this object's list.
                if (!instance) break;
                // Advanced before the checks below, whose continue would otherwise stay on the
                // same node for ever.
                node = node->next;
                if (instance->objectIndex != index || !Instance_IsLive(instance)) continue;
                if (instance->creationStamp >= first || instance->mouseOverMark == mark) continue;
                instance->mouseOverMark = mark;
                const int n = UnderMouse(instance) ? 1 : 2;
                // The low two bits hold the present state, 1 under the mouse and 2 away, and the
                // next two hold what changed. From away to under gives (2 ^ 1) << 2, plus 1, which
                // is 13; from under to away gives 14. Staying put leaves 1 or 2. An old state of 0
                // counts as a change and gives 5 or 10.
                instance->mouseOverState = uint16_t((((instance->mouseOverState & 3) ^ n) << 2) + n);
            }
        }
    }
    // Bits 1 and 4 together mean under now and not before, as in 13 or 5; the leave test uses 2
    // and 8 likewise. Both run after the states are settled, so a handler that moves an instance
    // cannot alter this step's result.
    RaiseListed(kEventMouse, kMouseEnter, [](CInstance* i) { return (i->mouseOverState & 5) == 5; });
    RaiseListed(kEventMouse, kMouseLeave, [](CInstance* i) { return (i->mouseOverState & 10) == 10; });
}

void HandleMouse() {
    const ProfileScope profile(kSectionHandleMouse);
    const IOState& io = IO_State();
    // Leaves the mouse-over states as they were too, so a change made while hidden is noticed once
    // the window is visible.
    if (!io.windowVisible) return;
    const bool newMode = Game_Header().newMode;
    if (newMode)
        if (void (*gestures)() = IO_WindowHooks().gestureStep) gestures();
    s_mouseX = Window_GetDeviceMouseX(0);
    s_mouseY = Window_GetDeviceMouseY(0);
    // Held events come before the pressed ones in the old mode and after them in the new mode;
    // exactly one of the two calls runs.
    if (!newMode) MouseButtonsHeld(io);
    for (int b = 1; b <= 3; ++b) {
        if (io.mousePressed[b - 1]) {
            // For the left-most index, b = 1, this raises 4 under the mouse, then 12 and 53
            // everywhere. Subtype 12 repeats for each button pressed in the step.
            HandleMouseOverEvent(b + 3);
            HandleMouseEvent(kMouseGlobalPressed);
            HandleMouseEvent(52 + b);
        }
    }
    if (newMode) MouseButtonsHeld(io);
    for (int b = 1; b <= 3; ++b) {
        if (io.mouseReleased[b - 1]) {
            HandleMouseOverEvent(b + 6);
            HandleMouseEvent(kMouseGlobalReleased);
            HandleMouseEvent(55 + b);
        }
    }
    HandleMouseEnterLeave();
    if (io.wheelUp[0]) HandleMouseEvent(kMouseWheelUp);
    if (io.wheelDown[0]) HandleMouseEvent(kMouseWheelDown);
}

void Joystick_Detect() {
    platform::JoystickDevice& device = platform::Joystick_Device();
    platform::JoystickPosition position;
    const bool one = device.GetPos(0, &position) == platform::kJoystickOk;
    const bool two = device.GetPos(1, &position) == platform::kJoystickOk;
    // Replaces just the two joystick bits, so a pending request to detect again survives.
    s_joystickBits = (s_joystickBits & ~(kJoystickOne | kJoystickTwo)) | (one ? kJoystickOne : 0) |
                     (two ? kJoystickTwo : 0);
}

void HandleJoystick() {
    // The lists' answer first: most games have no joystick event, and then
    // the command line is not searched every step.
    if (!ObjectLists_AnyJoystickEvent() || Input_DirectInputDisabled()) return;
    // Detection runs once and the answer is kept; setting this bit again through
    // Joystick_SetAvailability makes the next poll look anew.
    if (s_joystickBits & kJoystickCheckAgain) {
        s_joystickBits &= ~kJoystickCheckAgain;
        Joystick_Detect();
    }
    if (s_joystickBits & kJoystickOne) PollJoystick(0, kJoystickOneLeft, 20);
    if (s_joystickBits & kJoystickTwo) PollJoystick(1, kJoystickTwoLeft, 35);
}

int Joystick_Availability() {
    return s_joystickBits;
}

void Joystick_SetAvailability(int bits) {
    s_joystickBits = bits;
}

bool Input_DirectInputDisabled() {
    // The match is exact, including case, and null parameters are passed over.
    for (int i = 0; i < Runner_ParameterCount(); ++i)
        if (const char* p = Runner_Parameter(i); p && std::strcmp(p, "-nodirectinput") == 0) return true;
    return false;
}
