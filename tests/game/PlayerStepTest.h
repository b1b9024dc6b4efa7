#pragma once
// What the player's create and step tests share: a run into the play room
// with probes on the player's create and step, and short ways to read and
// set the player's variables.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "core/object/Array.h"
#include "core/value/ValueConversion.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace playerstep {

using gameharness::GameHarness;

struct PlayerRun {
    int frames = 120;
    // In the title room's first step, before the game room is entered (set
    // the globals the player's create reads here).
    std::function<void(CInstance*)> title;
    // After the player's create event.
    std::function<void(CInstance*)> created;
    // After the player's k-th step (k from 1); false ends the game.
    std::function<bool(CInstance*, int)> step;
    // The game may end by itself (the player's own keys end it).
    bool mayEndItself = false;
    // Extra command-line options of the run.
    std::vector<std::string> options;
};

// Runs the game into the play room with the probes of run.
inline void PlayerStep_Run(GameHarness& game, const PlayerRun& run) {
    game.frames = run.frames;
    game.seed = 11;
    bool done = false;
    int k = 0;
    GameTest_LeaveTitle(game, run.title);
    if (run.created) game.Hang("qvl_Object_obj_Player_Create_0", run.created);
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        if (done) return;
        if (!run.step(self, ++k)) {
            done = true;
            GameHarness::Call("game_end", self, {});
        }
    });
    EXPECT_EQ(game.Run(run.options), 0) << game.Console();
    if (!run.mayEndItself) {
        EXPECT_TRUE(done) << "the play room's steps ran out";
    }
    EXPECT_EQ(game.Console().find("ERROR"), std::string::npos) << game.Console();
}

inline double PlayerStep_Get(CInstance* self, const char* name) {
    return GameHarness::Number(GameHarness::Variable(self, name));
}

inline void PlayerStep_Set(CInstance* self, int v, double value) {
    game::SetSelfReal(self, v, value);
}

inline void PlayerStep_SetText(CInstance* self, int v, const char* text) {
    RValue value = game::Str(text);
    game::SetSelf(self, v, &value);
    value.Free();
}

inline std::string PlayerStep_Text(CInstance* self, const char* name) {
    RValue value = GameHarness::Variable(self, name);
    std::string text = value.Kind() == RValueKind::String ? RValue_GetCString(&value) : "<not text>";
    gameharness::Release(value);
    return text;
}

inline double PlayerStep_GlobalNumber(const char* name) {
    return GameHarness::Number(GameHarness::Global(name));
}

// The numbers an array holds (NaN for an element that is no number).
inline std::vector<double> PlayerStep_Numbers(const RValue& array) {
    std::vector<double> numbers;
    if (array.Kind() != RValueKind::Array || !array.array) return numbers;
    for (int i = 0; i < array.array->Length(); ++i) {
        RValue* element = array.array->ElementAt(i);
        numbers.push_back(element->Kind() == RValueKind::Real ? element->real : std::nan(""));
    }
    return numbers;
}

// Rows of an array of arrays.
inline std::vector<std::vector<double>> PlayerStep_Rows(const RValue& array) {
    std::vector<std::vector<double>> rows;
    if (array.Kind() != RValueKind::Array || !array.array) return rows;
    for (int i = 0; i < array.array->Length(); ++i)
        rows.push_back(PlayerStep_Numbers(*array.array->ElementAt(i)));
    return rows;
}

inline std::vector<double> PlayerStep_Array(CInstance* self, const char* name) {
    RValue value = GameHarness::Variable(self, name);
    std::vector<double> numbers = PlayerStep_Numbers(value);
    gameharness::Release(value);
    return numbers;
}

// Slot texts of the inventory, "-1" for an empty slot.
inline std::vector<std::string> PlayerStep_Slots(CInstance* self) {
    std::vector<std::string> slots;
    for (int i = 1; i <= 5; ++i) {
        RValue v = game::Undefined();
        game::GetSelfAt(self, game::kVar_inventory, i, &v);
        slots.push_back(v.Kind() == RValueKind::String ? RValue_GetCString(&v)
                                                       : std::to_string(int(RValue_ToReal(&v))));
        v.Free();
    }
    return slots;
}

inline void PlayerStep_SetSlot(CInstance* self, int slot, const char* kind) {
    RValue v = kind ? game::Str(kind) : game::Num(-1);
    game::SetSelfAt(self, game::kVar_inventory, slot, &v);
    v.Free();
}

