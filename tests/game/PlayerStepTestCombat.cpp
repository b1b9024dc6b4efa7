// The player's hits, slot choice, item use and throwing.

#include "GameTestRecorders.h"
#include "PlayerStepTest.h"

#include <SDL2/SDL_events.h>

#include <cmath>
#include <set>

namespace playerstep {
namespace {

// Plays one step of a running game per table row and checks what it did to the player's health,
// slots, sounds and newly made instances. Each table test turns its rows into phases: held keys,
// pressed buttons, a lambda that prepares the player and a lambda that checks him after the step.
// PlayerStep_RunPhases plays them in one GameHarness. The two lambdas share locals of the test,
// such as the start position and the list of older instances, so a row must be checked before the
// next is prepared. The tests at the end spoil one variable instead and expect the process to exit
// with an error report.
constexpr int kCombatProjectile = 2;
constexpr int kCombatHeal = 19;
constexpr int kCombatBlood = 22;

// Speed 0 leaves the weapon where it was made, so dx alone decides how it overlaps the player.
// Pierce 1 is the single hit it has to give; the hit test reads it again to see which weapon was
// spent.
CInstance* Combat_Weapon(CInstance* self, double evil, double damage, double dx = 0) {
    CInstance* weapon = PlayerStep_Create(self, PlayerStep_Get(self, "x") + dx, PlayerStep_Get(self, "y"), "Instances_1",
                                          kCombatProjectile);
    if (!weapon) return nullptr;
    PlayerStep_Set(weapon, game::kVar_evil, evil);
    PlayerStep_Set(weapon, game::kVar_projectile_damage, damage);
    PlayerStep_Set(weapon, game::kVar_pierce, 1);
    PlayerStep_Set(weapon, game::kVar_move_speed, 0);
    return weapon;
}

// A weapon that could not be made gets -4, the same number as noone. It can then match an empty
// obj, but the match yields a null pointer, which the assertion in the hit test refuses.
double Combat_Id(CInstance* instance) {
    return instance ? double(instance->id) : -4;
}

// The obj variable as an instance id (noone -4).
double Combat_Obj(CInstance* self) {
    RValue obj = GameHarness::Variable(self, "obj");
    // Returned as it is when obj holds neither an object nor a number, so such a value cannot pass
    // for noone.
    double id = -1000;
    if (obj.Kind() == RValueKind::Object) id = double(static_cast<CInstance*>(obj.obj)->id);
    else if (RValueKind_IsNumber(obj.Kind())) id = RValue_ToReal(&obj);
    // Released only after the id has been copied out, since the branch above reads it through the
    // pointer held in obj.
    gameharness::Release(obj);
    return id;
}

// The expected result comes from the weapon that obj names after the step, not from the row alone,
// because which of two touching weapons is found depends on where they lie. A hit needs that
// weapon to have evil 1 and a starting cooldown of at most 1.
TEST(GamePlayerStepHits, AnEnemyWeaponOutOfCooldownCostsOneHit) {
    struct HitCase {
        const char* name;
        double cooldown;
        std::vector<double> weapons; // evil of each weapon touching the player
        double shift;                // of the first weapon along x
        double cooldownAfter;        // when no hit is taken
    };
    const HitCase cases[] = {
        {"enemy weapon, ready", 0, {1}, 0, 0},
        {"enemy weapon in cooldown", 2, {1}, 0, 1},
        {"cooldown 1 falls to 0 and the hit comes", 1, {1}, 0, 0},
        // Only the weapon found first is looked at: the player's own one
        // blocks an enemy's touching at the same time.
        // Which one the runner finds first depends on where they lie; the
        // variants make sure the player's own one comes first at least once.
        {"own and enemy weapon", 0, {0, 1}, 0, 0},
        {"enemy and own weapon", 0, {1, 0}, 0, 0},
        {"own weapon behind an enemy's", 0, {0, 1}, -16, 0},
        {"own weapon ahead of an enemy's", 0, {0, 1}, 16, 0},
        {"enemy weapon ahead of the own", 0, {1, 0}, 16, 0},
        {"enemy weapon behind the own", 0, {1, 0}, -16, 0},
        {"two enemy weapons cost one hit", 0, {1, 1}, 0, 0},
        {"own weapon alone", 0, {0}, 0, 0},
        {"nothing touching", 3, {}, 0, 2},
    };
    GameHarness game;
    std::vector<PlayerPhase> phases;
    std::vector<CInstance*> weapons, bloodBefore;
    // The place before the step. Blood is expected exactly here, although the hit also gives the
    // player a backward speed.
    double px = 0, py = 0;
    // Both are counted over the whole table and checked after the run, to show that the rows
    // really met the situations they are meant for.
    int ownFoundFirst = 0, hits = 0;
    // Each lambda copies its row but refers to the locals above. Preparing a row overwrites
    // weapons, bloodBefore and the position left by the row before it.
    for (const HitCase& c : cases)
        phases.push_back(
            {c.name, {}, {},
             [&, c](CInstance* self) {
                 PlayerStep_Quiet(self);
                 // Weapons left from an earlier row would still touch the player and could be the
                 // one that obj names.
                 PlayerStep_DestroyAll(self, kCombatProjectile);
                 // Sound 4 may still be playing from an earlier hit. Once stopped, it is heard
                 // after the step only if this step started it.
                 PlayerStep_Stop(self, 4);
                 PlayerStep_Set(self, game::kVar_player_health, 5);
                 PlayerStep_Set(self, game::kVar_damage_cooldown, c.cooldown);
                 PlayerStep_Set(self, game::kVar_pain, 0);
                 PlayerStep_Set(self, game::kVar_shake_screen_timer, 0);
                 px = PlayerStep_Get(self, "x");
                 py = PlayerStep_Get(self, "y");
                 weapons.clear();
                 // The list is empty only for the first weapon, so only that one is shifted. With
                 // evil {0, 1} and shift -16 the player's own weapon lies 16 to the left and the
                 // enemy's lies on the player.
                 for (double evil : c.weapons)
                     weapons.push_back(Combat_Weapon(self, evil, 1.5, weapons.empty() ? c.shift : 0));
                 bloodBefore = PlayerStep_All(self, kCombatBlood);
             },
             [&, c](CInstance* self) {
                 const double obj = Combat_Obj(self);
                 CInstance* found = nullptr;
                 for (CInstance* w : weapons)
                     if (Combat_Id(w) == obj) found = w;
                 // A row without weapons must leave obj at noone; the other rows must find one of
                 // the weapons they made.
                 if (weapons.empty()) {
                     EXPECT_EQ(obj, -4.0);
                 } else {
                     ASSERT_NE(found, nullptr) << "obj names a touching weapon";
                 }
                 const bool enemy = found && PlayerStep_Get(found, "evil") == 1;
                 if (found && !enemy && weapons.size() > 1) ++ownFoundFirst;
                 // The cooldown is counted down before the hit is tested: 1 reaches 0 in time and
                 // lets the hit through, while 2 only reaches 1 and blocks it.
                 const bool hit = enemy && c.cooldown <= 1;
                 hits += hit;
                 // The weapon's damage of 1.5 comes off the 5 set before the step, which leaves
                 // 3.5.
                 EXPECT_EQ(PlayerStep_Get(self, "player_health"), hit ? 3.5 : 5.0);
                 EXPECT_EQ(PlayerStep_Get(self, "damage_cooldown"), hit ? 30 : c.cooldownAfter);
                 EXPECT_EQ(PlayerStep_Playing(self, 4), hit);
                 const std::vector<CInstance*> blood = PlayerStep_New(self, kCombatBlood, bloodBefore);
                 if (hit) {
                     // Both ends of the range can be drawn, so 5 and 10 drops are each a valid
                     // count.
                     EXPECT_GE(blood.size(), 5u);
                     EXPECT_LE(blood.size(), 10u);
                     for (CInstance* b : blood) {
                         const double h = PlayerStep_Get(b, "hsp"), v = PlayerStep_Get(b, "vsp");
                         // 324 is 18 squared: a drop leaves at speed 18 whatever its direction,
                         // and the tolerance takes up the rounding of the two components.
                         EXPECT_NEAR(h * h + v * v, 324.0, 1e-3);
                         EXPECT_EQ(PlayerStep_Get(b, "x"), px);
                         EXPECT_EQ(PlayerStep_Get(b, "y"), py);
                     }
                     // Damped once by the movement after the hit: -30 * 0.9.
                     EXPECT_NEAR(PlayerStep_Get(self, "move_speed"), -27.0, 1e-12);
                     // The hurt display and the camera each took one off already.
                     EXPECT_EQ(PlayerStep_Get(self, "pain"), 39.0);
                     EXPECT_EQ(PlayerStep_Get(self, "shake_screen_timer"), 9.0);
                 } else {
                     // Without a hit nothing may change: no blood, no pain and no recoil, even
                     // when the player's own weapon touches him.
                     EXPECT_TRUE(blood.empty());
                     EXPECT_EQ(PlayerStep_Get(self, "pain"), 0.0);
                     EXPECT_EQ(PlayerStep_Get(self, "move_speed"), 0.0);
                 }
                 // Only the weapon that hit is spent.
                 for (size_t w = 0; w < weapons.size(); ++w)
                     EXPECT_EQ(PlayerStep_Get(weapons[w], "pierce"), hit && weapons[w] == found ? 0.0 : 1.0)
                         << "weapon " << w;
             }});
    PlayerStep_RunPhases(game, phases);
    EXPECT_GE(ownFoundFirst, 1) << "no case found the player's own weapon before an enemy's";
    // Three rows hit wherever the weapons lie: the ready enemy weapon, the one at cooldown 1 and
    // the pair of enemy weapons. The mixed rows add to this only when the enemy's weapon is found
    // first.
    EXPECT_GE(hits, 3);
}

TEST(GamePlayerStepItems, NumberKeysAndTheWheelChooseASlot) {
    // The last two values push two events before a single step, to show how the notches of one
    // step add up.
    enum Wheel { kNoTurn, kUp, kDown, kUpAndDown, kTwoUp };
    struct SlotCase {
        const char* name;
        double before;
        std::vector<SDL_Scancode> keys;
        Wheel wheel;
        double after;
        bool click;
    };
    // The rows with a key and the wheel fix the order of the two. From slot 3, key 1 and then a
    // notch up goes to 1 and wraps to 5; with the wheel first it would go to 2 and end at 1.
    const SlotCase cases[] = {
        {"wheel up from 1 wraps to 5", 1, {}, kUp, 5, true},
        {"wheel down from 5 wraps to 1", 5, {}, kDown, 1, true},
        {"wheel down", 2, {}, kDown, 3, true},
        {"2 and 4 held: the higher wins", 1, {SDL_SCANCODE_2, SDL_SCANCODE_4}, kNoTurn, 4, true},
        {"held again: no click", 4, {SDL_SCANCODE_2, SDL_SCANCODE_4}, kNoTurn, 4, false},
        {"1 then the wheel up", 3, {SDL_SCANCODE_1}, kUp, 5, true},
        {"5 then the wheel down", 2, {SDL_SCANCODE_5}, kDown, 1, true},
        {"up and down cancel", 3, {}, kUpAndDown, 3, false},
        {"two notches up in one step count as one", 3, {}, kTwoUp, 2, true},
        {"keypad digits choose nothing", 2, {SDL_SCANCODE_KP_3}, kNoTurn, 2, false},
    };
    GameHarness game;
    // Sends a real wheel event through the window's queue, so the way from SDL to the slot choice
    // is tested too. A y of 1 is a notch up and lowers the slot number, as from 3 to 2; -1 raises
    // it.
    auto turn = [&](int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        game.Window().PushEvent(e);
    };
    std::vector<PlayerPhase> phases;
    for (const SlotCase& c : cases)
        phases.push_back({c.name, c.keys, {},
                          [&, c](CInstance* self) {
                              PlayerStep_Quiet(self);
                              PlayerStep_Set(self, game::kVar_select, c.before);
                              // Starts equal to select, so a difference between the two, and with
                              // it the click, can only come from this step's choice.
                              PlayerStep_Set(self, game::kVar_lasttick, c.before);
                              PlayerStep_Stop(self, 2);
                              if (c.wheel == kUp || c.wheel == kUpAndDown) turn(1);
                              if (c.wheel == kDown || c.wheel == kUpAndDown) turn(-1);
                              if (c.wheel == kTwoUp) {
                                  turn(1);
                                  turn(1);
                              }
                          },
                          [&, c](CInstance* self) {
                              EXPECT_EQ(PlayerStep_Get(self, "select"), c.after);
                              // lasttick must follow select, or the next step would see a change
                              // again and click a second time.
                              EXPECT_EQ(PlayerStep_Get(self, "lasttick"), c.after);
                              EXPECT_EQ(PlayerStep_Playing(self, 2), c.click);
                          }});
    PlayerStep_RunPhases(game, phases);
}

// One click of the left (use) and right (throw) buttons on the selected slot.
struct ClickCase {
    const char* name;
    const char* kind; // nullptr: empty slot
    // Both may be set. The use comes first, so a coconut that was eaten leaves nothing to throw,
    // while a katana stays in the slot after its strike and is then thrown.
    bool use, throwIt;
    // The values the step starts from. Rows write jab as 9 / 0.9 because the step damps it by 0.9
    // before testing it: 10 becomes 9, which is below the spear's limit of 10.
    double health, jab, canthrow, die;
    // Expected: health, the slot emptied, the sounds heard, the strike and
    // the thrown projectile.
    double healthAfter;
    bool emptied, healSound, strikeSound, throwSound;
    // Strikes and throws both count, so the katana row, which does both in one step, expects 2.
    int projectiles;
};

TEST(GamePlayerStepItems, ClicksUseAndThrowTheSelectedItem) {
    // A coconut takes health from 5 to 7. The book ends at 10 from 9 and from 0.5 alike, which
    // shows the limit. The fullheal row goes from 3 to 8 and so stays below it.
    const ClickCase cases[] = {
        {"coconut eaten, not thrown", "coconut", true, true, 5, 0, 1, 0, 7, true, true, false, false, 0},
        {"book heals to the limit", "book", true, false, 9, 0, 1, 0, 10, true, true, false, false, 0},
        // Eaten before the death test of the same step: no death.
        {"book from below 1", "book", true, false, 0.5, 0, 1, 0, 10, true, true, false, false, 0},
        {"full heal", "fullheal", true, false, 3, 0, 1, 0, 8, true, true, false, false, 0},
        {"katana strikes, then is thrown", "katana", true, true, 5, 0, 1, 0, 5, true, false, true, true, 2},
        {"spear while jabbing does nothing", "spear", true, false, 5, 15 / 0.9, 1, 0, 5, false, false, false, false, 0},
        {"spear strikes below 10", "spear", true, false, 5, 9 / 0.9, 1, 0, 5, false, false, true, false, 1},
        {"plank strikes below 5", "plank", true, false, 5, 4 / 0.9, 1, 0, 5, false, false, true, false, 1},
        {"plank held back at 5", "plank", true, false, 5, 5 / 0.9, 1, 0, 5, false, false, false, false, 0},
        {"empty slot: nothing", nullptr, true, true, 5, 0, 1, 0, 5, false, false, false, false, 0},
        {"nothing while dying", "coconut", true, true, 5, 0, 1, 1, 5, false, false, false, false, 0},
        {"no throw before it is allowed", "spear", false, true, 5, 0, 0, 0, 5, false, false, false, false, 0},
        {"use still works when throwing is not", "coconut", true, true, 5, 0, 0, 0, 7, true, true, false, false, 0},
        {"thrown when only throwing", "book", false, true, 5, 0, 1, 0, 5, true, false, false, true, 1},
    };
    GameHarness game;
    std::vector<PlayerPhase> phases;
    std::vector<CInstance*> projectilesBefore, healBefore;
    double px = 0, py = 0;
    for (const ClickCase& c : cases) {
        // Buttons go by SDL's numbers: 1 is the left one, 3 the right one.
        std::vector<int> buttons;
        if (c.use) buttons.push_back(1);
        if (c.throwIt) buttons.push_back(3);
        phases.push_back(
            {c.name, {}, buttons,
             [&, c](CInstance* self) {
                 PlayerStep_Quiet(self);
                 // Strike, throw and heal sounds. An earlier row may have left one playing, which
                 // would look like a sound of this step.
                 for (int sound : {1, 3, 11})
                     PlayerStep_Stop(self, sound);
                 PlayerStep_Set(self, game::kVar_select, 2);
                 PlayerStep_Set(self, game::kVar_lasttick, 2);
                 // A neighbour that must survive, so that emptying the wrong slot is noticed.
                 PlayerStep_SetSlot(self, 1, "plank");
                 PlayerStep_SetSlot(self, 2, c.kind);
                 PlayerStep_Set(self, game::kVar_player_health, c.health);
                 PlayerStep_Set(self, game::kVar_attack_jab, c.jab);
                 PlayerStep_Set(self, game::kVar_canthrow, c.canthrow);
                 PlayerStep_Set(self, game::kVar_die, c.die);
                 px = PlayerStep_Get(self, "x");
                 py = PlayerStep_Get(self, "y");
                 projectilesBefore = PlayerStep_All(self, kCombatProjectile);
                 healBefore = PlayerStep_All(self, kCombatHeal);
             },
             [&, c](CInstance* self) {
                 EXPECT_EQ(PlayerStep_Get(self, "player_health"), c.healthAfter);
                 const std::vector<std::string> slots = PlayerStep_Slots(self);
                 // Slots count from 1 but the list from 0, so slot 2 is slots[1]. An empty slot
                 // reads as the text "-1", and the test of kind keeps a null pointer out of the
                 // comparison.
                 EXPECT_EQ(slots[1], c.emptied || !c.kind ? "-1" : c.kind);
                 EXPECT_EQ(slots[0], "plank"); // the other slots stay
                 EXPECT_EQ(PlayerStep_Playing(self, 11), c.healSound);
                 EXPECT_EQ(PlayerStep_Playing(self, 1), c.strikeSound);
                 EXPECT_EQ(PlayerStep_Playing(self, 3), c.throwSound);
                 EXPECT_EQ(PlayerStep_New(self, kCombatProjectile, projectilesBefore).size(), size_t(c.projectiles));
                 const std::vector<CInstance*> heal = PlayerStep_New(self, kCombatHeal, healBefore);
                 // Healing and its sparkles go together: a row without the heal sound must have
                 // made none, and there is nothing more to look at.
                 if (!c.healSound) {
                     EXPECT_TRUE(heal.empty());
                     return;
                 }
                 EXPECT_GE(heal.size(), 5u);
                 EXPECT_LE(heal.size(), 10u);
                 for (CInstance* h : heal) {
                     // Sparkles lie at whole offsets from the place before the step, up to 64 to
                     // either side and from 0 to 128 along y, both ends included.
                     const double dx = PlayerStep_Get(h, "x") - px, dy = PlayerStep_Get(h, "y") - py;
                     EXPECT_EQ(dx, std::floor(dx));
                     EXPECT_EQ(dy, std::floor(dy));
                     EXPECT_GE(dx, -64.0);
                     EXPECT_LE(dx, 64.0);
                     EXPECT_GE(dy, 0.0);
                     EXPECT_LE(dy, 128.0);
                 }
             }});
    }
    PlayerStep_RunPhases(game, phases);
}

TEST(GamePlayerStepItems, StrikesAndThrowsFlyAsTheirRowsSay) {
    struct FlightCase {
        const char* name;
        const char* kind;
        bool strike; // left button, else right
        double sprite, alpha, speed, damage, pierce, timer;
        bool tilted, spins;
        // A strike leaves a new jab value that depends on the weapon, such as 60 for the spear; a
        // throw leaves it at 0.
        double jabAfter;
    };
    // The same kind behaves differently by button. A spear strike is invisible (alpha 0), does 1
    // damage and has a timer, while the thrown spear is visible, does 5 and has a timer of 0.
    const FlightCase cases[] = {
        {"spear strike", "spear", true, 26, 0, 25, 1, 2, 496, true, false, 60},
        {"plank strike", "plank", true, 26, 0, 25, 3, 1, 494, true, false, 80},
        {"katana strike", "katana", true, 6, 0, 25, 3, 3, 494, true, false, 40},
        {"coconut thrown", "coconut", false, 40, 1, 10, 3, 1, 0, false, true, 0},
        {"spear thrown", "spear", false, 26, 1, 25, 5, 5, 0, true, false, 0},
        {"plank thrown", "plank", false, 3, 1, 12, 3, 2, 0, true, true, 0},
        {"katana thrown", "katana", false, 6, 1, 20, 3, 10, 0, true, true, 0},
        {"book thrown", "book", false, 30, 1, 25, 10, 99, 0, false, false, 0},
        {"full heal thrown", "fullheal", false, 10, 1, 6, 12, 1, 0, false, true, 0},
    };
    GameHarness game;
    std::vector<PlayerPhase> phases;
    std::vector<CInstance*> before;
    double spawnY = 0, spawnX = 0;
    for (const FlightCase& c : cases)
        phases.push_back(
            {c.name, {}, {c.strike ? 1 : 3},
             [&, c](CInstance* self) {
                 PlayerStep_Quiet(self);
                 PlayerStep_Set(self, game::kVar_select, 4);
                 PlayerStep_Set(self, game::kVar_lasttick, 4);
                 PlayerStep_SetSlot(self, 4, c.kind);
                 PlayerStep_Set(self, game::kVar_canthrow, 1);
                 PlayerStep_Set(self, game::kVar_aim_y_offset, -20);
                 // A point up and to the right of the player. The exact angle is not worked out
                 // here; the projectile is compared with the player's own aim_angle instead.
                 game.Pointer(900, 200);
                 spawnX = PlayerStep_Get(self, "x");
                 // Repeats the aim_y_offset of -20 set above, since the projectile is made at that
                 // height and not at the player's own y.
                 spawnY = PlayerStep_Get(self, "y") - 20;
                 before = PlayerStep_All(self, kCombatProjectile);
             },
             [&, c](CInstance* self) {
                 const std::vector<CInstance*> made = PlayerStep_New(self, kCombatProjectile, before);
                 // Stops this check when the count is wrong, because made[0] is read next.
                 ASSERT_EQ(made.size(), 1u);
                 CInstance* p = made[0];
                 const double aim = PlayerStep_Get(self, "aim_angle");
                 EXPECT_GT(aim, 0.0); // the pointer is up and to the right
                 EXPECT_LT(aim, 90.0);
                 EXPECT_EQ(PlayerStep_Get(p, "x"), spawnX);
                 EXPECT_EQ(PlayerStep_Get(p, "y"), spawnY);
                 EXPECT_EQ(PlayerStep_Get(p, "sprite_index"), c.sprite);
                 EXPECT_EQ(PlayerStep_Get(p, "image_alpha"), c.alpha);
                 EXPECT_EQ(PlayerStep_Get(p, "move_angle"), aim);
                 // A tilted sprite is turned 45 degrees back from the aim, so an aim of 30 gives
                 // -15; the others stay at 0.
                 EXPECT_NEAR(PlayerStep_Get(p, "image_angle"), c.tilted ? aim - 45 : 0, 1e-4);
                 EXPECT_EQ(PlayerStep_Get(p, "move_speed"), c.speed);
                 EXPECT_EQ(PlayerStep_Get(p, "projectile_damage"), c.damage);
                 EXPECT_EQ(PlayerStep_Get(p, "pierce"), c.pierce);
                 EXPECT_EQ(PlayerStep_Get(p, "timer"), c.timer);
                 EXPECT_EQ(PlayerStep_Get(p, "spin") == 1, c.spins);
                 EXPECT_EQ(PlayerStep_Get(p, "evil"), 0.0); // a friendly shot
                 EXPECT_EQ(PlayerStep_Get(self, "attack_jab"), c.jabAfter);
                 // Striking keeps the item in slot 4, throwing it empties the slot.
                 EXPECT_EQ(PlayerStep_Slots(self)[3], c.strike ? c.kind : "-1");
             }});
    // A kind no row knows is thrown as a bare projectile all the same.
    phases.push_back({"unknown kind thrown", {}, {3},
                      [&](CInstance* self) {
                          // Unlike the rows above, this phase does not set select or canthrow.
                          // They last set them to 4 and 1, so it has to stay behind them.
                          PlayerStep_Quiet(self);
                          PlayerStep_SetSlot(self, 4, "shell");
                          before = PlayerStep_All(self, kCombatProjectile);
                      },
                      [&](CInstance* self) {
                          const std::vector<CInstance*> made = PlayerStep_New(self, kCombatProjectile, before);
                          ASSERT_EQ(made.size(), 1u);
                          // With no row to fill them in, the speed stays 0 and the pierce 1, yet
                          // the slot is emptied as in any other throw.
                          EXPECT_EQ(PlayerStep_Get(made[0], "move_speed"), 0.0);
                          EXPECT_EQ(PlayerStep_Get(made[0], "pierce"), 1.0);
                          EXPECT_EQ(PlayerStep_Slots(self)[3], "-1");
                      }});
    PlayerStep_RunPhases(game, phases);
}

// A runtime error the game does not catch ends the game with the error's
// report, as any script error does; the process must not crash on the way.
void Combat_RunSpoilt(const std::function<void(CInstance*)>& spoil, int button) {
    GameHarness game;
    // Bounds the run. If the error never comes, Run returns, and the death test fails because its
    // statement did not exit.
    game.frames = 40;
    game.seed = 11;
    // Counts the player's steps to space out the two hooks. The first step quiets him and presses
    // the button; the begin step of the next frame then sees 1 and spoils the variable, just ahead
    // of that frame's step.
    int k = 0;
    GameTest_LeaveTitle(game);
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        if (++k != 1) return;
        PlayerStep_Quiet(self);
        // Button 0 stands for no click at all.
        if (button) game.Button(button, true);
    });
    // Spoilt just before the step, so that the step is first to meet it.
    game.Hang("qvl_Object_obj_Player_Step_1", [&](CInstance* self) {
        if (k == 1) spoil(self);
    });
    game.Run();
}

