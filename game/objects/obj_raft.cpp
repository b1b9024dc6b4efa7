// The events of obj_raft: a raider raft that sails along one axis toward the
// island, lands its whole cluster at once when one of them touches ground,
// and leaves an island piece where each raft floated.

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/value/ValueOperators.h"
#include "world/events/EventDispatch.h"

#include <cmath>

namespace {

constexpr int kRaftWalkable = 0;
constexpr int kRaftSpearMaiden = 1;
constexpr int kRaftHouse = 4;
constexpr int kRaftGold = 6;
constexpr int kRaftBlap = 7;
constexpr int kRaftIsland = 9;
constexpr int kRaftFiremage = 10;
constexpr int kRaftChest = 15;
constexpr int kRaftObject = 21;
constexpr double kRaftCell = 256;
constexpr int kRaftIslandSprite = 13;
constexpr int kRaftIslandBeach = 2; // the piece sprite's frames of beach and of foam
constexpr int kRaftIslandFoam = 3;

// The runtime's == between a value and a number (undefined equals nothing).
bool Raft_Is(const RValue& value, double number) {
    game::HeldValue n(game::Num(number));
    return RValue_Compare(&value, &n, g_MathEpsilon, false) == 0;
}

bool Raft_SelfIs(KXObjectBase* self, int v, double number) {
    game::HeldValue value;
    game::GetSelf(self, v, &value);
    const bool is = Raft_Is(value, number);
    value.Free();
    return is;
}

// The first of the case values 1..7 that equals self's cargo, 0 for none.
int Raft_CargoCase(KXObjectBase* self) {
    game::HeldValue cargo;
    game::GetSelf(self, game::kVar_cargo, &cargo);
    int chosen = 0;
    for (int c = 1; c <= 7 && chosen == 0; ++c)
        if (Raft_Is(cargo, c)) chosen = c;
    cargo.Free();
    return chosen;
}

// movetable[2 * dir + offset] of self, with the runtime's bounds error; the
// whole index is truncated, as an array read truncates it.
double Raft_TableStep(KXObjectBase* self, int offset) {
    const int index = int(2 * game::SelfReal(self, game::kVar_dir) + offset);
    return game::WithSelfElement(self, game::kVar_movetable, index,
                                 [](RValue* step) { return RValue_ToReal(step); });
}

// The C library's remainder of a position by a cell, tested against 0 by the
// runtime's equality: one-sided, so just above a corner passes and just
// below fails.
bool Raft_OnCorner(double position) {
    game::HeldValue rest(game::Num(std::fmod(position, kRaftCell)));
    return Raft_Is(rest, 0);
}

// target.variable = value, through whatever the value holding the instance is.
void Raft_SetOn(RValue* target, int v, RValue* value) {
    Variable_SetValueOnTarget(target, game::VariableId(v), kVariableNoIndex, value);
}
void Raft_SetRealOn(RValue* target, int v, double number) {
    game::HeldValue value(game::Num(number));
    Raft_SetOn(target, v, &value);
}

// self.obj = instance_create_layer(x, y, layer, object).
void Raft_CreateIntoObj(KXObjectBase* self, KXObjectBase* other, double x, double y, const char* layer,
                        int object) {
    game::HeldValue made(game::Invoke(self, other, game::kFn_instance_create_layer,
                               {game::Num(x), game::Num(y), game::Str(layer), game::Num(object)}));
    game::SetSelf(self, game::kVar_obj, &made);
    made.Free();
}

// One still frame of the island piece's sprite on an asset layer; none in a
// room without that layer, which lands its rafts all the same.
void Raft_LeaveShorePart(KXObjectBase* self, KXObjectBase* other, double x, double y, const char* layer,
                         int frameIndex) {
    game::HeldValue layerId(game::Invoke(self, other, game::kFn_layer_get_id, {game::Str(layer)}));
    if (game::ToReal(layerId) == -1) return;
    game::HeldValue element(game::Invoke(self, other, game::kFn_layer_sprite_create,
                                         {game::Str(layer), game::Num(x), game::Num(y), game::Num(kRaftIslandSprite)}));
    const double id = game::ToReal(element);
    game::CallDrop(self, other, game::kFn_layer_sprite_index, {id, double(frameIndex)});
    game::CallDrop(self, other, game::kFn_layer_sprite_speed, {id, 0});
}

// The island piece at self's snapped cell corner, frozen at self's frame;
// firstLine is the line of its creation, the three settings follow it.
void Raft_LeaveIslandPiece(CompiledFrame& frame, KXObjectBase* self, KXObjectBase* other, int firstLine) {
    frame.SetLine(firstLine);
    const double cornerX =
        game::CallReals(self, other, game::kFn_round, {game::SelfReal(self, game::kVar_x) / kRaftCell}) * kRaftCell;
    const double cornerY =
        game::CallReals(self, other, game::kFn_round, {game::SelfReal(self, game::kVar_y) / kRaftCell}) * kRaftCell;
    Raft_CreateIntoObj(self, other, cornerX, cornerY, "Rafts", kRaftIsland);
    game::HeldValue piece;
    game::GetSelf(self, game::kVar_obj, &piece);
    frame.SetLine(firstLine + 1);
    Raft_SetRealOn(&piece, game::kVar_sprite_index, kRaftIslandSprite);
    frame.SetLine(firstLine + 2);
    Raft_SetRealOn(&piece, game::kVar_image_speed, 0);
    frame.SetLine(firstLine + 3);
    game::HeldValue frameIndex;
    game::GetSelf(self, game::kVar_image_index, &frameIndex);
    Raft_SetOn(&piece, game::kVar_image_index, &frameIndex);
    frameIndex.Free();
    piece.Free();
    // The piece's foam and beach go on layers beneath all ground, foam under
    // beach, so that neighbouring ground covers them where they join.
    Raft_LeaveShorePart(self, other, cornerX, cornerY, "Foam", kRaftIslandFoam);
    Raft_LeaveShorePart(self, other, cornerX, cornerY, "Beach", kRaftIslandBeach);
}

// Sets the four raider values on the cargo just stored in self's obj, one
// line each from firstLine.
void Raft_SetRaiderValues(CompiledFrame& frame, KXObjectBase* self, int firstLine, RValue* hp, double speed,
                          double method, double loot) {
    game::HeldValue cargo;
    game::GetSelf(self, game::kVar_obj, &cargo);
    frame.SetLine(firstLine);
    Raft_SetOn(&cargo, game::kVar_hp, hp);
    frame.SetLine(firstLine + 1);
    Raft_SetRealOn(&cargo, game::kVar_enemy_speed, speed);
    frame.SetLine(firstLine + 2);
    Raft_SetRealOn(&cargo, game::kVar_attack_method, method);
    frame.SetLine(firstLine + 3);
    Raft_SetRealOn(&cargo, game::kVar_loot, loot);
    cargo.Free();
}

// Releases the cargo of raft self (other: the landing raft).
void Raft_Unload(CompiledFrame& frame, KXObjectBase* self, KXObjectBase* other) {
    auto at = [&](double dx, double dy, int object) {
        const double x = game::SelfReal(self, game::kVar_x) + dx;
        const double y = game::SelfReal(self, game::kVar_y) + dy;
        Raft_CreateIntoObj(self, other, x, y, "Instances_1", object);
    };
    game::HeldValue wave;
    game::GetGlobal(game::kVar_Wave, &wave);
    game::HeldValue hp;
    frame.SetLine(36);
    switch (Raft_CargoCase(self)) {
    case 1: {
        frame.SetLine(38);
        at(128, 128, kRaftSpearMaiden);
        frame.SetLine(39);
        game::HeldValue maiden;
        game::HeldValue before;
        game::HeldValue half;
        game::GetSelf(self, game::kVar_obj, &maiden);
        Variable_GetValueFromTargetChecked(&maiden, game::VariableId(game::kVar_hp), kVariableNoIndex, &before,
                                           false, false);
        RValue_DivReal(&half, &wave, 2);
        game::HeldValue down;
        game::Call(self, other, &down, game::kFn_floor, {&half});
        RValue_Add(&hp, &before, &down);
        Raft_SetOn(&maiden, game::kVar_hp, &hp);
        maiden.Free();
        before.Free();
        half.Free();
        down.Free();
        break;
    }
    case 2: {
        frame.SetLine(42);
        game::HeldValue gold(game::Invoke(self, other, game::kFn_instance_create_layer,
                                   {game::Num(game::SelfReal(self, game::kVar_x) + 128),
                                    game::Num(game::SelfReal(self, game::kVar_y) + 128), game::Str("Instances_1"),
                                    game::Num(kRaftGold)}));
        gold.Free();
        break;
    }
    case 3:
        // Not where the raft draws its three figures: the first stands where
        // it was drawn, the other two elsewhere.
        frame.SetLine(45);
        at(192, 192, kRaftSpearMaiden);
        frame.SetLine(46);
        at(192, 64, kRaftSpearMaiden);
        frame.SetLine(47);
        at(128, 192, kRaftSpearMaiden);
        break;
    case 4:
        frame.SetLine(50);
        at(128, 128, kRaftChest);
        RValue_MakeReal(&hp, 3);
        Raft_SetRaiderValues(frame, self, 51, &hp, 0, 0, 1);
        break;
    case 5: {
        frame.SetLine(57);
        at(128, 128, kRaftHouse);
        frame.SetLine(58);
        game::HeldValue twice;
        RValue_MulInt(&twice, &wave, 2);
        RValue_AddInt(&hp, &twice, 35);
        twice.Free();
        Raft_SetRaiderValues(frame, self, 58, &hp, 0, 2, 2);
        break;
    }
    case 6:
    case 7: {
        const int first = Raft_CargoCase(self) == 6 ? 64 : 71;
        frame.SetLine(first);
        at(128, 128, kRaftFiremage);
        frame.SetLine(first + 1);
        RValue_AddInt(&hp, &wave, 10);
        Raft_SetRaiderValues(frame, self, first + 1, &hp, 2, 3, 3);
        break;
    }
    default:
        break;
    }
    hp.Free();
    wave.Free();
}

// The cluster pass: every raft of the landing raft's cluster, the landing
// raft included, unloads, leaves its piece and goes.
void Raft_UnloadCluster(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(34);
    game::HeldValue target(game::Num(kRaftObject));
    game::WithEach(self, &target, [&](KXObjectBase* withSelf, KXObjectBase* withOther) {
        frame.SetLine(35);
        game::HeldValue mine;
        game::HeldValue theirs;
        game::GetSelf(withSelf, game::kVar_cluster_id, &mine);
        game::GetSelf(withOther, game::kVar_cluster_id, &theirs);
        const bool same = RValue_Compare(&mine, &theirs, g_MathEpsilon, false) == 0;
        mine.Free();
        theirs.Free();
        if (!same) return;
        Raft_Unload(frame, withSelf, withOther);
        Raft_LeaveIslandPiece(frame, withSelf, withOther, 79);
        frame.SetLine(83);
        game::HeldValue r(game::Invoke(withSelf, withOther, game::kFn_instance_destroy, {}));
        r.Free();
    });
}

void Raft_Sail(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(3);
    game::SetSelfReal(self, game::kVar_x,
                      game::SelfReal(self, game::kVar_x) + Raft_TableStep(self, 0) * game::SelfReal(self, game::kVar_myspeed));
    frame.SetLine(4);
    game::SetSelfReal(self, game::kVar_y,
                      game::SelfReal(self, game::kVar_y) + Raft_TableStep(self, 1) * game::SelfReal(self, game::kVar_myspeed));
    frame.SetLine(7);
    if (!Raft_OnCorner(game::SelfReal(self, game::kVar_x)) || !Raft_OnCorner(game::SelfReal(self, game::kVar_y)))
        return;
    frame.SetLine(8);
    // One unscaled step ahead, whatever the raft's speed.
    const double aheadX = game::SelfReal(self, game::kVar_x) + Raft_TableStep(self, 0);
    const double aheadY = game::SelfReal(self, game::kVar_y) + Raft_TableStep(self, 1);
    game::HeldValue ground(game::Invoke(self, self, game::kFn_place_meeting,
                                 {game::Num(aheadX), game::Num(aheadY), game::Num(kRaftWalkable)}));
    const bool land = RValue_ToBool(&ground);
    ground.Free();
    if (!land) return;
    frame.SetLine(9);
    game::HeldValue state;
    game::HeldValue next;
    game::GetSelf(self, game::kVar_state, &state);
    game::Increment(&next, state);
    game::SetSelf(self, game::kVar_state, &next);
    state.Free();
    next.Free();
}

void Raft_Land(CompiledFrame& frame, KXObjectBase* self) {
    Raft_LeaveIslandPiece(frame, self, self, 15);
    frame.SetLine(19);
    game::HeldValue ring(game::Invoke(self, self, game::kFn_instance_create_layer,
                               {game::Num(game::SelfReal(self, game::kVar_x) + 128),
                                game::Num(game::SelfReal(self, game::kVar_y) + 128), game::Str("Bloop"),
                                game::Num(kRaftBlap)}));
    game::WithEach(self, &ring, [&](KXObjectBase* withSelf, KXObjectBase*) {
        frame.SetLine(21);
        game::HeldValue alpha;
        game::HeldValue raised;
        game::GetSelf(withSelf, game::kVar_alpha, &alpha);
        RValue_AddInt(&raised, &alpha, 2);
        game::SetSelf(withSelf, game::kVar_alpha, &raised);
        alpha.Free();
        raised.Free();
        frame.SetLine(22);
        game::SetSelfReal(withSelf, game::kVar_pow, 3);
    });
    ring.Free();

    // Later rafts sail slower: halved down to 2, and 1 once the waves are on.
    frame.SetLine(25);
    game::HeldValue plier;
    game::HeldValue halved;
    game::GetGlobal(game::kVar_move_te_plier, &plier);
    RValue_DivReal(&halved, &plier, 2);
    game::SetGlobal(game::kVar_move_te_plier, &halved);
    frame.SetLine(26);
    if (RValue_LessThanInt(&halved, 2)) {
        frame.SetLine(27);
        game::SetGlobalReal(game::kVar_move_te_plier, 2);
    }
    plier.Free();
    halved.Free();
    frame.SetLine(29);
    game::HeldValue wave;
    game::GetGlobal(game::kVar_Wave, &wave);
    const bool waves = RValue_GreaterThanInt(&wave, 1);
    wave.Free();
    if (waves) {
        frame.SetLine(30);
        game::SetGlobalReal(game::kVar_move_te_plier, 1);
    }

    Raft_UnloadCluster(frame, self);
    frame.SetLine(87);
    game::HeldValue r(game::Invoke(self, self, game::kFn_instance_destroy, {}));
    r.Free();
}

} // namespace

