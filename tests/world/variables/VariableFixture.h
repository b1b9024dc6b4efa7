#pragma once
// A world with the built-in variable table registered, a current room and
// helpers that read and write built-ins by name as compiled code does (by
// table index, straight to the accessor).

#include "assets/header/GameHeader.h"
#include "core/code/GlobalVariables.h"
#include "core/error/RuntimeError.h"
#include "core/services/ShellServices.h"
#include "world/GlobalObjectScope.h"
#include "world/WorldInstall.h"
#include "world/input/InputState.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/support/WorldFixture.h"
#include "world/variables/BuiltinVariableTable.h"

#include <gtest/gtest.h>

#include <string>

class VariableFixture : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        m_savedOptions = Runner_Options();
        World_Install();
        Code_Variable_Init(0, 8, 0);
        Variable_BuiltIn_Init();
        Runner_Options().headless = true;
        Game_ResetState();
        IO_ResetState();
        Game_Header() = GameHeader{};
        Error_Suppressed = false;
        Error_Pending = false;
        Run_SetPendingRoom(kRoomNone);
        Room_SetCurrent(&m_room);
    }
    void TearDown() override {
        Room_SetCurrent(nullptr);
        Run_SetPendingRoom(kRoomNone);
        Game_Header() = GameHeader{};
        Variable_BuiltIn_Free();
        // Headless turns GC_CollectAll off for every later test of the process.
        Runner_Options() = m_savedOptions;
        WorldFixture::TearDown();
    }
    RunnerOptions m_savedOptions;

    static const BuiltinVariable& Entry(const char* name) {
        const BuiltinVariable* entry = Variable_BuiltIn_Entry(Variable_BuiltIn_Find(name));
        EXPECT_NE(entry, nullptr) << name;
        static BuiltinVariable none{};
        return entry ? *entry : none;
    }
    // The value read; Unset when the getter read nothing.
    static RValue Get(KXObjectBase* self, const char* name, int index = kBuiltinVariableNoIndex) {
        RValue out;
        RValue_InitUnset(&out);
        Variable_BuiltIn_Get(self, Variable_BuiltIn_Find(name), index, &out);
        return out;
    }
    static double Real(KXObjectBase* self, const char* name, int index = kBuiltinVariableNoIndex) {
        RValue out = Get(self, name, index);
        EXPECT_EQ(out.Kind(), RValueKind::Real) << name;
        return out.Kind() == RValueKind::Real ? out.real : -12345.0;
    }
    static std::string Text(KXObjectBase* self, const char* name) {
        RValue out = Get(self, name);
        EXPECT_EQ(out.Kind(), RValueKind::String) << name;
        std::string text = out.Kind() == RValueKind::String && out.str ? out.str->Text() : "<not a string>";
        out.Free();
        return text;
    }
    // The setter's result; a missing setter fails the test.
    static bool Set(KXObjectBase* self, const char* name, double value, int index = kBuiltinVariableNoIndex) {
        RValue v;
        RValue_MakeReal(&v, value);
        return SetValue(self, name, &v, index);
    }
    static bool SetText(KXObjectBase* self, const char* name, const char* text) {
        RValue v;
        RValue_InitUnset(&v);
        RValue_MakeString(&v, text);
        const bool done = SetValue(self, name, &v);
        v.Free();
        return done;
    }
    static bool SetValue(KXObjectBase* self, const char* name, RValue* value,
                         int index = kBuiltinVariableNoIndex) {
        const BuiltinVariable& entry = Entry(name);
        EXPECT_NE(entry.setter, nullptr) << name << " is read-only";
        return entry.setter && entry.setter(self, index, value);
    }
    // The message of the error the call raises, "" when none.
    template <typename Call> static std::string ErrorOf(Call call) {
        try {
            call();
        } catch (const KXQVLException& e) {
            return e.Message();
        }
        return "";
    }

    worldtest::GlobalObjectScope m_global;
    RoomModel m_room;
};