TEST(GamePlayerStepItems, BadSlotsAndKeyTablesAreReportedNotCrashedOn) {
    // This style starts the test program anew for the child process instead of going on from a
    // bare fork, which matters once threads are running. GoogleTest puts its flags back after each
    // test, so each death test sets it itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Index 9 lies past the six entries, 0 to 5, that the report speaks of. Asking for exit code 1
    // also rules out an end by a signal.
    EXPECT_EXIT(Combat_RunSpoilt([](CInstance* self) { PlayerStep_Set(self, game::kVar_select, 9); }, 1),
                ::testing::ExitedWithCode(1), "Variable Index \\[9\\] out of range \\[6\\]");
    EXPECT_EXIT(Combat_RunSpoilt([](CInstance* self) { PlayerStep_SetText(self, game::kVar_inputs, "WASD"); }, 0),
                ::testing::ExitedWithCode(1), "qvl_Object_obj_Player_Step_0 \\(line 36\\)");
}

TEST(GamePlayerStepTimers, ATextInACountedVariableIsReportedAtItsLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Held in the opening the wave timer is only compared, not counted up:
    // the comparison itself must report the text.
    EXPECT_EXIT(Combat_RunSpoilt(
                    [](CInstance* self) {
                        PlayerStep_Set(self, game::kVar_lore, 3);
                        PlayerStep_SetText(self, game::kVar_wavetimer, "soon");
                    },
                    0),
                ::testing::ExitedWithCode(1), "qvl_Object_obj_Player_Step_0 \\(line 26\\)");
    // The pattern holds the event and its line, so an error reported for a different statement
    // fails the test as well.
    EXPECT_EXIT(Combat_RunSpoilt([](CInstance* self) { PlayerStep_SetText(self, game::kVar_damage_cooldown, "x"); }, 0),
                ::testing::ExitedWithCode(1), "qvl_Object_obj_Player_Step_0 \\(line 47\\)");
}

TEST(GamePlayerStepTimers, ACoconutDueWithNoTreeIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto noTree = [](double deaths) {
        // deaths is copied because the returned lambda is called after noTree has ended.
        return [deaths](CInstance* self) {
            PlayerStep_DestroyAll(self, 8);
            // A global outlives the player, but the statement of a death test runs in a child
            // process, so the other tests do not see this value.
            game::SetGlobalReal(game::kVar_Deaths, deaths);
            PlayerStep_Set(self, game::kVar_cocospawned, 0);
            PlayerStep_Set(self, game::kVar_coconut_timer, 600);
        };
    };
    const char* report = "Unable to find any instance for object index '8' name 'obj_Tree'";
    // The timed coconut, then the three a run after a death throws first.
    EXPECT_EXIT(Combat_RunSpoilt(noTree(0), 0), ::testing::ExitedWithCode(1),
                std::string(report) + ".*qvl_Object_obj_Player_Step_0 \\(line 92\\)");
    EXPECT_EXIT(Combat_RunSpoilt(noTree(1), 0), ::testing::ExitedWithCode(1),
                std::string(report) + ".*qvl_Object_obj_Player_Step_0 \\(line 13\\)");
}

} // namespace
} // namespace playerstep
