// The gesture recognisers. A press lives as an unclassified gesture for at
// least one step and then becomes a tap or a drag; a tap may start a double
// tap and a drag; two held touches may start a pinch or a rotate. Each
// touch keeps a short history of samples that the two-finger detectors
// read.
#include "shell/gesture/Gestures.h"

#include "core/base/Timing.h"
#include "data/containers/DsNative.h"
#include "platform/WindowSystem.h"
#include "shell/WindowGeometry.h"
#include "shell/services/ShellHooks.h"
#include "world/input/InputState.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <cmath>
#include <memory>

namespace {

constexpr int kTouchDevices = 10;
// One slot stays free so that write == read can mean empty, leaving 63 samples. That is all the
// history the rotation check can look back on.
constexpr int kTouchRing = 64;
constexpr float kPi = 3.14159265358979f;
constexpr float kDegreesPerRadian = 57.295776f;
// A touch that moved less than this has no direction.
constexpr float kStillInches = 0.001f;

GestureSettings s_settings;
// Each recogniser takes an id, including unclassified ones that send no events, so the ids seen by
// handlers have gaps. Gesture_Shutdown does not reset the counter.
int s_nextGestureId = 0;
int s_nextTouchId = 0;

// Falls back to 96 because the result is used as a divisor.
float Gesture_Dpi(bool vertical) {
    const double dpi = platform::WindowSystem_Get().Dpi(vertical);
    return dpi > 0.0 && std::isfinite(dpi) ? float(dpi) : 96.0f;
}

bool Gesture_Down(int device) {
    return IO_MouseDown(1, device);
}

// Raw pixels serve the events and the moved test; x and y are inches, each divided by its own
// axis's DPI, so unequal densities do not bend angles or distances.
struct TouchSample {
    int64_t time = 0;
    int32_t rawX = 0, rawY = 0;
    float x = 0.0f, y = 0.0f;
};

// One press of one device, from down to up. A released track stays for the rest of that step, so
// that two-finger gestures can still send their end event with the last position; the next step
// erases it.
struct TouchTrack {
    int device = 0;
    int touchId = 0;
    // A copy rather than a pointer into the ring, so the starting point survives when old samples
    // are overwritten.
    TouchSample first;
    TouchSample ring[kTouchRing];
    int write = 0, read = 0;
    bool released = false;

    void AddSample(int64_t time, int x, int y) {
        ring[write] = TouchSample{time, x, y, float(x) / Gesture_Dpi(false), float(y) / Gesture_Dpi(true)};
        write = (write + 1) % kTouchRing;
        // The ring is full: the oldest sample is given up so that write == read keeps meaning
        // empty.
        if (write == read) read = (read + 1) % kTouchRing;
    }
    const TouchSample* Latest() const { return write == read ? nullptr : &ring[(write + kTouchRing - 1) % kTouchRing]; }
    const TouchSample* Previous(const TouchSample* s) const {
        if (!s) return nullptr;
        // s must point into this track's own ring. Stepping back from the oldest sample gives
        // null, which ends the walk in Gesture_DetectRotate.
        const int index = int(s - ring);
        return index == read ? nullptr : &ring[(index + kTouchRing - 1) % kTouchRing];
    }
};

std::vector<std::unique_ptr<TouchTrack>> s_touches;

// Null once the track is erased. Gestures keep touch ids and look them up afresh, so they hold no
// pointer that could dangle.
TouchTrack* Gesture_FindTouch(int touchId) {
    for (auto& t : s_touches)
        if (t->touchId == touchId) return t.get();
    return nullptr;
}

// Room position through a view (or the room mapping when none).
void Gesture_MapPoint(int view, float x, float y, float* rx, float* ry) {
    // Clamped before the cast because converting a float outside int's range is undefined.
    const int wx = int(std::clamp(x, -1e9f, 1e9f)), wy = int(std::clamp(y, -1e9f, 1e9f));
    // The raw point stands when no mapping applies.
    int ix = wx, iy = wy;
    if (view >= 0)
        Window_ViewPointToRoom(view, wx, wy, &ix, &iy);
    else
        Window_PointToRoom(wx, wy, &ix, &iy);
    *rx = float(ix);
    *ry = float(iy);
}

// Measures from the positive y axis, from 0 up to a full turn. acos covers half a turn, and the
// sign of dx picks the other half: (1, 0) gives pi/2 and (-1, 0) gives 3*pi/2. Two points in the
// same place have no angle, which defined reports.
float Gesture_LineAngle(float dx, float dy, bool* defined) {
    const float length = std::sqrt(dx * dx + dy * dy);
    *defined = length > 0.0f;
    if (!*defined) return 0.0f;
    // The clamp keeps a rounding error just beyond 1 from making acos return NaN.
    float a = std::acos(std::clamp(dy / length, -1.0f, 1.0f));
    if (dx / length < 0.0f) a = 2.0f * kPi - a;
    return a;
}

// Line angles remembered by their two differences' bits: the rotation
// check walks each pair's recent samples again every step, and all but the
// newest were measured the step before.
struct AngleMemo {
    uint32_t dx = 0, dy = 0;
    float angle = 0.0f;
    bool defined = false, used = false;
};
// Each hash has a single slot, and a newcomer replaces what was there. A collision costs a fresh
// calculation, not a wrong angle.
std::array<AngleMemo, 1024> s_angleMemo;

float Gesture_LineAngleRemembered(float dx, float dy, bool* defined) {
    uint32_t bx, by;
    std::memcpy(&bx, &dx, sizeof bx);
    std::memcpy(&by, &dy, sizeof by);
    // Shifting 32 bits right by 22 leaves 10, an index from 0 to 1023. The shift and the array
    // size must change together.
    AngleMemo& m = s_angleMemo[((bx * 0x9E3779B1u) ^ (by * 0x85EBCA77u)) >> 22];
    // Both keys are compared in full because different lines can share a slot; used keeps an
    // untouched slot from matching a zero difference.
    if (m.used && m.dx == bx && m.dy == by) {
        *defined = m.defined;
        return m.angle;
    }
    const float angle = Gesture_LineAngle(dx, dy, defined);
    m = AngleMemo{bx, by, angle, *defined, true};
    return angle;
}

// Brings a difference into the half-open range from -pi to pi, so crossing zero is not read as
// nearly a full turn: from 350 to 10 degrees is -340, which becomes +20. An infinite value would
// keep the loops from ending, hence the early return.
float Gesture_Wrap(float delta) {
    if (!std::isfinite(delta)) return 0.0f;
    while (delta <= -kPi) delta += 2.0f * kPi;
    while (delta > kPi) delta -= 2.0f * kPi;
    return delta;
}

// Base of the recognisers. state starts at 0, goes positive while the gesture runs, and -1 marks
// it finished; Gesture_Step removes finished ones after dispatch. An Update may append other
// recognisers but must not erase any.
class CGesture {
public:
    CGesture(int kindOf, int64_t now) : id(s_nextGestureId++), kind(kindOf), state(0), startTime(now), lastUpdate(now) {}
    virtual ~CGesture() = default;
    virtual void Update(int64_t now) = 0;
    virtual bool UsesDevice(int device) const = 0;
    virtual bool UsesTouch(int touchId) const = 0;
    // Two or more promises that the object is a CTwoFingerGesture: Gesture_ListPairGestures casts
    // on the strength of it.
    virtual int FingerCount() const = 0;

