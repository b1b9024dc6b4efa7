#pragma once
// Fixture of the platform-service tests: a sandboxed save area and game
// folder (FileWorld), the family registered into a fresh built-in table, its
// built-ins called by name, and the debug console captured.

#include "data/file/FileTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/ConstantTable.h"
#include "net/platformservices/PlatformBackend.h"
#include "net/platformservices/PlatformBuiltins.h"
#include "net/platformservices/PlatformInternal.h"
#include "net/platformservices/PlatformServices.h"

#include <string>

namespace platformtest {

using filetest::Args;
using filetest::CapturedLog;
using filetest::Result;

class PlatformWorld : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        Code_Function_Free();
        PlatformServices_Register();
        PlatformUrl_SetLauncher(nullptr);
    }
    void TearDown() override {
        PlatformUrl_SetLauncher(nullptr);
        Achievement_ResetQueue();
        Code_Function_Free();
        FileWorld::TearDown();
    }

    static BuiltinRoutine Routine(const char* name) { return filetest::BuiltinNamed(name); }
    // Calls the built-in registered under name.
    static void Call(Result& result, const char* name, Args& args) {
        BuiltinRoutine routine = Routine(name);
        ASSERT_NE(routine, nullptr) << name;
        routine(&result.value, nullptr, nullptr, args.Count(), args.Data());
    }
    static double Real(const char* name, Args& args) {
        Result r;
        Call(r, name, args);
        EXPECT_TRUE(r.IsReal()) << name;
        return r.Real();
    }
    static double Real(const char* name) {
        Args none;
        return Real(name, none);
    }
    static std::string Text(const char* name, Args& args) {
        Result r;
        Call(r, name, args);
        EXPECT_EQ(r.value.Kind(), RValueKind::String) << name;
        return r.Text();
    }
    // The message of the runtime error the call raises.
    std::string ErrorOf(const char* name, Args& args) {
        KXQVLException e = Raise([&] {
            Result r;
            Call(r, name, args);
        });
        return e.Message() ? e.Message() : "";
    }
};

} // namespace platformtest
