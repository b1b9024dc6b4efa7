// The events of obj_EnemyParent: the raiders' shared state, their whole
// per-step brain (contact, crowding, attacks, hits, death and loot, pursuit
// and drowning) and their tinted draw. The kinds, the house and the chest
// take all of it from here.

#include "assets/path/Path.h"
#include "core/code/CompiledCalls.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/services/Instance.h"
#include "core/value/MathEpsilon.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueOperators.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

namespace {

// Object indices, handed as plain numbers to the creation and collision built-ins, so they have to
// agree with the object order in the data file.
constexpr int kRaiderWalkableObject = 0;
constexpr int kRaiderMaidenObject = 1;
constexpr int kRaiderProjectileObject = 2;
constexpr int kRaiderHouseObject = 4;
constexpr int kRaiderGoldObject = 6;
constexpr int kRaiderBlapObject = 7;
constexpr int kRaiderItemObject = 12;
constexpr int kRaiderParentObject = 18;
constexpr int kRaiderBloodObject = 22;
constexpr int kRaiderPlayerObject = 23;

// The step runs for every raider in every step: its built-in calls pass
// their arguments on the stack rather than through the generic call lists.
RValue* Raider_CallInto(KXObjectBase* self, KXObjectBase* other, RValue* result, int f, RValue** args, int argc) {
    // Ids from 0 to 99999 index the built-in table and can be called directly. Compiled functions
    // are numbered from 100000, and a record the link has not filled holds -1; both go through the
    // general call, which is the only path that builds a vector.
    const CompiledNameRecord& record = game::FunctionNames()[f];
    if (record.id >= 0 && record.id < 100000)
        return Builtin_CallByIndex(self, other, result, argc, record.id, args);
    return game::CallList(self, other, result, f, std::vector<RValue*>(args, args + argc));
}

// Sized for the longest call made here, draw_sprite_ext in the draw event, which takes exactly
// nine. A longer call needs this raised, because the helpers below drop whatever exceeds it.
constexpr int kRaiderMaxArguments = 9;

// f with real arguments, its result left in result for the caller to read
// and free.
void Raider_CallReals(KXObjectBase* self, KXObjectBase* other, RValue* result, int f,
                      std::initializer_list<double> args) {
    // The arguments are plain reals that own no memory, so they need no release after the call.
    // Only the result can own something, and it is made undefined first so that releasing it is
    // valid even if the callee writes nothing.
    RValue values[kRaiderMaxArguments];
    RValue* pointers[kRaiderMaxArguments];
    int n = 0;
    for (double d : args) {
        if (n == kRaiderMaxArguments) break;
        RValue_MakeReal(&values[n], d);
        pointers[n] = &values[n];
        ++n;
    }
    RValue_MakeUndefined(result);
    Raider_CallInto(self, other, result, f, pointers, n);
}

// f with real arguments; the real of its result.
double Raider_Real(KXObjectBase* self, KXObjectBase* other, int f, std::initializer_list<double> args) {
    RValue result;
    Raider_CallReals(self, other, &result, f, args);
    // The number is read out first, because the release may free what the result refers to.
    const double d = game::ToReal(result);
    game::Release(result);
    return d;
}

// f with real arguments; its result is dropped unread.
void Raider_Drop(KXObjectBase* self, KXObjectBase* other, int f, std::initializer_list<double> args) {
    RValue result;
    Raider_CallReals(self, other, &result, f, args);
    game::Release(result);
}

// f with the given arguments, which it releases; the caller owns the result.
RValue Raider_Invoke(KXObjectBase* self, KXObjectBase* other, int f, std::initializer_list<RValue> args) {
    // Ownership of each argument passes from the list into this array. Arguments beyond the limit
    // are freed at once instead of being passed on, so they do not leak.
    RValue values[kRaiderMaxArguments];
    RValue* pointers[kRaiderMaxArguments];
    int n = 0;
    for (const RValue& v : args) {
        RValue taken = v;
        if (n == kRaiderMaxArguments) {
            taken.Free();
            continue;
        }
        values[n] = taken;
        pointers[n] = &values[n];
        ++n;
    }
    // Frees the arguments when the function returns and also when a runtime error unwinds out of
    // the call. A plain loop after the call would miss the second case.
    struct Release {
        RValue* values;
        int n;
        ~Release() {
            for (int i = 0; i < n; ++i)
                game::Release(values[i]);
        }
    } release{values, n};
    RValue result;
    RValue_MakeUndefined(&result);
    Raider_CallInto(self, other, &result, f, pointers, n);
    return result;
}

// One value of the event, released on every way out (a runtime error
// unwinds through the event).
class RaiderValue {
public:
    RaiderValue() { RValue_MakeUndefined(&m_value); }
    // Takes over the value as it is, without copying. The caller must not release it again, which
    // suits wrapping the results of Raider_Self, Raider_Of and Raider_Invoke.
    explicit RaiderValue(RValue owned) : m_value(owned) {}
    ~RaiderValue() { game::Release(m_value); }
    // Two holders of one value would release it twice, so copying is ruled out and Arg is the way
    // to get a second value.
    RaiderValue(const RaiderValue&) = delete;
    RaiderValue& operator=(const RaiderValue&) = delete;
    RValue* get() { return &m_value; }
    const RValue* get() const { return &m_value; }
    // A copy for an argument list that releases what it is given.
    RValue Arg() const {
        // Assign makes a value with its own claim, so Raider_Invoke can release it while m_value
        // stays valid. The copy is made undefined first so that Assign does not meet an
        // uninitialised destination.
        RValue copy;
        RValue_MakeUndefined(&copy);
        copy.Assign(&m_value);
        return copy;
    }

private:
    RValue m_value;
};

// The caller owns the result and has to release it, normally by wrapping it in a RaiderValue.
RValue Raider_Self(KXObjectBase* self, int v) {
    RValue out;
    RValue_MakeUndefined(&out);
    game::GetSelf(self, v, &out);
    return out;
}

// The compiled comparison of a variable of self with a number: -1, 0, 1,
// or kCompareUnordered when it holds no number.
int Raider_Compare(KXObjectBase* self, int v, double n) {
    // Callers test for exactly -1, 0 or 1. For a variable without a number, tests with ==
    // therefore fail, while a test such as "!= 0" passes; keep this in mind when turning one form
    // into the other.
    RaiderValue value(Raider_Self(self, v));
    RValue number;
    RValue_MakeReal(&number, n);
    return RValue_Compare(value.get(), &number, g_MathEpsilon, true);
}

// Follows the runtime's truth rule. For obj and bobj this means "something was hit", since
// instance_place gives a negative number when nothing is there.
bool Raider_Truth(KXObjectBase* self, int v) {
    RaiderValue value(Raider_Self(self, v));
    return RValue_ToBool(value.get());
}

// A variable of the first live player, read through the object index; no
// player is the runtime's missing-instance error.
RValue Raider_Player(int v) {
    RValue out;
    RValue_MakeUndefined(&out);
    // The player found once and its number read inline; anything else (no
    // player, a getter that fails) takes the checked read, which reports.
    const int id = game::VariableId(v);
    // A name the link left at -1 cannot be looked up inline and goes straight to the checked read.
    KXObjectBase* player = id >= 0 ? Variable_FindTargetInstance(kRaiderPlayerObject) : nullptr;
    bool found = true;
    // The player's own variables are tried first, then the built-in ones such as x and y. The
    // second lookup can recognise the variable and still fail to read it, which is why found is
    // tested as well.
    if (player && (Variable_TryGetOwnPlain(player, id, &out) ||
                   (Variable_TryGetBuiltinOfInstance(player, id, &out, &found) && found)))
        return out;
    // A failed inline attempt may have left something in out, so it is cleared before the checked
    // read. If that fails too, the caller gets undefined.
    out.Free();
    RValue_MakeUndefined(&out);
    if (!Variable_GetValueFromTargetIdChecked(kRaiderPlayerObject, id, kVariableNoIndex, &out)) {
        out.Free();
        RValue_MakeUndefined(&out);
    }
    return out;
}

// A variable of the instance a value names (an id or an instance value).
RValue Raider_Of(RValue* target, int v) {
    // The result of the read is not tested; out starts as undefined, so the caller has a valid
    // value to release either way.
    RValue out;
    RValue_MakeUndefined(&out);
    Variable_GetValueFromTarget(target, game::VariableId(v), kVariableNoIndex, &out);
    return out;
}

// The value stays with the caller, who releases it afterwards, as Raider_SetOfText does with its
// string.
void Raider_SetOf(RValue* target, int v, RValue* value) {
    Variable_SetValueOnTarget(target, game::VariableId(v), kVariableNoIndex, value);
}

void Raider_SetOfReal(RValue* target, int v, double d) {
    RValue value;
    RValue_MakeReal(&value, d);
    Raider_SetOf(target, v, &value);
}

void Raider_SetOfText(RValue* target, int v, const char* text) {
    RaiderValue value(game::Str(text));
    Raider_SetOf(target, v, value.get());
}

// The new instance appears at self's position. Its create event runs inside this call, so
// variables the caller sets afterwards replace the defaults given there. The returned value names
// the instance and belongs to the caller.
RValue Raider_Create(KXObjectBase* self, const char* layer, int object) {
    return Raider_Invoke(self, self, game::kFn_instance_create_layer,
                        {game::Num(game::SelfReal(self, game::kVar_x)), game::Num(game::SelfReal(self, game::kVar_y)),
                         game::Str(layer), game::Num(object)});
}

// With no argument, instance_destroy acts on the calling instance. It only marks the raider: the
// rest of the step still runs, and Raider_ReleaseIfDestroyed looks for the mark at the end.
void Raider_DestroySelf(KXObjectBase* self) {
    RaiderValue r(Raider_Invoke(self, self, game::kFn_instance_destroy, {}));
}

// Played with priority 1 and without looping.
void Raider_Sound(KXObjectBase* self, double sound) {
    Raider_Drop(self, self, game::kFn_audio_play_sound, {sound, 1, 0});
}

// distance_to_object measures the gap between the two bounding boxes, not between origins, so the
// ranges of 40 and 800 in Raider_Attacks are gaps and touching gives 0.
double Raider_DistanceToPlayer(KXObjectBase* self) {
    return Raider_Real(self, self, game::kFn_distance_to_object, {double(kRaiderPlayerObject)});
}

// point_direction from self to the player.
double Raider_AngleToPlayer(KXObjectBase* self) {
    // Held in RaiderValue objects because the second read can raise an error after the first has
    // succeeded. The call below gets copies, since it releases its arguments.
    RaiderValue px(Raider_Player(game::kVar_x));
    RaiderValue py(Raider_Player(game::kVar_y));
    RaiderValue angle(Raider_Invoke(self, self, game::kFn_point_direction,
                                   {game::Num(game::SelfReal(self, game::kVar_x)),
                                    game::Num(game::SelfReal(self, game::kVar_y)), px.Arg(), py.Arg()}));
    return game::ToReal(*angle.get());
}

void Raider_Increment(KXObjectBase* self, int v) {
    game::SetSelfReal(self, v, game::SelfReal(self, v) + 1);
}

// The thrown weapon of an attack, its variables set in the order the
// weapon table gives.
void Raider_Weapon(CompiledFrame& frame, KXObjectBase* self, int firstLine, bool strike) {
    // The strike (true) is fast and weak, with speed 25 and damage 1; the shot (false) is slower
    // and stronger, with speed 12 and damage 2.
    RaiderValue weapon(Raider_Create(self, "Instances_1", kRaiderProjectileObject));
    game::SetSelf(self, game::kVar_obj, weapon.get());
    const double angle = game::SelfReal(self, game::kVar_attack_angle);
    int line = firstLine + 1;
    auto set = [&](int v, double d) {
        frame.SetLine(line++);
        // obj is read again for every assignment, so each one goes to whatever instance the
        // variable names at that moment.
        RaiderValue obj(Raider_Self(self, game::kVar_obj));
        Raider_SetOfReal(obj.get(), v, d);
    };
    set(game::kVar_sprite_index, strike ? 26 : 30);
    set(game::kVar_image_alpha, 1);
    // Only the strike is turned towards its target, 45 degrees less than the flight angle: an
    // attack angle of 90 gives an image angle of 45.
    if (strike) set(game::kVar_image_angle, angle - 45);
    set(game::kVar_move_angle, angle);
    set(game::kVar_move_speed, strike ? 25 : 12);
    set(game::kVar_projectile_damage, strike ? 1 : 2);
    set(game::kVar_pierce, 1);
    set(game::kVar_timer, strike ? 496 : 0);
    set(game::kVar_evil, 1);
}

// Phases 1 to 5: the player's death, the end of the last path, contact and
// crowding.
void Raider_Contact(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(1);
    {
        RaiderValue die(Raider_Player(game::kVar_die));
        // While the player is dead the timer is put back to 0 in every step. Raider_Attacks can
        // then raise it to 1 at most, far below every firing threshold.
        if (RValue_ToBool(die.get())) game::SetSelfReal(self, game::kVar_attack_timer, 0);
    }
    frame.SetLine(3);
    // Stops the path started in the previous step. The raider moves along a path again only if
    // Raider_Pursuit starts a new one later in this step.
    Raider_Drop(self, self, game::kFn_path_end, {});
    const double x = game::SelfReal(self, game::kVar_x), y = game::SelfReal(self, game::kVar_y);
    frame.SetLine(5);
    // obj is a scratch variable shared by the whole step: here a touching raider, then the thrown
    // weapon, the projectile that hit and finally the loot. Code that needs one of these has to
    // read it before the next phase overwrites it.
    game::SetSelfReal(self, game::kVar_obj,
                      Raider_Real(self, self, game::kFn_instance_place, {x, y, double(kRaiderParentObject)}));
    frame.SetLine(6);
    game::SetSelfReal(self, game::kVar_bobj,
                      Raider_Real(self, self, game::kFn_instance_place, {x, y, double(kRaiderHouseObject)}));
    frame.SetLine(8);
    // Raiders that touch push apart, except summoners (attack_method 2) and raiders touching a
    // house.
    if (Raider_Truth(self, game::kVar_obj) && Raider_Compare(self, game::kVar_attack_method, 2) != 0 &&
        !Raider_Truth(self, game::kVar_bobj)) {
        frame.SetLine(9);
        RaiderValue obj(Raider_Self(self, game::kVar_obj));
        RaiderValue ox(Raider_Of(obj.get(), game::kVar_x));
        RaiderValue oy(Raider_Of(obj.get(), game::kVar_y));
        // Measured from the other raider to self, so a move along this angle leads away from it.
        RaiderValue angle(Raider_Invoke(self, self, game::kFn_point_direction,
                                       {ox.Arg(), oy.Arg(), game::Num(game::SelfReal(self, game::kVar_x)),
                                        game::Num(game::SelfReal(self, game::kVar_y))}));
        game::SetSelf(self, game::kVar_go_away_angle, angle.get());
        frame.SetLine(10);
        const double push = game::SelfReal(self, game::kVar_cram_vel);
        const double away = game::SelfReal(self, game::kVar_go_away_angle);
        game::SetSelfReal(self, game::kVar_x,
                          game::SelfReal(self, game::kVar_x) +
                              Raider_Real(self, self, game::kFn_lengthdir_x, {push, away}));
        frame.SetLine(11);
        game::SetSelfReal(self, game::kVar_y,
                          game::SelfReal(self, game::kVar_y) +
                              Raider_Real(self, self, game::kFn_lengthdir_y, {push, away}));
        frame.SetLine(12);
        // Raised after the push has been applied, so continued contact pushes by 0, 1, 2 and so on
        // up to 8. The cap below turns a 9 back into 8.
        Raider_Increment(self, game::kVar_cram_vel);
        frame.SetLine(13);
        if (Raider_Compare(self, game::kVar_cram_vel, 8) == 1) {
            frame.SetLine(14);
            game::SetSelfReal(self, game::kVar_cram_vel, 8);
        }
    } else {
        // Once the contact ends the push starts again from 0, so the next touch begins gently.
        frame.SetLine(19);
        game::SetSelfReal(self, game::kVar_cram_vel, 0);
    }
    frame.SetLine(22);
    // Cleared in every step and set again by Raider_Attacks when the player is in range.
    // Raider_Pursuit reads the outcome, so the three have to run in this order.
    game::SetSelfReal(self, game::kVar_attacking, 0);
}

// Phases 6 to 8: summoning, the ranged shot and the melee strike.
void Raider_Attacks(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(25);
    if (Raider_Compare(self, game::kVar_attack_method, 2) == 0) {
        frame.SetLine(27);
        // A summoner's timer runs whatever the distance to the player. It has to exceed 1200, so a
        // maiden appears on the 1201st step after a reset.
        Raider_Increment(self, game::kVar_attack_timer);
        frame.SetLine(28);
        if (Raider_Compare(self, game::kVar_attack_timer, 1200) == 1) {
            frame.SetLine(29);
            game::SetSelfReal(self, game::kVar_attack_timer, 0);
            frame.SetLine(30);
            RaiderValue maiden(Raider_Create(self, "Instances_1", kRaiderMaidenObject));
            frame.SetLine(31);
            // The new maiden gets 6 hp here, replacing whatever her create event set. The raider's
            // own variables are reached through self, hers through withSelf.
            game::WithEach(self, maiden.get(), [&](KXObjectBase* withSelf, KXObjectBase*) {
                frame.SetLine(32);
                game::SetSelfReal(withSelf, game::kVar_hp, 6);
            });
        }
    }
    frame.SetLine(39);
    if (Raider_Compare(self, game::kVar_attack_method, 3) == 0) {
        frame.SetLine(41);
        // True while the gap is under 800. Setting attacking makes the archer stand still, because
        // Raider_Pursuit does not chase while it is set.
        if (game::Above(800, Raider_DistanceToPlayer(self))) {
            frame.SetLine(43);
            game::SetSelfReal(self, game::kVar_attacking, 1);
            frame.SetLine(44);
            game::SetSelfReal(self, game::kVar_attack_angle, Raider_AngleToPlayer(self));
            frame.SetLine(45);
            Raider_Increment(self, game::kVar_attack_timer);
            frame.SetLine(46);
            // A shot leaves on the 301st step in a row within range; leaving the range, even for
            // one step, starts the count again.
            if (Raider_Compare(self, game::kVar_attack_timer, 300) == 1) {
                frame.SetLine(47);
                game::SetSelfReal(self, game::kVar_attack_timer, 0);
                frame.SetLine(48);
                Raider_Sound(self, 6);
                frame.SetLine(49);
                Raider_Weapon(frame, self, 49, false);
            }
        } else {
            frame.SetLine(62);
            game::SetSelfReal(self, game::kVar_attack_timer, 0);
        }
    }
    frame.SetLine(68);
    // Applies to every attack method: any raider this close stops to face the player, but only
    // attack_method 1 strikes. Its timer has to exceed 30, so the first strike comes on the 31st
    // step in reach.
    if (game::Above(40, Raider_DistanceToPlayer(self))) {
        frame.SetLine(70);
        game::SetSelfReal(self, game::kVar_attacking, 1);
        frame.SetLine(71);
        game::SetSelfReal(self, game::kVar_attack_angle, Raider_AngleToPlayer(self));
        frame.SetLine(74);
        if (Raider_Compare(self, game::kVar_attack_method, 1) == 0) {
            frame.SetLine(75);
            Raider_Increment(self, game::kVar_attack_timer);
            frame.SetLine(76);
            if (Raider_Compare(self, game::kVar_attack_timer, 30) == 1) {
                frame.SetLine(77);
                game::SetSelfReal(self, game::kVar_attack_timer, 0);
                frame.SetLine(78);
                Raider_Sound(self, 8);
                frame.SetLine(79);
                Raider_Weapon(frame, self, 79, true);
            }
        }
    } else {
        frame.SetLine(114);
        // Only the melee raider loses its progress on leaving this short range. Methods 2 and 3
        // use the same timer for their own counts, and clearing it here would keep them from ever
        // firing at a distance.
        if (Raider_Compare(self, game::kVar_attack_method, 1) == 0) {
            frame.SetLine(116);
            game::SetSelfReal(self, game::kVar_attack_timer, 0);
        }
    }
}

// Phases 9 and 10: a hit by one of the player's weapons, the flash easing
// back, and the knock-back away from the player.
void Raider_Hits(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(121);
    // instance_place returns a single instance, so at most one projectile is considered per step
    // even when several overlap the raider.
    game::SetSelfReal(self, game::kVar_obj,
                      Raider_Real(self, self, game::kFn_instance_place,
                                      {game::SelfReal(self, game::kVar_x), game::SelfReal(self, game::kVar_y),
                                       double(kRaiderProjectileObject)}));
    frame.SetLine(123);
    // Moves a tenth of the way back to 255 per step: 50 becomes 70.5, then 88.95. It runs before
    // the hit sets 50, so the step of the hit is drawn at the full flash.
    game::SetSelfReal(self, game::kVar_damage_color,
                      Raider_Real(self, self, game::kFn_lerp,
                                      {game::SelfReal(self, game::kVar_damage_color), 255, 0.1}));
    frame.SetLine(125);
    if (Raider_Truth(self, game::kVar_obj)) {
        frame.SetLine(126);
        RaiderValue weapon(Raider_Self(self, game::kVar_obj));
        RaiderValue evil(Raider_Of(weapon.get(), game::kVar_evil));
        // Weapons thrown by raiders carry evil 1 and are ignored here. A hit also needs
        // recover_timer below 1; since a hit sets it to 60 and Raider_Pursuit takes off 1 per
        // step, the next can land 60 steps later.
        if (RValue_EqualsInt(evil.get(), 0) && Raider_Compare(self, game::kVar_recover_timer, 1) == -1) {
            frame.SetLine(128);
            if (Raider_Compare(self, game::kVar_attack_method, 2) != 0 &&
                Raider_Compare(self, game::kVar_sprite_index, 34) != 0) {
                const double drops = Raider_Real(self, self, game::kFn_irandom_range, {5, 10});
                // irandom_range includes both ends, giving 5 to 10 particles. Counting down to 0.5
                // rather than to 0 keeps the number of passes right for a real counter: 5 gives
                // the passes 5, 4, 3, 2 and 1.
                for (double n = drops; n > 0.5; n -= 1) {
                    frame.SetLine(130);
                    RaiderValue blood(Raider_Create(self, "Particles", kRaiderBloodObject));
                    frame.SetLine(131);
                    // Inside the callback the particle is self and the raider is other. The speed
                    // 18 and a random direction are turned into hsp and vsp; a direction of 90
                    // gives 0 and -18, because y grows downwards.
                    game::WithEach(self, blood.get(), [&](KXObjectBase* particle, KXObjectBase* raider) {
                        frame.SetLine(132);
                        game::SetSelfReal(particle, game::kVar_pow, 18);
                        frame.SetLine(133);
                        game::SetSelfReal(particle, game::kVar_dir,
                                          Raider_Real(particle, raider, game::kFn_random, {360}));
                        const double pow = game::SelfReal(particle, game::kVar_pow);
                        const double dir = game::SelfReal(particle, game::kVar_dir);
                        frame.SetLine(134);
                        game::SetSelfReal(particle, game::kVar_hsp,
                                          Raider_Real(particle, raider, game::kFn_lengthdir_x, {pow, dir}));
                        frame.SetLine(135);
                        game::SetSelfReal(particle, game::kVar_vsp,
                                          Raider_Real(particle, raider, game::kFn_lengthdir_y, {pow, dir}));
                    });
                }
            }
            frame.SetLine(138);
            Raider_Sound(self, 4);
            frame.SetLine(139);
            {
                // A hit costs the weapon one pierce, written back to the weapon itself and not to
                // the raider.
                RaiderValue target(Raider_Self(self, game::kVar_obj));
                RaiderValue pierce(Raider_Of(target.get(), game::kVar_pierce));
                RaiderValue less;
                RValue_SubInt(less.get(), pierce.get(), 1);
                Raider_SetOf(target.get(), game::kVar_pierce, less.get());
            }
            frame.SetLine(140);
            game::SetSelfReal(self, game::kVar_recover_timer, 60);
            frame.SetLine(141);
            // Sets the knock-back speed, which the end of this function already applies in the
            // same step.
            game::SetSelfReal(self, game::kVar_stabvel, 15);
            frame.SetLine(142);
            {
                RaiderValue target(Raider_Self(self, game::kVar_obj));
                RaiderValue damage(Raider_Of(target.get(), game::kVar_projectile_damage));
                RaiderValue hp(Raider_Self(self, game::kVar_hp));
                RaiderValue left;
                // A raider with 3 hp hit for 2 is left with 1 and lives, since Raider_Death acts
                // only below 1. It runs right after this function, so a fatal hit takes effect in
                // the same step.
                RValue_Sub(left.get(), hp.get(), damage.get());
                game::SetSelf(self, game::kVar_hp, left.get());
            }
            frame.SetLine(143);
            game::SetSelfReal(self, game::kVar_damage_color, 50);
        }
    }
    frame.SetLine(147);
    {
        // Worked out in every step, hit or not, from the player's position to the raider's. During
        // a knock-back the raider therefore keeps moving away from where the player is now, not
        // from where the blow fell.
        RaiderValue px(Raider_Player(game::kVar_x));
        RaiderValue py(Raider_Player(game::kVar_y));
        RaiderValue angle(Raider_Invoke(self, self, game::kFn_point_direction,
                                       {px.Arg(), py.Arg(), game::Num(game::SelfReal(self, game::kVar_x)),
                                        game::Num(game::SelfReal(self, game::kVar_y))}));
        game::SetSelf(self, game::kVar_hurt_angle, angle.get());
    }
    frame.SetLine(149);
    // Summoners lose hp like the others but are never knocked back.
    if (Raider_Compare(self, game::kVar_attack_method, 2) == 0) return;
    const double speed = game::SelfReal(self, game::kVar_stabvel);
    const double angle = game::SelfReal(self, game::kVar_hurt_angle);
    frame.SetLine(150);
    game::SetSelfReal(self, game::kVar_x,
                      game::SelfReal(self, game::kVar_x) +
                          Raider_Real(self, self, game::kFn_lengthdir_x, {speed, angle}));
    frame.SetLine(151);
    game::SetSelfReal(self, game::kVar_y,
                      game::SelfReal(self, game::kVar_y) +
                          Raider_Real(self, self, game::kFn_lengthdir_y, {speed, angle}));
    frame.SetLine(152);
    // Each step keeps four fifths of the speed. From 15 the raider moves 15, 12, 9.6 and so on,
    // about 75 in all.
    game::SetSelfReal(self, game::kVar_stabvel, game::SelfReal(self, game::kVar_stabvel) * 0.8);
}

// An item pickup of the given kind and sprite, held in obj.
void Raider_DropItem(CompiledFrame& frame, KXObjectBase* self, int line, const char* kind, double sprite) {
    frame.SetLine(line);
    // Kind and sprite are set after the creation, so they replace what the item's create event
    // chose. The three statements report line, line + 1 and line + 2.
    RaiderValue item(Raider_Create(self, "Instances_1", kRaiderItemObject));
    game::SetSelf(self, game::kVar_obj, item.get());
    frame.SetLine(line + 1);
    Raider_SetOfText(item.get(), game::kVar_item, kind);
    frame.SetLine(line + 2);
    Raider_SetOfReal(item.get(), game::kVar_sprite_index, sprite);
}

// Plays the part of a switch label: equality within g_MathEpsilon. The value is left untouched, so
// the same one can be tried against label after label.
bool Raider_CaseIs(const RValue* value, double label) {
    RValue number;
    RValue_MakeReal(&number, label);
    return RValue_Compare(value, &number, g_MathEpsilon, false) == 0;
}

// Phase 11: fading out, then the loot and the end.
void Raider_Death(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(155);
    // From here on hp stays low and this function continues in every step until the raider is
    // gone. The fade takes 0.05 per step, about twenty steps from full opacity, and the loot waits
    // until image_alpha is really below 0.
    if (Raider_Compare(self, game::kVar_hp, 1) != -1) return;
    frame.SetLine(156);
    game::SetSelfReal(self, game::kVar_die, 1);
    frame.SetLine(157);
    game::SetSelfReal(self, game::kVar_image_alpha, game::SelfReal(self, game::kVar_image_alpha) - 0.05);
    frame.SetLine(158);
    if (Raider_Compare(self, game::kVar_image_alpha, 0) != -1) return;
    frame.SetLine(159);
    RaiderValue loot(Raider_Self(self, game::kVar_loot));
    if (Raider_CaseIs(loot.get(), 0)) {
        frame.SetLine(161);
        // r - rate against -epsilon: for whole rates, exactly r < rate.
        RValue gap, below;
        // irandom includes its upper end, so there are 101 outcomes. A rate of 50 wins on 0 to 49,
        // that is 50 times in 101.
        RValue_MakeReal(&gap, Raider_Real(self, self, game::kFn_irandom, {100}) -
                                  game::GlobalReal(game::kVar_spear_drop_rate));
        RValue_MakeReal(&below, -g_MathEpsilon);
        if (RValue_Compare(&gap, &below, g_MathEpsilon, true) == -1) {
            Raider_DropItem(frame, self, 162, "spear", 26);
            frame.SetLine(166);
            // The rate is global, so each spear makes the next less likely for all raiders. From
            // 50 it falls by 5 per spear and stops at 20, which is no longer above the limit.
            if (game::Above(game::GlobalReal(game::kVar_spear_drop_rate), 20)) {
                frame.SetLine(167);
                game::SetGlobalReal(game::kVar_spear_drop_rate, game::GlobalReal(game::kVar_spear_drop_rate) - 5);
            }
            // Tested after the decrease above: a rate of 95 drops to 90 and is then set to 50,
            // while a rate of 90 has already become 85 and stays there.
            frame.SetLine(169);
            if (game::Equal(game::GlobalReal(game::kVar_spear_drop_rate), 90))
                game::SetGlobalReal(game::kVar_spear_drop_rate, 50);
        } else {
            // A missed spear roll still pays out, with gold instead.
            frame.SetLine(173);
            RaiderValue gold(Raider_Create(self, "Instances_1", kRaiderGoldObject));
            game::SetSelf(self, game::kVar_obj, gold.get());
        }
    } else if (Raider_CaseIs(loot.get(), 1)) {
        frame.SetLine(177);
        // Rolled once and kept, so the three cases test the same number. The outcomes 0, 1 and 2
        // are equally likely.
        RaiderValue pick(game::Num(Raider_Real(self, self, game::kFn_irandom, {2})));
        if (Raider_CaseIs(pick.get(), 0))
            Raider_DropItem(frame, self, 180, "katana", 6);
        else if (Raider_CaseIs(pick.get(), 1))
            Raider_DropItem(frame, self, 185, "fullheal", 10);
        else if (Raider_CaseIs(pick.get(), 2))
            Raider_DropItem(frame, self, 190, "book", 9);
    } else if (Raider_CaseIs(loot.get(), 2)) {
        Raider_DropItem(frame, self, 197, "plank", 3);
    } else if (Raider_CaseIs(loot.get(), 3)) {
        Raider_DropItem(frame, self, 202, "book", 9);
    }
    // Reached for every loot value; one that matches no case drops nothing, but the raider is
    // still destroyed. The loot comes first because it is placed at the raider's position.
    frame.SetLine(208);
    Raider_DestroySelf(self);
}

// A splash, one more step off land, and the end after the tenth.
void Raider_Drown(CompiledFrame& frame, KXObjectBase* self, int firstLine) {
    frame.SetLine(firstLine);
    RaiderValue splash(Raider_Create(self, "Bloop", kRaiderBlapObject));
    frame.SetLine(firstLine + 1);
    // Create sets this counter to 0 and none of these events resets it, so steps off land add up
    // even when the raider gets back in between. Calls one to ten only splash; the eleventh makes
    // it 11 and destroys the raider.
    Raider_Increment(self, game::kVar_offland_timer);
    frame.SetLine(firstLine + 2);
    if (Raider_Compare(self, game::kVar_offland_timer, 10) == 1) {
        frame.SetLine(firstLine + 3);
        Raider_DestroySelf(self);
    }
}

// The superseded path goes before the next is made, so the path table
// holds one path per pursuing raider instead of one per raider per step.
// (Bookkeeping of our own: straight to the path table, not a statement.)
void Raider_DeletePath(KXObjectBase* self) {
    RaiderValue path(Raider_Self(self, game::kVar_path));
    // The create event gives path no value, so a raider that has never pursued may hold something
    // other than a number here.
    if (!RValueKind_IsNumber(path.get()->Kind())) return;
    const double index = game::ToReal(*path.get());
    // The bounds keep the conversion to int defined and also turn away NaN, which fails the first
    // comparison. Path_Exists covers an index whose path has already been deleted, so calling this
    // twice does no harm.
    if (index >= 0 && index < 2147483647.0 && Path_Exists(int(index))) Path_Delete(int(index));
}

// Phases 12 to 14: recovery, pursuit, or the land test.
void Raider_Pursuit(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(213);
    // A raider that was just hit neither chases nor drowns until the count is used up. The step of
    // the hit already takes 60 down to 59.
    if (Raider_Compare(self, game::kVar_recover_timer, 0) == 1) {
        frame.SetLine(214);
        game::SetSelfReal(self, game::kVar_recover_timer, game::SelfReal(self, game::kVar_recover_timer) - 1);
        return;
    }
    frame.SetLine(218);
    if (!Raider_Truth(self, game::kVar_attacking) && Raider_Compare(self, game::kVar_enemy_speed, 0) == 1) {
        frame.SetLine(219);
        // Raider_Contact ended this path earlier in the step, so nothing follows it any more when
        // it is deleted. The stale index is overwritten by the path_add on the next statement.
        Raider_DeletePath(self);
        game::SetSelfReal(self, game::kVar_path, Raider_Real(self, self, game::kFn_path_add, {}));
        frame.SetLine(220);
        RaiderValue grid;
        game::GetGlobal(game::kVar_grid, grid.get());
        RaiderValue px(Raider_Player(game::kVar_x));
        RaiderValue py(Raider_Player(game::kVar_y));
        // Fills the new path with a route over the shared grid from the raider to the player,
        // diagonal moves allowed. The route is made afresh in each pursuing step, so it follows a
        // moving player.
        RaiderValue found(Raider_Invoke(self, self, game::kFn_mp_grid_path,
                                       {grid.Arg(), game::Num(game::SelfReal(self, game::kVar_path)),
                                        game::Num(game::SelfReal(self, game::kVar_x)),
                                        game::Num(game::SelfReal(self, game::kVar_y)), px.Arg(), py.Arg(),
                                        game::Num(1)}));
        // A failed search means no route exists, for instance because the raider stands on a
        // blocked cell. It is treated as being off land, so a raider cut off from the player
        // drowns too.
        if (RValue_ToBool(found.get())) {
            frame.SetLine(221);
            Raider_Drop(self, self, game::kFn_path_start,
                           {game::SelfReal(self, game::kVar_path), game::SelfReal(self, game::kVar_enemy_speed), 3,
                            0});
        } else {
            Raider_Drown(frame, self, 225);
        }
        return;
    }
    frame.SetLine(234);
    // Reached only by raiders that attack or have no speed. They search for no route, so touching
    // a walkable object decides whether they are on land. The 0.5 is the runtime's limit between
    // false and true.
    if (Raider_Real(self, self, game::kFn_place_meeting,
                        {game::SelfReal(self, game::kVar_x), game::SelfReal(self, game::kVar_y),
                         double(kRaiderWalkableObject)}) <= 0.5)
        Raider_Drown(frame, self, 236);
}

// A destroyed raider's last path has no one left to follow it.
void Raider_ReleaseIfDestroyed(KXObjectBase* self) {
    // The cast relies on self being a room instance, which holds for the events of an object.
    const CInstance* instance = static_cast<const CInstance*>(self);
    if (instance->instanceFlags & kInstanceFlagDestroyed) Raider_DeletePath(self);
}

} // namespace