    int id;
    int kind;
    std::vector<int> instances;
    int state;
    int64_t startTime;
    // Written by Gesture_Step after each Update, so during an Update it still holds the time of
    // the previous one, or of creation.
    int64_t lastUpdate;
};

std::vector<std::unique_ptr<CGesture>> s_active;

// Can be called from within an Update. The vector may reallocate, but the objects sit behind
// unique_ptr and stay put, so the caller's this remains valid while references to elements of
// s_active do not.
template <class G, class... Args> G* Gesture_Append(Args&&... args) {
    auto g = std::make_unique<G>(std::forward<Args>(args)...);
    G* raw = g.get();
    s_active.push_back(std::move(g));
    return raw;
}

// Bound to a device rather than to a touch id, so it can outlive a lift and see the next press.
// While it is active, UsesDevice keeps Gesture_StartSingleFinger from starting another on the same
// device.
class CSingleFingerGesture : public CGesture {
public:
    CSingleFingerGesture(int kindOf, int dev, int64_t now, int x, int y, int sx, int sy)
        : CGesture(kindOf, now), device(dev), curX(x), curY(y), prevX(x), prevY(y), startX(sx), startY(sy) {}

    bool UsesDevice(int d) const override { return d == device; }
    bool UsesTouch(int) const override { return false; }
    int FingerCount() const override { return 1; }

    void Track() {
        // With the finger up, position and step movement keep their last held values, which the
        // events sent on release report.
        if (!Gesture_Down(device)) return;
        prevX = curX;
        prevY = curY;
        curX = Platform_MouseRawX(device);
        curY = Platform_MouseRawY(device);
        dx = curX - prevX;
        dy = curY - prevY;
        // The first view found is kept, so a gesture that wanders into another view is still
        // mapped through the one it was first seen in.
        if (view == -1) view = Window_FindViewAt(curX, curY);
    }