RValue* qvl_Object_obj_raft_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_raft_Create_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_image_speed, 0);
    frame.SetLine(2);
    game::HeldValue plier;
    game::GetGlobal(game::kVar_move_te_plier, &plier);
    game::SetSelf(self, game::kVar_myspeed, &plier);
    plier.Free();
    frame.SetLine(3);
    game::CallDrop(self, self, game::kFn_alarm_set, {0, 1});
    frame.SetLine(6);
    game::SetSelfReal(self, game::kVar_state, 0);
    frame.SetLine(7);
    game::SetSelfReal(self, game::kVar_dir, 0);
    frame.SetLine(8);
    game::SetSelfReal(self, game::kVar_obj, 0);
    frame.SetLine(9);
    game::SetSelfReal(self, game::kVar_cluster_id, 0);

    // The cargo: a column drawn at random from the current wave's row.
    frame.SetLine(14);
    game::HeldValue wave;
    game::HeldValue low(game::Num(0));
    game::HeldValue high(game::Num(10));
    game::HeldValue clamped;
    game::GetGlobal(game::kVar_Wave, &wave);
    game::Call(self, self, &clamped, game::kFn_clamp, {&wave, &low, &high});
    const int row = int(RValue_ToReal(&clamped));
    wave.Free();
    clamped.Free();
    CompiledTemporaries<1> held; // released also when a read fails
    RValue& table = *held.Get<0>();
    game::GetGlobal(game::kVar_cargo_random_table, &table);
    RValue* rowValue = table.ArrayElement(row);
    // The row is read before the column is drawn: a row that is no array
    // fails here, with no draw taken.
    if (rowValue->Kind() != RValueKind::Array) rowValue->ArrayElement(0);
    const int column = int(game::CallReals(self, self, game::kFn_irandom, {9}));
    game::SetSelf(self, game::kVar_cargo, rowValue->ArrayElement(column));

    frame.SetLine(17);
    game::HeldValue moves;
    const double steps[8] = {4, 0, 0, 4, -4, 0, 0, -4};
    RValue values[8];
    RValue* args[8];
    for (int k = 0; k < 8; ++k) {
        values[k] = game::Num(steps[k]);
        args[k] = &values[k];
    }
    game::CallList(self, self, &moves, game::kFn_NewQVLArray, std::vector<RValue*>(args, args + 8));
    game::SetSelf(self, game::kVar_movetable, &moves);
    moves.Free();
    return result;
}

