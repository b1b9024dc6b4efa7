/*
 * Turns an event's type and number into readable text. Event_GetName chooses the wording by type
 * and passes key, mouse, other and async numbers to a helper for the detail. Those helpers compute
 * names for runs of consecutive codes where there are such runs, then search a constant table, and
 * give "<unknown>" for a code found in neither. Event_FormatName is the entry for callers with a
 * buffer of their own and copies the same text into it. No state is kept between calls.
 */
#include "core/services/EventNames.h"

#include "core/services/EventContext.h"
#include "core/services/Instance.h"

#include <cstdio>

namespace {

struct EventNameEntry {
    int code;
    const char* text;
};

// A linear search, so a table may have gaps and need not be sorted; the first match wins and a
// miss returns null.
const char* EventNames_Lookup(const EventNameEntry* table, size_t count, int code) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].code == code) return table[i].text;
    return nullptr;
}

// Letters, digits, keypad digits and function keys are missing here because Event_KeyName computes
// them before it searches. Code 108 is in neither place and reads "<unknown>".
constexpr EventNameEntry kEventKeyNames[] = {
    {0, "<no key>"},   {1, "<any key>"},    {8, "<Backspace>"}, {9, "<Tab>"},      {13, "<Enter>"},
    {16, "<Shift>"},   {17, "<Ctrl>"},      {18, "<Alt>"},      {27, "<Escape>"},  {32, "<Space>"},
    {33, "<Page Up>"}, {34, "<Page Down>"}, {35, "<End>"},      {36, "<Home>"},    {37, "<Left>"},
    {38, "<Up>"},      {39, "<Right>"},     {40, "<Down>"},     {45, "<Insert>"},  {46, "<Delete>"},
    {106, "Keypad *"}, {107, "Keypad +"},   {109, "Keypad -"},  {110, "Keypad ."}, {111, "Keypad /"},
};

constexpr EventNameEntry kEventMouseNames[] = {
    {0, "Left Button"},           {1, "Right Button"},
    {2, "Middle Button"},         {3, "No Button"},
    {4, "Left Pressed"},          {5, "Right Pressed"},
    {6, "Middle Pressed"},        {7, "Left Released"},
    {8, "Right Released"},        {9, "Middle Released"},
    {10, "Mouse Enter"},          {11, "Mouse Leave"},
    {16, "Joystick 1 Left"},      {17, "Joystick 1 Right"},
    {18, "Joystick 1 Up"},        {19, "Joystick 1 Down"},
    {31, "Joystick 2 Left"},      {32, "Joystick 2 Right"},
    {33, "Joystick 2 Up"},        {34, "Joystick 2 Down"},
    {50, "Glob Left Button"},     {51, "Glob Right Button"},
    {52, "Glob Middle Button"},   {53, "Glob Left Pressed"},
    {54, "Glob Right Pressed"},   {55, "Glob Middle Pressed"},
    {56, "Glob Left Released"},   {57, "Glob Right Released"},
    {58, "Glob Middle Released"}, {60, "Mouse Wheel Up"},
    {61, "Mouse Wheel Down"},
};

// 58 lies just past the computed Boundary View range of 50 to 57, so it does reach this table.
constexpr EventNameEntry kEventOtherNames[] = {
    {0, "Outside Room"}, {1, "Intersect Boundary"}, {2, "Game Start"},    {3, "Game End"},
    {4, "Room Start"},   {5, "Room End"},           {6, "No More Lives"}, {7, "Animation End"},
    {8, "End Of Path"},  {9, "No More Health"},     {30, "Close Button"}, {58, "Animation Update"},
};

// Event_GetName asks only for numbers from 60 up; 64 and 65 are not listed and read "<unknown>".
constexpr EventNameEntry kEventAsyncNames[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"},    {62, "HTTP"},           {63, "Dialog"},       {66, "IAP"},
    {67, "Cloud"},        {68, "Networking"},      {69, "Steam"},          {70, "Social"},       {71, "Push"},
    {72, "Save-Load"},    {73, "Audio Recording"}, {74, "Audio Playback"}, {75, "System Event"},
};

