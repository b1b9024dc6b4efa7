#pragma once
// What the particle tests share: a fresh engine with a fixed seed, the debug
// console captured, the particle built-ins registered (with layers or
// without) and called by name.

#include "particles/ParticleBuiltins.h"
#include "particles/Particles.h"
#include "render/gpu/GpuTestSupport.h"

#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/base/Random.h"
#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"
#include "world/room/RoomRun.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

constexpr uint32_t kParticleTestSeed = 12345;

// Engine state around a test; layers says whether the game is one with layers.
class ParticleEngineScope {
public:
    explicit ParticleEngineScope(bool layers) {
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = layers;
        m_debug = g_DebugConsole;
        g_DebugConsole = &console;
        Particle_Reset();
        Effect_Reset();
        Run_InitPendingLists();
        Random_SetSeed(kParticleTestSeed);
        Code_Function_Free();
        Particle_RegisterFunctions();
    }
    ~ParticleEngineScope() {
        Particle_Shutdown();
        Code_Function_Free();
        g_DebugConsole = m_debug;
        Game_Header().newMode = m_newMode;
    }
    ParticleEngineScope(const ParticleEngineScope&) = delete;
    ParticleEngineScope& operator=(const ParticleEngineScope&) = delete;

    // Calls a built-in by name with real arguments (strings where given);
    // the result's real, or NaN when the call left no real.
    static double Call(const char* name, std::initializer_list<RValue> args) {
        int number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinFunction* entry = Builtin_Get(number);
        if (!entry) return -2;
        RValue list[8];
        int argc = 0;
        for (const RValue& a : args)
            list[argc++] = a;
        RValue result;
        RValue_MakeUndefined(&result);
        BuiltinFunction* saved = Builtin_Current;
        Builtin_Current = entry;
        entry->function(&result, nullptr, nullptr, argc, list);
        Builtin_Current = saved;
        const double out = result.kind == uint32_t(RValueKind::Real) ? result.real : __builtin_nan("");
        result.Free();
        return out;
    }
    static RValue Num(double v) {
        RValue r;
        RValue_MakeReal(&r, v);
        return r;
    }
    static bool Registered(const char* name) {
        int number = -1;
        return Code_Function_Find(name, &number);
    }

    GpuTestConsole console;

private:
    bool m_newMode = false;
    tagIConsole* m_debug = nullptr;
};