    // Queues an event of the gesture's twenty keys (and the extra one when
    // named) at x, y, with px, py as the previous position.
    void QueueAt(int kind, const std::vector<int>& ids, int x, int y, int px, int py, const char* extraKey = nullptr,
                 double extra = 0.0) const {
        float rx, ry, prx, pry, svx, svy, gx, gy, pgx, pgy, sgx, sgy;
        Gesture_MapPoint(view, float(x), float(y), &rx, &ry);
        Gesture_MapPoint(view, float(px), float(py), &prx, &pry);
        Gesture_MapPoint(view, float(startX), float(startY), &svx, &svy);
        GUI_TransformPoint(float(x), float(y), &gx, &gy);
        GUI_TransformPoint(float(px), float(py), &pgx, &pgy);
        GUI_TransformPoint(float(startX), float(startY), &sgx, &sgy);
        const DsMapPair pairs[] = {
            {"gesture", double(id), nullptr},       {"touch", double(device), nullptr},
            {"posX", rx, nullptr},                  {"posY", ry, nullptr},
            {"rawposX", double(x), nullptr},        {"rawposY", double(y), nullptr},
            {"guiposX", gx, nullptr},               {"guiposY", gy, nullptr},
            {"diffX", rx - prx, nullptr},           {"diffY", ry - pry, nullptr},
            {"rawdiffX", double(x - px), nullptr},  {"rawdiffY", double(y - py), nullptr},
            {"guidiffX", gx - pgx, nullptr},        {"guidiffY", gy - pgy, nullptr},
            {"rawstartposX", double(startX), nullptr}, {"rawstartposY", double(startY), nullptr},
            {"guistartposX", sgx, nullptr},         {"guistartposY", sgy, nullptr},
            {"viewstartposX", svx, nullptr},        {"viewstartposY", svy, nullptr},
            {extraKey, extra, nullptr},
        };
        // The last array entry has a null key when no extra is named and must not be queued: 20
        // pairs without it, 21 with it.
        const int count = int(sizeof pairs / sizeof pairs[0]) - (extraKey ? 0 : 1);
        Gesture_QueueEvent(kind, pairs, count, ids);
    }

    void Finish() { state = -1; }

    int device;
    int view = -1;
    int curX, curY, prevX, prevY, startX, startY;
    int dx = 0, dy = 0;
};

// Movement of the latest step, not the distance from the start. A slow slide can stay under
// dragDistance each step and become a drag through dragTime instead.
float Gesture_StepInches(const CSingleFingerGesture& g) {
    return Gesture_InchDistance(float(g.dx), float(g.dy));
}

// State 0 sends the start event, and state 1 sends movement until the finger lifts, when the end
// event and perhaps a flick follow.
class CGestureDrag final : public CSingleFingerGesture {
public:
    CGestureDrag(int dev, int64_t now, int sx, int sy) : CSingleFingerGesture(3, dev, now, sx, sy, sx, sy) {}

    void Update(int64_t now) override {
        Track();
        if (state == 0) {
            // Instances are gathered once, under the starting point, for all four drag events.
            // Later drag events go to this same set even when the finger has left them; dispatch
            // then checks each one for the event's handler.
            Gesture_CollectInstancesAt(kGestureDragStart, float(startX), float(startY), instances, false);
            for (int kind : {kGestureDragging, kGestureDragEnd, kGestureFlick})
                Gesture_CollectInstancesAt(kind, float(startX), float(startY), instances, true);
            QueueAt(kGestureDragStart, instances, startX, startY, startX, startY);
            state = 1;
            return;
        }
        if (Gesture_Down(device)) {
            if (curX != prevX || curY != prevY)
                QueueAt(kGestureDragging, instances, curX, curY, prevX, prevY);
            return;
        }
        // Microseconds become seconds. Moving 10 pixels over 20000 microseconds is about 500
        // pixels a second, or 5 inches a second at 100 DPI, and that is compared with flickSpeed.
        const double dt = double(now - lastUpdate) / 1000000.0;
        // Two updates at the same time would divide by zero, so they count as no speed.
        const float vx = dt > 0.0 ? float(std::trunc(double(curX - prevX) / dt)) : 0.0f;
        const float vy = dt > 0.0 ? float(std::trunc(double(curY - prevY) / dt)) : 0.0f;
        const bool flick = Gesture_InchDistance(vx, vy) > s_settings.flickSpeed;
        QueueAt(kGestureDragEnd, instances, curX, curY, prevX, prevY, "isflick", flick ? 1.0 : 0.0);
        if (flick) {
            // The flick also reaches instances under the release point, added to a copy without
            // duplicates.
            std::vector<int> flickIds = instances;
            Gesture_CollectInstancesAt(kGestureFlick, float(curX), float(curY), flickIds, true);
            QueueAt(kGestureFlick, flickIds, curX, curY, prevX, prevY);
        }
        Finish();
    }
};

class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap(int dev, int64_t now, int x, int y, int sx, int sy, int kindOf = 1)
        : CSingleFingerGesture(kindOf, dev, now, x, y, sx, sy) {}

    void Update(int64_t now) override {
        Track();
        if (s_settings.tapCountMode)
            UpdateCounting(now);
        else
            UpdateSingle(now);
    }

protected:
    // Gathers the instances again for each tap, because successive taps may land in different
    // places.
    void QueueTap(int x, int y, int px, int py, int count) {
        Gesture_CollectInstancesAt(kGestureTap, float(x), float(y), instances, false);
        QueueAt(kGestureTap, instances, x, y, px, py, "tapcount", double(count));
    }

    float InchesFromStart() const {
        return Gesture_InchDistance(float(curX - startX), float(curY - startY));
    }

private:
    void UpdateCounting(int64_t now);
    void UpdateSingle(int64_t now);

    int tapCount = 0;
};

