/*
 * Keeps an append-only array of owned code objects and runs a code object on a self and an other.
 * Code_AddEntry hands out positions in rising order, Code_GetEntry turns a position back into the
 * object, and Code_Execute chooses by the object's kind between a compiled function, bytecode and
 * a stored constant. The struct builders near the end do not touch the table; they only make
 * objects that carry a "toString".
 */
#include "core/code/CodeTable.h"

#include "core/base/Console.h"
#include "core/code/FreshResult.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/object/KXObjectBase.h"
#include "core/object/ObjectContainer.h"
#include "core/profiler/Profiler.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ObjectLibrary.h"
#include "core/services/ShellServices.h"
#include "core/services/VMServices.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

struct CodeTable {
    CCode** entries = nullptr;
    int count = 0;
    int capacity = 0;
};
CodeTable s_table;

// "-oldexec" is noted once each time it is switched on.
bool s_oldExecNoted = false;

// The flag follows the option both ways, so switching it off and on again logs the line a second
// time.
void NoteOldExec() {
    const bool on = Runner_Options().oldExec;
    if (on && !s_oldExecNoted)
        g_LogConsole->Output("Option -oldexec is ignored: code runs on the current execution path\n");
    s_oldExecNoted = on;
}

void StaticToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    KXObjectBase_StructToString(self, result);
}

} // namespace

int Code_AddEntry(int codeIndex, bool constructorFlag) {
    CodeTable& table = s_table;
    if (table.count == INT_MAX) return -1;
    if (table.capacity < table.count + 1) {
        // Computed in 64 bits because tripling a large int would overflow. A capacity of 16 gives
        // 49 / 2 = 24, then 36; a capacity of 0 gives 1 / 2 = 0, which is why the loader's count
        // has to step in.
        int64_t capacity = (int64_t(table.capacity) * 3 + 1) / 2;
        if (capacity == 0) capacity = GameData_Info().codeEntryCount;
        if (capacity < table.count + 1)
            capacity = std::max<int64_t>(table.count + 1, kCodeTableMinimumCapacity);
        if (capacity > INT_MAX) capacity = INT_MAX;
        void* grown =
            MemoryManager::ReAlloc(table.entries, sizeof(CCode*) * size_t(capacity), __FILE__, __LINE__);
        if (!grown) return -1;
        // Pointer and capacity change only once the block is there, so a failed growth leaves the
        // table's fields as they were.
        table.entries = static_cast<CCode**>(grown);
        table.capacity = int(capacity);
    }
    CCode* code = nullptr;
    if (codeIndex != -1) {
        try {
            code = new CCode(codeIndex, constructorFlag);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    // A null object still takes a position, which keeps later positions in step with the order of
    // the calls.
    table.entries[table.count] = code;
    return table.count++;
}

CCode* Code_GetEntry(int index) {
    if (index < 0 || index >= s_table.count) return nullptr;
    return s_table.entries[index];
}

int Code_EntryCount() {
    return s_table.count;
}

int Code_EntryCapacity() {
    return s_table.capacity;
}

// Null entries need no check, since deleting null does nothing. Resetting the whole struct lets
// the table be filled again from position 0.
void Code_FreeEntries() {
    for (int i = 0; i < s_table.count; ++i)
        delete s_table.entries[i];
    MemoryManager::Free(s_table.entries);
    s_table = CodeTable{};
}

// Null code counts as success: the pending error is still cleared, but result is left alone. The
// same holds for an object of another kind, or one with neither a compiled function nor bytecode.
bool Code_Execute(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, int extra) {
    NoteOldExec();
    Error_Pending = false;
    if (!code) return true;
    switch (code->kind) {
    case kCodeKindCode:
    case kCodeKindCodeAlternate:
        // A compiled function wins over bytecode when the object has both. Neither extra nor the
        // script arguments reach it.
        if (code->HasCompiledFunction()) {
            // The callee writes into a separate value, so whatever result holds stays readable
            // until the call is over.
            FreshResult fresh;
            code->compiledEntry->function(self, other, &fresh.value, 0, nullptr);
            fresh.MoveTo(result);
        } else if (code->bytecode && code->bytecodeSize > 0) {
            // Code run as bytecode is a scope of the profile; compiled code is not.
            const ProfileScope profile(kProfileCode, code->codeIndex);
            VM_ExecuteCode(code, self, other, result, nullptr, Script_ArgumentCount, Script_ArgumentArray,
                           extra, nullptr);
        }
        break;
    case kCodeKindConstant:
        if (result) result->Assign(&code->constant);
        break;
    default:
        break;
    }
    return true;
}

bool Code_ExecuteOrError(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, int extra) {
    return Code_Execute(self, other, code, result, extra);
}

KXObjectBase* Method_CreateStatic() {
    return Method_CreateStruct(StaticToString);
}

KXObjectBase* Method_CreateStruct(NativeCallback toStringCallback) {
    KXObjectBase* statics = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    if (!statics) return nullptr;
    // Kept alive first, so nothing below can lose it to a collection.
    ObjectContainer_Add(statics);
    statics->flags |= kObjectFlagExtensible;
    statics->prototype = nullptr;
    statics->className = "[[Method]]";
    statics->getOwnProperty = JS_Object_GetOwnProperty;
    CScriptRef* toString = JS_NewBuiltinFunction(toStringCallback, 0, false);
    // When the function object cannot be made, the struct is still returned, only without a
    // "toString".
    if (toString) statics->AddObject("toString", toString, kRValueFlagConfigurable | kRValueFlagWritable);
    return statics;
}

const char* Script_GetCallStackString() {
    return "";
}
