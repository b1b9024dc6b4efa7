// The family's work at the start of each step: the back end's turn, the
// achievement cache and the pause event; and the script calls a platform
// service queued for the main thread.
#include <cstdarg>
#include <vector>

#include "core/base/Console.h"
#include "core/base/Mutex.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "data/containers/DsNative.h"
#include "net/platformservices/PlatformBackend.h"
#include "net/platformservices/PlatformBuiltins.h"
#include "net/platformservices/PlatformInternal.h"

namespace {

// One shared instance holds both the pause flags and the script-call queue. pauseEvent is a
// request that the next step consumes; paused is what scripts see for that step.
struct PlatformStepState {
    bool pauseEvent = false;
    bool paused = false;
    int callbackQueue = -1;
    Mutex* callbackLock = nullptr;
};

// Built on first use, so callers need no set-up order.
PlatformStepState& PlatformStep_State() {
    static PlatformStepState state;
    return state;
}

} // namespace

void PlatformLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_DebugConsole->OutputV(format, args);
    va_end(args);
}

// A pause lasts one step unless it is requested again: an event registered during step 10 makes
// step 11 paused, and step 12 clears it. The back end runs first, so an event it raises in its
// turn already counts for this step.
void PlatformServices_Process() {
    PlatformStepState& s = PlatformStep_State();
    Platform_Process();
    Achievement_ProcessQueue();
    if (s.pauseEvent) {
        PlatformLog("Pause event has been registered for this frame\n");
        s.paused = true;
        s.pauseEvent = false;
    } else if (s.paused) {
        PlatformLog("Pause event has been unregistered\n");
        s.paused = false;
    }
}

void PlatformServices_RegisterPauseEvent() {
    PlatformStep_State().pauseEvent = true;
}

bool PlatformServices_IsPaused() {
    return PlatformStep_State().paused;
}

void F_OsIsPaused(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, PlatformServices_IsPaused() ? 1.0 : 0.0);
}

int& ScriptCallbacks_QueueId() {
    return PlatformStep_State().callbackQueue;
}

// The mutex is created on the first call and kept from then on.
Mutex& ScriptCallbacks_Lock() {
    PlatformStepState& s = PlatformStep_State();
    if (!s.callbackLock) s.callbackLock = new Mutex("comsqvlcallbacks");
    return *s.callbackLock;
}

void ScriptCallbacks_Reset() {
    PlatformStepState& s = PlatformStep_State();
    // Called only to create the mutex early; nothing is locked here. The queue id is left as it
    // is.
    ScriptCallbacks_Lock();
    s.pauseEvent = false;
    s.paused = false;
}

// Drains the queue under the callbacks lock. A record is a script index, an argument count, then
// that many arguments; producers must append it whole, because records have no separators.
void ScriptCallbacks_Run() {
    PlatformStepState& s = PlatformStep_State();
    MutexLock lock(ScriptCallbacks_Lock());
    // The id is read again on every turn because a script that was just run may have changed it.
    while (s.callbackQueue != -1 && DS_QueueSize(s.callbackQueue) > 0) {
        RValue index;
        RValue_MakeUndefined(&index);
        DS_QueueDequeue(s.callbackQueue, &index);
        const bool isIndex = index.Kind() == RValueKind::Real && index.real >= 0;
        const double script = index.real;
        index.Free();
        // A value that is no index is dropped alone, so reading resumes at the next non-negative
        // real.
        if (!isIndex) continue;
        RValue countValue;
        RValue_MakeUndefined(&countValue);
        DS_QueueDequeue(s.callbackQueue, &countValue);
        // A count that is not a real becomes 0, and the script then runs without arguments.
        const int wanted = countValue.Kind() == RValueKind::Real ? int(countValue.real) : 0;
        countValue.Free();
        // Released however the call ends: a script's runtime error leaves
        // through here as an exception.
        struct Held {
            std::vector<RValue> values;
            RValue result;
            Held() { RValue_MakeUndefined(&result); }
            ~Held() {
                for (RValue& v : values) v.Free();
                result.Free();
            }
        } held;
        std::vector<RValue>& values = held.values;
        // Stops at the end of the queue: a count of 3 with two values left yields two, and the
        // record is dropped below.
        for (int i = 0; i < wanted && DS_QueueSize(s.callbackQueue) > 0; ++i) {
            RValue v;
            RValue_MakeUndefined(&v);
            DS_QueueDequeue(s.callbackQueue, &v);
            values.push_back(v);
        }
        // A record claiming more arguments than the queue holds is cut: it
        // is dropped with what it had rather than run on missing arguments.
        if (int(values.size()) < wanted) continue;
        int number = int(script);
        // Both numberings are accepted: base + 5 and plain 5 run the same script.
        if (number >= kFunctionNumberScriptBase) number -= kFunctionNumberScriptBase;
        ScriptArguments list{values.data(), int(values.size())};
        // Cleared first, so text found after the call comes from this script and not from an
        // earlier one.
        Script_SetPendingErrorText("");
        Script_Perform(number, nullptr, nullptr, int(values.size()), &held.result, &list);
        if (*Script_PendingErrorText()) Error_ReportText(Script_PendingErrorText());
    }
}