// Made at the second press and decided when it ends: a lift gives a double tap, while a long hold
// or a quick move gives a drag.
class CGestureDoubleTap final : public CGestureTap {
public:
    CGestureDoubleTap(int dev, int64_t now, int x, int y) : CGestureTap(dev, now, x, y, x, y, 2) {}

    void Update(int64_t now) override {
        Track();
        if (Gesture_Down(device)) {
            if (now - startTime <= s_settings.dragTime && Gesture_StepInches(*this) <= s_settings.dragDistance) return;
            // Without tapCountMode the first tap was held back in case a double tap came, so it is
            // sent now with the drag. In tapCountMode the tap has already been reported and
            // CGestureTap starts the drag itself.
            if (!s_settings.tapCountMode) {
                Gesture_Append<CGestureDrag>(device, now, startX, startY);
                QueueTap(startX, startY, startX, startY, 1);
            }
            Finish();
            return;
        }
        Gesture_CollectInstancesAt(kGestureDoubleTap, float(curX), float(curY), instances, false);
        QueueAt(kGestureDoubleTap, instances, curX, curY, prevX, prevY);
        Finish();
    }
};

// Reports each tap at once with a running count. State 0 sends the first tap, state 1 waits for
// another press, and state 2 waits for that press to lift. Three quick taps give counts 1, 2 and
// 3.
void CGestureTap::UpdateCounting(int64_t now) {
    if (state == 0) {
        tapCount = 1;
        QueueTap(curX, curY, prevX, prevY, tapCount);
        startTime = now;
        state = 1;
    } else if (state == 1) {
        // Measured from the latest tap, since startTime is reset at each one, so a long series may
        // last longer than doubleTapTime.
        if (now - startTime > s_settings.doubleTapTime) {
            Finish();
            return;
        }
        if (!Gesture_Down(device)) return;
        if (InchesFromStart() >= s_settings.doubleTapDistance) {
            Finish();
            return;
        }
        // From here the clock measures how long this press is held, for the comparison with
        // dragTime.
        startTime = now;
        state = 2;
        // Just the second press can be a double tap; later presses add to the count alone.
        if (tapCount == 1) Gesture_Append<CGestureDoubleTap>(device, now, curX, curY);
    } else if (state == 2) {
        if (Gesture_Down(device)) {
            if (now - startTime > s_settings.dragTime || Gesture_StepInches(*this) > s_settings.dragDistance) {
                Gesture_Append<CGestureDrag>(device, now, startX, startY);
                Finish();
            }
            return;
        }
        ++tapCount;
        QueueTap(curX, curY, prevX, prevY, tapCount);
        startTime = now;
        state = 1;
    }
}

// Holds the tap back until doubleTapTime has passed or another press arrives. A near press hands
// over to the double tap recogniser; a far one releases the tap, and finishing frees the device so
// that Gesture_StartSingleFinger takes up the new press in the same step.
void CGestureTap::UpdateSingle(int64_t now) {
    if (now - startTime > s_settings.doubleTapTime) {
        QueueTap(curX, curY, prevX, prevY, 1);
        Finish();
        return;
    }
    if (!Gesture_Down(device)) return;
    if (InchesFromStart() < s_settings.doubleTapDistance)
        Gesture_Append<CGestureDoubleTap>(device, now, curX, curY);
    else
        QueueTap(curX, curY, prevX, prevY, 1);
    Finish();
}

class CGestureUnknown final : public CSingleFingerGesture {
public:
    CGestureUnknown(int dev, int64_t now, int x, int y) : CSingleFingerGesture(0, dev, now, x, y, x, y) {}

    void Update(int64_t now) override {
        Track();
        if (Gesture_Down(device)) {
            // Still undecided while the press is both short and steady; passing either limit makes
            // it a drag.
            if (now - startTime <= s_settings.dragTime && Gesture_StepInches(*this) <= s_settings.dragDistance) return;
            // The drag begins at the original press point, so movement made while undecided is not
            // lost. Being appended during the walk, it sends its start event in this same step.
            Gesture_Append<CGestureDrag>(device, now, startX, startY);
        } else {
            Gesture_Append<CGestureTap>(device, now, curX, curY, startX, startY);
        }
        Finish();
    }
};

// The two tracks of a two-finger gesture.
class CTwoFingerGesture : public CGesture {
public:
    CTwoFingerGesture(int kindOf, int64_t now, int a, int b) : CGesture(kindOf, now), touch1(a), touch2(b) {}

    // Answers false for a touch whose track is gone, so its device is free for a new single-finger
    // recogniser.
    bool UsesDevice(int d) const override {
        const TouchTrack* a = Gesture_FindTouch(touch1);
        const TouchTrack* b = Gesture_FindTouch(touch2);
        return (a && a->device == d) || (b && b->device == d);
    }
    bool UsesTouch(int t) const override { return t == touch1 || t == touch2; }
    int FingerCount() const override { return 2; }

protected:
    // False when either touch is gone or released (the gesture has ended).
    bool Touches(const TouchTrack** a, const TouchTrack** b, const TouchSample** sa, const TouchSample** sb) const {
        *a = Gesture_FindTouch(touch1);
        *b = Gesture_FindTouch(touch2);
        *sa = *a ? (*a)->Latest() : nullptr;
        *sb = *b ? (*b)->Latest() : nullptr;
        return *a && *b && !(*a)->released && !(*b)->released && *sa && *sb;
    }

