// The player's raft wave spawner: once the opening is over, a cluster of rafts
// every 301 steps, in one of eight formations, 10240 pixels out from a random
// piece of ground on one of four sides.

#include "objects/PlayerSpawner.h"

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/value/ValueOperators.h"

namespace {

// Counts steps in raft_timer and, once the timer and lore both allow it, launches one cluster of
// rafts. A launch draws a side and a formation, picks an anchor instance, then walks the nine
// cells of the formation and creates a raft for each taken cell. The helpers share their state
// through self rather than through arguments, so raft_direction, raft_choice, spobj and i have to
// be set before the cell and coordinate helpers run.
constexpr int kSpawnerWalkable = 0;
constexpr int kSpawnerRaft = 21;

int Spawner_Index(KXObjectBase* self, int v) {
    return int(game::SelfReal(self, v));
}

// self.v += 1 by the runtime's increment.
void Spawner_Increment(KXObjectBase* self, int v) {
    game::HeldValue before;
    game::HeldValue after;
    game::GetSelf(self, v, &before);
    game::Increment(&after, before);
    game::SetSelf(self, v, &after);
    before.Free();
    after.Free();
}

// The test is strict: with whole wave numbers, a limit of 10 lets waves up to 9 through.
bool Spawner_WaveBelow(int limit) {
    game::HeldValue wave;
    game::GetGlobal(game::kVar_Wave, &wave);
    const bool below = RValue_LessThanInt(&wave, limit);
    wave.Free();
    return below;
}

// irandom includes both ends, so n = 3 yields 0, 1, 2 or 3: four outcomes.
double Spawner_Irandom(KXObjectBase* self, double n) {
    return game::CallReals(self, self, game::kFn_irandom, {n});
}

// One coordinate of a raft: anchor.coordinate + raft_offsets[2i + axis] +
// raft_dir_spawn_offsets[2 * raft_direction + axis], added left to right.
void Spawner_Coordinate(KXObjectBase* self, int coordinate, int axis, RValue* out) {
    CompiledTemporaries<4> temp; // released also when a read fails
    RValue* anchor = temp.Get<0>();
    RValue* offsets = temp.Get<1>();
    RValue* sides = temp.Get<2>();
    RValue* partial = temp.Get<3>();
    game::GetSelf(self, game::kVar_spobj, anchor);
    game::HeldValue at;
    Variable_GetValueFromTargetChecked(anchor, game::VariableId(coordinate), kVariableNoIndex, &at, false, false);
    game::GetSelf(self, game::kVar_raft_offsets, offsets);
    game::GetSelf(self, game::kVar_raft_dir_spawn_offsets, sides);
    // Both tables are flat lists of x, y pairs. Cell 4 on axis 1 reads raft_offsets[9], and side 3
    // on axis 1 reads raft_dir_spawn_offsets[7].
    const int cell = Spawner_Index(self, game::kVar_i);
    const int side = Spawner_Index(self, game::kVar_raft_direction);
    RValue_Add(partial, &at, offsets->ArrayElement(cell * 2 + axis));
    at.Free();
    RValue_Add(out, partial, sides->ArrayElement(side * 2 + axis));
}

// raft_arrangements[raft_choice][i] holds a raft (any number but 0).
bool Spawner_CellTaken(KXObjectBase* self) {
    CompiledTemporaries<1> temp;
    RValue* rows = temp.Get<0>();
    game::GetSelf(self, game::kVar_raft_arrangements, rows);
    RValue* row = rows->ArrayElement(Spawner_Index(self, game::kVar_raft_choice));
    RValue* cell = row->ArrayElement(Spawner_Index(self, game::kVar_i));
    game::HeldValue zero(game::Num(0));
    return RValue_Compare(cell, &zero, g_MathEpsilon, false) != 0;
}

void Spawner_Launch(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(106);
    game::SetSelfReal(self, game::kVar_raft_timer, 0);
    frame.SetLine(107);
    game::SetSelfReal(self, game::kVar_raft_direction, Spawner_Irandom(self, 3));
    frame.SetLine(108);
    game::SetSelfReal(self, game::kVar_raft_choice, 0);
    game::SetSelfReal(self, game::kVar_raft_choice, Spawner_Irandom(self, 7));
    frame.SetLine(110);
    // Below wave 10, one launch in five (a 4 out of 0 to 4) rolls the formation again over the
    // same 0 to 7. The wave test comes first, so later waves skip this extra draw from the random
    // sequence.
    if (Spawner_WaveBelow(10) && game::Equal(Spawner_Irandom(self, 4), 4)) {
        frame.SetLine(111);
        game::SetSelfReal(self, game::kVar_raft_choice, Spawner_Irandom(self, 7));
    }
    frame.SetLine(113);
    // Below wave 5, one launch in six narrows the formation to 0 to 3. It runs after the reroll
    // above, so its result replaces that one.
    if (Spawner_WaveBelow(5) && game::Equal(Spawner_Irandom(self, 5), 5)) {
        frame.SetLine(114);
        game::SetSelfReal(self, game::kVar_raft_choice, Spawner_Irandom(self, 3));
    }
    frame.SetLine(116);
    // Below wave 2 the formation is 0 whatever was drawn, so this has to stay the last of the
    // choices.
    if (Spawner_WaveBelow(2)) {
        frame.SetLine(117);
        game::SetSelfReal(self, game::kVar_raft_choice, 0);
    }
    frame.SetLine(119);
    // Raised before the loop, so the rafts of one launch share a cluster_id that differs from the
    // previous launch's.
    Spawner_Increment(self, game::kVar_raft_cluster_spawn_index);
    frame.SetLine(121);
    const double grounds = game::CallReals(self, self, game::kFn_instance_number, {double(kSpawnerWalkable)});
    // instance_find counts from 0: with 5 instances the pick is 0 to 4.
    const double pick = Spawner_Irandom(self, grounds - 1);
    game::HeldValue anchor(game::Invoke(self, self, game::kFn_instance_find, {game::Num(kSpawnerWalkable), game::Num(pick)}));
    game::SetSelf(self, game::kVar_spobj, &anchor);
    anchor.Free();

    frame.SetLine(123);
    // The counter lives on the instance because Spawner_CellTaken and Spawner_Coordinate read
    // self.i; a local counter would leave them on a stale cell. It is left at 9 afterwards.
    game::SetSelfReal(self, game::kVar_i, 0);
    for (;;) {
        game::HeldValue i;
        game::GetSelf(self, game::kVar_i, &i);
        const bool more = RValue_LessThanInt(&i, 9);
        i.Free();
        if (!more) break;
        frame.SetLine(125);
        if (Spawner_CellTaken(self)) {
            frame.SetLine(127);
            game::HeldValue x;
            game::HeldValue y;
            Spawner_Coordinate(self, game::kVar_x, 0, &x);
            Spawner_Coordinate(self, game::kVar_y, 1, &y);
            game::HeldValue layer(game::Str("Rafts"));
            game::HeldValue object(game::Num(kSpawnerRaft));
            game::HeldValue raft;
            game::Call(self, self, &raft, game::kFn_instance_create_layer, {&x, &y, &layer, &object});
            game::SetSelf(self, game::kVar_obj, &raft);
            x.Free();
            y.Free();
            layer.Free();
            frame.SetLine(128);
            game::HeldValue value;
            game::GetSelf(self, game::kVar_raft_direction, &value);
            // The new raft is the target of this write and the cluster_id write, so its value is
            // freed only after both.
            Variable_SetValueOnTarget(&raft, game::VariableId(game::kVar_dir), kVariableNoIndex, &value);
            frame.SetLine(129);
            game::GetSelf(self, game::kVar_raft_cluster_spawn_index, &value);
            Variable_SetValueOnTarget(&raft, game::VariableId(game::kVar_cluster_id), kVariableNoIndex, &value);
            value.Free();
            raft.Free();
        }
        frame.SetLine(123);
        Spawner_Increment(self, game::kVar_i);
    }
}

} // namespace

namespace game {

void Player_RaftWaveSpawner(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(102);
    Spawner_Increment(self, game::kVar_raft_timer);
    frame.SetLine(104);
    game::HeldValue timer;
    game::HeldValue lore;
    game::GetSelf(self, game::kVar_raft_timer, &timer);
    // 301 is the first count that passes. Until lore is 7 the timer is not reset and keeps
    // growing, so a count already past 300 launches on the first step that finds lore at 7.
    bool launch = RValue_GreaterThanInt(&timer, 300);
    timer.Free();
    if (launch) {
        game::GetSelf(self, game::kVar_lore, &lore);
        launch = RValue_EqualsInt(&lore, 7);
        lore.Free();
    }
    if (launch) Spawner_Launch(frame, self);
}

} // namespace game
