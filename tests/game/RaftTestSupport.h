#pragma once
// What the raft, spawner and thrown-weapon tests share: the game run into the
// play room with the test driving the player's steps, instance creation and
// variable access by name, the globals the player would set, and the cargo
// table as the game defines it.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/value/ValueConversion.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace rafttest {

using gameharness::GameHarness;

// Cargo codes by wave row (0 to 10) and column (0 to 9).
inline constexpr int kCargoRows[11][10] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 4, 4, 4, 2}, {0, 0, 1, 1, 1, 1, 4, 4, 3, 3},
    {0, 0, 0, 2, 2, 1, 5, 3, 3, 3}, {0, 0, 0, 0, 1, 1, 1, 5, 5, 5}, {6, 1, 0, 2, 1, 3, 0, 0, 3, 3},
    {6, 6, 6, 0, 0, 2, 0, 0, 1, 1}, {6, 6, 0, 1, 3, 1, 1, 1, 5, 5}, {2, 7, 7, 1, 2, 1, 1, 4, 4, 4},
    {4, 4, 4, 4, 4, 2, 2, 2, 2, 2}, {3, 3, 5, 5, 6, 6, 6, 7, 7, 7},
};

inline RValue Real(double d) { return GameHarness::Real(d); }

// Runs the game into the play room; step(player, k) runs after the player's
// k-th step there (k from 1) until it returns false or the frames run out.
// The run must end cleanly, without a runtime error.
inline void Run(GameHarness& game, int frames, const std::function<bool(CInstance*, int)>& step,
                bool expectDone = true) {
    GameTest_PlayRoom(game, frames, 7, step, expectDone);
}

inline CInstance* Create(CInstance* self, double x, double y, const char* layer, int object) {
    return GameTest_Create(self, x, y, layer, object);
}

inline double Get(CInstance* self, const char* name) {
    return GameTest_Get(self, name);
}
inline void Set(CInstance* self, int v, double value) { game::SetSelfReal(self, v, value); }

// The id of the instance a variable holds, as an object value or an id.
inline double InstanceIn(CInstance* self, const char* name) {
    RValue v = GameHarness::Variable(self, name);
    double id = -1;
    if (v.Kind() == RValueKind::Object && v.obj) id = static_cast<CInstance*>(v.obj)->id;
    else if (RValueKind_IsNumber(v.Kind())) id = RValue_ToReal(&v);
    gameharness::Release(v);
    return id;
}

inline bool Exists(CInstance* self, double id) {
    return GameHarness::CallNumber("instance_exists", self, {Real(id)}) > 0.5;
}

// Live instances of an object (and its children).
inline std::vector<CInstance*> All(CInstance* self, int object) {
    std::vector<CInstance*> all;
    const int n = int(GameHarness::CallNumber("instance_number", self, {Real(object)}));
    for (int i = 0; i < n; ++i) {
        RValue found = GameHarness::CallBuiltin("instance_find", self, {Real(object), Real(i)});
        if (found.Kind() == RValueKind::Object) all.push_back(static_cast<CInstance*>(found.obj));
        gameharness::Release(found);
    }
    return all;
}

inline double ObjectIndex(CInstance* instance) { return Get(instance, "object_index"); }

// A new array of the given values (the caller keeps and releases them), made
// as game code makes an array literal.
inline RValue NewArray(CInstance* self, std::vector<RValue>& items) {
    std::vector<RValue*> pointers;
    for (RValue& v : items)
        pointers.push_back(&v);
    RValue out = game::Undefined();
    game::CallList(self, self, &out, game::kFn_NewQVLArray, pointers);
    return out;
}
inline RValue NewArray(CInstance* self, const std::vector<double>& numbers) {
    std::vector<RValue> items;
    for (double d : numbers)
        items.push_back(Real(d));
    return NewArray(self, items);
}

// The globals the player's create event gives a raid, as a fresh player would.
inline void InstallRaidGlobals(CInstance* self, double wave = 0, double plier = 8) {
    game::SetGlobalReal(game::kVar_Wave, wave);
    game::SetGlobalReal(game::kVar_move_te_plier, plier);
    game::SetGlobalReal(game::kVar_End, 0);
    std::vector<RValue> rows;
    for (const auto& row : kCargoRows)
        rows.push_back(NewArray(self, std::vector<double>(std::begin(row), std::end(row))));
    RValue table = NewArray(self, rows);
    for (RValue& row : rows)
        row.Free();
    game::SetGlobal(game::kVar_cargo_random_table, &table);
    table.Free();
}

// An array instance variable of self, element by element (empty when none).
inline std::vector<double> Elements(CInstance* self, int v) {
    std::vector<double> out;
    RValue all = game::Undefined();
    game::GetSelf(self, v, &all);
    if (all.Kind() == RValueKind::Array && all.array)
        for (int i = 0; i < all.array->length; ++i)
            out.push_back(RValue_ToReal(&all.array->items[i]));
    all.Free();
    return out;
}

// Redirects a game function-name record to a recording built-in that then
// calls the real one; restores the record when it goes.
class Intercept {
public:
    Intercept(int record, const char* name, const char* as, BuiltinRoutine recorder, BuiltinRoutine* real)
        : m_record(record), m_saved(game::FunctionNames()[record].id) {
        EXPECT_TRUE(GameTest_Intercept(record, name, as, recorder, real)) << name;
    }
    ~Intercept() { game::FunctionNames()[m_record].id = m_saved; }
    Intercept(const Intercept&) = delete;
    Intercept& operator=(const Intercept&) = delete;

private:
    int m_record;
    int m_saved;
};

// Calls a compiled event body directly, self and other as given.
using EventBody = RValue* (*)(KXObjectBase*, KXObjectBase*, RValue*, int, RValue**);
inline void Fire(EventBody body, CInstance* self, CInstance* other) {
    RValue result = game::Undefined();
    body(self, other, &result, 0, nullptr);
    result.Free();
}

// The runtime error a call raises: its message and the innermost frame of
// its stack, as "function (line n)" ("" for both when none was raised).
struct RaisedError {
    std::string message, frame;
};
inline RaisedError ErrorOf(CInstance* self, const std::function<void()>& call) {
    RaisedError error;
    try {
        call();
    } catch (const KXQVLException& e) {
        error.message = e.Message();
        RValue value = game::Undefined();
        value.Assign(&e.value);
        RValue trace = GameHarness::CallBuiltin("variable_struct_get", self, {value, GameHarness::Text("stacktrace")});
        if (trace.Kind() == RValueKind::Array) {
            RValue copy = game::Undefined();
            copy.Assign(&trace);
            error.frame = GameHarness::CallText("array_get", self, {copy, Real(0)});
        }
        gameharness::Release(trace);
    }
    return error;
}

} // namespace rafttest
