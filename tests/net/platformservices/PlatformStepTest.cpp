#include "net/platformservices/PlatformTestSupport.h"

#include "core/support/RegistryTestSupport.h"
#include "data/containers/DsCore.h"
#include "data/services/AsyncRequests.h"
#include "shell/Window.h"
#include "world/step/WorldStep.h"

namespace {

using platformtest::Args;
using platformtest::CapturedLog;
using platformtest::PlatformWorld;
using platformtest::Result;

class PlatformStep : public PlatformWorld {
protected:
    void SetUp() override {
        PlatformWorld::SetUp();
        savedStep = WorldStep_Hooks();
        // Clears what an earlier step left.
        PlatformServices_Process();
        PlatformServices_Process();
        CapturedLog().clear();
    }
    void TearDown() override {
        WorldStep_SetHooks(savedStep);
        ScriptCallbacks_QueueId() = -1;
        PlatformWorld::TearDown();
    }
    StepHooks savedStep{};
};

TEST_F(PlatformStep, FocusLossPausesExactlyOneStep) {
    StepHooks hooks{};
    hooks.platformTick = PlatformServices_Process;
    WorldStep_SetHooks(hooks);
    PlatformServices_RegisterPauseEvent();
    PlatformServices_RegisterPauseEvent(); // two before one step count as one
    Run_Step();
    EXPECT_EQ(Real("os_is_paused"), 1.0);
    EXPECT_EQ(CapturedLog(), "Pause event has been registered for this frame\n");
    CapturedLog().clear();
    Run_Step();
    EXPECT_EQ(Real("os_is_paused"), 0.0);
    EXPECT_EQ(CapturedLog(), "Pause event has been unregistered\n");
    CapturedLog().clear();
    Run_Step();
    EXPECT_EQ(Real("os_is_paused"), 0.0);
    EXPECT_EQ(CapturedLog(), "");
}

// The window procedure raises the event only when another program takes
// the activation.
TEST_F(PlatformStep, DeactivationByAnotherProgramRaisesThePauseEvent) {
    PlatformServices_Install();
    Window_Proc(kWmActivate, 0, 0x1234); // another window of this program
    PlatformServices_Process();
    EXPECT_FALSE(PlatformServices_IsPaused());
    Window_Proc(kWmActivate, 1, 0); // activated
    PlatformServices_Process();
    EXPECT_FALSE(PlatformServices_IsPaused());
    Window_Proc(kWmActivate, 0, 0);
    PlatformServices_Process();
    EXPECT_TRUE(PlatformServices_IsPaused());
    PlatformServices_Process();
    EXPECT_FALSE(PlatformServices_IsPaused());
}

TEST_F(PlatformStep, CallbackQueueDropsStrayValuesAndShortRecords) {
    ScriptCallbacks_QueueId() = -1;
    ScriptCallbacks_Run(); // no queue: nothing to do
    InitDSFunctions();
    Args none;
    const int queue = int(Real("ds_queue_create", none));
    ScriptCallbacks_QueueId() = queue;
    {
        // A string and a negative number are no script index; then a record
        // of an unknown script claiming more arguments than remain.
        Args values;
        values.Num(queue).Str("stray").Num(-3).Num(99999).Num(5).Str("only one");
        Result r;
        Call(r, "ds_queue_enqueue", values);
    }
    // The asynchronous phase runs the queued calls first.
    PlatformServices_Install();
    Async_DispatchPending();
    Args id;
    id.Num(queue);
    EXPECT_EQ(Real("ds_queue_size", id), 0.0);
    Result destroyed;
    Call(destroyed, "ds_queue_destroy", id);
}

// What the game's script got from the callback queue.
struct CallbackCall {
    KXObjectBase* self;
    std::vector<std::string> arguments;
};
std::vector<CallbackCall> g_callbackCalls;

std::string PlatformStepTest_Text(const RValue* v) {
    if (v->Kind() == RValueKind::Real) return std::to_string(int(v->real));
    if (v->Kind() == RValueKind::String && v->str) return v->str->Text();
    return "<other>";
}

RValue* PlatformStepTest_OnReply(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    CallbackCall call{self, {}};
    for (int i = 0; i < argc; ++i)
        call.arguments.push_back(PlatformStepTest_Text(args[i]));
    g_callbackCalls.push_back(call);
    RValue_MakeReal(result, argc);
    return result;
}

RValue* PlatformStepTest_Fails(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    Error_Report("the reply was refused");
    return result;
}

// The game's own scripts, bound by name as the loader binds them, run from
// records the queue holds.
TEST_F(PlatformStep, QueuedRecordsRunTheGamesScriptsWithTheirArguments) {
    CompiledFunctionEntry functions[] = {{"qvl_Script_on_reply", PlatformStepTest_OnReply, nullptr},
                                         {"qvl_Script_refuse", PlatformStepTest_Fails, nullptr}};
    CompiledModuleDescriptor module;
    module.functions = functions;
    module.functionCount = 2;
    const CompiledModuleDescriptor* previous = CoreBootstrap_Module();
    CoreBootstrap_SetModule(&module);
    Script_Init();
    regtest::DataImage image;
    const std::vector<uint8_t> chunk = regtest::Chunk({image.Script("on_reply", 0), image.Script("refuse", 1)});
    ASSERT_TRUE(regtest::Load(chunk, image));
    ASSERT_TRUE(Script_Prepare());
    int onReply = -1, refuse = -1;
    for (int i = 0; i < 2; ++i) {
        const std::string name = Script_GetName(i);
        if (name == "on_reply") onReply = i;
        if (name == "refuse") refuse = i;
    }
    ASSERT_GE(onReply, 0);
    ASSERT_GE(refuse, 0);
    g_callbackCalls.clear();

    InitDSFunctions();
    Args none;
    const int queue = int(Real("ds_queue_create", none));
    ScriptCallbacks_QueueId() = queue;
    {
        // By index, then by id (index + 100000); the second record's string
        // is a value of its own, shared with nothing the queue still holds.
        Args values;
        values.Num(queue).Num(onReply).Num(2).Num(7).Str("reply").Num(onReply + 100000).Num(0);
        values.Num(refuse).Num(1).Str("lost?").Num(onReply).Num(1).Str("after the error");
        Result r;
        Call(r, "ds_queue_enqueue", values);
    }
    // A script that raises leaves through the queue's run with its error;
    // what it was given is released, and the records after it wait.
    const KXQVLException e = Raise([] { ScriptCallbacks_Run(); });
    EXPECT_NE(std::string(e.Message()).find("the reply was refused"), std::string::npos) << e.Message();
    ASSERT_EQ(g_callbackCalls.size(), 2u);
    EXPECT_EQ(g_callbackCalls[0].arguments, (std::vector<std::string>{"7", "reply"}));
    EXPECT_EQ(g_callbackCalls[0].self, nullptr);
    EXPECT_TRUE(g_callbackCalls[1].arguments.empty());
    Args id;
    id.Num(queue);
    EXPECT_EQ(Real("ds_queue_size", id), 3.0);
    ScriptCallbacks_Run();
    ASSERT_EQ(g_callbackCalls.size(), 3u);
    EXPECT_EQ(g_callbackCalls[2].arguments, (std::vector<std::string>{"after the error"}));
    EXPECT_EQ(Real("ds_queue_size", id), 0.0);
    Result destroyed;
    Call(destroyed, "ds_queue_destroy", id);
    Script_Free();
    CoreBootstrap_SetModule(previous);
}

} // namespace