// The array's length is deduced from the argument, so adding a row to a table needs no change
// here.
template <size_t N> std::string EventNames_From(const EventNameEntry (&table)[N], int code) {
    const char* text = EventNames_Lookup(table, N, code);
    return text ? text : "<unknown>";
}

// The format must take exactly one int. The longest text used, the alarm one, needs at most 33
// characters and a terminator, well within the buffer.
std::string EventNames_Format(const char* format, int value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

std::string Event_KeyName(int code) {
    // For digits and capital letters the key code equals the character code, so 65 becomes
    // "A-key".
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) return std::string(1, char(code)) + "-key";
    if (code >= 96 && code <= 105) return EventNames_Format("Keypad-%d", code - 96);
    // 112 gives F1 and 123 gives F12.
    if (code >= 112 && code <= 123) return EventNames_Format("F%d", code - 111);
    return EventNames_From(kEventKeyNames, code);
}

std::string Event_MouseName(int subtype) {
    // Joystick buttons count from 1: 21 is button 1 and 28 is button 8; for the second joystick 36
    // is button 1.
    if (subtype >= 21 && subtype <= 28) return EventNames_Format("Joystick 1 Button %d", subtype - 20);
    if (subtype >= 36 && subtype <= 43) return EventNames_Format("Joystick 2 Button %d", subtype - 35);
    return EventNames_From(kEventMouseNames, subtype);
}

std::string Event_OtherName(int subtype) {
    // These three runs count from 0, unlike the joystick buttons: 10 is "User Defined 0" and 25 is
    // "User Defined 15".
    if (subtype >= 10 && subtype <= 25) return EventNames_Format("User Defined %d", subtype - 10);
    if (subtype >= 40 && subtype <= 47) return EventNames_Format("Outside View %d", subtype - 40);
    if (subtype >= 50 && subtype <= 57) return EventNames_Format("Boundary View %d", subtype - 50);
    return EventNames_From(kEventOtherNames, subtype);
}

std::string Event_AsyncName(int subtype) {
    return EventNames_From(kEventAsyncNames, subtype);
}

std::string Event_GetName(int type, int subtype) {
    switch (type) {
    case kEventCreate:
        return "Create Event";
    case kEventDestroy:
        return "Destroy Event";
    case kEventAlarm:
        return EventNames_Format("Alarm Event for alarm %d", subtype);
    case kEventStep:
        return EventNames_Format(" Step Event%d", subtype);
    case kEventCollision:
        // The collision text reuses the step text with the other object's name.
        return std::string(" Step Event") + Object_GetName(subtype);
    case kEventKeyboard:
        return "Keyboard Event for " + Event_KeyName(subtype) + " Key";
    case kEventMouse:
        return "Mouse Event for " + Event_MouseName(subtype);
    case kEventOther:
        // One event type carries two families, split at 60: 59 and below are looked up as other
        // events, 60 and up as async ones.
        if (subtype < 60) return "Other Event: " + Event_OtherName(subtype);
        return "Async Event: " + Event_AsyncName(subtype);
    case kEventDraw:
        return "Draw Event";
    case kEventKeyPress:
        return "Key Press Event for " + Event_KeyName(subtype) + " Key";
    case kEventKeyRelease:
        return "Key Release Event for " + Event_KeyName(subtype) + " Key";
    case kEventPreCreate:
        return "PreCreate Event";
    default:
        return "<Unknown Event>";
    }
}

const char* Event_FormatName(char* out, size_t size, int type, int subtype) {
    if (!out || size == 0) return out;
    // The temporary string lives until the end of this statement, so c_str() stays valid during
    // the copy. Going through "%s" keeps a percent sign in an object's name from being read as a
    // format.
    std::snprintf(out, size, "%s", Event_GetName(type, subtype).c_str());
    return out;
}