// Gives every raider its starting state. These are defaults that an object building on this one
// can replace after its inherited create event has run.
RValue* qvl_Object_obj_EnemyParent_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                            RValue**) {
    CompiledFrame frame("qvl_Object_obj_EnemyParent_Create_0", self, result);
    // Each row carries the line to report if its assignment fails. The defaults describe a melee
    // raider: attack_method 1 strikes, 2 summons and 3 shoots. With 3 hp it dies at the third hit
    // of damage 1.
    const struct {
        int line, variable;
        double value;
    } defaults[] = {
        {1, game::kVar_hp, 3},
        {2, game::kVar_stabvel, 0},
        {3, game::kVar_recover_timer, 0},
        {4, game::kVar_hurt_angle, 0},
        {5, game::kVar_die, 0},
        {6, game::kVar_obj, 0},
        {7, game::kVar_bobj, 0},
        {8, game::kVar_enemy_speed, 4},
        {9, game::kVar_offland_timer, 0},
        {10, game::kVar_cram_vel, 0},
        {11, game::kVar_attack_timer, 0},
        {12, game::kVar_attack_method, 1},
        {13, game::kVar_attack_angle, 0},
        {14, game::kVar_attacking, 0},
        {15, game::kVar_loot, 0},
        {17, game::kVar_damage_color, 255},
    };
    for (const auto& d : defaults) {
        frame.SetLine(d.line);
        game::SetSelfReal(self, d.variable, d.value);
    }
    return result;
}

