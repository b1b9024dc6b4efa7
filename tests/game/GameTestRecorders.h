#pragma once

// Pieces the game's tests share to watch the game run: stand-in built-ins that
// record a call and then do the real work, the queries they read the draw
// state with, and the hop from the title screen into the play room.

#include "GameHarness.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ScriptRef.h"
#include "core/value/ValueConversion.h"
#include "module/GameFunctions.h"
#include "module/GameModule.h"
#include "support/GameNumbers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Points the game's calls of `name` (its function record `record`) at
// `recorder`, registered under `as` with the real one's argument count; the
// real routine goes to *real so the recorder can pass the call on. False (with
// the failure reported) when the built-in is missing.
inline bool GameTest_Intercept(int record, const char* name, const char* as, BuiltinRoutine recorder,
                               BuiltinRoutine* real) {
    int id = -1, count = 0;
    const char* n = nullptr;
    if (!Code_Function_Find(name, &id)) {
        ADD_FAILURE() << "no built-in " << name;
        return false;
    }
    Code_Function_GetArguments(id, &n, real, &count);
    int mine = -1;
    if (!Code_Function_Find(as, &mine)) {
        if (!Builtin_RegisterRow({as, recorder, count}) || !Code_Function_Find(as, &mine)) {
            ADD_FAILURE() << "cannot register " << as;
            return false;
        }
    }
    game::FunctionNames()[record].id = mine;
    return true;
}

// Answer of a built-in that takes no arguments (draw_get_colour, get_timer,
// shader_current ...), or `missing` when there is no such built-in.
inline double GameTest_Query(const char* name, CInstance* self, double missing) {
    int id = -1, count = 0;
    const char* n = nullptr;
    BuiltinRoutine routine = nullptr;
    if (!Code_Function_Find(name, &id)) return missing;
    Code_Function_GetArguments(id, &n, &routine, &count);
    RValue out = game::Undefined();
    routine(&out, self, self, 0, nullptr);
    const double d = RValue_ToReal(&out);
    out.Free();
    return d;
}

// The title screen's first step sends the game into the play room (room 1),
// after running `first` there when given.
inline void GameTest_LeaveTitle(gameharness::GameHarness& game,
                                std::function<void(CInstance* title)> first = nullptr) {
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [left = false, first](CInstance* self) mutable {
        if (left) return;
        left = true;
        if (first) first(self);
        gameharness::GameHarness::Call("room_goto", self, {gameharness::GameHarness::Real(1)});
    });
}

// Runs the game into the play room; step(player, k) runs in the player's k-th
// step there (k from 1) until it returns false, which ends the game, or the
// frames run out. The run must end cleanly, without a runtime error, and
// (when expectDone) by step returning false.
inline void GameTest_PlayRoom(gameharness::GameHarness& game, int frames, int seed,
                              const std::function<bool(CInstance* player, int k)>& step, bool expectDone = true) {
    using gameharness::GameHarness;
    game.frames = frames;
    game.seed = seed;
    bool done = false;
    int k = 0;
    GameTest_LeaveTitle(game);
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        if (done) return;
        if (!step(self, ++k)) {
            done = true;
            GameHarness::Call("game_end", self, {});
        }
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    if (expectDone) {
        EXPECT_TRUE(done) << "the play room's steps ran out";
    }
    EXPECT_EQ(game.Console().find("ERROR"), std::string::npos) << game.Console();
}

// A new instance of `object` on `layer`, made by the game's own built-in.
inline CInstance* GameTest_Create(CInstance* self, double x, double y, const char* layer, int object) {
    using gameharness::GameHarness;
    RValue made = GameHarness::CallBuiltin("instance_create_layer", self,
                                           {GameHarness::Real(x), GameHarness::Real(y), GameHarness::Text(layer),
                                            GameHarness::Real(object)});
    CInstance* instance = made.Kind() == RValueKind::Object ? static_cast<CInstance*>(made.obj) : nullptr;
    EXPECT_NE(instance, nullptr) << "object " << object;
    gameharness::Release(made);
    return instance;
}

// An instance variable by name, as a number.
inline double GameTest_Get(CInstance* self, const char* name) {
    return gameharness::GameHarness::Number(gameharness::GameHarness::Variable(self, name));
}

// Calls a compiled script with owned argument values; the result is the
// caller's. The arguments are released also when the call raises an error.
inline RValue GameTest_CallScript(CompiledFunction fn, CInstance* self, std::vector<RValue> args) {
    struct GameTestArgs {
        std::vector<RValue>& values;
        ~GameTestArgs() {
            for (RValue& arg : values)
                gameharness::Release(arg);
        }
    } owned{args};
    RValue result;
    RValue_MakeUndefined(&result);
    std::vector<RValue*> pointers;
    for (RValue& arg : args)
        pointers.push_back(&arg);
    fn(self, self, &result, int(pointers.size()), pointers.data());
    return result;
}

// The text a value holds ("<not a string>" when it holds none); the value is released.
inline std::string GameTest_TextOf(RValue value) {
    const char* text = value.Kind() == RValueKind::String ? RValue_GetCString(&value) : nullptr;
    std::string out = text ? text : "<not a string>";
    gameharness::Release(value);
    return out;
}

// What a library's top-level code left in the global `name`, checked from a
// running game: a method value of the compiled function that the module's
// table names "qvl_Script_" + name (the table's entry i is the game's own
// function), bound to the global object, carrying the static struct that the
// function fetches on entry (that of its script's id), and, when `earlier`
// is given, the very method value read earlier. The module's entries must
// be the game's own (GameHarness::probeEveryFunction false) for a method to
// find its script. The method value read, or none.
inline KXObjectBase* GameTest_ExpectBoundGlobal(CInstance* self, const std::string& name,
                                                KXObjectBase* earlier = nullptr) {
    SCOPED_TRACE(name);
    const std::string compiled = "qvl_Script_" + name;
    CompiledFunction named = nullptr;
    for (int i = 0; i < game::kGameFunctionCount; ++i)
        if (compiled == game::Functions()[i].name) named = game::Functions()[i].function;
    EXPECT_NE(named, nullptr);
    RValue value = gameharness::GameHarness::Global(name.c_str());
    KXObjectBase* object = value.Kind() == RValueKind::Object ? value.obj : nullptr;
    gameharness::Release(value);
    if (!object || object->objectKind != kObjectKindScriptRef) {
        ADD_FAILURE() << "no method value";
        return nullptr;
    }
    const auto* method = static_cast<const CScriptRef*>(object);
    EXPECT_EQ(method->compiledEntry, named);
    EXPECT_EQ(method->boundSelf.Kind(), RValueKind::Object);
    EXPECT_EQ(method->boundSelf.obj, GC_GlobalObject());
    EXPECT_NE(GC_GlobalObject(), nullptr);
    const double id = gameharness::GameHarness::CallNumber("asset_get_index", self,
                                                           {gameharness::GameHarness::Text(name.c_str())});
    EXPECT_GE(id, 100000.0);
    EXPECT_NE(method->staticStruct, nullptr);
    EXPECT_EQ(method->staticStruct, Script_GetStatic(int(id)));
    if (earlier) {
        EXPECT_EQ(object, earlier);
    }
    return object;
}
