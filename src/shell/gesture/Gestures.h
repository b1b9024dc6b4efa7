#pragma once
// Touch gestures: each step the pressed pointers (button 1 of devices
// 0..9) feed recognisers of tap, double tap, drag, flick, pinch and rotate,
// whose events go to the instances under them and to every instance with a
// global gesture event. Distances are inches, times microseconds of the
// runner clock.

#include <cstdint>
#include <vector>

struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCountMode = true;
};
GestureSettings& Gesture_Settings();

// Event kinds 0..12: tap, double tap, drag start, dragging, drag end,
// flick, pinch start, in, out, end, rotate start, rotating, rotate end.
enum GestureKind : int {
    kGestureTap = 0,
    kGestureDoubleTap,
    kGestureDragStart,
    kGestureDragging,
    kGestureDragEnd,
    kGestureFlick,
    kGesturePinchStart,
    kGesturePinchIn,
    kGesturePinchOut,
    kGesturePinchEnd,
    kGestureRotateStart,
    kGestureRotating,
    kGestureRotateEnd,
};
// kind, or 64 + kind for the global event; -1 outside 0..12.
int Gesture_EventSubtype(int kind, bool global);

// One step: touches, recognisers, events dispatched, new recognisers.
void Gesture_Step();
// Every recogniser, touch and pending event (with its map) gone.
void Gesture_Shutdown();

// Inches of a pixel displacement at the display's DPI.
float Gesture_InchDistance(float dx, float dy);

// A queued event as it stood when queued (tests read the last step's).
// Its map is made only when something can read it: an instance listed or
// an object with the global event at dispatch, or a caller of
// Gesture_PendingEvents; until then map is -1.
struct GestureEvent {
    int kind = -1;
    int map = -1;
    std::vector<int> instances;
};
// The pending events, every one with its map made.
const std::vector<GestureEvent>& Gesture_PendingEvents();
// Instance ids of the event's objects whose mask holds the window point;
// without append the list starts empty, with it ids already there are kept
// once.
void Gesture_CollectInstancesAt(int subtype, float x, float y, std::vector<int>& ids, bool append);
// Runs the pending events (instance events, then global ones).
void Gesture_DispatchEvents();
struct DsMapPair;
// Queues an event with the pairs its map will hold (keys must outlive the
// step: they are kept by pointer).
void Gesture_QueueEvent(int kind, const DsMapPair* pairs, int count, const std::vector<int>& instances);
// Destroys the pending events and their maps.
void Gesture_ClearEvents();

// The step's entry in the input hooks and the end of a run's.
void Gestures_Install();
