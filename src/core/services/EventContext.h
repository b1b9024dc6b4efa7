#pragma once
// Where the game is when an error happens: the event being run, its object,
// the action, the room, and for shader errors the shader. The event
// dispatcher keeps these up to date.

#include <cstddef>

// Event types that are not events of an object.
constexpr int kEventTypeRoomCreationCode = -2;
constexpr int kEventTypeShaderCompilation = -1;
constexpr int kEventTypeTimeLine = 100000;

// Event types of objects.
constexpr int kEventCreate = 0;
constexpr int kEventDestroy = 1;
constexpr int kEventAlarm = 2;
constexpr int kEventStep = 3;
constexpr int kEventCollision = 4;
constexpr int kEventKeyboard = 5;
constexpr int kEventMouse = 6;
constexpr int kEventOther = 7;
constexpr int kEventDraw = 8;
constexpr int kEventKeyPress = 9;
constexpr int kEventKeyRelease = 10;
constexpr int kEventTrigger = 11;
constexpr int kEventCleanUp = 12;
constexpr int kEventGesture = 13;
constexpr int kEventPreCreate = 14;

struct EventContext {
    int eventType = 0;
    int eventNumber = 0;  // for time lines the time step
    int eventObject = -1; // an object index; a time line index for time lines
    int actionIndex = 0;
    int currentRoom = -1;
    bool shaderFragment = false; // fragment stage when set, vertex when clear
    const char* shaderName = nullptr;
};

EventContext& Event_Context();

// Writes the name of event (type, number) into out (cut to size) and returns
// out; the names are Event_GetName's (core/services/EventNames.h).
const char* Event_FormatName(char* out, size_t size, int eventType, int eventNumber);

// Names of rooms and time lines, "<undefined>" when none.
const char* Room_GetName(int room);
const char* TimeLine_GetName(int timeLine);
// Their registries register the names here (null removes).
void Room_SetName(int room, const char* name);
void TimeLine_SetName(int timeLine, const char* name);
