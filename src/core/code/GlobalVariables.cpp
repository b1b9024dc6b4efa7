/*
 * Finds a global by asking the collector for the global object on every call and looking the id up
 * in that object's slot map. Reads and writes share this path, and both may create the slot, so
 * even reading an unknown id can grow the map. The slot code then does the copying while the
 * global object is named as owner for the write barrier. A read that ends unset falls back to
 * functions of the same name. The flag bytes sit in a separate table, built on first use, that
 * neither path consults.
 */
#include "core/code/GlobalVariables.h"
#include "core/gc/BarrierOwnerScope.h"

#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/object/ScriptRef.h"

#include <cstring>
#include <new>

namespace {

cARRAY_STRUCTURE<uint8_t>* s_globalFlags = nullptr;

// The global object when it exists and has slots.
KXObjectBase* GlobalWithSlots() {
    // Fetched afresh each time because the global object changes from one game to the next.
    KXObjectBase* global = GC_GlobalObject();
    return global && global->fixedSlotCount > 0 ? global : nullptr;
}

} // namespace

cARRAY_STRUCTURE<uint8_t>& Variable_GlobalFlags() {
    // Built on first use and never destroyed, so reads stay valid during exit.
    if (!s_globalFlags) {
        void* block = MemoryManager::Alloc(sizeof(cARRAY_STRUCTURE<uint8_t>), __FILE__, __LINE__, true);
        s_globalFlags = new (block) cARRAY_STRUCTURE<uint8_t>();
    }
    return *s_globalFlags;
}

void Variable_Global_InitFlags() {
    cARRAY_STRUCTURE<uint8_t>& flags = Variable_GlobalFlags();
    // Blocks never shrink: a table that was longer keeps stale bytes past the
    // new length unless it is cleared here.
    if (!flags.SetLength(kGlobalFlagTableSize)) return;
    std::memset(flags.Data(), 0, kGlobalFlagTableSize);
}

// Ids are widened to 64 bits before the base is subtracted, since a very negative int would
// overflow. Id 100003 gives position 3, while id 5 gives -99995 and reads as 0.
uint8_t Variable_Global_GetFlag(int id) {
    const cARRAY_STRUCTURE<uint8_t>& flags = Variable_GlobalFlags();
    const int64_t position = static_cast<int64_t>(id) - kVariableIdScriptBase;
    if (position < 0 || position >= flags.Length()) return 0;
    return flags[static_cast<int>(position)];
}

namespace {

// A method value of script index with no bound self: of its compiled body
// when it has no bytecode, else of the script.
bool MethodForScript(int index, RValue* out) {
    CScript* script = Script_Get(index);
    if (!script) return false;
    if (script->compiledEntry && script->compiledEntry->function && !script->GetCode()) {
        Method_Create(out, script->compiledEntry->function, nullptr);
    } else {
        RValue_SetNewScriptRef(out);
        if (out->Kind() == RValueKind::Object && out->obj) {
            auto* function = static_cast<CScriptRef*>(out->obj);
            // The new function object starts without a body; the script pointer is what a later
            // call runs, and the static struct may still be null here.
            function->script = script;
            function->name = script->name;
            function->staticStruct = script->staticStruct;
        }
    }
    if (out->Kind() == RValueKind::Object && out->obj) return true;
    // Without memory, RValue_SetNewScriptRef leaves kind Object with a null pointer, so out is put
    // back to unset before failure is returned.
    RValue_InitUnset(out);
    return false;
}

} // namespace

bool Variable_MethodForBuiltinName(int id, RValue* out) {
    const char* name = Code_Variable_GetName(nullptr, 0, id);
    int number = -1;
    if (!name || !Code_Function_Find(name, &number) || number < 0) return false;
    // Function numbers from the script base upwards are registry indexes plus that base, so base +
    // 7 means script 7; lower numbers are built-ins.
    if (number >= kFunctionNumberScriptBase) return MethodForScript(number - kFunctionNumberScriptBase, out);
    const char* builtinName = nullptr;
    BuiltinRoutine routine = nullptr;
    int argumentCount = 0;
    Code_Function_GetArguments(number, &builtinName, &routine, &argumentCount);
    if (!routine) return false;
    RValue_SetNewScriptRef(out);
    if (out->Kind() != RValueKind::Object || !out->obj) {
        RValue_InitUnset(out);
        return false;
    }
    // A built-in takes its self and other as instances, which are objects
    // too: the method hands its callers' objects through unchanged.
    static_cast<CScriptRef*>(out->obj)->nativeCallback = reinterpret_cast<NativeCallback>(routine);
    return true;
}

bool Variable_GetGlobal(int id, int index, RValue* out, bool makeArray, bool forWrite) {
    KXObjectBase* global = GlobalWithSlots();
    if (!global) return false;
    RValue* slot = global->FindOrAllocSlot(id);
    if (!slot) return false;
    // The old value is released before the slot takes the new array, and the owned-pointer flag
    // goes because it described the old payload. The barrier then tells the collector that the
    // global object refers to the array.
    if (makeArray && slot->Kind() != RValueKind::Array) {
        slot->Free();
        RefDynamicArrayOfRValue* array = RefArray_Create();
        slot->flags &= ~kRValueFlagOwnedPointer;
        slot->kind = static_cast<uint32_t>(RValueKind::Array);
        slot->array = array;
        GC_WriteBarrierArray(global, array);
    }
    bool found;
    {
        SlotOwnerScope owner(global);
        found = Variable_ReadSlot(out, slot, global, index, makeArray, forWrite);
    }
    // A successful fallback returns true even when the slot read itself failed; otherwise the
    // slot's own outcome stands.
    if (out->Kind() == RValueKind::Unset && Variable_MethodForBuiltinName(id, out)) return true;
    return found;
}

void Variable_WriteKeepingFlags(KXObjectBase* holder, RValue* slot, int index, RValue* value) {
    // Both facts are taken before the write, which may change the slot's kind and flags. A slot
    // that was unset ends with 7; one that held a value with flags 3 ends with 3 again.
    const uint32_t flags = slot->flags;
    const bool isNew = slot->Kind() == RValueKind::Unset;
    BarrierOwnerScope scope(holder);
    Variable_WriteSlot(slot, value, holder, index);
    slot->flags = isNew ? kNewVariableFlags : flags;
}

void Variable_SetGlobal(int id, int index, RValue* value) {
    KXObjectBase* global = GlobalWithSlots();
    // The test for a missing value comes before the lookup, so such a call creates no slot.
    if (!global || !value) return;
    RValue* slot = global->FindOrAllocSlot(id);
    if (!slot) return;
    Variable_WriteKeepingFlags(global, slot, index, value);
}
