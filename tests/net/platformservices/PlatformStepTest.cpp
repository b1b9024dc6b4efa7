#include "net/platformservices/PlatformTestSupport.h"

#include "core/base/Mutex.h"
#include "core/support/RegistryTestSupport.h"
#include "data/containers/DsCore.h"
#include "data/services/AsyncRequests.h"
#include "platform/DialogHost.h"
#include "platform/WindowScripted.h"
#include "shell/Window.h"
#include "world/step/WorldStep.h"

#include <SDL2/SDL_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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
    Window_Proc(kWmActivate, 0, kActivateByOwnDialog); // a window of this program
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

SDL_Event PlatformStepTest_Focus(bool gained) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    return e;
}

// Dialogs a person sees: each takes the game window's focus while it is
// up and gives it back when it closes, as the window system reports it.
class PlatformStepFocusTakingDialogs final : public platform::DialogHost {
public:
    explicit PlatformStepFocusTakingDialogs(platform::WindowScripted& ws) : m_ws(ws) {}
    int shown = 0;

    bool Interactive() const override { return true; }
    platform::DialogOutcome Message(const char*, const char*) override { return Show(); }
    platform::DialogOutcome Question(const char*, const char*) override { return Show(); }
    platform::DialogOutcome InputQuery(const char*, const char*, const char*, std::string&) override {
        return Show();
    }
    platform::DialogOutcome Login(const char*, const char*, std::string&, std::string&) override { return Show(); }
    platform::ErrorDialogButton ErrorBox(const char*, bool) override {
        Show();
        return platform::ErrorDialogButton::Ignore;
    }
    platform::DialogOutcome FileName(const platform::FileDialogRequest&, std::string&) override { return Show(); }
    void SetClipboard(const char*) override {}

private:
    platform::DialogOutcome Show() {
        ++shown;
        m_ws.PushEvent(PlatformStepTest_Focus(false));
        m_ws.PushEvent(PlatformStepTest_Focus(true));
        return platform::DialogOutcome::Confirmed;
    }
    platform::WindowScripted& m_ws;
};

