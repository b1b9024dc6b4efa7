// The running room: its index and order, room changes, size, caption, speed,
// persistence, its active instances, colour and eight background slots.
// Without a current room they read -1 and ignore writes.
#include "assets/background/Background.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/services/ShellServices.h"
#include "world/builtins/GameCommands.h"
#include "world/room/RoomRegistry.h"
#include "world/run/RunState.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/FamilySupport.h"

#include <cmath>

namespace {

// Reads of a room value; -1 without a room.
template <typename Read> bool ReadRoom(RValue* out, Read read) {
    const RoomModel* room = Room_Current();
    Variable_SetReal(out, room ? double(read(*room)) : -1.0);
    return true;
}

// Writes of a room value; ignored without a room.
template <typename Write> bool WriteRoom(Write write) {
    if (RoomModel* room = Room_Current()) write(*room);
    return true;
}

RoomBackground& Slot(RoomModel& room, int arrayIndex) {
    return room.backgrounds[Variable_SlotIndex(arrayIndex, kRoomSlotCount)];
}

const RoomBackground& Slot(const RoomModel& room, int arrayIndex) {
    return room.backgrounds[Variable_SlotIndex(arrayIndex, kRoomSlotCount)];
}

double BackgroundDimension(int arrayIndex, bool width) {
    const RoomModel* room = Room_Current();
    if (!room) return 0.0;
    const CBackground* background = Background_Get(Slot(*room, arrayIndex).index);
    if (!background) return 0.0;
    return width ? background->GetWidth() : background->GetHeight();
}

} // namespace

bool GV_Room(KXObjectBase*, int, RValue* out) {
    const int room = Run_State().currentRoomIndex;
    Variable_SetReal(out, room < 0 ? 0.0 : double(room));
    return true;
}

// The same request as room_goto: an index that names no room is reported,
// and a game that catches the report stays in its room.
bool SV_Room(KXObjectBase*, int, RValue* value) {
    const int room = Variable_RuleNearest(value);
    const bool exists = Room_Exists(room);
    Command_RoomGoto(room);
    return exists;
}

bool GV_RoomFirst(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, Room_First());
    return true;
}

bool GV_RoomLast(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, Room_Last());
    return true;
}

bool GV_TransitionKind(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, Run_State().transitionKind);
    return true;
}

bool SV_TransitionKind(KXObjectBase*, int, RValue*) {
    g_LogConsole->Output("BUG: Room transitions don't function well - setting to 0 - look at "
                         "Variable_BuiltIn SV_TransitionKind() .\n");
    Run_State().transitionKind = 0;
    return true;
}

bool GV_TransitionSteps(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, 0.0);
    return true;
}

bool SV_TransitionSteps(KXObjectBase*, int, RValue*) {
    return true;
}

bool GV_RoomWidth(KXObjectBase*, int, RValue* out) {
    return ReadRoom(out, [](const RoomModel& r) { return r.width; });
}

bool SV_RoomWidth(KXObjectBase*, int, RValue* value) {
    const int width = Variable_RuleNearest(value);
    return WriteRoom([&](RoomModel& r) { r.width = width; });
}

bool GV_RoomHeight(KXObjectBase*, int, RValue* out) {
    return ReadRoom(out, [](const RoomModel& r) { return r.height; });
}

bool SV_RoomHeight(KXObjectBase*, int, RValue* value) {
    const int height = Variable_RuleNearest(value);
    return WriteRoom([&](RoomModel& r) { r.height = height; });
}

bool GV_RoomCaption(KXObjectBase*, int, RValue* out) {
    const RoomModel* room = Room_Current();
    RValue_MakeString(out, room && room->hasCaption ? room->caption.c_str() : "");
    return true;
}

bool SV_RoomCaption(KXObjectBase*, int, RValue* value) {
    RoomModel* room = Room_Current();
    if (!room) return true;
    if (value->Kind() == RValueKind::String && value->str) {
        room->caption = value->str->Text();
        room->hasCaption = true;
    } else {
        room->caption.clear();
        room->hasCaption = false;
    }
    return true;
}

bool GV_RoomSpeed(KXObjectBase*, int, RValue* out) {
    if (Game_Header().newMode) {
        Variable_SetReal(out, GameSpeedTimer::GetFPS());
        return true;
    }
    return ReadRoom(out, [](const RoomModel& r) { return r.speed; });
}

bool SV_RoomSpeed(KXObjectBase*, int, RValue* value) {
    const double speed = Variable_RuleReal(value);
    if (Variable_NearestOf(speed) < 1) {
        Error_Report("Trying to set the room speed to a value <= 0.");
        return false;
    }
    if (Game_Header().newMode) {
        GameSpeedTimer::SetFPS(speed);
        return true;
    }
    // Frame pacing divides by the speed: 0.6 passes the check but stores 1, not 0.
    const double whole = std::trunc(speed);
    const int stored = whole >= 2147483647.0 ? 2147483647 : whole < 1.0 ? 1 : int(whole);
    return WriteRoom([&](RoomModel& r) { r.speed = stored; });
}