    // A first sample has nothing before it and counts as moved.
    static bool Moved(const TouchTrack* t, const TouchSample* s) {
        const TouchSample* p = t->Previous(s);
        return !p || p->rawX != s->rawX || p->rawY != s->rawY;
    }

    // The fifteen keys every two-finger map starts with.
    void FirstPairs(std::vector<DsMapPair>& pairs, const TouchTrack* a, const TouchTrack* b, const TouchSample* sa,
                    const TouchSample* sb) const {
        pairs.push_back({"gesture", double(id), nullptr});
        // A track may already be erased when an end event is built; -1 then stands for its device
        // and 0 for its position.
        pairs.push_back({"touch1", double(a ? a->device : -1), nullptr});
        pairs.push_back({"touch2", double(b ? b->device : -1), nullptr});
        static const char* const kKeys[2][6] = {{"posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1"},
                                                {"posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2"}};
        const TouchSample* samples[2] = {sa, sb};
        for (int k = 0; k < 2; ++k) {
            const float x = samples[k] ? float(samples[k]->rawX) : 0.0f;
            const float y = samples[k] ? float(samples[k]->rawY) : 0.0f;
            float rx, ry, gx, gy;
            Gesture_MapPoint(view, x, y, &rx, &ry);
            GUI_TransformPoint(x, y, &gx, &gy);
            const double values[6] = {rx, ry, x, y, gx, gy};
            for (int i = 0; i < 6; ++i) pairs.push_back({kKeys[k][i], values[i], nullptr});
        }
    }

    // The first update: the centre where the touches are now, and the
    // instances under it that answer the gesture's events (the first kind
    // collected afresh, the others appended).
    void Begin(const TouchSample* sa, const TouchSample* sb, std::initializer_list<int> kinds) {
        // Set here and not updated afterwards, so later events of the gesture report this same
        // midpoint or pivot however the fingers travel.
        centreX = float(sa->rawX + sb->rawX) / 2.0f;
        centreY = float(sa->rawY + sb->rawY) / 2.0f;
        bool append = false;
        for (int kind : kinds) {
            Gesture_CollectInstancesAt(kind, centreX, centreY, instances, append);
            append = true;
        }
        view = Window_FindViewAt(int(centreX), int(centreY));
    }

    // A two-finger event: the fifteen keys, the centre under the gesture's
    // six names, then its relative and absolute measure.
    void QueueWith(int kind, const TouchTrack* a, const TouchTrack* b, const TouchSample* sa, const TouchSample* sb,
                   const char* const centreKeys[6], const char* relativeKey, double relative,
                   const char* absoluteKey, double absolute) {
        // Kept between calls: its room outlives each event (queued by copy).
        static std::vector<DsMapPair> pairs;
        pairs.clear();
        FirstPairs(pairs, a, b, sa, sb);
        CentrePairs(pairs, centreKeys);
        pairs.push_back({relativeKey, relative, nullptr});
        pairs.push_back({absoluteKey, absolute, nullptr});
        Gesture_QueueEvent(kind, pairs.data(), int(pairs.size()), instances);
    }

    void CentrePairs(std::vector<DsMapPair>& pairs, const char* const keys[6]) const {
        float rx, ry, gx, gy;
        Gesture_MapPoint(view, centreX, centreY, &rx, &ry);
        GUI_TransformPoint(centreX, centreY, &gx, &gy);
        const double values[6] = {rx, ry, centreX, centreY, gx, gy};
        for (int i = 0; i < 6; ++i) pairs.push_back({keys[i], values[i], nullptr});
    }

public:
    int touch1, touch2;
    float centreX = 0.0f, centreY = 0.0f;
    int view = -1;
};

// Compares the distance between two touches with the last distance used and with the first one.
// State 0 sends the start event, and state 1 runs until either touch is released.
class CGesturePinch final : public CTwoFingerGesture {
public:
    CGesturePinch(int64_t now, int a, int b) : CTwoFingerGesture(4, now, a, b) {}

