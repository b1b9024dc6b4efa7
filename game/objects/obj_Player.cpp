// The events of obj_Player: create and step. The draw events are in
// obj_Player_Draw.cpp; the begin and end steps, the debug key and pre-create
// in obj_Player_Tutorial.cpp.

#include "module/GameFunctions.h"
#include "objects/PlayerScore.h"
#include "objects/PlayerSpawner.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"

#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/value/MathEpsilon.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueOperators.h"

#include <initializer_list>
#include <vector>

namespace {

// Sets up the player and then drives it step by step: create fills the instance variables, globals
// and arrays, and step hands the same self through a fixed row of blocks that pass state on
// through those variables. The order matters: held keys gather velocity, a hit may overwrite the
// speed, the move block spends it, the camera follows the moved position, items launch along the
// fresh aim, and death reads the health last. The small helpers at the top wrap the runner's calls
// and comparisons. An RValue that a helper fills or returns belongs to the caller, which frees it
// or hands it on to a call.
constexpr int kPlayerWalkableObject = 0;
constexpr int kPlayerProjectileObject = 2;
constexpr int kPlayerTreeObject = 8;
constexpr int kPlayerItemObject = 12;
constexpr int kPlayerHealObject = 19;
constexpr int kPlayerBloodObject = 22;

// Sound ids, passed first to audio_play_sound. The opening sound is also polled with
// audio_is_playing: movement and typing both wait for it, so changing this id changes what they
// wait for.
constexpr double kPlayerOpeningSound = 10;
constexpr double kPlayerHurtSound = 4;
constexpr double kPlayerSelectSound = 2;
constexpr double kPlayerBlipSound = 9;
constexpr double kPlayerHealSound = 11;
constexpr double kPlayerStrikeSound = 1;
constexpr double kPlayerThrowSound = 3;
constexpr double kPlayerFootstepSound = 5;

// PlayerStep_Pose picks among these three; the hurt sprite is set after the other two and so wins
// in the same step.
constexpr double kPlayerStandSprite = 35;
constexpr double kPlayerWalkSprite = 42;
constexpr double kPlayerHurtSprite = 32;

// Create puts this in text_string and PlayerStep_Typing reveals it. It has 63 characters, so at
// three steps each it takes about 189 steps to appear.
const char* const kPlayerWakeUpLine = "Hey buddy are you okay? ...You can wake up with WASD, you know.";

// Values handed back by a call are released unread.
void Player_Drop(RValue value) {
    // Taking the argument by value lets a caller wrap a call directly, as the grid setup in create
    // does, without naming a variable just to free it.
    value.Free();
}

// A call's result as the runner's truth test sees it (undefined is false).
bool Player_Truth(RValue value) {
    // Undefined is tested first so that RValue_ToBool is not asked to convert it. The value is
    // freed here, so a caller must neither use nor free it afterwards; Player_Test and
    // Player_SelfTruth rely on that.
    const bool truth = value.Kind() != RValueKind::Undefined && RValue_ToBool(&value);
    value.Free();
    return truth;
}

// Calls the runner function f with plain numbers, self standing as both self and other, and
// reduces the result to a truth value. An empty list makes a call without arguments, as the mouse
// wheel tests do.
bool Player_Test(KXObjectBase* self, int f, std::initializer_list<double> args) {
    std::vector<RValue> values;
    for (double d : args)
        values.push_back(game::Num(d));
    // Addresses are taken in a second pass because push_back may move the vector's storage;
    // pointers gathered while values was still growing could dangle. The literal builders below
    // use the same two passes.
    std::vector<RValue*> pointers;
    for (RValue& v : values)
        pointers.push_back(&v);
    RValue result = game::Undefined();
    game::CallList(self, self, &result, f, pointers);
    return Player_Truth(result);
}

// The three-way comparison of compiled code: -1, 0, 1, or kCompareUnordered
// for a value that holds no number (an unset global). ordered is the
// relational form (<, >), which reports a text that reads as no number.
int Player_CompareValue(const RValue& value, double number, bool ordered) {
    RValue against = game::Num(number);
    // Equality is judged within g_MathEpsilon, so values that differ by rounding alone count as
    // equal. Against an unordered result, tests such as == 1 and == -1 are false while != -1 is
    // true, so choose the form with an unset variable in mind.
    return RValue_Compare(&value, &against, g_MathEpsilon, ordered);
}

// The relational comparisons of a global and of a variable of self.
int Player_CompareGlobal(int v, double number) {
    game::HeldValue value;
    game::GetGlobal(v, &value);
    return Player_CompareValue(value, number, true);
}

// Callers read the sign as "variable against number": == 1 means the variable is greater and == -1
// means it is less. Both are strict, so a timer tested with == 1 against 1800 first passes at
// 1801.
int Player_CompareSelf(KXObjectBase* self, int v, double number) {
    game::HeldValue value;
    game::GetSelf(self, v, &value);
    return Player_CompareValue(value, number, true);
}

// Uses the unordered form of the comparison, so a variable that holds text is simply unequal to
// the number instead of being reported.
bool Player_SelfIs(KXObjectBase* self, int v, double number) {
    game::HeldValue value;
    game::GetSelf(self, v, &value);
    return Player_CompareValue(value, number, false) == 0;
}

// An unset global yields an unordered result, not 0, so it equals no number and this returns
// false. Create depends on that when it tests start.
bool Player_GlobalIs(int v, double number) {
    game::HeldValue value;
    game::GetGlobal(v, &value);
    return Player_CompareValue(value, number, false) == 0;
}

// Has no Free of its own because Player_Truth releases the value it is given.
bool Player_SelfTruth(KXObjectBase* self, int v) {
    RValue value = game::Undefined();
    game::GetSelf(self, v, &value);
    return Player_Truth(value);
}

// Borrows value and frees only the string it builds for the comparison, so the caller still owns
// value. A number in the variable, such as the -1 of an empty slot, does not match an item name.
bool Player_IsText(const RValue& value, const char* text) {
    RValue against = game::Str(text);
    const bool same = RValue_Compare(&value, &against, g_MathEpsilon, false) == 0;
    against.Free();
    return same;
}

bool Player_SelfIsText(KXObjectBase* self, int v, const char* text) {
    RValue value = game::Undefined();
    game::GetSelf(self, v, &value);
    const bool same = Player_IsText(value, text);
    value.Free();
    return same;
}

// The temporary string is released once it has been stored, so the variable must hold its own
// reference by then; keep the Free after the SetSelf.
void Player_SetText(KXObjectBase* self, int v, const char* text) {
    RValue value = game::Str(text);
    game::SetSelf(self, v, &value);
    value.Free();
}

// v += amount in place, with the runner's arithmetic (a string there reports).
void Player_Add(KXObjectBase* self, int v, double amount) {
    RValue value = game::Undefined();
    game::GetSelf(self, v, &value);
    // Works on a local copy, so the sum reaches the instance only through the SetSelf that
    // follows. Leaving that write out would lose the change without any error.
    value.AddAssignReal(amount);
    game::SetSelf(self, v, &value);
    value.Free();
}

void Player_AddGlobal(int v, double amount) {
    RValue value = game::Undefined();
    game::GetGlobal(v, &value);
    value.AddAssignReal(amount);
    game::SetGlobal(v, &value);
    value.Free();
}

// Takes over a call's result: stores it in the variable, then releases the local one. Callers pass
// the call itself as the argument and have nothing left to free.
void Player_SetFromCall(KXObjectBase* self, int v, RValue value) {
    game::SetSelf(self, v, &value);
    value.Free();
}

// A new array holding the numbers, as the array literal builds it.
RValue Player_Literal(KXObjectBase* self, const std::vector<RValue*>& elements) {
    RValue made = game::Undefined();
    // The elements are only read through their pointers, so they stay the caller's to free. The
    // returned array is the caller's as well.
    game::CallList(self, self, &made, game::kFn_NewQVLArray, elements);
    return made;
}

// The numbers carry no storage of their own, so values is not freed after the array is made,
// unlike the row arrays in Player_TableLiteral.
RValue Player_NumberLiteral(KXObjectBase* self, std::initializer_list<double> numbers) {
    std::vector<RValue> values;
    for (double d : numbers)
        values.push_back(game::Num(d));
    std::vector<RValue*> pointers;
    for (RValue& v : values)
        pointers.push_back(&v);
    return Player_Literal(self, pointers);
}

// An array of row arrays; each row is made first, as nested literals are.
RValue Player_TableLiteral(KXObjectBase* self, const std::vector<std::vector<double>>& rows) {
    std::vector<RValue> made;
    for (const std::vector<double>& row : rows) {
        std::vector<RValue> values;
        for (double d : row)
            values.push_back(game::Num(d));
        std::vector<RValue*> pointers;
        for (RValue& v : values)
            pointers.push_back(&v);
        made.push_back(Player_Literal(self, pointers));
    }
    std::vector<RValue*> pointers;
    for (RValue& v : made)
        pointers.push_back(&v);
    RValue table = Player_Literal(self, pointers);
    // The rows are released only after the outer array has been built from them; freeing them
    // earlier would leave pointers to released arrays in the argument list.
    for (RValue& v : made)
        v.Free();
    return table;
}

// Consumes the literal: it is stored and then released, so the array builders can be called right
// in the argument.
void Player_SetLiteral(KXObjectBase* self, int v, RValue literal) {
    game::SetSelf(self, v, &literal);
    literal.Free();
}

RValue Player_ViewCamera(KXObjectBase* self) {
    RValue camera = game::Undefined();
    // Index 0 selects the camera of the first view. The caller owns the result: create hands it to
    // a call, while PlayerStep_Camera converts it to a number and frees it.
    Variable_GetValueFromObject(self, game::VariableId(game::kVar_view_camera), 0, &camera, false, false);
    return camera;
}

// A variable of the first active instance of an object; a missing instance
// is reported by the runner ("Unable to find any instance ...").
double Player_FirstOf(int object, int v) {
    RValue value = game::Undefined();
    // Stays 0 when the lookup fails, so the caller gets a coordinate of 0 and has no separate sign
    // of failure.
    double d = 0;
    if (Variable_GetValueFromTargetIdChecked(object, game::VariableId(v), kVariableNoIndex, &value))
        d = game::ToReal(value);
    value.Free();
    return d;
}

// Returns the new instance as a value that the caller must store, free or drop. Layers are given
// by name, and the calls in this file use "Items", "Particles" and "Instances_1".
RValue Player_Create(KXObjectBase* self, double x, double y, const char* layer, int object) {
    return game::Invoke(self, self, game::kFn_instance_create_layer,
                        {game::Num(x), game::Num(y), game::Str(layer), game::Num(object)});
}

// The instance in obj: its variables are read and written through the target.
RValue Player_Obj(KXObjectBase* self) {
    RValue obj = game::Undefined();
    // obj is a shared slot: PlayerStep_Hits overwrites it every step with the touched projectile,
    // and PlayerStep_Launch overwrites it with the new one. Player_ObjGet and Player_ObjSet
    // therefore act on whichever was stored last, so use them before the next assignment.
    game::GetSelf(self, game::kVar_obj, &obj);
    return obj;
}

void Player_ObjGet(KXObjectBase* self, int v, RValue* out) {
    RValue obj = Player_Obj(self);
    Variable_GetValueFromTargetChecked(&obj, game::VariableId(v), kVariableNoIndex, out, false, false);
    obj.Free();
}

void Player_ObjSet(KXObjectBase* self, int v, double value) {
    RValue obj = Player_Obj(self);
    RValue number = game::Num(value);
    // Writes to the instance that obj refers to, not to the player. That is why sprite_index or
    // move_angle set this way leaves the player's own variables of the same name alone.
    Variable_SetValueOnTarget(&obj, game::VariableId(v), kVariableNoIndex, &number);
    obj.Free();
}

// An element of an array variable of self; an index outside the array or a
// variable that holds none is reported as the runner reports it.
void Player_ReadAt(KXObjectBase* self, int v, int index, RValue* out) {
    RValue me;
    RValue_MakeUndefined(&me);
    // Builds a temporary object value around self so the indexed lookup can take the player as its
    // target. It only borrows self and is deliberately not freed.
    me.kind = static_cast<uint32_t>(RValueKind::Object);
    me.obj = self;
    // The old content of out is released first, so one variable can serve several reads, as speed
    // does in PlayerStep_MovementKeys. For the same reason out must already be initialised, at
    // least to undefined.
    out->Free();
    RValue_MakeUndefined(out);
    Variable_GetValueFromTargetChecked(&me, game::VariableId(v), index, out, false, false);
}

// The item in the selected slot.
RValue Player_Selected(KXObjectBase* self) {
    RValue slot = game::Undefined();
    RValue select = game::Undefined();
    game::GetSelf(self, game::kVar_select, &select);
    // select runs from 1 to 5 once PlayerStep_SelectSlot has wrapped it, and it is used directly
    // as the array index. PlayerStep_Items runs after that block, so it does not see the passing
    // values 0 and 6.
    const int index = RValue_ToInt32(&select);
    select.Free();
    Player_ReadAt(self, game::kVar_inventory, index, &slot);
    return slot;
}

void Player_EmptySelected(KXObjectBase* self) {
    RValue select = game::Undefined();
    game::GetSelf(self, game::kVar_select, &select);
    const int index = RValue_ToInt32(&select);
    select.Free();
    // The number -1 marks an empty slot. Create fills slots 1 to 5 with it and the throw tests for
    // it, so all three places must agree.
    RValue empty = game::Num(-1);
    game::SetSelfAt(self, game::kVar_inventory, index, &empty);
}

// hsp and vsp of withSelf: speed along direction.
void Player_SetFlight(KXObjectBase* withSelf, KXObjectBase* withOther, double speed, double direction) {
    // The two calls split one vector into its parts. With speed 12 and direction 90, hsp is 0 and
    // vsp is -12, since angles turn counterclockwise while y grows down the screen.
    game::SetSelfReal(withSelf, game::kVar_hsp,
                      game::CallReals(withSelf, withOther, game::kFn_lengthdir_x, {speed, direction}));
    game::SetSelfReal(withSelf, game::kVar_vsp,
                      game::CallReals(withSelf, withOther, game::kFn_lengthdir_y, {speed, direction}));
}

// A coconut flung out of the tree: direction drawn by irandom(360), speed 12;
// keep leaves the item's own countdown running.
void Player_FlingFromTree(CompiledFrame& frame, KXObjectBase* self, bool keep, int bodyLine) {
    // The tree's position is read again for each coconut and belongs to the first active tree, so
    // further trees are never a source.
    const double tx = Player_FirstOf(kPlayerTreeObject, game::kVar_x);
    const double ty = Player_FirstOf(kPlayerTreeObject, game::kVar_y);
    RValue item = Player_Create(self, tx, ty, "Items", kPlayerItemObject);
    game::WithEach(self, &item, [&](KXObjectBase* withSelf, KXObjectBase* withOther) {
        frame.SetLine(bodyLine);
        const double direction = game::CallReals(withSelf, withOther, game::kFn_irandom, {360});
        // Zero in despawn is what makes a coconut stay. PlayerStep_RestartCoconuts passes keep as
        // false to get it, while the timed drops pass true and leave the value the item was
        // created with.
        if (!keep) game::SetSelfReal(withSelf, game::kVar_despawn, 0);
        Player_SetFlight(withSelf, withOther, 12, direction);
    });
    item.Free();
}

// ---------------------------------------------------------------------------
// The step's blocks, in the order the event runs them.

// Block 1: the displayed health eases toward the health.
void PlayerStep_EaseHealth(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(1);
    // Each step closes a tenth of the remaining gap: with 10 shown and a health of 5, the next
    // values are 9.5 and 9.05. Hits and healing change player_health alone and leave this variable
    // to catch up.
    game::SetSelfReal(self, game::kVar_lerp_health,
                      game::CallReals(self, self, game::kFn_lerp,
                                      {game::SelfReal(self, game::kVar_lerp_health),
                                       game::SelfReal(self, game::kVar_player_health), 0.1}));
}

// Block 2: the first step of a run after a death throws three coconuts out
// of the tree; they stay until picked up.
void PlayerStep_RestartCoconuts(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(9);
    // Deaths is a global that outlasts the room restart, whereas create resets cocospawned to 0.
    // Together they give one throw per restarted run and none in the first, where Deaths is 0 or
    // unset and so not greater than 0.
    if (!(Player_CompareGlobal(game::kVar_Deaths, 0) == 1 && !Player_SelfTruth(self, game::kVar_cocospawned)))
        return;
    frame.SetLine(11);
    // Set before the throws so that the block does not run again on the next step.
    game::SetSelfReal(self, game::kVar_cocospawned, 1);
    for (int n = 0; n < 3; ++n) {
        frame.SetLine(13);
        Player_FlingFromTree(frame, self, false, 15);
    }
}

// Block 3: once the opening is over the wave number rises every 1801 steps.
void PlayerStep_WaveTimer(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(24);
    // The timer counts only while lore is 7, the value create also assigns when start is 1. The
    // count begins at 0, so it passes 1800 on the 1801st such step and is then cleared.
    if (Player_SelfIs(self, game::kVar_lore, 7)) Player_Add(self, game::kVar_wavetimer, 1);
    frame.SetLine(26);
    if (Player_CompareSelf(self, game::kVar_wavetimer, 1800) == 1) {
        frame.SetLine(27);
        Player_AddGlobal(game::kVar_Wave, 1);
        frame.SetLine(28);
        game::SetSelfReal(self, game::kVar_wavetimer, 0);
    }
}

// Block 4: every held movement key adds its velocity and 2 to the speed;
// the opening sound holds a sleeping player still, a dying one never moves.
void PlayerStep_MovementKeys(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(34);
    // Movement is free when the opening sound has ended or the state is "active". A player who
    // starts active can therefore walk while the sound is still playing.
    const bool free = !Player_Test(self, game::kFn_audio_is_playing, {kPlayerOpeningSound}) ||
                      Player_SelfIsText(self, game::kVar_state, "active");
    if (!(free && Player_SelfIs(self, game::kVar_die, 0))) return;
    frame.SetLine(35);
    game::SetSelfReal(self, game::kVar_i, 0);
    while (Player_CompareSelf(self, game::kVar_i, 4) == -1) {
        frame.SetLine(36);
        // The counter lives in the instance variable i, not in a local, so each pass reads it
        // back. It is 4 when the loop ends.
        const int i = int(game::SelfReal(self, game::kVar_i));
        RValue key = game::Undefined();
        Player_ReadAt(self, game::kVar_inputs, i, &key);
        const double code = game::ToReal(key);
        key.Free();
        if (Player_Test(self, game::kFn_keyboard_check, {code})) {
            frame.SetLine(37);
            Player_Add(self, game::kVar_move_speed, 2);
            RValue speed = game::Undefined();
            // input_speeds is flat, with an x and y pair for each key. Key 2 is 87, the W key: it
            // reads entries 4 and 5, which are 0 and -10, and so pushes upward.
            Player_ReadAt(self, game::kVar_input_speeds, 2 * i, &speed);
            frame.SetLine(38);
            Player_Add(self, game::kVar_xvel, game::ToReal(speed));
            Player_ReadAt(self, game::kVar_input_speeds, 2 * i + 1, &speed);
            frame.SetLine(39);
            Player_Add(self, game::kVar_yvel, game::ToReal(speed));
            speed.Free();
        }
        frame.SetLine(35);
        Player_Add(self, game::kVar_i, 1);
    }
}

// Block 5: an enemy weapon touching a player out of cooldown costs its damage.
void PlayerStep_Hits(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(45);
    // The result is stored even when nothing is touched; it then tests as false below and the
    // block ends early.
    Player_SetFromCall(self, game::kVar_obj,
                       game::Invoke(self, self, game::kFn_instance_place,
                                    {game::Num(game::SelfReal(self, game::kVar_x)),
                                     game::Num(game::SelfReal(self, game::kVar_y)),
                                     game::Num(kPlayerProjectileObject)}));
    frame.SetLine(47);
    // The countdown runs before the test and whether or not anything is touched. A hit sets it to
    // 30, the next step makes it 29, and the 30th step after the hit brings it to 0, so hits land
    // at least 30 steps apart.
    if (Player_CompareSelf(self, game::kVar_damage_cooldown, 0) == 1) Player_Add(self, game::kVar_damage_cooldown, -1);
    frame.SetLine(50);
    if (!Player_SelfTruth(self, game::kVar_obj)) return;
    if (Player_CompareSelf(self, game::kVar_damage_cooldown, 1) != -1) return;
    // The projectile's evil variable decides who it hurts. Only a value equal to 1 goes on, so the
    // projectiles the player launches must not carry it if they are to pass through harmlessly.
    RValue evil = game::Undefined();
    Player_ObjGet(self, game::kVar_evil, &evil);
    const bool enemy = Player_CompareValue(evil, 1, false) == 0;
    evil.Free();
    if (!enemy) return;
    frame.SetLine(52);
    Player_ObjSet(self, game::kVar_pierce, 0);
    frame.SetLine(53);
    const double count = game::CallReals(self, self, game::kFn_irandom_range, {5, 10});
    // Runs exactly count times for the whole numbers 5 to 10 that irandom_range can draw, both
    // ends included. The 0.5 limit keeps the test clear of rounding near zero.
    for (double n = count; n > 0.5; n -= 1) {
        frame.SetLine(54);
        RValue blood = Player_Create(self, game::SelfReal(self, game::kVar_x), game::SelfReal(self, game::kVar_y),
                                     "Particles", kPlayerBloodObject);
        game::WithEach(self, &blood, [&](KXObjectBase* withSelf, KXObjectBase* withOther) {
            frame.SetLine(56);
            const double direction = game::CallReals(withSelf, withOther, game::kFn_random, {360});
            frame.SetLine(57);
            Player_SetFlight(withSelf, withOther, 18, direction);
        });
        blood.Free();
    }
    frame.SetLine(61);
    RValue damage = game::Undefined();
    Player_ObjGet(self, game::kVar_projectile_damage, &damage);
    RValue health = game::Undefined(), lowered = game::Undefined();
    game::GetSelf(self, game::kVar_player_health, &health);
    // The subtraction is done on runner values and has no lower limit, so health can go below 0.
    // PlayerStep_Death tests for less than 1 and does not need an exact 0.
    RValue_Sub(&lowered, &health, &damage);
    game::SetSelf(self, game::kVar_player_health, &lowered);
    for (RValue* v : {&damage, &health, &lowered})
        v->Free();
    frame.SetLine(63);
    game::SetSelfReal(self, game::kVar_shake_screen_timer, 10);
    frame.SetLine(64);
    // A negative speed pushes the player backwards along the movement direction. This block comes
    // after the keys and before the move, so it replaces the speed they gathered; damping then
    // gives -27 in the same step and -24.3 in the next if no key is held.
    game::SetSelfReal(self, game::kVar_move_speed, -30);
    frame.SetLine(65);
    // PlayerStep_Pose counts this down by 1 a step, starting in this same step, so one hit shows
    // the hurt sprite for 40 steps.
    game::SetSelfReal(self, game::kVar_pain, 40);
    frame.SetLine(66);
    game::SetSelfReal(self, game::kVar_damage_cooldown, 30);
    frame.SetLine(68);
    game::CallDrop(self, self, game::kFn_audio_play_sound, {kPlayerHurtSound, 1, 0});
}

// Block 6: the digit keys and the wheel choose a slot, wrapping at both ends.
void PlayerStep_SelectSlot(CompiledFrame& frame, KXObjectBase* self) {
    for (int digit = 1; digit <= 5; ++digit) {
        frame.SetLine(74 + digit);
        // The character code doubles as the key code, so digits 1 to 5 are keys 49 to 53. The keys
        // are polled as held, and with several down the highest digit wins because it is written
        // last.
        if (Player_Test(self, game::kFn_keyboard_check, {double('0' + digit)}))
            game::SetSelfReal(self, game::kVar_select, digit);
    }
    frame.SetLine(80);
    if (Player_Test(self, game::kFn_mouse_wheel_up, {})) Player_Add(self, game::kVar_select, -1);
    frame.SetLine(81);
    if (Player_Test(self, game::kFn_mouse_wheel_down, {})) Player_Add(self, game::kVar_select, 1);
    frame.SetLine(82);
    // The wrap must follow the wheel changes: from slot 1 a turn up gives 0 and then 5, and from
    // slot 5 a turn down gives 6 and then 1. Without it the inventory would be read outside its
    // slots.
    if (Player_SelfIs(self, game::kVar_select, 0)) game::SetSelfReal(self, game::kVar_select, 5);
    frame.SetLine(83);
    if (Player_SelfIs(self, game::kVar_select, 6)) game::SetSelfReal(self, game::kVar_select, 1);
    frame.SetLine(85);
    RValue last = game::Undefined(), select = game::Undefined();
    game::GetSelf(self, game::kVar_lasttick, &last);
    game::GetSelf(self, game::kVar_select, &select);
    // lasttick is the slot of the step before, so the sound plays once per change and not while a
    // digit is held. Create sets both to 1, which keeps the first step silent.
    if (RValue_Compare(&last, &select, g_MathEpsilon, false) != 0)
        game::CallDrop(self, self, game::kFn_audio_play_sound, {kPlayerSelectSound, 1, 0});
    frame.SetLine(86);
    game::SetSelf(self, game::kVar_lasttick, &select);
    last.Free();
    select.Free();
}

// Block 7: the tree drops a coconut at an interval that grows by 20 steps.
void PlayerStep_CoconutTimer(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(88);
    Player_Add(self, game::kVar_coconut_timer, 1);
    frame.SetLine(89);
    // The first drop is due when the timer passes 600, the second when it passes 620, the third at
    // 640. The timer also counts before lore reaches 7, so a long opening can make the first drop
    // fall as soon as lore is 7.
    const double due = 600 + game::SelfReal(self, game::kVar_cocodelay);
    if (!(Player_CompareSelf(self, game::kVar_coconut_timer, due) == 1 && Player_SelfIs(self, game::kVar_lore, 7)))
        return;
    frame.SetLine(90);
    game::SetSelfReal(self, game::kVar_coconut_timer, 0);
    frame.SetLine(91);
    Player_Add(self, game::kVar_cocodelay, 20);
    frame.SetLine(92);
    Player_FlingFromTree(frame, self, true, 94);
}

// Block 9: the gathered velocity becomes this step's movement over walkable
// ground, one axis at a time; the player aims at the mouse.
void PlayerStep_AimAndMove(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(143);
    // Taken before the velocities are clamped, which softens turns. After a long run right, xvel
    // is 10 and the key makes it 20; adding W gives (20, -10), about 27 degrees, and the next step
    // gives (20, -19), about 44.
    game::SetSelfReal(self, game::kVar_move_angle,
                      game::CallReals(self, self, game::kFn_point_direction,
                                      {0, 0, game::SelfReal(self, game::kVar_xvel),
                                       game::SelfReal(self, game::kVar_yvel)}));
    frame.SetLine(145);
    // The aim starts at the player's position shifted by aim_y_offset, the same point from which
    // PlayerStep_Launch creates projectiles. Change both together or shots will miss the cursor.
    game::SetSelfReal(self, game::kVar_aim_angle,
                      game::CallReals(self, self, game::kFn_point_direction,
                                      {game::SelfReal(self, game::kVar_x),
                                       game::SelfReal(self, game::kVar_y) + game::SelfReal(self, game::kVar_aim_y_offset),
                                       game::SelfReal(self, game::kVar_mouse_x),
                                       game::SelfReal(self, game::kVar_mouse_y)}));
    frame.SetLine(148);
    // attack_jab shares this damping, and that is what paces the weapons: PlayerStep_Strike waits
    // until it has decayed below the weapon's threshold.
    for (int v : {game::kVar_xvel, game::kVar_yvel, game::kVar_move_speed, game::kVar_attack_jab})
        game::SetSelfReal(self, v, game::SelfReal(self, v) * 0.9);
    frame.SetLine(153);
    game::SetSelfReal(self, game::kVar_xvel,
                      game::CallReals(self, self, game::kFn_clamp, {game::SelfReal(self, game::kVar_xvel), -10, 10}));
    game::SetSelfReal(self, game::kVar_yvel,
                      game::CallReals(self, self, game::kFn_clamp, {game::SelfReal(self, game::kVar_yvel), -10, 10}));
    // The limits are uneven on purpose of the values written elsewhere: -30 leaves room for the
    // knockback, while 10 caps walking. One held key gives 1.8, 3.42, 4.88 and so on, and reaches
    // the cap on the eighth step.
    game::SetSelfReal(self, game::kVar_move_speed,
                      game::CallReals(self, self, game::kFn_clamp,
                                      {game::SelfReal(self, game::kVar_move_speed), -30, 10}));
    frame.SetLine(157);
    const double speed = game::SelfReal(self, game::kVar_move_speed);
    const double angle = game::SelfReal(self, game::kVar_move_angle);
    game::SetSelfReal(self, game::kVar_xmove, game::CallReals(self, self, game::kFn_lengthdir_x, {speed, angle}));
    game::SetSelfReal(self, game::kVar_ymove, game::CallReals(self, self, game::kFn_lengthdir_y, {speed, angle}));
    frame.SetLine(160);
    const double xmove = game::SelfReal(self, game::kVar_xmove);
    // The probe looks twice as far as the step about to be taken, so the player halts short of the
    // edge. With xmove 10 it tests the point 20 ahead and moves 10 if there is walkable ground
    // there.
    if (Player_Test(self, game::kFn_position_meeting,
                    {game::SelfReal(self, game::kVar_x) + xmove * 2, game::SelfReal(self, game::kVar_y),
                     double(kPlayerWalkableObject)}))
        game::SetSelfReal(self, game::kVar_x, game::SelfReal(self, game::kVar_x) + xmove);
    frame.SetLine(163);
    // Tested after x has moved and from the new x. As the axes are judged apart, a player pressed
    // against an edge at an angle still slides along it.
    const double ymove = game::SelfReal(self, game::kVar_ymove);
    if (Player_Test(self, game::kFn_position_meeting,
                    {game::SelfReal(self, game::kVar_x), game::SelfReal(self, game::kVar_y) + ymove * 2,
                     double(kPlayerWalkableObject)}))
        game::SetSelfReal(self, game::kVar_y, game::SelfReal(self, game::kVar_y) + ymove);
}

// One camera axis moves the given share of the way to its target.
void PlayerStep_EaseCamera(KXObjectBase* self, int axis, double target, double amount) {
    // axis names the variable that is both read and written, so two calls on the same axis in one
    // step build on each other.
    game::SetSelfReal(self, axis,
                      game::CallReals(self, self, game::kFn_lerp, {game::SelfReal(self, axis), target, amount}));
}

// Block 10: the camera shakes, follows with a look-ahead and leans to the mouse.
void PlayerStep_Camera(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(168);
    if (Player_CompareSelf(self, game::kVar_shake_screen_timer, 0) == 1) {
        frame.SetLine(169);
        Player_Add(self, game::kVar_shake_screen_timer, -1);
        frame.SetLine(170);
        // irandom(20) gives 0 to 20, so the jolt is -10 to 10 on each axis. It is added to the
        // camera position before the easing below, which then pulls the view back. A hit sets the
        // timer to 10, so the shake lasts 10 steps.
        Player_Add(self, game::kVar_camx, game::CallReals(self, self, game::kFn_irandom, {20}) - 10);
        frame.SetLine(171);
        Player_Add(self, game::kVar_camy, game::CallReals(self, self, game::kFn_irandom, {20}) - 10);
    }
    const double scale = game::SelfReal(self, game::kVar_cam_scale);
    frame.SetLine(174);
    // Half the view size, 640 by 360 at scale 1, centres the player, and the look-ahead adds up to
    // 120 at walking speed 10. xmove is set even when the ground test stops the player, so the
    // view still leans toward a blocked edge.
    PlayerStep_EaseCamera(self, game::kVar_camx,
                          game::SelfReal(self, game::kVar_x) - 640 * scale + game::SelfReal(self, game::kVar_xmove) * 12,
                          0.1);
    frame.SetLine(175);
    PlayerStep_EaseCamera(self, game::kVar_camy,
                          game::SelfReal(self, game::kVar_y) - 360 * scale + game::SelfReal(self, game::kVar_ymove) * 12,
                          0.1);
    frame.SetLine(177);
    // This second pull starts from the result of the first. With both targets at rest, the camera
    // settles about two thirds of the way toward the player's target and one third toward the
    // mouse's.
    PlayerStep_EaseCamera(self, game::kVar_camx, game::SelfReal(self, game::kVar_mouse_x) - 640, 0.05);
    frame.SetLine(178);
    PlayerStep_EaseCamera(self, game::kVar_camy, game::SelfReal(self, game::kVar_mouse_y) - 360, 0.05);
    frame.SetLine(181);
    RValue camera = Player_ViewCamera(self);
    const double view = game::ToReal(camera);
    camera.Free();
    // Position and size are written last, after all four pulls, so the view moves once per step.
    game::CallDrop(self, self, game::kFn_camera_set_view_pos,
                   {view, game::SelfReal(self, game::kVar_camx), game::SelfReal(self, game::kVar_camy)});
    frame.SetLine(182);
    game::CallDrop(self, self, game::kFn_camera_set_view_size, {view, 1280 * scale, 720 * scale});
}

// Block 11: the dialogue line is typed a character every third step, broken
// at the first space past 25 characters, and bobs.
void PlayerStep_Typing(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(185);
    Player_Add(self, game::kVar_text_subtimer, 1);
    frame.SetLine(187);
    // The subtimer goes on counting while the opening sound plays, so the first character appears
    // on the step the sound is found to have ended.
    if (Player_CompareSelf(self, game::kVar_text_subtimer, 2) == 1 &&
        !Player_Test(self, game::kFn_audio_is_playing, {kPlayerOpeningSound})) {
        frame.SetLine(188);
        game::SetSelfReal(self, game::kVar_text_subtimer, 0);
        frame.SetLine(189);
        RValue text = game::Undefined();
        game::GetSelf(self, game::kVar_text_string, &text);
        RValue copy = game::Undefined();
        // Values handed to Invoke are treated here as given away. text is needed again for
        // string_char_at, so the length call gets a copy instead.
        copy.CopyFrom(&text);
        const double length = game::ToReal(game::Invoke(self, self, game::kFn_string_length, {copy}));
        // text_progress is the position of the next character, counted from 1, so typing goes on
        // while it is at most the length. An empty line has length 0 and progress 1, so nothing is
        // typed.
        if (Player_CompareSelf(self, game::kVar_text_progress, length) != 1) {
            frame.SetLine(191);
            RValue typed = game::Invoke(self, self, game::kFn_string_char_at,
                                        {text, game::Num(game::SelfReal(self, game::kVar_text_progress))});
            // text was handed to the call above, so it is marked undefined without being freed.
            // The Free at the end of the block then has nothing to release twice, yet still
            // releases text when this branch is not taken.
            RValue_MakeUndefined(&text);
            RValue current = game::Undefined(), joined = game::Undefined();
            game::GetSelf(self, game::kVar_text_current, &current);
            RValue_Add(&joined, &current, &typed);
            game::SetSelf(self, game::kVar_text_current, &joined);
            current.Free();
            joined.Free();
            frame.SetLine(192);
            Player_Add(self, game::kVar_text_linechars, 1);
            frame.SetLine(194);
            const bool space = Player_IsText(typed, " ");
            if (!space && !Player_SelfIs(self, game::kVar_lore, 7)) {
                frame.SetLine(196);
                game::CallDrop(self, self, game::kFn_audio_play_sound, {kPlayerBlipSound, 0, 0});
            }
            frame.SetLine(199);
            // The space itself is counted and kept before the break. In the wake-up line the space
            // after "okay?" is character 24 and too early, so the break follows "...You " at 31;
            // the count restarts and the next break follows the second "you " at 27.
            if (space && Player_CompareSelf(self, game::kVar_text_linechars, 25) == 1) {
                frame.SetLine(201);
                RValue broken = game::Undefined(), newline = game::Str("\n");
                game::GetSelf(self, game::kVar_text_current, &current);
                RValue_Add(&broken, &current, &newline);
                game::SetSelf(self, game::kVar_text_current, &broken);
                for (RValue* v : {&current, &newline, &broken})
                    v->Free();
                frame.SetLine(202);
                game::SetSelfReal(self, game::kVar_text_linechars, 0);
            }
            frame.SetLine(204);
            Player_Add(self, game::kVar_text_progress, 1);
            typed.Free();
        }
        text.Free();
    }
    frame.SetLine(207);
    // The sine takes radians and sintimer grows by 0.1, so the offset swings between -7 and 7 and
    // repeats about every 63 steps.
    game::SetSelfReal(self, game::kVar_textsin,
                      game::CallReals(self, self, game::kFn_sin, {game::SelfReal(self, game::kVar_sintimer)}) * 7);
    frame.SetLine(208);
    Player_Add(self, game::kVar_sintimer, 0.1);
}

// What using each item does: heal items restore health and are eaten,
// weapons strike with an invisible projectile while the last strike has faded.
struct PlayerUseRow {
    const char* kind;
    double heal;      // health restored; 0 for a weapon
    double threshold; // a weapon strikes while attack_jab is below this
    // jab is the value attack_jab gets on a strike and must lie above threshold for there to be a
    // pause. Through the 0.9 damping the spear falls from 60 to below 10 in 18 steps, the plank
    // from 80 to below 5 in 27, and the katana from 40 to below 20 in 7.
    double jab, sprite, damage, pierce, timer;
};
constexpr PlayerUseRow kPlayerUseRows[] = {
    {"coconut", 2, 0, 0, 0, 0, 0, 0},
    {"spear", 0, 10, 60, 26, 1, 2, 496},
    {"plank", 0, 5, 80, 26, 3, 1, 494},
    {"katana", 0, 20, 40, 6, 3, 3, 494},
    {"fullheal", 5, 0, 0, 0, 0, 0, 0},
    {"book", 10, 0, 0, 0, 0, 0, 0},
};

// How each item flies when thrown.
struct PlayerThrowRow {
    const char* kind;
    double sprite;
    bool tilt; // image_angle follows the aim, less 45
    double speed, damage, pierce;
    bool spin;
};
constexpr PlayerThrowRow kPlayerThrowRows[] = {
    {"coconut", 40, false, 10, 3, 1, true},  {"spear", 26, true, 25, 5, 5, false},
    {"plank", 3, true, 12, 3, 2, true},      {"katana", 6, true, 20, 3, 10, true},
    {"book", 30, false, 25, 10, 99, false}, {"fullheal", 10, false, 6, 12, 1, true},
};

// Eats the selected item: plays the sound, scatters 5 to 10 particles, raises the health and
// empties the slot. Particles appear up to 64 to either side and from 0 to 128 below the player's
// position.
void PlayerStep_HealBurst(CompiledFrame& frame, KXObjectBase* self, double heal) {
    frame.SetLine(215);
    game::CallDrop(self, self, game::kFn_audio_play_sound, {kPlayerHealSound, 1, 0});
    frame.SetLine(216);
    const double count = game::CallReals(self, self, game::kFn_irandom_range, {5, 10});
    for (double n = count; n > 0.5; n -= 1) {
        frame.SetLine(217);
        const double ox = game::CallReals(self, self, game::kFn_irandom_range, {-64, 64});
        const double oy = game::CallReals(self, self, game::kFn_irandom_range, {0, 128});
        Player_Drop(Player_Create(self, game::SelfReal(self, game::kVar_x) + ox,
                                  game::SelfReal(self, game::kVar_y) + oy, "Particles", kPlayerHealObject));
    }
    frame.SetLine(219);
    // Healing stops at 10, and the surplus is lost: at health 9 a coconut's 2 gives 10. The item
    // is used up even at full health.
    game::SetSelfReal(self, game::kVar_player_health,
                      game::CallReals(self, self, game::kFn_clamp,
                                      {game::SelfReal(self, game::kVar_player_health) + heal, 0, 10}));
    frame.SetLine(220);
    Player_EmptySelected(self);
}

// obj = a new projectile at the aim point.
void PlayerStep_Launch(KXObjectBase* self) {
    Player_SetFromCall(self, game::kVar_obj,
                       Player_Create(self, game::SelfReal(self, game::kVar_x),
                                     game::SelfReal(self, game::kVar_y) + game::SelfReal(self, game::kVar_aim_y_offset),
                                     "Instances_1", kPlayerProjectileObject));
}

void PlayerStep_Strike(CompiledFrame& frame, KXObjectBase* self, const PlayerUseRow& row) {
    frame.SetLine(230);
    // Returns before the sound and the launch, so a click during the pause does nothing and does
    // not lengthen it.
    if (Player_CompareSelf(self, game::kVar_attack_jab, row.threshold) != -1) return;
    frame.SetLine(231);
    game::CallDrop(self, self, game::kFn_audio_play_sound, {kPlayerStrikeSound, 1, 0});
    frame.SetLine(232);
    game::SetSelfReal(self, game::kVar_attack_jab, row.jab);
    frame.SetLine(233);
    PlayerStep_Launch(self);
    frame.SetLine(234);
    const double aim = game::SelfReal(self, game::kVar_aim_angle);
    Player_ObjSet(self, game::kVar_sprite_index, row.sprite);
    // The projectile is made invisible but keeps a sprite. The thrown version in PlayerStep_Items
    // leaves the alpha alone.
    Player_ObjSet(self, game::kVar_image_alpha, 0);
    Player_ObjSet(self, game::kVar_move_angle, aim);
    Player_ObjSet(self, game::kVar_image_angle, aim - 45);
    Player_ObjSet(self, game::kVar_move_speed, 25);
    Player_ObjSet(self, game::kVar_projectile_damage, row.damage);
    Player_ObjSet(self, game::kVar_pierce, row.pierce);
    Player_ObjSet(self, game::kVar_timer, row.timer);
}

// Block 12: the left button uses the selected item, the right one throws it.
void PlayerStep_Items(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(209);
    Player_SetFromCall(self, game::kVar_use,
                       game::Invoke(self, self, game::kFn_mouse_check_button_pressed, {game::Num(1)}));
    Player_SetFromCall(self, game::kVar_throw_item,
                       game::Invoke(self, self, game::kFn_mouse_check_button_pressed, {game::Num(2)}));
    frame.SetLine(211);
    // Clearing both flags here disarms a dying player while the rest of the block can stay as it
    // is.
    if (Player_SelfTruth(self, game::kVar_die)) {
        game::SetSelfReal(self, game::kVar_use, 0);
        game::SetSelfReal(self, game::kVar_throw_item, 0);
    }
    frame.SetLine(213);
    if (Player_SelfTruth(self, game::kVar_use)) {
        RValue kind = Player_Selected(self);
        const PlayerUseRow* found = nullptr;
        // The first matching row wins. An empty slot or an item without a row leaves found null,
        // and the click does nothing.
        for (const PlayerUseRow& row : kPlayerUseRows)
            if (!found && Player_IsText(kind, row.kind)) found = &row;
        kind.Free();
        if (found && found->heal > 0) PlayerStep_HealBurst(frame, self, found->heal);
        if (found && found->heal == 0) PlayerStep_Strike(frame, self, *found);
    }
    frame.SetLine(300);
    if (!Player_SelfTruth(self, game::kVar_throw_item)) return;
    // The slot is read again because using the item may have emptied it. If both buttons are
    // pressed in one step, food is eaten and nothing is left to throw, while a weapon may strike
    // and then be thrown.
    RValue kind = Player_Selected(self);
    // A text is unequal to -1, so any named item counts as filled. canthrow must hold too; create
    // leaves it 0 unless start is 1.
    const bool filled = Player_CompareValue(kind, -1, false) != 0;
    if (!(filled && Player_SelfTruth(self, game::kVar_canthrow))) {
        kind.Free();
        return;
    }
    frame.SetLine(301);
    // The projectile is launched before the item's row is looked up. An item with no row would
    // still fly with the values its object was created with, and its slot would still be emptied.
    PlayerStep_Launch(self);
    frame.SetLine(302);
    game::CallDrop(self, self, game::kFn_audio_play_sound, {kPlayerThrowSound, 1, 0});
    for (const PlayerThrowRow& row : kPlayerThrowRows) {
        if (!Player_IsText(kind, row.kind)) continue;
        frame.SetLine(304);
        const double aim = game::SelfReal(self, game::kVar_aim_angle);
        Player_ObjSet(self, game::kVar_sprite_index, row.sprite);
        Player_ObjSet(self, game::kVar_move_angle, aim);
        if (row.tilt) Player_ObjSet(self, game::kVar_image_angle, aim - 45);
        Player_ObjSet(self, game::kVar_move_speed, row.speed);
        Player_ObjSet(self, game::kVar_projectile_damage, row.damage);
        Player_ObjSet(self, game::kVar_pierce, row.pierce);
        if (row.spin) Player_ObjSet(self, game::kVar_spin, 1);
        break;
    }
    kind.Free();
    frame.SetLine(344);
    Player_EmptySelected(self);
}

// Block 13: squash and stretch, the standing pose or the walk cycle with its
// footsteps, then the hurt display over them (and space to leave).
void PlayerStep_Pose(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(348);
    // Draws with the squash left by the previous step, then eases it for the next, so the 0.7 set
    // by a footstep is seen in full for one step.
    game::SetSelfReal(self, game::kVar_image_yscale, game::SelfReal(self, game::kVar_squash));
    frame.SetLine(349);
    // The easing aims at 1.1 and is clamped to 1, so it arrives instead of creeping ever closer.
    // From 0.7 it runs 0.74, 0.776 and so on, and is back at 1 after 14 steps.
    const double eased = game::CallReals(self, self, game::kFn_lerp, {game::SelfReal(self, game::kVar_squash), 1.1, 0.1});
    game::SetSelfReal(self, game::kVar_squash, game::CallReals(self, self, game::kFn_clamp, {eased, 0, 1}));
    frame.SetLine(351);
    // Knockback speeds are negative and therefore also below 0.3, so a player thrown back takes
    // this branch and does not turn or make footsteps. A player whose state is not "active" takes
    // neither branch and keeps its sprite.
    if (Player_CompareSelf(self, game::kVar_move_speed, 0.3) == -1 && Player_SelfIsText(self, game::kVar_state, "active")) {
        frame.SetLine(352);
        game::SetSelfReal(self, game::kVar_image_angle, 0);
        game::SetSelfReal(self, game::kVar_sprite_index, kPlayerStandSprite);
    } else if (Player_SelfIsText(self, game::kVar_state, "active")) {
        frame.SetLine(356);
        game::SetSelfReal(self, game::kVar_image_xscale, 1);
        if (Player_CompareSelf(self, game::kVar_xmove, 0) == -1) game::SetSelfReal(self, game::kVar_image_xscale, -1);
        frame.SetLine(358);
        game::SetSelfReal(self, game::kVar_sprite_index, kPlayerWalkSprite);
        frame.SetLine(359);
        // Counts only while walking and is not reset by standing still, so the 20 steps between
        // footfalls carry over a pause.
        Player_Add(self, game::kVar_step_delay, -1);
        frame.SetLine(360);
        if (Player_SelfIs(self, game::kVar_step_delay, 0)) {
            frame.SetLine(361);
            game::CallDrop(self, self, game::kFn_audio_play_sound, {kPlayerFootstepSound, 1, 0});
            game::SetSelfReal(self, game::kVar_step_delay, 20);
            frame.SetLine(363);
            // step flips between 0 and 1 at each footfall, and the lines below turn it into a tilt
            // of -30 or 0, which gives the walk its sway.
            game::SetSelfReal(self, game::kVar_step, Player_SelfTruth(self, game::kVar_step) ? 0 : 1);
            frame.SetLine(364);
            game::SetSelfReal(self, game::kVar_squash, 0.7);
            frame.SetLine(365);
            game::SetSelfReal(self, game::kVar_image_angle, Player_SelfTruth(self, game::kVar_step) ? -30 : 0);
        }
    }
    frame.SetLine(370);
    // Everything after this return, including the space key that goes to room 1, runs only while
    // the player is hurt or dying.
    if (!(Player_SelfTruth(self, game::kVar_die) || Player_CompareSelf(self, game::kVar_pain, 0) == 1)) return;
    frame.SetLine(371);
    game::SetSelfReal(self, game::kVar_sprite_index, kPlayerHurtSprite);
    frame.SetLine(372);
    game::SetSelfReal(self, game::kVar_image_index, game::SelfReal(self, game::kVar_pain));
    frame.SetLine(373);
    Player_Add(self, game::kVar_pain, -1);
    frame.SetLine(374);
    if (Player_SelfTruth(self, game::kVar_die)) {
        frame.SetLine(375);
        // Replaces the frame just taken from pain, so a dying player holds frame 0. The alpha then
        // falls by 0.01 a step, about 100 steps from fully visible to gone.
        game::SetSelfReal(self, game::kVar_image_index, 0);
        frame.SetLine(376);
        if (Player_CompareSelf(self, game::kVar_image_alpha, 0) == 1) Player_Add(self, game::kVar_image_alpha, -0.01);
    }
    frame.SetLine(379);
    if (Player_Test(self, game::kFn_keyboard_check_pressed, {32})) game::CallDrop(self, self, game::kFn_room_goto, {1});
}

// Block 14: health below 1 kills once: counted, every weapon stopped, the
// score sent; then R restarts the room and Escape ends the game.
void PlayerStep_Death(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(386);
    // Runs after the hits and the items, so healing in the same step can save the player: health 2
    // less 3 damage is -1, and a coconut brings it to 1, which is not below 1. The die test keeps
    // the death from being counted again.
    if (Player_CompareSelf(self, game::kVar_player_health, 1) == -1 && Player_SelfIs(self, game::kVar_die, 0)) {
        frame.SetLine(387);
        game::SetSelfReal(self, game::kVar_die, 1);
        frame.SetLine(388);
        // Deaths outlives the restart below; create reads it to leave out the wake-up line, and
        // PlayerStep_RestartCoconuts reads it to throw the extra coconuts.
        Player_AddGlobal(game::kVar_Deaths, 1);
        frame.SetLine(389);
        game::SetSelfReal(self, game::kVar_death, 1);
        frame.SetLine(390);
        game::SetGlobalReal(game::kVar_End, 1);
        frame.SetLine(392);
        // Called after die, Deaths and End are set, so the submission sees the finished state of
        // the run.
        game::PlayerScore_SubmitAtDeath(self);
    }
    frame.SetLine(397);
    if (!Player_SelfIs(self, game::kVar_die, 1)) return;
    frame.SetLine(398);
    // Polled from the step of the death itself. Key 82 is R and 27 is Escape, and both are read as
    // held, so a key already down acts at once.
    if (Player_Test(self, game::kFn_keyboard_check, {82})) game::CallDrop(self, self, game::kFn_room_restart, {});
    frame.SetLine(401);
    if (Player_Test(self, game::kFn_keyboard_check, {27})) game::CallDrop(self, self, game::kFn_game_end, {});
}

} // namespace