inline CInstance* PlayerStep_Create(CInstance* self, double x, double y, const char* layer, int object) {
    RValue made = GameHarness::CallBuiltin("instance_create_layer", self,
                                           {GameHarness::Real(x), GameHarness::Real(y), GameHarness::Text(layer),
                                            GameHarness::Real(object)});
    CInstance* instance = nullptr;
    if (made.Kind() == RValueKind::Object) instance = static_cast<CInstance*>(made.obj);
    if (RValueKind_IsNumber(made.Kind())) {
        RValue found = GameHarness::CallBuiltin("@@GetInstance@@", self, {GameHarness::Real(RValue_ToReal(&made))});
        if (found.Kind() == RValueKind::Object) instance = static_cast<CInstance*>(found.obj);
        gameharness::Release(found);
    }
    EXPECT_NE(instance, nullptr) << "object " << object;
    gameharness::Release(made);
    return instance;
}

// The live instances of an object, oldest first.
inline std::vector<CInstance*> PlayerStep_All(CInstance* self, int object) {
    std::vector<CInstance*> all;
    const int n = int(GameHarness::CallNumber("instance_number", self, {GameHarness::Real(object)}));
    for (int i = 0; i < n; ++i) {
        RValue found = GameHarness::CallBuiltin("instance_find", self, {GameHarness::Real(object), GameHarness::Real(i)});
        if (found.Kind() == RValueKind::Object) all.push_back(static_cast<CInstance*>(found.obj));
        gameharness::Release(found);
    }
    return all;
}

inline int PlayerStep_Count(CInstance* self, int object) {
    return int(GameHarness::CallNumber("instance_number", self, {GameHarness::Real(object)}));
}

// Whether a sound plays (undefined, as without audio, counts as not).
inline bool PlayerStep_Playing(CInstance* self, int sound) {
    RValue v = GameHarness::CallBuiltin("audio_is_playing", self, {GameHarness::Real(sound)});
    const bool playing = v.Kind() != RValueKind::Undefined && RValue_ToBool(&v);
    gameharness::Release(v);
    return playing;
}

inline void PlayerStep_Stop(CInstance* self, int sound) {
    GameHarness::Call("audio_stop_sound", self, {GameHarness::Real(sound)});
}

// Awake, past the opening, still, with nothing playing: the begin step then
// only poses the player, and the step's own blocks are all that acts.
inline void PlayerStep_Quiet(CInstance* self) {
    PlayerStep_SetText(self, game::kVar_state, "active");
    PlayerStep_Set(self, game::kVar_lore, 7);
    for (int v : {game::kVar_xvel, game::kVar_yvel, game::kVar_move_speed, game::kVar_attack_jab})
        PlayerStep_Set(self, v, 0);
    PlayerStep_SetText(self, game::kVar_text_string, "");
    PlayerStep_Stop(self, 10);
}

// One case of a table run in the play room: setup after one step (its keys
// and buttons then go down), check after the next (they go up again).
struct PlayerPhase {
    std::string name;
    std::vector<SDL_Scancode> keys;
    std::vector<int> buttons; // SDL numbering: 1 left, 3 right
    std::function<void(CInstance*)> setup;
    std::function<void(CInstance*)> check;
};

// Runs the phases one after the other, two steps each; the raft waves are
// held off so that only the player acts.
inline void PlayerStep_RunPhases(GameHarness& game, std::vector<PlayerPhase>& phases, PlayerRun run = {}) {
    run.frames = int(phases.size()) * 2 + 60;
    run.step = [&](CInstance* self, int k) {
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        const size_t index = size_t(k - 1) / 2;
        if (index >= phases.size()) return false;
        PlayerPhase& phase = phases[index];
        if ((k - 1) % 2 == 0) {
            if (phase.setup) phase.setup(self);
            for (SDL_Scancode key : phase.keys)
                game.Key(key, true);
            for (int button : phase.buttons)
                game.Button(button, true);
        } else {
            SCOPED_TRACE(phase.name);
            if (phase.check) phase.check(self);
            for (SDL_Scancode key : phase.keys)
                game.Key(key, false);
            for (int button : phase.buttons)
                game.Button(button, false);
        }
        return true;
    };
    PlayerStep_Run(game, run);
}

// Instances of an object made since before was taken.
inline std::vector<CInstance*> PlayerStep_New(CInstance* self, int object, const std::vector<CInstance*>& before) {
    std::vector<CInstance*> made;
    for (CInstance* instance : PlayerStep_All(self, object))
        if (std::find(before.begin(), before.end(), instance) == before.end()) made.push_back(instance);
    return made;
}

inline void PlayerStep_DestroyAll(CInstance* self, int object) {
    for (CInstance* instance : PlayerStep_All(self, object))
        GameHarness::Call("instance_destroy", instance, {});
}

using EventBody = RValue* (*)(KXObjectBase*, KXObjectBase*, RValue*, int, RValue**);
inline void PlayerStep_Fire(EventBody body, CInstance* self) {
    RValue result;
    RValue_MakeUndefined(&result);
    body(self, self, &result, 0, nullptr);
    result.Free();
}

} // namespace playerstep