bool GV_RoomPersistent(KXObjectBase*, int, RValue* out) {
    return ReadRoom(out, [](const RoomModel& r) { return r.persistent ? 1 : 0; });
}

bool SV_RoomPersistent(KXObjectBase*, int, RValue* value) {
    const bool on = Variable_RuleFlagAtLeast1(value);
    return WriteRoom([&](RoomModel& r) {
        r.persistent = on;
        r.CRoom::persistent = on;
    });
}

bool GV_InstanceCount(KXObjectBase*, int, RValue* out) {
    return ReadRoom(out, [](const RoomModel& r) { return r.activeCount; });
}

bool GV_InstanceId(KXObjectBase*, int arrayIndex, RValue* out) {
    constexpr double kNoone = -4.0;
    const RoomModel* room = Room_Current();
    double id = kNoone;
    if (room && arrayIndex >= 0 && arrayIndex < room->activeCount) {
        const CInstance* instance = room->activeFirst;
        for (int i = 0; instance && i < arrayIndex; ++i)
            instance = instance->nextActive;
        if (instance) id = instance->id;
    }
    Variable_SetReal(out, id);
    return true;
}

bool GV_BackgroundColor(KXObjectBase*, int, RValue* out) {
    return ReadRoom(out, [](const RoomModel& r) { return int32_t(r.colour); });
}

bool SV_BackgroundColor(KXObjectBase*, int, RValue* value) {
    const int colour = Variable_RuleNearest(value);
    return WriteRoom([&](RoomModel& r) { r.colour = uint32_t(colour); });
}

bool GV_BackgroundShowcolor(KXObjectBase*, int, RValue* out) {
    return ReadRoom(out, [](const RoomModel& r) { return r.showColour ? 1 : 0; });
}

bool SV_BackgroundShowcolor(KXObjectBase*, int, RValue* value) {
    const bool on = Variable_RuleFlagAtLeast1(value);
    return WriteRoom([&](RoomModel& r) { r.showColour = on; });
}

#define SLOT_FLAG(Name, field)                                                                               \
    bool GV_##Name(KXObjectBase*, int i, RValue* out) {                                                      \
        return ReadRoom(out, [&](const RoomModel& r) { return Slot(r, i).field ? 1 : 0; });                  \
    }                                                                                                        \
    bool SV_##Name(KXObjectBase*, int i, RValue* value) {                                                    \
        const bool on = Variable_RuleFlagAtLeast1(value);                                                    \
        return WriteRoom([&](RoomModel& r) { Slot(r, i).field = on; });                                      \
    }
#define SLOT_INT(Name, field)                                                                                \
    bool GV_##Name(KXObjectBase*, int i, RValue* out) {                                                      \
        return ReadRoom(out, [&](const RoomModel& r) { return Slot(r, i).field; });                          \
    }                                                                                                        \
    bool SV_##Name(KXObjectBase*, int i, RValue* value) {                                                    \
        const int v = Variable_RuleNearest(value);                                                           \
        return WriteRoom([&](RoomModel& r) { Slot(r, i).field = v; });                                       \
    }
#define SLOT_SINGLE(Name, field)                                                                             \
    bool GV_##Name(KXObjectBase*, int i, RValue* out) {                                                      \
        return ReadRoom(out, [&](const RoomModel& r) { return Slot(r, i).field; });                          \
    }                                                                                                        \
    bool SV_##Name(KXObjectBase*, int i, RValue* value) {                                                    \
        const float v = Variable_RuleSingle(value);                                                          \
        return WriteRoom([&](RoomModel& r) { Slot(r, i).field = v; });                                       \
    }

SLOT_FLAG(BackgroundVisible, visible)
SLOT_FLAG(BackgroundForeground, foreground)
SLOT_INT(BackgroundIndex, index)
SLOT_SINGLE(BackgroundX, x)
SLOT_SINGLE(BackgroundY, y)
SLOT_FLAG(BackgroundHtiled, tileX)
SLOT_FLAG(BackgroundVtiled, tileY)
SLOT_SINGLE(BackgroundXscale, xscale)
SLOT_SINGLE(BackgroundYscale, yscale)
SLOT_SINGLE(BackgroundHspeed, hspeed)
SLOT_SINGLE(BackgroundVspeed, vspeed)
SLOT_INT(BackgroundBlend, blend)
SLOT_SINGLE(BackgroundAlpha, alpha)

bool GV_BackgroundWidth(KXObjectBase*, int arrayIndex, RValue* out) {
    Variable_SetReal(out, BackgroundDimension(arrayIndex, true));
    return true;
}

bool GV_BackgroundHeight(KXObjectBase*, int arrayIndex, RValue* out) {
    Variable_SetReal(out, BackgroundDimension(arrayIndex, false));
    return true;
}