    void Update(int64_t) override {
        const TouchTrack *a, *b;
        const TouchSample *sa, *sb;
        const bool live = Touches(&a, &b, &sa, &sb);
        if (state == 0) {
            // Ended before its first update: nothing was started.
            if (!live) {
                state = -1;
                return;
            }
            Begin(sa, sb, {kGesturePinchIn, kGesturePinchOut, kGesturePinchStart, kGesturePinchEnd});
            startDistance = lastDistance =
                Gesture_InchDistance(float(sb->rawX - sa->rawX), float(sb->rawY - sa->rawY));
            Queue(kGesturePinchStart, a, b, sa, sb, 1.0, 1.0);
            state = 1;
            return;
        }
        if (!live) {
            Queue(kGesturePinchEnd, a, b, sa, sb, 1.0, 1.0);
            state = -1;
            return;
        }
        // Avoids measuring again when both fingers are at rest.
        if (!Moved(a, sa) && !Moved(b, sb)) return;
        const float dist = Gesture_InchDistance(float(sb->rawX - sa->rawX), float(sb->rawY - sa->rawY));
        // Starting 2 inches apart, last at 3 and now at 4.5, the absolute scale is 2.25 and the
        // relative one 1.5.
        const float absolute = startDistance != 0.0f ? dist / startDistance : 1.0f;
        if (!(lastDistance > 0.0f)) return;
        const float relative = dist / lastDistance;
        lastDistance = dist;
        // A relative scale of exactly 1, as when both fingers move in parallel, sends no event.
        if (relative > 1.0f)
            Queue(kGesturePinchOut, a, b, sa, sb, relative, absolute);
        else if (relative < 1.0f)
            Queue(kGesturePinchIn, a, b, sa, sb, relative, absolute);
    }

private:
    void Queue(int kind, const TouchTrack* a, const TouchTrack* b, const TouchSample* sa, const TouchSample* sb,
               double relative, double absolute) {
        static const char* const kCentre[6] = {"midpointX",    "midpointY",    "rawmidpointX",
                                               "rawmidpointY", "guimidpointX", "guimidpointY"};
        QueueWith(kind, a, b, sa, sb, kCentre, "relativescale", relative, "absolutescale", absolute);
    }

    float startDistance = 0.0f, lastDistance = 0.0f;
};

// Follows the angle of the line from the first touch to the second. Angles are kept in radians and
// turned into degrees when queued.
class CGestureRotate final : public CTwoFingerGesture {
public:
    CGestureRotate(int64_t now, int a, int b) : CTwoFingerGesture(5, now, a, b) {}

    void Update(int64_t) override {
        const TouchTrack *a, *b;
        const TouchSample *sa, *sb;
        const bool live = Touches(&a, &b, &sa, &sb);
        if (state == 0) {
            if (!live) {
                state = -1;
                return;
            }
            Begin(sa, sb, {kGestureRotating, kGestureRotateStart, kGestureRotateEnd});
            bool defined = false;
            const float angle = Gesture_LineAngle(sb->x - sa->x, sb->y - sa->y, &defined);
            if (defined) startAngle = lastAngle = angle;
            Queue(kGestureRotateStart, a, b, sa, sb, 0.0, 0.0);
            state = 1;
            return;
        }
        if (!live) {
            // The end event carries the whole turn, with no relative change of its own.
            Queue(kGestureRotateEnd, a, b, sa, sb, 0.0, double(accumulated * kDegreesPerRadian));
            state = -1;
            return;
        }
        bool defined = false;
        const float angle = Gesture_LineAngle(sb->x - sa->x, sb->y - sa->y, &defined);
        if (!defined || angle == lastAngle) return;
        // Adding wrapped steps lets the total pass a full turn: two turns one way add up to 720
        // degrees, which a plain difference of two angles could not show.
        const float delta = Gesture_Wrap(angle - lastAngle);
        accumulated += delta;
        lastAngle = angle;
        Queue(kGestureRotating, a, b, sa, sb, double(delta * kDegreesPerRadian),
              double(accumulated * kDegreesPerRadian));
    }

private:
    void Queue(int kind, const TouchTrack* a, const TouchTrack* b, const TouchSample* sa, const TouchSample* sb,
               double relative, double absolute) {
        static const char* const kPivot[6] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"};
        QueueWith(kind, a, b, sa, sb, kPivot, "relativeangle", relative, "absoluteangle", absolute);
    }

    float startAngle = 0.0f, lastAngle = 0.0f, accumulated = 0.0f;
};

