// The debugging loop: the interpreter's loop with a check hook, and the
// breakpoint stop.
#include "vm/DebugInterpreter.h"

#include "vm/DebugInfo.h"
#include "vm/Interpreter.h"
#include "vm/VMFormat.h"
#include "vm/VMHandlers.h"
#include "vm/DebugBreakpoints.h"
#include "vm/VMDebugger.h"

#include "assets/header/GameHeader.h"
#include "core/base/DataFileView.h"
#include "core/base/Timing.h"
#include "core/code/CCode.h"
#include "core/code/Locals.h"
#include "core/error/RuntimeError.h"
#include "shell/MainLoop.h"

namespace {

// The debugger is served from inside code at most this often.
constexpr uint64_t kCheckEvery = 20000;
constexpr int64_t kServeAfterMicroseconds = 500000;

uint64_t s_instructions = 0;
uint64_t s_sinceCheck = 0;
// After a step stop the words go back in before the next instruction, not
// before the stopped one runs.
bool s_reinstallPending = false;
VMDebugStopObserver s_observer = nullptr;
// Code run while a request is handled (watches) must not serve the next one.
int s_servingHeld = 0;

VMDebugPosition PositionOf(VMRun* run) {
    VMDebugPosition p;
    if (!run) return p;
    p.code = run->code;
    p.offset = run->current;
    for (VMRun* r = run; r; r = r->caller) p.depth += r->depth + 1;
    if (run->code) {
        p.source = Code_GetSourceText(run->code->codeIndex);
        if (p.source && run->code->debugInfo)
            p.line = Source_GetLineNumber(DebugInfo_FindEntry(run->code->debugInfo, uint32_t(run->current)),
                                          p.source, nullptr);
    }
    return p;
}

// Whether a step in progress ends at this instruction.
bool StepEndsHere(const VMDebugStepState& s, const VMDebugPosition& p) {
    if (!p.source) return false;
    if (p.line == s.stepLine && p.source == s.stepCode) return false;
    switch (s.stepKind) {
    case 0: return true;
    case 2: return p.depth <= s.stepDepth && p.source != s.stepCode;
    default: return p.depth <= s.stepDepth;
    }
}

// A breakpoint's condition decides; old-format games always stop.
bool ShouldStop(VMRun* run) {
    if (Game_Header().majorVersion <= 1) return true;
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(run->codeBytes + run->current));
    const std::vector<uint8_t>* condition = Debug_BreakpointCondition(address);
    if (!condition) return true;
    // A copy: the condition's code may change the table.
    const std::vector<uint8_t> bytes = *condition;
    return VM_DebuggerConditionStops(bytes.data(), bytes.size());
}

void Wait(VMRun* run, bool breakpoint) {
    if (s_observer) s_observer(PositionOf(run), breakpoint);
    if (VM_DebuggerServing()) VM_DebuggerWaitWhilePaused();
}

bool Check(VMRun* run) {
    if (!VM_DebuggerServing()) return true;
    VMDebugStepState& s = VM_DebugStepState();
    if (s_reinstallPending) {
        s_reinstallPending = false;
        Debug_InstallBreakpoints();
    }
    ++s_instructions;
    bool stopRequested = false;
    if (Run_Running() && s_servingHeld == 0 && ++s_sinceCheck > kCheckEvery) {
        s_sinceCheck = 0;
        if (Timing_Time() - int64_t(s.lastTickTime) > kServeAfterMicroseconds) {
            const bool wasPaused = s.paused;
            VM_DebuggerTick();
            // A pause that arrives while code runs stops it here.
            stopRequested = !wasPaused && s.paused;
            if (!VM_DebuggerServing()) return true;
        }
    }
    if (!stopRequested && s.stepKind < 0) return true;
    const VMDebugPosition p = PositionOf(run);
    if (!stopRequested && !StepEndsHere(s, p)) return true;
    s.stepKind = -1;
    VM_DebuggerProfilerSetPaused(true);
    Debug_RestoreBreakpointWords();
    Wait(run, false);
    s_reinstallPending = true;
    return true;
}

void DisposeLocals(VMRun* run) {
    if (run->localsProvided || !run->locals) return;
    VM_DisposeLocals(run->locals);
    run->locals = nullptr;
}

} // namespace

void VM_InterpretDebug(VMRun* run, RValue* result, bool disposeLocals) {
    VM_RunLoop(run, result, Check);
    if (disposeLocals) DisposeLocals(run);
}

bool VM_DebugLoopActive() {
    return VM_DebuggerServing();
}

uint8_t* VM_DebugBreak(uint32_t, uint8_t* sp, VMRun* run) {
    const bool stop = ShouldStop(run);
    if (stop) VM_DebuggerProfilerSetPaused(true);
    const int32_t at = run->current;
    Debug_RestoreBreakpointWords();
    // The words go back in however the instruction ends.
    struct Reinstall {
        ~Reinstall() { Debug_InstallBreakpoints(); }
    } reinstall;
    if (stop) {
        // A step that was requested before ends here too.
        VM_DebugStepState().stepKind = -1;
        Wait(run, true);
    }
    const uint32_t word = Data_ReadLE32(run->codeBytes + at);
    // A break word no breakpoint stands for (compiled in, or left by a
    // table emptied while the words were in): nothing to run in its place.
    if (VM_TopByte(word) == 0xFF && VM_Opcode(word) == kOpBreak && VM_Imm16(word) == kBreakDebugger) return sp;
    run->pc = at + VM_InstructionLength(word);
    return VM_Handlers().dispatch[VM_Opcode(word)](word, sp, run->codeBytes + at + 4, run);
}

VMDebugPosition VM_DebugCurrentPosition() {
    return PositionOf(VM_Current());
}

uint64_t VM_DebugInstructionCount() {
    return s_instructions;
}

void VM_ResetDebugInstructionCount() {
    s_instructions = 0;
    s_sinceCheck = 0;
}

VMDebugServingHold::VMDebugServingHold() {
    ++s_servingHeld;
}
VMDebugServingHold::~VMDebugServingHold() {
    --s_servingHeld;
}

void VM_SetDebugStopObserver(VMDebugStopObserver observer) {
    s_observer = observer;
}