// The phases pass results on through the raider's own variables, so their order is part of the
// behaviour: attacks decide whether it may chase, and hits lower hp before the death test reads
// it.
RValue* qvl_Object_obj_EnemyParent_Step_1(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_EnemyParent_Step_1", self, result);
    Raider_Contact(frame, self);
    Raider_Attacks(frame, self);
    Raider_Hits(frame, self);
    Raider_Death(frame, self);
    Raider_Pursuit(frame, self);
    // Has to come last. A raider destroyed in Raider_Death still goes through Raider_Pursuit and
    // may get a new path there, which this call then deletes.
    Raider_ReleaseIfDestroyed(self);
    return result;
}

RValue* qvl_Object_obj_EnemyParent_Draw_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_EnemyParent_Draw_0", self, result);
    frame.SetLine(1);
    // Used for both green and blue: 255 gives white and leaves the sprite unchanged, while the 50
    // set by a hit gives (255, 50, 50), a strong red that fades as the value climbs back.
    const double tint = game::SelfReal(self, game::kVar_damage_color);
    const double colour = Raider_Real(self, self, game::kFn_make_colour_rgb, {255, tint, tint});
    // The sprite and frame numbers are cut to whole numbers, so an image_index of 2.7 draws frame
    // 2. The order of the nine arguments is fixed by the built-in.
    Raider_Drop(self, self, game::kFn_draw_sprite_ext,
                   {std::trunc(game::SelfReal(self, game::kVar_sprite_index)),
                    std::trunc(game::SelfReal(self, game::kVar_image_index)), game::SelfReal(self, game::kVar_x),
                    game::SelfReal(self, game::kVar_y), game::SelfReal(self, game::kVar_image_xscale),
                    game::SelfReal(self, game::kVar_image_yscale), game::SelfReal(self, game::kVar_image_angle),
                    colour, game::SelfReal(self, game::kVar_image_alpha)});
    return result;
}

// Adds nothing of its own and passes the event on to the parent object, with the same self and
// other.
RValue* qvl_Object_obj_EnemyParent_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                               RValue**) {
    CompiledFrame frame("qvl_Object_obj_EnemyParent_PreCreate_0", self, result);
    frame.SetLine(1);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