// Removes tracks released in the step before, samples those still held, then starts tracks for
// newly pressed devices. Each press gets a new touchId, so a gesture cannot mistake a later press
// of the same device for its own touch.
void Gesture_UpdateTouches(int64_t now) {
    for (size_t i = 0; i < s_touches.size();) {
        TouchTrack& t = *s_touches[i];
        if (t.released) {
            // The next track moves into slot i, so i must not advance here.
            s_touches.erase(s_touches.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (Gesture_Down(t.device))
            t.AddSample(now, Platform_MouseRawX(t.device), Platform_MouseRawY(t.device));
        else
            t.released = true;
        ++i;
    }
    for (int d = 0; d < kTouchDevices; ++d) {
        if (!Gesture_Down(d)) continue;
        // One track per device; a second would let a finger pair with itself.
        const bool tracked = std::any_of(s_touches.begin(), s_touches.end(), [d](const auto& t) { return t->device == d; });
        if (tracked) continue;
        auto t = std::make_unique<TouchTrack>();
        t->device = d;
        t->touchId = s_nextTouchId++;
        t->AddSample(now, Platform_MouseRawX(d), Platform_MouseRawY(d));
        t->first = *t->Latest();
        s_touches.push_back(std::move(t));
    }
}

void Gesture_StartSingleFinger(int64_t now) {
    for (int d = 0; d < kTouchDevices; ++d) {
        if (!Gesture_Down(d)) continue;
        const bool used = std::any_of(s_active.begin(), s_active.end(), [d](const auto& g) { return g->UsesDevice(d); });
        if (!used) Gesture_Append<CGestureUnknown>(d, now, Platform_MouseRawX(d), Platform_MouseRawY(d));
    }
}

// The two-finger recognisers, the only ones holding touches: listed by each
// detector before its pairs (and added to as it makes more), so a pair's
// test walks a few records instead of every recogniser.
std::vector<const CTwoFingerGesture*> s_pairGestures;

// The list does not own what it points to. It is rebuilt at the start of each detector because
// Gesture_Step erases finished recognisers between steps.
void Gesture_ListPairGestures() {
    s_pairGestures.clear();
    for (const auto& g : s_active)
        if (g->FingerCount() >= 2) s_pairGestures.push_back(static_cast<const CTwoFingerGesture*>(g.get()));
}

// Whether a pair already belongs to a gesture of kind, or either touch to
// another two-finger gesture.
bool Gesture_PairTaken(int kind, int a, int b) {
    // A pair may pinch and rotate at once, but a finger may not be shared between different pairs.
    // With touches 1 and 2 pinching, a rotate of 1 and 2 is allowed, while a pair of 1 and 3 is
    // refused for both kinds.
    for (const CTwoFingerGesture* g : s_pairGestures) {
        const bool ua = g->touch1 == a || g->touch2 == a, ub = g->touch1 == b || g->touch2 == b;
        if (g->kind == kind && ua && ub) return true;
        if (ua != ub) return true;
    }
    return false;
}

struct Inches {
    float x = 0.0f, y = 0.0f;
};

// Total movement in inches since the press, not that of the last step.
Inches Gesture_Movement(const TouchTrack& t) {
    const TouchSample* s = t.Latest();
    if (!s) return {};
    return {s->x - t.first.x, s->y - t.first.y};
}

// Starts a pinch when at least one finger has gone farther than pinchDistance and moves nearly
// along the line between the two. The new recogniser sends its start event at the next step's
// update.
void Gesture_DetectPinch(int64_t now) {
    // Directions are compared through dot products of unit vectors, so the limit angles are turned
    // into cosines once. A smaller angle gives a larger cosine and a stricter test.
    const float cosT = std::cos(s_settings.pinchAngleTowards / kDegreesPerRadian);
    const float cosA = std::cos(s_settings.pinchAngleAway / kDegreesPerRadian);
    // When both fingers move, their directions must be more than 135 degrees apart (a dot product
    // below about -0.707), so sliding two fingers the same way is not a pinch.
    const float cosO = std::cos(45.0f / kDegreesPerRadian);
    const float d2 = s_settings.pinchDistance * s_settings.pinchDistance;
    Gesture_ListPairGestures();
    for (size_t i = 0; i < s_touches.size(); ++i) {
        for (size_t j = i + 1; j < s_touches.size(); ++j) {
            const TouchTrack& A = *s_touches[i];
            const TouchTrack& B = *s_touches[j];
            if (A.released || B.released || Gesture_PairTaken(4, A.touchId, B.touchId)) continue;
            const Inches mA = Gesture_Movement(A), mB = Gesture_Movement(B);
            const float lA = std::sqrt(mA.x * mA.x + mA.y * mA.y), lB = std::sqrt(mB.x * mB.x + mB.y * mB.y);
            if (!(lA * lA > d2 || lB * lB > d2)) continue;
            const TouchSample *sa = A.Latest(), *sb = B.Latest();
            if (!sa || !sb) continue;
            Inches n{sb->x - sa->x, sb->y - sa->y};
            const float ln = std::sqrt(n.x * n.x + n.y * n.y);
            n = ln > 0.0f ? Inches{n.x / ln, n.y / ln} : Inches{};
            // A nearly still finger gets a zero vector, which avoids dividing by a tiny length.
            const Inches uA = lA >= kStillInches ? Inches{mA.x / lA, mA.y / lA} : Inches{};
            const Inches uB = lB >= kStillInches ? Inches{mB.x / lB, mB.y / lB} : Inches{};
            const float approachA = uA.x * n.x + uA.y * n.y;
            // Negated so that positive means approaching for both fingers. With A at (0, 0) and B
            // at (4, 0), n is (1, 0), and B moving left by (-1, 0) gives +1.
            const float approachB = -(uB.x * n.x + uB.y * n.y);
            // Above cosT the finger heads towards the other, below -cosA it heads away; between
            // them it moves too far sideways to decide.
            auto decides = [&](float v) { return v > cosT || v < -cosA; };
            bool create = false;
            if (lA < kStillInches)
                create = decides(lB >= kStillInches ? approachB : approachA);
            else if (lB < kStillInches)
                create = decides(approachA);
            else if (uA.x * uB.x + uA.y * uB.y < -cosO)
                create = decides(approachA) || decides(approachB);
            // Listed at once, so later pairs in this same pass see that these two touches are
            // taken.
            if (create) s_pairGestures.push_back(Gesture_Append<CGesturePinch>(now, A.touchId, B.touchId));
        }
    }
}

// Walks each free pair's samples from newest to oldest and adds up the angle changes. A rotate
// starts when the walk reaches back at least rotateTime and the sum exceeds rotateAngle.
void Gesture_DetectRotate(int64_t now) {
    const int64_t limit = now - s_settings.rotateTime;
    const float threshold = s_settings.rotateAngle / kDegreesPerRadian;
    Gesture_ListPairGestures();
    for (size_t i = 0; i < s_touches.size(); ++i) {
        for (size_t j = i + 1; j < s_touches.size(); ++j) {
            const TouchTrack& A = *s_touches[i];
            const TouchTrack& B = *s_touches[j];
            if (A.released || B.released || Gesture_PairTaken(5, A.touchId, B.touchId)) continue;
            const TouchSample *sa = A.Latest(), *sb = B.Latest();
            float accumulated = 0.0f, previous = 0.0f;
            bool havePrevious = false, examined = false;
            int64_t lastT = 0;
            while (sa && sb) {
                // The pair that ends the walk still counts as examined: it shows the history
                // reaches past the limit even when no sample lands on it exactly.
                lastT = std::min(sa->time, sb->time);
                examined = true;
                if (sa->time < limit && sb->time < limit) break;
                bool defined = false;
                const float a = Gesture_LineAngleRemembered(sb->x - sa->x, sb->y - sa->y, &defined);
                if (defined) {
                    if (havePrevious) {
                        const float delta = Gesture_Wrap(a - previous);
                        const float next = accumulated + delta;
                        // A change of turning direction ends the walk once it would carry the sum
                        // across zero: 0.1 with a step of -0.3 stops, while 0.1 with -0.05 goes on
                        // at 0.05.
                        if ((accumulated > 0.0f && next < 0.0f) || (accumulated < 0.0f && next > 0.0f)) break;
                        accumulated = next;
                    }
                    previous = a;
                    havePrevious = true;
                }
                // Samples taken in one step share a time and are stepped back together; otherwise
                // the later one steps back until the two line up. The walk also ends where the
                // shorter history does.
                if (sa->time == sb->time) {
                    sa = A.Previous(sa);
                    sb = B.Previous(sb);
                } else if (sa->time > sb->time) {
                    sa = A.Previous(sa);
                } else {
                    sb = B.Previous(sb);
                }
            }
            // Walking backwards reverses the sign of the sum, so its size alone is tested. A pair
            // held for less than rotateTime fails the time condition however far it turned.
            if (examined && lastT <= limit && std::fabs(accumulated) > threshold)
                s_pairGestures.push_back(Gesture_Append<CGestureRotate>(now, A.touchId, B.touchId));
        }
    }
}

} // namespace

// Hands out the live settings; running recognisers read them on each update, so a change affects
// gestures already under way.
GestureSettings& Gesture_Settings() {
    return s_settings;
}

// Each axis is scaled by its own DPI before the lengths are combined. Pixels per second work as
// well and give inches per second, as the flick test uses.
float Gesture_InchDistance(float dx, float dy) {
    const float x = dx / Gesture_Dpi(false), y = dy / Gesture_Dpi(true);
    return std::sqrt(x * x + y * y);
}

void Gesture_Step() {
    // Events are cleared here rather than after dispatch, so they can still be read until the next
    // step.
    Gesture_ClearEvents();
    const int64_t now = Timing_Time();
    Gesture_UpdateTouches(now);
    // By index: recognisers appended during the walk are updated in it too.
    for (size_t i = 0; i < s_active.size(); ++i) {
        s_active[i]->Update(now);
        // Indexed afresh, because the Update above may have appended to the vector and moved its
        // storage.
        s_active[i]->lastUpdate = now;
    }
    // Runs after every recogniser has queued its events, so handlers see a finished list.
    Gesture_DispatchEvents();
    s_active.erase(std::remove_if(s_active.begin(), s_active.end(), [](const auto& g) { return g->state == -1; }),
                   s_active.end());
    // Comes after the erase, so a device freed this step can get a new recogniser. What is created
    // from here on is first updated in the next step, which keeps a press unclassified for at
    // least that long.
    Gesture_StartSingleFinger(now);
    Gesture_DetectPinch(now);
    Gesture_DetectRotate(now);
}

void Gesture_Shutdown() {
    // Cleared before s_active, whose objects it points to.
    s_pairGestures.clear();
    s_active.clear();
    s_touches.clear();
    Gesture_ClearEvents();
}

void Gestures_Install() {
    // Reads the current hooks, changes one and writes them back, so hooks installed by others stay
    // in place.
    InputWindowHooks input = IO_WindowHooks();
    input.gestureStep = Gesture_Step;
    IO_SetWindowHooks(input);
    ShellHooks shell = Shell_Hooks();
    shell.gestureShutdown = Gesture_Shutdown;
    Shell_SetHooks(shell);
}