// Runs before the first step and sets the variables the blocks read. Order matters in a few
// places: the grid must exist before it is filled, and the start test near the end must follow the
// defaults it replaces.
RValue* qvl_Object_obj_Player_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Create_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_lasttick, 1);
    frame.SetLine(2);
    // Raft cargo odds: a row per wave (the last serves every later wave).
    RValue cargo = Player_TableLiteral(self, {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                              {1, 1, 1, 1, 1, 1, 4, 4, 4, 2},
                                              {0, 0, 1, 1, 1, 1, 4, 4, 3, 3},
                                              {0, 0, 0, 2, 2, 1, 5, 3, 3, 3},
                                              {0, 0, 0, 0, 1, 1, 1, 5, 5, 5},
                                              {6, 1, 0, 2, 1, 3, 0, 0, 3, 3},
                                              {6, 6, 6, 0, 0, 2, 0, 0, 1, 1},
                                              {6, 6, 0, 1, 3, 1, 1, 1, 5, 5},
                                              {2, 7, 7, 1, 2, 1, 1, 4, 4, 4},
                                              {4, 4, 4, 4, 4, 2, 2, 2, 2, 2},
                                              {3, 3, 5, 5, 6, 6, 6, 7, 7, 7}});
    game::SetGlobal(game::kVar_cargo_random_table, &cargo);
    cargo.Free();
    frame.SetLine(3);
    game::SetGlobalReal(game::kVar_End, 0);
    // The grid has 40 by 40 cells of 256, covering 10240 in each direction.
    RValue grid = game::Invoke(self, self, game::kFn_mp_grid_create,
                               {game::Num(0), game::Num(0), game::Num(40), game::Num(40), game::Num(256), game::Num(256)});
    game::SetGlobal(game::kVar_grid, &grid);
    grid.Free();
    game::SetGlobalReal(game::kVar_spear_drop_rate, 100);
    game::SetGlobalReal(game::kVar_move_te_plier, 8);
    game::SetGlobalReal(game::kVar_Wave, 0);
    frame.SetLine(4);
    game::SetSelfReal(self, game::kVar_wavetimer, 0);
    frame.SetLine(5);
    // Everything starts blocked; the ground markers open their own cells.
    RValue gridNow = game::Undefined();
    game::GetGlobal(game::kVar_grid, &gridNow);
    // The corner at 10000 falls in the last column and row, since 39 cells end at 9984, so this
    // one rectangle blocks the entire grid.
    Player_Drop(game::Invoke(self, self, game::kFn_mp_grid_add_rectangle,
                             {gridNow, game::Num(0), game::Num(0), game::Num(10000), game::Num(10000)}));
    frame.SetLine(6);
    game::SetSelfReal(self, game::kVar_game_score, 0);
    frame.SetLine(7);
    RValue layer = game::Invoke(self, self, game::kFn_layer_get_id, {game::Str("Assets_1")});
    Player_Drop(game::Invoke(self, self, game::kFn_InitializeWaveLayer, {layer}));
    frame.SetLine(8);
    game::SetSelfReal(self, game::kVar_cocospawned, 0);
    game::SetSelfReal(self, game::kVar_cocodelay, 0);
    frame.SetLine(9);
    RValue camera = Player_ViewCamera(self);
    const double x = game::SelfReal(self, game::kVar_x), y = game::SelfReal(self, game::kVar_y);
    // The view is placed at once, and camx and camy get the same position, so the first camera
    // easing starts from the player and does not sweep in from elsewhere.
    Player_Drop(game::Invoke(self, self, game::kFn_camera_set_view_pos, {camera, game::Num(x - 640), game::Num(y - 360)}));
    game::SetSelfReal(self, game::kVar_camx, game::SelfReal(self, game::kVar_x) - 640);
    game::SetSelfReal(self, game::kVar_camy, game::SelfReal(self, game::kVar_y) - 360);
    game::SetSelfReal(self, game::kVar_cam_scale, 1);
    frame.SetLine(10);
    game::SetSelfReal(self, game::kVar_textsin, 0);
    game::SetSelfReal(self, game::kVar_sintimer, 0);
    // Starts at 1 because string_char_at counts characters from 1.
    game::SetSelfReal(self, game::kVar_text_progress, 1);
    game::SetSelfReal(self, game::kVar_text_subtimer, 0);
    Player_SetText(self, game::kVar_text_string, kPlayerWakeUpLine);
    Player_SetText(self, game::kVar_text_current, "");
    game::SetSelfReal(self, game::kVar_text_linechars, 0);
    game::SetSelfReal(self, game::kVar_wait, 0);
    frame.SetLine(11);
    // After a death the run starts again without the wake-up line.
    if (Player_CompareGlobal(game::kVar_Deaths, 0) == 1) {
        game::SetSelfReal(self, game::kVar_text_progress, 1);
        game::SetSelfReal(self, game::kVar_text_subtimer, 0);
        Player_SetText(self, game::kVar_text_string, "");
        Player_SetText(self, game::kVar_text_current, "");
        game::SetSelfReal(self, game::kVar_text_linechars, 0);
    }
    frame.SetLine(12);
    game::SetSelfReal(self, game::kVar_shake_screen_timer, 0);
    game::SetSelfReal(self, game::kVar_select, 1);
    // Slots are numbered from 1 to match the digit keys and the range of select.
    for (int slot = 1; slot <= 5; ++slot) {
        RValue empty = game::Num(-1);
        game::SetSelfAt(self, game::kVar_inventory, slot, &empty);
    }
    game::SetSelfReal(self, game::kVar_coconut_timer, 0);
    frame.SetLine(13);
    game::SetSelfReal(self, game::kVar_player_health, 2);
    game::SetSelfReal(self, game::kVar_player_max_health, 10);
    game::SetSelfReal(self, game::kVar_health_draw_index, 0);
    game::SetSelfReal(self, game::kVar_damage_cooldown, 0);
    frame.SetLine(14);
    for (int v : {game::kVar_xvel, game::kVar_yvel, game::kVar_xmove, game::kVar_ymove, game::kVar_pain, game::kVar_die,
                  game::kVar_aim_y_offset, game::kVar_attack_jab, game::kVar_move_angle, game::kVar_aim_angle,
                  game::kVar_move_speed})
        game::SetSelfReal(self, v, 0);
    frame.SetLine(15);
    // Key codes for A, D, W and S, in the order of the x and y pairs below. The two arrays are
    // matched by position, so a key added here needs its pair there and a higher limit in
    // PlayerStep_MovementKeys.
    Player_SetLiteral(self, game::kVar_inputs, Player_NumberLiteral(self, {65, 68, 87, 83}));
    Player_SetLiteral(self, game::kVar_input_speeds, Player_NumberLiteral(self, {-10, 0, 10, 0, 0, -10, 0, 10}));
    frame.SetLine(16);
    game::SetSelfReal(self, game::kVar_spobj, 0);
    game::SetSelfReal(self, game::kVar_obj, 0);
    Player_SetText(self, game::kVar_state, "sleeping");
    game::SetSelfReal(self, game::kVar_canthrow, 0);
    game::SetSelfReal(self, game::kVar_stranded_alpha, 1);
    frame.SetLine(17);
    // The opening sound: it holds the sleeping player still while it plays.
    game::CallDrop(self, self, game::kFn_audio_play_sound, {kPlayerOpeningSound, 1, 0});
    frame.SetLine(18);
    game::SetSelfReal(self, game::kVar_squash, 1);
    game::SetSelfReal(self, game::kVar_step_delay, 20);
    game::SetSelfReal(self, game::kVar_step, 0);
    game::SetSelfReal(self, game::kVar_death, 0);
    game::SetSelfReal(self, game::kVar_death_timer, 0);
    frame.SetLine(19);
    for (int v : {game::kVar_raft_direction, game::kVar_raft_timer, game::kVar_raft_choice,
                  game::kVar_raft_cluster_spawn_index})
        game::SetSelfReal(self, v, 0);
    frame.SetLine(20);
    Player_SetLiteral(self, game::kVar_raft_dir_spawn_offsets,
                      Player_NumberLiteral(self, {-10240, 0, 0, -10240, 10240, 0, 0, 10240}));
    // Nine x and y pairs, 256 apart, that walk a three by three block row by row; the spacing
    // equals the grid's cell size. Each row of raft_arrangements below likewise has nine entries.
    Player_SetLiteral(self, game::kVar_raft_offsets,
                      Player_NumberLiteral(self, {-256, -256, 0, -256, 256, -256, -256, 0, 0, 0, 256, 0, -256, 256, 0,
                                                  256, 256, 256}));
    Player_SetLiteral(self, game::kVar_raft_arrangements,
                      Player_TableLiteral(self, {{0, 0, 0, 0, 1, 0, 0, 0, 0},
                                                 {0, 0, 0, 1, 1, 1, 0, 0, 0},
                                                 {0, 1, 0, 0, 1, 0, 0, 1, 0},
                                                 {0, 0, 0, 0, 1, 1, 0, 1, 1},
                                                 {1, 1, 1, 1, 0, 1, 1, 1, 1},
                                                 {0, 1, 1, 0, 1, 0, 1, 1, 0},
                                                 {0, 0, 1, 0, 0, 1, 1, 1, 1},
                                                 {0, 1, 0, 1, 1, 1, 0, 1, 0}}));
    frame.SetLine(21);
    game::SetSelfReal(self, game::kVar_lore, 0);
    frame.SetLine(22);
    // A later launch starts awake, at full health, past the opening.
    if (Player_GlobalIs(game::kVar_start, 1)) {
        game::SetSelfReal(self, game::kVar_canthrow, 1);
        game::SetSelfReal(self, game::kVar_lore, 7);
        Player_SetText(self, game::kVar_state, "active");
        game::SetSelfReal(self, game::kVar_player_health, 10);
    }
    frame.SetLine(23);
    // Copied last, once the health is settled at 2 or 10, so the displayed health starts equal to
    // it and does not ease up from another value.
    RValue health = game::Undefined();
    game::GetSelf(self, game::kVar_player_health, &health);
    game::SetSelf(self, game::kVar_lerp_health, &health);
    health.Free();
    return result;
}

// Runs the blocks on self in their fixed order. The raft spawner sits between the coconut timer
// and the move, and it gets the same frame as the blocks around it. Moving a block changes which
// step's values the later ones see.
RValue* qvl_Object_obj_Player_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Step_0", self, result);
    PlayerStep_EaseHealth(frame, self);
    PlayerStep_RestartCoconuts(frame, self);
    PlayerStep_WaveTimer(frame, self);
    PlayerStep_MovementKeys(frame, self);
    PlayerStep_Hits(frame, self);
    PlayerStep_SelectSlot(frame, self);
    PlayerStep_CoconutTimer(frame, self);
    frame.SetLine(102);
    game::Player_RaftWaveSpawner(frame, self);
    PlayerStep_AimAndMove(frame, self);
    PlayerStep_Camera(frame, self);
    PlayerStep_Typing(frame, self);
    PlayerStep_Items(frame, self);
    PlayerStep_Pose(frame, self);
    PlayerStep_Death(frame, self);
    return result;
}
