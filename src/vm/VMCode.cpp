#include "vm/VMCode.h"
#include "vm/VMInstall.h"

#include "vm/DebugInfo.h"
#include "vm/Disassembler.h"
#include "vm/VMBuffer.h"
#include "vm/VMError.h"
#include "vm/VMFormat.h"
#include "vm/Interpreter.h"
#include "vm/DebugBreakpoints.h"

#include "assets/datafile/DataFileLoader.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CallStack.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Extensions.h"
#include "core/services/VMServices.h"
#include "data/misc/MiscServices.h"

#include <cstring>
#include <vector>

namespace {

void ReleaseBuffer(VMBuffer* buffer) {
    delete buffer;
}

bool PrepareHook(CCode* code) {
    return VM_PrepareCode(code);
}

// A built-in's accepted counts; none outside the table, which the
// verifier refuses before it asks.
BuiltinArgumentRange BuiltinArguments(int index) {
    BuiltinArgumentRange range{0, kAnyArgumentCount};
    Builtin_AcceptedArguments(index, &range);
    return range;
}

// Built-in variables, the script variables' positions and the ids of the
// data file's unknown records.
bool VariableExists(uint32_t id) {
    if (id < uint32_t(kBuiltinVariableIdLimit)) return true;
    if (id >= uint32_t(kVariableIdScope6Base)) return id <= uint32_t(kVariableMaxId);
    return id >= uint32_t(kVariableIdScriptBase);
}

// Types followed again read the code's own words, as preparing does.
bool s_breaksLifted = false;
void LiftBreakpoints() {
    s_breaksLifted = Debug_BreakpointsInstalled();
    if (s_breaksLifted) Debug_RestoreBreakpointWords();
}
void PutBackBreakpoints() {
    if (s_breaksLifted) Debug_InstallBreakpoints();
    s_breaksLifted = false;
}

VMStringSource s_strings{nullptr, nullptr};
const std::vector<std::string>* s_debugStrings = nullptr;

} // namespace

void VM_SetStringSource(const VMStringSource* source) {
    s_strings = source ? *source : VMStringSource{nullptr, nullptr};
}

uint32_t VM_StringCount() {
    return s_strings.count ? s_strings.count() : DataFile_State().stringCount;
}

const char* VM_String(uint32_t index) {
    return s_strings.text ? s_strings.text(index) : DataFile_String(index);
}

void VM_SetDebugStrings(const std::vector<std::string>* strings) {
    s_debugStrings = strings;
}

const std::vector<std::string>* VM_DebugStrings() {
    return s_debugStrings;
}

const char* VM_DebugString(uint32_t index) {
    return s_debugStrings && index < s_debugStrings->size() ? (*s_debugStrings)[index].c_str() : nullptr;
}

void VM_Install() {
    CCode_SetBufferRelease(ReleaseBuffer);
    VM_SetPrepareHook(PrepareHook);
    const VMCodeReadGuard guard{LiftBreakpoints, PutBackBreakpoints};
    VM_SetCodeReadGuard(&guard);
    VM_InstallInterpreter();
    CallStack_SetInterpreterFramesHook(VM_InterpreterCallStackFrames);
}

VMVerifyTables VM_RuntimeVerifyTables() {
    VMVerifyTables t;
    t.stringCount = VM_StringCount();
    t.debugStringCount = s_debugStrings ? uint32_t(s_debugStrings->size()) : 0;
    t.builtinCount = Builtin_Count();
    t.builtinArguments = BuiltinArguments;
    t.scriptCount = Script_Count();
    t.extensionCount = Extension_IdLimit();
    t.variableExists = VariableExists;
    int hook = -1;
    t.tryHookIndex = Code_Function_Find("@@try_hook@@", &hook) ? hook : -1;
    return t;
}

VMBuffer* VM_CodeBuffer(CCode* code) {
    if (!code || !code->bytecode) return nullptr;
    if (!code->buffer) {
        // Whoever makes a buffer also makes sure it goes with its code, even
        // where the machine was never installed (tools, the debugger's
        // watches in a bare harness).
        CCode_SetBufferRelease(ReleaseBuffer);
        const GameHeader& header = Game_Header();
        if (header.address && header.bytecodeVersion <= kVMLastOldNumberingVersion && code->bytecodeSize > 0 &&
            !code->renumbered) {
            // The data file's image stays as read: the code gets a copy.
            std::vector<uint8_t> copy(code->bytecode, code->bytecode + code->bytecodeSize);
            VM_RenumberOldBytecode(copy.data(), copy.size());
            const int entry = code->entryOffset;
            if (code->SetBytecode(copy.data(), int(copy.size()))) code->entryOffset = entry;
            code->renumbered = true;
        }
        code->buffer = new VMBuffer(code->bytecode, code->bytecodeSize, code->localsWord, code->argumentWord,
                                    uint32_t(code->entryOffset));
        if (!code->debugInfo) code->debugInfo = Code_GetDebugInfo(code->codeIndex);
    }
    return code->buffer;
}

std::string VM_RefusalText(const char* codeName, const VMVerifyResult& refusal) {
    return "bytecode of " + std::string(codeName ? codeName : "<unnamed>") + " refused at byte " +
           std::to_string(refusal.offset) + ": " + refusal.reason;
}

bool VM_HoldsNoBytecode(const VMBuffer& buffer) {
    // A data file built for compiled code only keeps zero words in place of
    // each entry's bytecode; no instruction is all zeros.
    if (buffer.size <= 0) return false;
    for (int32_t i = 0; i < buffer.size; ++i)
        if (buffer.code[i]) return false;
    return true;
}

bool VM_PrepareCode(CCode* code) {
    VMBuffer* buffer = VM_CodeBuffer(code);
    if (!buffer) return true;
    const bool first = !buffer->Prepared();
    if (first && VM_HoldsNoBytecode(*buffer)) {
        VM_Error(nullptr, "code entry %s holds no bytecode (its data file was built for compiled code)\n",
                 code->name ? code->name : "<unnamed>");
    }
    // The verifier reads the code's own words, not the breakpoints in it.
    const bool breaks = first && Debug_BreakpointsInstalled();
    if (breaks) Debug_RestoreBreakpointWords();
    const bool ok = buffer->Prepare();
    if (breaks) Debug_InstallBreakpoints();
    if (ok) return true;
    // The report's rule follows the text at once when no code is running
    // yet, so the line is ended here.
    VM_Error(nullptr, "%s\n", VM_RefusalText(code->name, buffer->Refusal()).c_str());
    return false;
}

bool VM_ArgumentsMode() {
    return Header_ScriptObjects();
}
