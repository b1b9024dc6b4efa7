// The eight view slots of the running room. Without a current room they
// read -1 and ignore writes; writes of the area, port and angle mark the
// view bounds for recomputation either way.
#include "world/run/RunState.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/FamilySupport.h"

namespace {

// A bad or absent index lands on view 0, so the reference is always to an existing slot.
RoomView& ViewSlot(RoomModel& room, int arrayIndex) {
    return room.views[Variable_SlotIndex(arrayIndex, kRoomSlotCount)];
}

// Takes the field access as a callable, so float, int and flag fields share one path for the
// missing room and the index.
template <typename Read> bool ReadView(int arrayIndex, RValue* out, Read read) {
    RoomModel* room = Room_Current();
    Variable_SetReal(out, room ? double(read(ViewSlot(*room, arrayIndex))) : -1.0);
    return true;
}

// T is deduced from both the value and the member pointer, so the two types must match exactly.
// The caller converts the value beforehand, which means conversion errors appear even when there
// is no room to write to.
template <typename T> bool WriteView(int arrayIndex, T value, T RoomView::*field, bool boundsChange) {
    if (RoomModel* room = Room_Current()) ViewSlot(*room, arrayIndex).*field = value;
    // Kept outside the room test so that the bounds are marked even when nothing was stored.
    if (boundsChange) Variable_InvalidateViewBounds();
    return true;
}

} // namespace

bool GV_ViewEnabled(KXObjectBase*, int, RValue* out) {
    // Three results are possible: 1 or 0 for the room's switch, and -1 when there is no room.
    const RoomModel* room = Room_Current();
    Variable_SetReal(out, room ? (room->viewsEnabled ? 1.0 : 0.0) : -1.0);
    return true;
}

bool SV_ViewEnabled(KXObjectBase*, int, RValue* value) {
    // Rounds to nearest before comparing with 1, so 0.6 turns views on while 0.5 and -1 turn them
    // off.
    const bool on = Variable_RuleFlagAtLeast1(value);
    if (RoomModel* room = Room_Current()) room->viewsEnabled = on;
    return true;
}

bool GV_ViewCurrent(KXObjectBase*, int, RValue* out) {
    // The value comes from the run state and not from the room; the room only decides whether it
    // is reported.
    Variable_SetReal(out, Room_Current() ? double(Run_State().viewDrawn) : -1.0);
    return true;
}

bool GV_ViewVisible(KXObjectBase*, int i, RValue* out) {
    return ReadView(i, out, [](const RoomView& v) { return v.visible ? 1 : 0; });
}

bool SV_ViewVisible(KXObjectBase*, int i, RValue* value) {
    // Visibility does not mark the bounds for recomputation, unlike the area, port and angle.
    return WriteView(i, Variable_RuleFlagAtLeast1(value), &RoomView::visible, false);
}

// Makes a getter and setter pair for a float field. The bounds argument says whether a write marks
// the view bounds.
#define VIEW_SINGLE(Name, field, bounds)                                                                     \
    bool GV_##Name(KXObjectBase*, int i, RValue* out) {                                                      \
        return ReadView(i, out, [](const RoomView& v) { return v.field; });                                  \
    }                                                                                                        \
    bool SV_##Name(KXObjectBase*, int i, RValue* value) {                                                    \
        return WriteView(i, Variable_RuleSingle(value), &RoomView::field, bounds);                           \
    }
#define VIEW_INT(Name, field, bounds)                                                                        \
    bool GV_##Name(KXObjectBase*, int i, RValue* out) {                                                      \
        return ReadView(i, out, [](const RoomView& v) { return v.field; });                                  \
    }                                                                                                        \
    bool SV_##Name(KXObjectBase*, int i, RValue* value) {                                                    \
        return WriteView(i, int(Variable_RuleNearest(value)), &RoomView::field, bounds);                     \
    }

// Pass true for a new field only if the view bounds depend on it; the borders, speeds, object,
// surface and camera do not mark them.
VIEW_SINGLE(ViewXview, viewX, true)
VIEW_SINGLE(ViewYview, viewY, true)
VIEW_SINGLE(ViewWview, viewWidth, true)
VIEW_SINGLE(ViewHview, viewHeight, true)
VIEW_INT(ViewXport, portX, true)
VIEW_INT(ViewYport, portY, true)
VIEW_INT(ViewWport, portWidth, true)
VIEW_INT(ViewHport, portHeight, true)
VIEW_SINGLE(ViewAngle, angle, true)
VIEW_INT(ViewHborder, hborder, false)
VIEW_INT(ViewVborder, vborder, false)
VIEW_INT(ViewHspeed, hspeed, false)
VIEW_INT(ViewVspeed, vspeed, false)
VIEW_INT(ViewObject, object, false)
VIEW_INT(ViewSurfaceId, surface, false)
VIEW_INT(ViewCamera, camera, false)
