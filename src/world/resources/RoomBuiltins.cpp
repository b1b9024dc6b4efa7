// The room built-ins: settings, views, cameras and stored instances of
// registry rooms, and rooms made at run time.
#include "world/resources/ResourceFunctions.h"

#include "assets/builtins/ResourceValues.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"
#include "world/camera/Camera.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"

#include <cmath>
#include <cstdint>

namespace {

// Gives null for an index outside the registry and for an empty slot, so callers test the pointer
// before they write through it.
RoomModel* RoomArg(RValue* args, int argc) {
    return Room_Get(Arg_GetInt32(args, argc, 0));
}

// The view of argument 1, none outside 0 to 7.
RoomView* ViewArg(RoomModel* room, RValue* args, int argc) {
    // Takes the result of RoomArg unchecked: a null room gives a null view, so callers nest the
    // two calls and test once.
    const int view = Arg_GetInt32(args, argc, 1);
    if (!room || view < 0 || view >= kRoomSlotCount) return nullptr;
    return &room->views[view];
}

// Stored instance positions are whole numbers; values outside int range
// (or NaN) are held inside it rather than converted with undefined results.
int WholeCoordinate(float v) {
    // NaN is the one value that differs from itself.
    if (!(v == v)) return 0;
    // The limit is 2^31 - 128, the largest float below 2^31, as floats of this size are 128 apart.
    // It saturates together with everything above it, while the next lower float, 2147483392,
    // still converts exactly.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int(v);
}

} // namespace

void F_RoomExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, Room_Exists(Arg_GetInt32(args, argc, 0)) ? 1.0 : 0.0);
}

void F_RoomGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    result->AssignCString(Room_GetName(Arg_GetInt32(args, argc, 0)));
}

// The new value is read before the room is looked up, so its conversion runs even when no such
// room exists; then nothing is stored. The other setters here keep the same order.
void F_RoomSetWidth(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int width = Arg_GetInt32(args, argc, 1);
    if (RoomModel* room = RoomArg(args, argc)) room->width = width;
}

void F_RoomSetHeight(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int height = Arg_GetInt32(args, argc, 1);
    if (RoomModel* room = RoomArg(args, argc)) room->height = height;
}

void F_RoomSetCaption(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* caption = Arg_GetString(args, argc, 1);
    RoomModel* room = RoomArg(args, argc);
    if (!room) return;
    room->caption = caption;
    // The flag tells a caption that was set, even an empty one, from none at all; Reset clears
    // both.
    room->hasCaption = true;
}

void F_RoomSetPersistent(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const bool persistent = Arg_GetBool(args, argc, 1);
    if (RoomModel* room = RoomArg(args, argc)) room->persistent = persistent;
}

void F_RoomSetBackgroundColour(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int colour = Arg_GetInt32(args, argc, 1);
    const bool show = Arg_GetBool(args, argc, 2);
    RoomModel* room = RoomArg(args, argc);
    if (!room) return;
    // The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF.
    room->colour = uint32_t(colour);
    room->showColour = show;
}

void F_RoomSetViewEnabled(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const bool enabled = Arg_GetBool(args, argc, 1);
    if (RoomModel* room = RoomArg(args, argc)) room->viewsEnabled = enabled;
}

void F_RoomSetViewport(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const bool visible = Arg_GetBool(args, argc, 2);
    const int x = Arg_GetInt32(args, argc, 3), y = Arg_GetInt32(args, argc, 4);
    const int width = Arg_GetInt32(args, argc, 5), height = Arg_GetInt32(args, argc, 6);
    // The view is looked up once all five values are read, and they are then stored together or,
    // without a room or view, not at all.
    RoomView* view = ViewArg(RoomArg(args, argc), args, argc);
    if (!view) return;
    view->visible = visible;
    view->portX = x;
    view->portY = y;
    view->portWidth = width;
    view->portHeight = height;
}

void F_RoomGetViewport(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RoomView* view = ViewArg(RoomArg(args, argc), args, argc);
    if (!view) {
        // A missing room or view gives an array of the same five elements, so a script can index
        // the result without checking its length.
        Resource_ReturnRealArray(result, {0.0, 0.0, 0.0, 0.0, 0.0});
        return;
    }
    Resource_ReturnRealArray(result, {view->visible ? 1.0 : 0.0, double(view->portX), double(view->portY),
                                      double(view->portWidth), double(view->portHeight)});
}

void F_RoomGetCamera(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RoomView* view = ViewArg(RoomArg(args, argc), args, argc);
    // The result is -1 both for a missing view and for a view that has no camera, since -1 is also
    // the default of the field.
    RValue_AssignReal(result, view ? double(view->camera) : -1.0);
}

void F_RoomSetCamera(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int camera = Arg_GetInt32(args, argc, 2);
    // The number is stored as given; whether a camera with it exists is not checked here.
    if (RoomView* view = ViewArg(RoomArg(args, argc), args, argc)) view->camera = camera;
}

void F_RoomAdd(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, Room_Add());
}

void F_RoomDuplicate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    // A missing source ends here with -1, the same value Room_Duplicate gives, and no slot is
    // added.
    if (!Room_Get(index)) {
        RValue_AssignReal(result, -1.0);
        return;
    }
    const int copy = Room_Duplicate(index);
    // The copy's cameras belong to it now: they outlive the freeing of room
    // copies.
    if (RoomModel* room = Room_Get(copy)) {
        // Views without a camera hold -1 and are skipped, as are numbers for which Camera_Get
        // finds nothing.
        for (RoomView& view : room->views)
            if (view.camera != -1)
                if (CCamera* camera = Camera_Get(view.camera)) camera->roomCopy = false;
    }
    RValue_AssignReal(result, copy);
}

void F_RoomAssign(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Argument 0 is the room that gets replaced and argument 1 the one copied. Assigning a room to
    // itself counts as success and shows no error.
    const int destination = Arg_GetInt32(args, argc, 0);
    const int source = Arg_GetInt32(args, argc, 1);
    // Shown without ending the game.
    if (!Room_Assign(destination, source)) Common_ShowError("Error assigning a room.", false);
}

void F_RoomInstanceAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 1), y = Arg_GetFloat(args, argc, 2);
    const int object = Arg_GetInt32(args, argc, 3);
    RoomModel* room = RoomArg(args, argc);
    // Fractions are cut toward zero before the record is made: a position of 12.9, -3.7 is stored
    // as 12, -3. Without a room the result is -1 and nothing is added.
    RValue_AssignReal(
        result, room ? double(Room_AddInstance(room, WholeCoordinate(x), WholeCoordinate(y), object)) : -1.0);
}

void F_RoomInstanceClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The room's clear operation is empty: stored instances stay.
    (void)RoomArg(args, argc);
}
