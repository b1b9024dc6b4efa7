// obj_Player's begin step (wake-up and tutorial dialogue), end step (music),
// debug key and pre-create.

#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/value/MathEpsilon.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueOperators.h"
#include "data/misc/MiscBuiltins.h"
#include "module/GameFunctions.h"
#include "objects/SharedBehaviours.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

namespace {

// Runs the player's opening as a state machine held in lore. Moving while asleep wakes the player
// into stage 1 on a first run, or straight into 7 after a death. Stages 1, 2, 4, 5 and 6 advance
// once their line is fully typed and wait has filled up, while stage 3 waits for player_health to
// reach 8. At 7 the end step may start the music. The begin step checks these conditions in a
// fixed order, and some stages are therefore noticed only on the next step.
constexpr int kTutorialTreeObject = 8;
constexpr int kTutorialItemObject = 12;
constexpr int kTutorialSleepObject = 17;
constexpr int kTutorialAwakeSprite = 35;
// 180 of these make 0.9999999999999977, which equals 1 within the epsilon.
constexpr double kTutorialHoldStep = 0.00555555555555556;

// Equality as compiled code tests it: the three-way comparison, no report
// for strings that do not convert; an unset variable still reports.
bool Tutorial_SelfEquals(KXObjectBase* self, int v, const RValue& against) {
    RValue value;
    RValue_MakeUndefined(&value);
    game::GetSelf(self, v, &value);
    const bool equal = RValue_Compare(&value, &against, g_MathEpsilon, false) == 0;
    value.Free();
    return equal;
}

// Numbers match within g_MathEpsilon, not bit for bit. The wait test in the begin step depends on
// this, since its repeated additions stop just short of 1.
bool Tutorial_SelfIs(KXObjectBase* self, int v, double number) {
    return Tutorial_SelfEquals(self, v, game::Num(number));
}

// Tutorial_SelfEquals only borrows the text value, so the string made here is released here, after
// the comparison.
bool Tutorial_SelfIsText(KXObjectBase* self, int v, const char* text) {
    RValue against = game::Str(text);
    const bool equal = Tutorial_SelfEquals(self, v, against);
    against.Free();
    return equal;
}

void Tutorial_SetText(KXObjectBase* self, int v, const char* text) {
    RValue value = game::Str(text);
    game::SetSelf(self, v, &value);
    value.Free();
}

// v += amount in place: a string there reports instead of converting.
void Tutorial_Add(KXObjectBase* self, int v, double amount) {
    RValue value;
    RValue_MakeUndefined(&value);
    game::GetSelf(self, v, &value);
    value.AddAssignReal(amount);
    game::SetSelf(self, v, &value);
    value.Free();
}

// A new line starts typing from its first character.
void Tutorial_Restart(KXObjectBase* self, const char* line) {
    // Text, timer, progress and character count are reset together with the new line; a leftover
    // text_progress could match the new line's end and start the hold early. wait is not touched
    // here, so callers that need a fresh hold clear it themselves.
    Tutorial_SetText(self, game::kVar_text_current, "");
    game::SetSelfReal(self, game::kVar_text_subtimer, 0);
    game::SetSelfReal(self, game::kVar_text_progress, 1);
    game::SetSelfReal(self, game::kVar_text_linechars, 0);
    Tutorial_SetText(self, game::kVar_text_string, line);
}

// Three coconuts fly out of the tree in random directions and stay.
void Tutorial_DropCoconuts(CompiledFrame& frame, KXObjectBase* self, KXObjectBase* other) {
    for (int n = 0; n < 3; ++n) {
        frame.SetLine(26);
        const double treeX = game::Objects_FirstReal(kTutorialTreeObject, game::kVar_x);
        const double treeY = game::Objects_FirstReal(kTutorialTreeObject, game::kVar_y);
        RValue coconut = game::Invoke(self, other, game::kFn_instance_create_layer,
                                      {game::Num(treeX), game::Num(treeY), game::Str("Items"),
                                       game::Num(kTutorialItemObject)});
        // The body runs with the coconut as self, so despawn, hsp and vsp land on the coconut and
        // not on the player.
        game::WithEach(self, &coconut, [&](KXObjectBase* withSelf, KXObjectBase* withOther) {
            frame.SetLine(27);
            // One angle feeds both components, which keeps the speed at 12 in any direction. An
            // angle of 90 gives hsp 0 and vsp -12, straight up, because y grows downwards.
            const double d = game::CallReals(withSelf, withOther, game::kFn_irandom, {360});
            game::SetSelfReal(withSelf, game::kVar_despawn, 0);
            game::SetSelfReal(withSelf, game::kVar_hsp,
                              game::CallReals(withSelf, withOther, game::kFn_lengthdir_x, {12, d}));
            game::SetSelfReal(withSelf, game::kVar_vsp,
                              game::CallReals(withSelf, withOther, game::kFn_lengthdir_y, {12, d}));
        });
        coconut.Free();
    }
}

bool Tutorial_Playing(KXObjectBase* self, double sound) {
    RValue playing = game::Invoke(self, self, game::kFn_audio_is_playing, {game::Num(sound)});
    const bool on = RValue_ToBool(&playing);
    playing.Free();
    return on;
}

// Takes a reference and frees nothing: the caller still owns the value and releases it if it needs
// releasing.
void Tutorial_DebugLine(const RValue& value) {
    Misc_ShowDebugMessage(&value);
}

} // namespace