// The runner's own dialogs take the focus from the game window too; only
// a focus loss to another program pauses the game. Every event goes through
// the window system's queue and its translation to the window procedure.
TEST_F(PlatformStep, FocusTakenByTheRunnersOwnDialogRaisesNoPauseEvent) {
    platform::WindowScripted ws;
    platform::WindowSystem_Set(&ws);
    PlatformStepFocusTakingDialogs dialogs(ws);
    platform::DialogHost_Set(&dialogs);
    PlatformServices_Install();
    auto message = [] { platform::DialogHost_Get().Message("caption", "text"); };
    auto otherProgram = [&ws] {
        ws.PushEvent(PlatformStepTest_Focus(false));
        ws.PushEvent(PlatformStepTest_Focus(true));
    };
    const struct {
        const char* name;
        std::function<void()> between;
        int boxes;
        bool paused;
    } cases[] = {
        {"message box", message, 1, false},
        {"question", [] { platform::DialogHost_Get().Question("caption", "text"); }, 1, false},
        {"error box", [] { platform::RunErrorDialog(platform::DialogHost_Get(), "text", true); }, 1, false},
        {"text input",
         [] {
             std::string answer;
             platform::DialogHost_Get().InputQuery("caption", "prompt", "", answer);
         },
         1, false},
        {"login",
         [] {
             std::string user, password;
             platform::DialogHost_Get().Login("", "", user, password);
         },
         1, false},
        {"file chooser",
         [] {
             std::string path;
             platform::DialogHost_Get().FileName(platform::FileDialogRequest{}, path);
         },
         1, false},
        {"two boxes in one step", [&] { message(); message(); }, 2, false},
        {"another program", otherProgram, 0, true},
        {"another program, still queued when a box opens", [&] { otherProgram(); message(); }, 1, true},
        {"another program after a box closed", [&] { message(); otherProgram(); }, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown = 0;
        c.between();
        EXPECT_EQ(dialogs.shown, c.boxes);
        Window_PumpMessages();
        EXPECT_EQ(ws.QueuedEvents(), 0u);
        PlatformServices_Process();
        EXPECT_EQ(PlatformServices_IsPaused(), c.paused);
        PlatformServices_Process();
        EXPECT_FALSE(PlatformServices_IsPaused());
    }
    platform::DialogHost_Set(nullptr);
    platform::WindowSystem_Set(nullptr);
}

// What the game's script got from the callback queue.
struct CallbackCall {
    KXObjectBase* self;
    std::vector<std::string> arguments;
    bool lockHeld;
};
std::vector<CallbackCall> g_callbackCalls;

std::string PlatformStepTest_Text(const RValue* v) {
    if (v->Kind() == RValueKind::Real) return std::to_string(int(v->real));
    if (v->Kind() == RValueKind::String && v->str) return v->str->Text();
    return "<other>";
}

RValue* PlatformStepTest_OnReply(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    CallbackCall call{self, {}, ScriptCallbacks_Lock().HeldByCurrentThread()};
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

// The game's own scripts "on_reply" and "refuse", bound by name as the
// loader binds them, and a callback queue to feed them.
class PlatformCallbacks : public PlatformStep {
protected:
    void SetUp() override {
        PlatformStep::SetUp();
        module.functions = functions;
        module.functionCount = 2;
        previous = CoreBootstrap_Module();
        CoreBootstrap_SetModule(&module);
        Script_Init();
        const std::vector<uint8_t> chunk = regtest::Chunk({image.Script("on_reply", 0), image.Script("refuse", 1)});
        ASSERT_TRUE(regtest::Load(chunk, image));
        ASSERT_TRUE(Script_Prepare());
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
        queue = int(Real("ds_queue_create", none));
        ScriptCallbacks_QueueId() = queue;
    }
    void TearDown() override {
        Args id;
        id.Num(queue);
        Result destroyed;
        Call(destroyed, "ds_queue_destroy", id);
        Script_Free();
        CoreBootstrap_SetModule(previous);
        PlatformStep::TearDown();
    }
    void Enqueue(Args& values) {
        Result r;
        Call(r, "ds_queue_enqueue", values);
    }
    double QueueSize() {
        Args id;
        id.Num(queue);
        return Real("ds_queue_size", id);
    }

    CompiledFunctionEntry functions[2] = {{"qvl_Script_on_reply", PlatformStepTest_OnReply, nullptr},
                                          {"qvl_Script_refuse", PlatformStepTest_Fails, nullptr}};
    CompiledModuleDescriptor module;
    const CompiledModuleDescriptor* previous = nullptr;
    regtest::DataImage image;
    int onReply = -1, refuse = -1, queue = -1;
};

// Without a queue the run waits for the lock a producer holds, and lets it
// go again.
TEST_F(PlatformCallbacks, WithoutAQueueTheRunOnlyTakesAndReleasesItsLock) {
    Args values;
    values.Num(queue).Num(onReply).Num(0);
    Enqueue(values);
    ScriptCallbacks_QueueId() = -1;
    Mutex& lock = ScriptCallbacks_Lock();
    std::atomic<bool> held{false}, released{false};
    std::thread producer([&] {
        lock.Lock();
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        lock.Unlock();
    });
    while (!held) std::this_thread::yield();
    ScriptCallbacks_Run();
    EXPECT_TRUE(released) << "ran without waiting for the producer's lock";
    EXPECT_FALSE(lock.HeldByCurrentThread());
    producer.join();
    EXPECT_TRUE(g_callbackCalls.empty());
    EXPECT_EQ(QueueSize(), 2.0);
}

TEST_F(PlatformCallbacks, StrayValuesAreDroppedAndShortRecordsCut) {
    // A string and a negative number are no script index: the value after
    // them starts the record. Then a record claiming more arguments than
    // remain.
    Args values;
    values.Num(queue).Str("stray").Num(-3).Num(onReply).Num(1).Str("kept").Num(onReply).Num(5).Str("only one");
    Enqueue(values);
    // The asynchronous phase runs the queued calls first.
    PlatformServices_Install();
    Async_DispatchPending();
    ASSERT_EQ(g_callbackCalls.size(), 1u);
    EXPECT_EQ(g_callbackCalls[0].arguments, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(QueueSize(), 0.0);
}

TEST_F(PlatformCallbacks, QueuedRecordsRunTheGamesScriptsWithTheirArguments) {
    {
        // By index, then by id (index + 100000); the second record's string
        // is a value of its own, shared with nothing the queue still holds.
        Args values;
        values.Num(queue).Num(onReply).Num(2).Num(7).Str("reply").Num(onReply + 100000).Num(0);
        values.Num(refuse).Num(1).Str("lost?").Num(onReply).Num(1).Str("after the error");
        Enqueue(values);
    }
    // A script that raises leaves through the queue's run with its error;
    // what it was given is released, and the records after it wait.
    const KXQVLException e = Raise([] { ScriptCallbacks_Run(); });
    EXPECT_NE(std::string(e.Message()).find("the reply was refused"), std::string::npos) << e.Message();
    EXPECT_FALSE(ScriptCallbacks_Lock().HeldByCurrentThread());
    ASSERT_EQ(g_callbackCalls.size(), 2u);
    EXPECT_EQ(g_callbackCalls[0].arguments, (std::vector<std::string>{"7", "reply"}));
    EXPECT_EQ(g_callbackCalls[0].self, nullptr);
    EXPECT_TRUE(g_callbackCalls[0].lockHeld) << "scripts run under the producer's lock";
    EXPECT_TRUE(g_callbackCalls[1].arguments.empty());
    EXPECT_EQ(QueueSize(), 3.0);
    ScriptCallbacks_Run();
    ASSERT_EQ(g_callbackCalls.size(), 3u);
    EXPECT_EQ(g_callbackCalls[2].arguments, (std::vector<std::string>{"after the error"}));
    EXPECT_EQ(QueueSize(), 0.0);
}

} // namespace