RValue* qvl_Object_obj_raft_Alarm_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_raft_Alarm_0", self, result);
    frame.SetLine(1);
    if (Raft_SelfIs(self, game::kVar_dir, 0) || Raft_SelfIs(self, game::kVar_dir, 2)) {
        frame.SetLine(2);
        game::SetSelfReal(self, game::kVar_image_index, 1);
    }
    return result;
}

RValue* qvl_Object_obj_raft_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_raft_Step_0", self, result);
    frame.SetLine(1);
    if (Raft_SelfIs(self, game::kVar_state, 0))
        Raft_Sail(frame, self);
    else if (Raft_SelfIs(self, game::kVar_state, 1))
        Raft_Land(frame, self);
    return result;
}

RValue* qvl_Object_obj_raft_Draw_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_raft_Draw_0", self, result);
    frame.SetLine(1);
    game::HeldValue r(game::Invoke(self, self, game::kFn_draw_self, {}));
    r.Free();
    auto figure = [&](int line, int sprite, double dx, double dy) {
        frame.SetLine(line);
        game::CallDrop(self, self, game::kFn_draw_sprite,
                       {double(sprite), 0, game::SelfReal(self, game::kVar_x) + dx,
                        game::SelfReal(self, game::kVar_y) + dy});
    };
    frame.SetLine(3);
    switch (Raft_CargoCase(self)) {
    case 1: figure(5, 2, 128, 128); break;
    case 2: figure(8, 20, 128, 128); break;
    case 3:
        figure(11, 2, 64 + 128, 64 + 128);
        figure(12, 2, -64 + 128, 64 + 128);
        figure(13, 2, 128, -64 + 128);
        break;
    case 4: figure(16, 34, 128, 128); break;
    case 5: figure(19, 16, 128, 128); break;
    case 6: figure(22, 39, 128, 128); break;
    case 7: figure(25, 39, 128, 128); break;
    default: break;
    }
    return result;
}

RValue* qvl_Object_obj_raft_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_raft_PreCreate_0", self, result);
    frame.SetLine(1);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