RValue* qvl_Object_obj_Player_Step_1(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Step_1", self, result);
    frame.SetLine(1);
    // yvel is read only when xvel is still.
    const bool moving = !Tutorial_SelfIs(self, game::kVar_xvel, 0) || !Tutorial_SelfIs(self, game::kVar_yvel, 0);
    // Waking needs both movement and the sleeping state, so later movement does not restart the
    // dialogue. The state changes first, which lets the sprite check further down see "active" in
    // this same step.
    if (moving && Tutorial_SelfIsText(self, game::kVar_state, "sleeping")) {
        frame.SetLine(3);
        Tutorial_SetText(self, game::kVar_state, "active");
        frame.SetLine(4);
        RValue deaths;
        RValue_MakeUndefined(&deaths);
        game::GetGlobal(game::kVar_Deaths, &deaths);
        const RValue none = game::Num(0);
        // Zero deaths means the introduction has not been played through yet, so it starts at
        // stage 1. Otherwise lore jumps to 7, throwing is enabled at once and the text is left
        // empty.
        const bool firstRun = RValue_Compare(&deaths, &none, g_MathEpsilon, false) == 0;
        deaths.Free();
        if (firstRun) {
            frame.SetLine(5);
            game::SetSelfReal(self, game::kVar_lore, 1);
            Tutorial_Restart(self, "Hello! My name is Captain Marrow, and I died here so that you don't have to!");
        } else {
            frame.SetLine(8);
            game::SetSelfReal(self, game::kVar_lore, 7);
            game::SetSelfReal(self, game::kVar_canthrow, 1);
            Tutorial_Restart(self, "");
        }
    }
    frame.SetLine(12);
    // Stage 3 is left through health, not through the hold timer. This check sits above the stage
    // advance, so a stage 3 entered below is tested on the next begin step at the earliest.
    if (Tutorial_SelfIs(self, game::kVar_lore, 3) && Tutorial_SelfIs(self, game::kVar_player_health, 8)) {
        frame.SetLine(13);
        game::SetSelfReal(self, game::kVar_wait, 0);
        game::SetSelfReal(self, game::kVar_canthrow, 1);
        game::SetSelfReal(self, game::kVar_lore, 4);
        Tutorial_Restart(self, "Poggers! You can also throw items with the right mouse button for self defence.");
    }
    frame.SetLine(17);
    bool holding = false;
    // Only these stages run on the hold timer. 3 waits for health and 7 is the end, so wait does
    // not advance in either.
    for (double stage : {1.0, 2.0, 4.0, 5.0, 6.0})
        if (Tutorial_SelfIs(self, game::kVar_lore, stage)) {
            holding = true;
            break;
        }
    if (holding) {
        frame.SetLine(18);
        RValue line;
        RValue_MakeUndefined(&line);
        game::GetSelf(self, game::kVar_text_string, &line);
        RValue length = game::Invoke(self, other, game::kFn_string_length, {line});
        RValue end;
        RValue_MakeUndefined(&end);
        // text_progress starts at 1 and counts as finished one past the length: a line of 10
        // characters is complete at 11. Only from then on does wait grow.
        RValue_AddInt(&end, &length, 1);
        length.Free();
        if (Tutorial_SelfEquals(self, game::kVar_text_progress, end)) Tutorial_Add(self, game::kVar_wait, kTutorialHoldStep);
        end.Free();
        frame.SetLine(19);
        if (Tutorial_SelfIs(self, game::kVar_wait, 1)) {
            frame.SetLine(20);
            // lore is raised first and the branches below test the new value, so leaving stage 1
            // shows the line for 2. Going from 6 to 7 matches no branch: the last line stays and
            // wait is not cleared, which does no more here because 7 is not a hold stage.
            Tutorial_Add(self, game::kVar_lore, 1);
            if (Tutorial_SelfIs(self, game::kVar_lore, 2)) {
                frame.SetLine(21);
                game::SetSelfReal(self, game::kVar_wait, 0);
                Tutorial_Restart(self, "You must be Driftling... You just kinda, showed up here.");
            } else if (Tutorial_SelfIs(self, game::kVar_lore, 3)) {
                frame.SetLine(24);
                game::SetSelfReal(self, game::kVar_wait, 0);
                Tutorial_Restart(self, "You look beaten up... Why not eat some coconuts with the left mouse button?");
                // Called only on the step that enters stage 3, so the three coconuts are dropped
                // once per pass through the dialogue.
                Tutorial_DropCoconuts(frame, self, other);
            } else if (Tutorial_SelfIs(self, game::kVar_lore, 5)) {
                frame.SetLine(30);
                game::SetSelfReal(self, game::kVar_wait, 0);
                Tutorial_Restart(self, "Speaking of which, Tide-Reavers come here pretty often. If you want to survive, "
                                       "be ready.");
            } else if (Tutorial_SelfIs(self, game::kVar_lore, 6)) {
                frame.SetLine(33);
                game::SetSelfReal(self, game::kVar_wait, 0);
                Tutorial_Restart(self, "Once you disarm someone, feel free to take their weapon...");
            }
        }
    }
    frame.SetLine(37);
    if (Tutorial_SelfIsText(self, game::kVar_state, "active"))
        game::SetSelfReal(self, game::kVar_sprite_index, kTutorialAwakeSprite);
    frame.SetLine(38);
    // irandom(20) has 21 outcomes, so a sleeping player gets a mark on about one step in 21. No
    // draw is made while awake.
    if (Tutorial_SelfIsText(self, game::kVar_state, "sleeping") &&
        game::Equal(game::CallReals(self, other, game::kFn_irandom, {20}), 1)) {
        frame.SetLine(39);
        const double x = game::SelfReal(self, game::kVar_x);
        const double y = game::SelfReal(self, game::kVar_y);
        const double offset = game::CallReals(self, other, game::kFn_irandom_range, {-64, 64});
        // The rise is subtracted from y, so the mark appears between 0 and 64 pixels above the
        // player, and up to 64 to either side.
        const double rise = game::CallReals(self, other, game::kFn_random_range, {64, 0});
        RValue mark = game::Invoke(self, other, game::kFn_instance_create_layer,
                                   {game::Num(x + offset), game::Num(y - rise), game::Str("Particles"),
                                    game::Num(kTutorialSleepObject)});
        mark.Free();
    }
    return result;
}

