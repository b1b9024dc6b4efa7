#pragma once
// What the player's frame tests share: a run into the play room with the
// player's first values set by the test, events fired directly, variables by
// name, and a recorder that sits in front of drawing built-ins and keeps each
// call with its arguments and the draw state in force.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/VariableAccess.h"
#include "core/value/ValueConversion.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

RValue* qvl_Object_obj_Player_Step_1(KXObjectBase*, KXObjectBase*, RValue*, int, RValue**);
RValue* qvl_Object_obj_Player_Step_2(KXObjectBase*, KXObjectBase*, RValue*, int, RValue**);
RValue* qvl_Object_obj_Player_KeyPress_113(KXObjectBase*, KXObjectBase*, RValue*, int, RValue**);

namespace playerframetest {

using gameharness::GameHarness;

constexpr int kPlayerObject = 23;
constexpr int kTreeObject = 8;
constexpr int kCaptainObject = 11;
constexpr int kItemObject = 12;
constexpr int kSleepObject = 17;

inline const char* const kWakeLine = "Hey buddy are you okay? ...You can wake up with WASD, you know.";

inline void SetReal(CInstance* p, int v, double value) {
    game::SetSelfReal(p, v, value);
}

inline void SetText(CInstance* p, int v, const char* text) {
    RValue value = game::Str(text);
    game::SetSelf(p, v, &value);
    value.Free();
}

inline double GetReal(CInstance* p, const char* name) {
    return GameHarness::Number(GameHarness::Variable(p, name));
}

inline std::string GetText(CInstance* p, const char* name) {
    RValue value = GameHarness::Variable(p, name);
    std::string text = value.Kind() == RValueKind::String ? RValue_GetCString(&value) : "<not a string>";
    gameharness::Release(value);
    return text;
}

// inventory := [0, slots...], -1 standing for an empty slot.
inline void SetInventory(CInstance* p, const std::vector<const char*>& slots) {
    const int id = game::VariableId(game::kVar_inventory);
    RValue zero = game::Num(0);
    Variable_SetValueOnObject(p, id, 0, &zero);
    for (size_t i = 0; i < slots.size(); ++i) {
        RValue value = slots[i] ? game::Str(slots[i]) : game::Num(-1);
        Variable_SetValueOnObject(p, id, int(i + 1), &value);
        value.Free();
    }
}

// The values the player's create event gives a first run of a first launch.
inline void FirstValues(CInstance* p) {
    SetText(p, game::kVar_state, "sleeping");
    SetReal(p, game::kVar_lore, 0);
    SetText(p, game::kVar_text_string, kWakeLine);
    SetText(p, game::kVar_text_current, "");
    SetReal(p, game::kVar_text_progress, 1);
    SetReal(p, game::kVar_text_subtimer, 0);
    SetReal(p, game::kVar_text_linechars, 0);
    SetReal(p, game::kVar_wait, 0);
    SetReal(p, game::kVar_canthrow, 0);
    SetReal(p, game::kVar_xvel, 0);
    SetReal(p, game::kVar_yvel, 0);
    SetReal(p, game::kVar_player_health, 2);
    SetReal(p, game::kVar_player_max_health, 10);
    SetReal(p, game::kVar_lerp_health, 2);
    SetReal(p, game::kVar_die, 0);
    SetReal(p, game::kVar_death, 0);
    SetReal(p, game::kVar_death_timer, 0);
    SetReal(p, game::kVar_select, 1);
    SetInventory(p, {nullptr, nullptr, nullptr, nullptr, nullptr});
    SetReal(p, game::kVar_aim_angle, 0);
    SetReal(p, game::kVar_attack_jab, 0);
    SetReal(p, game::kVar_camx, GetReal(p, "x") - 640);
    SetReal(p, game::kVar_camy, GetReal(p, "y") - 360);
    SetReal(p, game::kVar_textsin, 0);
    SetReal(p, game::kVar_stranded_alpha, 1);
    SetReal(p, game::kVar_game_score, 0);
}

using EventBody = RValue* (*)(KXObjectBase*, KXObjectBase*, RValue*, int, RValue**);
inline void Fire(EventBody body, CInstance* self) {
    RValue result;
    RValue_MakeUndefined(&result);
    body(self, self, &result, 0, nullptr);
    result.Free();
}

inline double Count(CInstance* self, int object) {
    return GameHarness::CallNumber("instance_number", self, {GameHarness::Real(object)});
}

inline CInstance* Find(CInstance* self, int object, int n) {
    RValue found = GameHarness::CallBuiltin("instance_find", self, {GameHarness::Real(object), GameHarness::Real(n)});
    CInstance* instance = found.Kind() == RValueKind::Object ? static_cast<CInstance*>(found.obj) : nullptr;
    gameharness::Release(found);
    return instance;
}

inline bool Playing(CInstance* self, int sound) {
    return GameHarness::CallNumber("audio_is_playing", self, {GameHarness::Real(sound)}) > 0.5;
}

// Runs the game into the play room. first(player) runs right after the
// player's create event (the test gives the player its values there);
// step(player, k) after the player's k-th step event, until it returns false
// or the frames run out. The run must end by step returning false.
inline void PlayRoom(GameHarness& game, int frames, const std::function<void(CInstance*)>& first,
                const std::function<bool(CInstance*, int)>& step, const std::vector<std::string>& options = {}) {
    game.frames = frames;
    game.seed = 3;
    bool done = false;
    int k = 0;
    GameTest_LeaveTitle(game);
    game.Hang("qvl_Object_obj_Player_Create_0", [&](CInstance* self) {
        FirstValues(self);
        if (first) first(self);
    });
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        if (done) return;
        if (!step(self, ++k)) {
            done = true;
            GameHarness::Call("game_end", self, {});
        }
    });
    EXPECT_EQ(game.Run(options), 0) << game.Console();
    EXPECT_TRUE(done) << "the play room's steps ran out";
    EXPECT_EQ(game.Console().find("ERROR"), std::string::npos) << game.Console();
}

// One recorded drawing call.
struct DrawCall {
    std::string name;
    CInstance* self;
    std::vector<double> args; // numbers (NaN for what is not one)
    std::string text;         // draw_text's value as text
    double colour, alpha, font, halign, valign;
};

std::vector<DrawCall>& DrawCalls();
// Puts the recorder in front of these drawing built-ins for the rest of the
// run; call it from a probe (the link step of each run undoes it).
void RecordDrawing();
// The draw state as the built-ins report it.
double DrawState(CInstance* self, const char* getter);

} // namespace playerframetest
