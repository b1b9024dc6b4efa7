#pragma once
// A running room with instances of small test objects, events that record
// what ran, and calls of the game built-ins by name.

#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CoreBootstrap.h"
#include "core/error/RuntimeError.h"
#include "world/GlobalObjectScope.h"
#include "world/builtins/GameBuiltins.h"
#include "world/instance/InstanceActivation.h"
#include "world/instance/InstanceCommands.h"
#include "world/instance/InstanceMotion.h"
#include "world/room/RoomRun.h"
#include "world/services/Layers.h"
#include "world/support/FakeLayers.h"
#include "world/support/WorldFixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace gametest {

// "<event> <id>" of every recorded event run, in order.
inline std::vector<std::string>& Ran() {
    static std::vector<std::string> ran;
    return ran;
}
// What a recorded handler does besides recording (destroy itself, ...).
using Extra = void (*)(KXObjectBase* self);
inline Extra& DestroyExtra() {
    static Extra extra = nullptr;
    return extra;
}

inline void Record(const char* what, KXObjectBase* self) {
    const auto* i = static_cast<const CInstance*>(self);
    Ran().push_back(std::string(what) + " " + std::to_string(i->id));
}
inline RValue* OnPre(KXObjectBase* s, KXObjectBase*, RValue* r, int, RValue**) {
    Record("pre", s);
    return r;
}
inline RValue* OnCreate(KXObjectBase* s, KXObjectBase*, RValue* r, int, RValue**) {
    Record("create", s);
    return r;
}
inline RValue* OnDestroy(KXObjectBase* s, KXObjectBase*, RValue* r, int, RValue**) {
    Record("destroy", s);
    if (DestroyExtra()) DestroyExtra()(s);
    return r;
}
inline RValue* OnCleanUp(KXObjectBase* s, KXObjectBase*, RValue* r, int, RValue**) {
    Record("cleanup", s);
    return r;
}
inline const CompiledFunctionEntry kPre = {"test_object_pre_create", OnPre, nullptr};
inline const CompiledFunctionEntry kCreate = {"test_object_create", OnCreate, nullptr};
inline const CompiledFunctionEntry kDestroy = {"test_object_destroy", OnDestroy, nullptr};
inline const CompiledFunctionEntry kCleanUp = {"test_object_clean_up", OnCleanUp, nullptr};

class GameFixture : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        Ran().clear();
        DestroyExtra() = nullptr;
        Room_SetCurrent(&room);
        Room_PendingDestroyCount() = 0;
    }
    void TearDown() override {
        fakelayers::Clear();
        Run_PendingChangeList().Clear();
        Run_PendingActivationList().Clear();
        Run_PendingDepthList().Clear();
        Instance_MarkActivationCachesStale();
        while (CInstance* i = room.activeFirst) {
            room.RemoveActive(i);
            if (std::find(m_made.begin(), m_made.end(), i) == m_made.end()) m_made.push_back(i);
        }
        for (CInstance* i : m_made)
            if (Instance_Table().Find(i->id) == i) Instance_Table().Delete(i->id);
        Room_SetCurrent(nullptr);
        WorldFixture::TearDown();
    }
    // An object whose create, pre-create, destroy and clean-up events record.
    void AddRecordingObject(int index, const ObjectProperties& p, int parent = -1) {
        AddObject(index, p, parent);
        CObject* o = Object_FindByIndex(index);
        const std::pair<int, const CompiledFunctionEntry*> events[] = {{kEventPreCreate, &kPre},
                                                                       {kEventCreate, &kCreate},
                                                                       {kEventDestroy, &kDestroy},
                                                                       {kEventCleanUp, &kCleanUp}};
        for (const auto& [type, entry] : events) {
            auto* code = new CCode(-1, false);
            code->compiledEntry = entry;
            o->events.Insert(Event_Key(type, 0), Event_New(index, code));
        }
    }
    // An instance in the room and the id table.
    CInstance* Put(int object, float x = 0, float y = 0) {
        CInstance* i = Make(object, x, y);
        room.AddActive(i);
        Instance_Table().Insert(i->id, i);
        return i;
    }
    // The message of what f raised, "" when nothing.
    template <class F> static std::string Raised(F f) {
        try {
            f();
        } catch (const KXQVLException& e) {
            return e.what();
        }
        return "";
    }

    worldtest::GlobalObjectScope global;
    RoomModel room;
};

// The id the built-ins answer for "no instance".
constexpr double kNoone = -4;

// "what <id>": one line of a test's record of what ran on which instance.
inline std::string N(const char* what, const CInstance* i) {
    return std::string(what) + " " + std::to_string(i->id);
}

} // namespace gametest

namespace gametest {

// The index of move_random, the group's first entry: the group is
// registered when the built-in table does not hold it (other tests of the
// program may have emptied the table).
inline int GameBuiltinsBase() {
    int found = -1;
    if (Code_Function_Find("move_random", &found)) return found;
    const int first = Builtin_Count();
    Function_Game_Init();
    return first;
}

inline RValue Real(double x) {
    RValue v;
    RValue_MakeReal(&v, x);
    return v;
}

// Calls the game built-in of that name with self and other.
inline RValue CallGame(const char* name, std::vector<RValue> args, CInstance* self = nullptr,
                       CInstance* other = nullptr) {
    GameBuiltinsBase();
    RValue result;
    RValue_MakeUndefined(&result);
    int number = -1;
    if (!Code_Function_Find(name, &number)) {
        ADD_FAILURE() << name << " is not registered";
        return result;
    }
    BuiltinFunction* entry = Builtin_Get(number);
    BuiltinFunction* saved = Builtin_Current;
    Builtin_Current = entry;
    try {
        entry->function(&result, self, other, int(args.size()), args.data());
    } catch (...) {
        Builtin_Current = saved;
        throw;
    }
    Builtin_Current = saved;
    return result;
}

// The real a built-in answered; NaN (never equal) for any other kind.
inline double CallReal(const char* name, std::vector<RValue> args, CInstance* self = nullptr,
                       CInstance* other = nullptr) {
    const RValue r = CallGame(name, std::move(args), self, other);
    return r.Kind() == RValueKind::Real ? r.real : std::nan("");
}

} // namespace gametest