RValue* qvl_Object_obj_Player_Step_2(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Step_2", self, result);
    frame.SetLine(1);
    RValue lore;
    RValue_MakeUndefined(&lore);
    game::GetSelf(self, game::kVar_lore, &lore);
    Tutorial_DebugLine(lore);
    lore.Free();
    frame.SetLine(2);
    // Prints 1 when the sound is silent and 0 when it is playing, matching the negated tests in
    // the music condition below.
    Tutorial_DebugLine(game::Num(Tutorial_Playing(self, 12) ? 0 : 1));
    frame.SetLine(3);
    Tutorial_DebugLine(game::Num(Tutorial_Playing(self, 10) ? 0 : 1));
    frame.SetLine(4);
    RValue volume;
    RValue_MakeUndefined(&volume);
    game::GetGlobal(game::kVar_music_volume, &volume);
    Tutorial_DebugLine(volume);
    volume.Free();
    frame.SetLine(5);
    // Each part asks anew; the first that fails ends the test.
    if (Tutorial_SelfIs(self, game::kVar_lore, 7) && !Tutorial_Playing(self, 12) && !Tutorial_Playing(self, 10)) {
        RValue music;
        RValue_MakeUndefined(&music);
        game::GetGlobal(game::kVar_music_volume, &music);
        const bool on = RValue_ToBool(&music);
        music.Free();
        // A music_volume that reads as false skips the start, but the test is repeated each step,
        // so raising the volume later still starts the music.
        if (on) {
            frame.SetLine(6);
            // The arguments are sound 12, priority 1 and looping on.
            game::CallDrop(self, self, game::kFn_audio_play_sound, {12, 1, 1});
        }
    }
    return result;
}

RValue* qvl_Object_obj_Player_KeyPress_113(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_KeyPress_113", self, result);
    frame.SetLine(1);
    RValue debug;
    RValue_MakeUndefined(&debug);
    game::GetSelf(self, game::kVar_debug_mode, &debug);
    const bool on = RValue_ToBool(&debug);
    debug.Free();
    // Filling wait by hand meets the begin step's check while a line is still being typed, so a
    // hold stage moves on without the 180-step pause.
    if (on) {
        frame.SetLine(2);
        game::SetSelfReal(self, game::kVar_wait, 1);
    }
    return result;
}

// Adds nothing of its own; the parent's pre-create runs with the same self and other.
RValue* qvl_Object_obj_Player_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
