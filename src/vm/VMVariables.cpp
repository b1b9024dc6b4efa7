// Pushes and stores of every scope, with-blocks, the array-reference
// sub-operations, calls, returns and exit.
#include "vm/DebugInfo.h"
#include "vm/DebugInterpreter.h"
#include "vm/VMCode.h"
#include "vm/VMError.h"
#include "vm/VMFormat.h"
#include "vm/VMHandlers.h"

#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CallStack.h"
#include "core/code/CompiledCalls.h"
#include "core/code/GlobalVariables.h"
#include "core/code/Locals.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/code/WithStatement.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "core/profiler/Profiler.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "core/services/Extensions.h"
#include "core/services/ObjectConversions.h"
#include "core/value/HeldValue.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "data/misc/VMFlags.h"
#include "world/instance/InstanceCommands.h"
#include "script/object/Exceptions.h"
#include "script/builtins/BuiltinSupport.h"
#include "script/object/Conversions.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/object/SupportBuiltins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Code outside the interpreter (built-ins, built-in variables such as
// argument0 and argument_count) reads the running frame's arguments through
// the argument globals. The loop keeps them in the run, calls and returns
// included, and hands them over before any such code runs.
inline void ShareArguments(const VMRun* run) {
    Script_ArgumentArray = run->args;
    Script_ArgumentCount = run->argc;
}

// Names the container of the value copies made while it lasts. A value
// copied onto the stack lives in no object: running code's stacks are marked
// at every marking step and by every collection, so the copy is made with no
// container and leaves no remembered-set entry behind. A value stored into a
// local lives in the locals object, not in the global object generic copies
// otherwise name. Only around copies that run no script code.
class CopyContainer {
public:
    explicit CopyContainer(KXObjectBase* container) : m_pushed(GC_IsEnabled()) {
        if (m_pushed) GC_PushRoot(container);
    }
    ~CopyContainer() {
        if (m_pushed) GC_PopRoots(1);
    }
    CopyContainer(const CopyContainer&) = delete;
    CopyContainer& operator=(const CopyContainer&) = delete;

private:
    bool m_pushed;
};

// Whether copying v records a reference (an array or a struct) and runs no
// accessor.
bool CopyRecordsReference(const RValue* v) {
    const RValueKind k = v->Kind();
    return (k == RValueKind::Array && v->array) || (k == RValueKind::Object && v->obj && !Slot_HoldsProperty(v));
}

// What a read of slot (at index, unless none) copies, when that is a plain
// array or struct; else null.
const RValue* ReferenceRead(const RValue* slot, int index, bool makeArray) {
    if (index == kVariableNoIndex) return CopyRecordsReference(slot) ? slot : nullptr;
    if (makeArray || slot->Kind() != RValueKind::Array || !slot->array) return nullptr;
    const RefDynamicArrayOfRValue* array = slot->array;
    if (index < 0 || index >= array->length || !array->items) return nullptr;
    return CopyRecordsReference(&array->items[index]) ? &array->items[index] : nullptr;
}

// A slot's value (or element) read onto the stack.
bool ReadSlotToStack(RValue* out, RValue* slot, KXObjectBase* holder, int index, bool makeArray) {
    if (ReferenceRead(slot, index, makeArray)) {
        CopyContainer onStack(nullptr);
        return Variable_ReadSlot(out, slot, holder, index, makeArray, false);
    }
    return Variable_ReadSlot(out, slot, holder, index, makeArray, false);
}

// A value stored whole into a local's slot.
void WriteLocal(VMRun* run, RValue* slot, RValue* value, int index) {
    if (index == kVariableNoIndex && !Slot_HoldsProperty(slot) && CopyRecordsReference(value)) {
        CopyContainer inLocals(run->locals);
        Variable_WriteSlot(slot, value, run->locals, index);
        return;
    }
    Variable_WriteSlot(slot, value, run->locals, index);
}

// A decoded variable access: the operand, the instance code and index
// popped as the reference says.
struct Access {
    uint32_t ref;
    int id;
    int code;
    int index = kVariableNoIndex;
    RValue target;    // kScopeStackValue: the value naming the instance
    RValue container; // kScopeContainerKey
    RValue key;
};

uint8_t* DecodeAccess(VMRun* run, uint32_t word, uint32_t ref, uint8_t* sp, Access* a) {
    a->ref = ref;
    a->id = int(ref & kVarRefIdMask);
    RValue_MakeUndefined(&a->target);
    RValue_MakeUndefined(&a->container);
    RValue_MakeUndefined(&a->key);
    if (VM_VarRefPopsIndex(ref)) {
        a->index = Load<int32_t>(sp);
        sp += 4;
    }
    if (ref & kVarRefImmediateInstance) {
        a->code = VM_Imm16(word);
    } else {
        a->code = Load<int32_t>(sp);
        sp += 4;
        if (ref & kVarRefInstanceId) a->code += 100000;
        // Only a constant -9 or -10 is counted by the verifier: a computed
        // one would take values the code never set aside.
        if (a->code == kScopeStackValue || a->code == kScopeContainerKey) {
            if (!(run->buffer && run->buffer->KnownScope(uint32_t(run->current))))
                VM_Error(run, "instance code %d computed at run time", a->code);
        }
    }
    if (a->code == kScopeStackValue) {
        a->target = *Var(sp);
        sp += 16;
    } else if (a->code == kScopeContainerKey) {
        a->container = *Var(sp);
        a->key = *Var(sp + 16);
        sp += 32;
    }
    return sp;
}

void ReleaseAccess(Access* a) {
    a->target.Free();
    a->container.Free();
    a->key.Free();
}

const char* VariableName(KXObjectBase* object, int scope, int id) {
    const char* name = Code_Variable_GetName(object, scope, id);
    return name ? name : "<unknown variable>";
}

// A local's id is 100000 + its position in the running code's own list of
// local names; the name table's entry of that id belongs to another variable.
const char* LocalName(const VMRun* run, int id) {
    const char* const* names = nullptr;
    int count = 0;
    const int position = id - kVariableIdScriptBase;
    if (run->code && position >= 0 && Code_Variable_FindLocals(run->code->name, &names, &count) &&
        position < count && names[position])
        return names[position];
    return VariableName(nullptr, kScopeLocal, id);
}

// An argument access's id is its number (and its scope hops), not a
// variable's: the name table's entry of that id is another variable. Valid
// until the next call; messages are formatted at once.
const char* ArgumentName(int scope, int id) {
    static char name[32];
    const int n = scope == kScopeArgument ? id & 255 : id - Variable_BuiltIn_Find("argument0");
    std::snprintf(name, sizeof name, "argument%d", n);
    return name;
}

// The name an access of that scope reads or writes.
const char* ScopedName(const VMRun* run, int scope, int id) {
    if (scope == kScopeLocal || scope == kScopeLocalsChain || scope == kScopeLocalsChainById)
        return LocalName(run, id);
    if (scope == kScopeArgument || scope == kScopeArgumentById) return ArgumentName(scope, id);
    return VariableName(run->self, scope, id);
}

// How an error names the instance or scope of an access.
const char* ScopeName(int code) {
    switch (code) {
    case kScopeSelf:
        return "self";
    case kScopeOther:
        return "other";
    case kScopeAll:
        return "all";
    case kScopeGlobal:
        return "global";
    case kScopeLocal:
        return "local";
    case kScopeArgument:
    case kScopeArgumentById:
        return "argument";
    case kScopeStatic:
        return "static";
    default: return code >= 0 ? "instance" : "self";
    }
}

// How an unresolvable reference names the value it had: "<unset>",
// "<undefined>", "<number>" ...
std::string ValueDescription(const RValue& v) {
    return std::string("<") + (v.Kind() == RValueKind::Unset ? "unset" : RValue_KindName(&v)) + ">";
}

// An unset value is a reference error, anything else a type error.
void ThrowUnresolved(const RValue& v, const char* message) {
    if (v.Kind() == RValueKind::Unset)
        JS_ThrowReferenceError(message);
    else
        JS_ThrowTypeError(message);
}

// "Variable %s.%s(%d, %d) cannot be resolved." for the value a code -9 (or
// -10) access found, unless bad references are ignored.
void UnresolvedTarget(const RValue& v, const Access& a) {
    if (VM_BadRefsIgnoreFlag()) return;
    char message[256];
    std::snprintf(message, sizeof message, "Variable %s.%s(%d, %d) cannot be resolved.",
                  ValueDescription(v).c_str(), VariableName(nullptr, kScopeSelf, a.id), a.id, a.index);
    ThrowUnresolved(v, message);
}

// The instance or struct a code -9 value names; none after an error or when
// bad references are ignored (ignored set). A read resolves any other value
// as an instance; a store refuses it as it refuses undefined.
KXObjectBase* ResolveTarget(VMRun* run, const Access& a, bool store, bool* ignored) {
    const RValue& v = a.target;
    *ignored = false;
    switch (v.Kind()) {
    case RValueKind::Object:
        return v.obj;
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool: {
        const int n = RValue_ToInt32(&v);
        KXObjectBase* found = JS_FindInstance(run->self, run->other, n);
        if (!found) VM_Error(run, "Unable to find instance for object index %d", n);
        return found;
    }
    case RValueKind::Undefined:
    case RValueKind::Unset:
        break;
    default:
        if (!store) VM_Error(run, "Unable to get object for index %d\n", RValue_ToInt32(&v));
        break;
    }
    UnresolvedTarget(v, a);
    *ignored = true;
    return nullptr;
}

// A code -10 key as the text of a property name; false when the conversion
// threw (the exception is on its way).
bool KeyText(VMRun* run, const RValue& key, HeldValue* text) {
    const int status = F_JS_ToString(&text->value, &key);
    if (status == kJSStatusThrowing) return false;
    if (status != kJSStatusOk || text->value.Kind() != RValueKind::String)
        VM_Error(run, "could not convert array-style access key to a string");
    return true;
}

// "Variable %s[%s](%d, %d) cannot be resolved." for a code -10 container
// that is no object, unless bad references are ignored.
void UnresolvedContainer(const Access& a, const char* key) {
    if (VM_BadRefsIgnoreFlag()) return;
    char message[512];
    std::snprintf(message, sizeof message, "Variable %s[%s](%d, %d) cannot be resolved.",
                  ValueDescription(a.container).c_str(), key, a.id, a.index);
    ThrowUnresolved(a.container, message);
}

// The code -10 key as a property name and the container's object; false
// when the key's conversion threw. A container that is no object is
// reported and gives none.
bool ContainerProperty(VMRun* run, const Access& a, HeldValue* keyText, const char** name, KXObjectBase** object) {
    if (!KeyText(run, a.key, keyText)) return false;
    *name = RValue_GetCString(&keyText->value);
    *object = a.container.Kind() == RValueKind::Object ? a.container.obj : nullptr;
    if (!*object) UnresolvedContainer(a, *name);
    return true;
}

RValue* LocalSlot(VMRun* run, int id) {
    KXObjectBase* locals = run->Locals();
    return locals ? locals->FindOrAllocSlot(id) : nullptr;
}

// Argument n of the current frame, or of the locals object hops outer
// links away.
// Out there the arguments are those of the arguments object the locals
// object keeps in its slot 0 (holder: the object a write goes into).
RValue* ArgumentSlot(VMRun* run, int id, KXObjectBase** holder) {
    const int n = id & 255;
    const int hops = (id >> 8) & 255;
    *holder = run->self;
    if (hops == 0) return n < run->argc ? &run->args[n] : nullptr;
    KXObjectBase* locals = run->Locals();
    for (int i = 0; locals && i < hops; ++i)
        locals = static_cast<KXObjectBase*>(locals->secondLink);
    RValue* kept = locals ? locals->FindSlot(0) : nullptr;
    if (!kept || kept->Kind() != RValueKind::Object || !kept->obj) return nullptr;
    KXObjectBase* store = JS_ElementStore(kept->obj);
    if (!store || !store->fixedSlots || n >= store->fixedSlotCount) return nullptr;
    *holder = store;
    return &store->fixedSlots[n];
}

void ReadAccess(VMRun* run, Access& a, RValue* out) {
    ShareArguments(run);
    bool ok = true;
    const bool makeArray = (a.ref & kVarRefBit28) != 0;
    switch (a.code) {
    case kScopeSelf:
    case kScopeOther: {
        KXObjectBase* object = a.code == kScopeSelf ? run->self : run->other;
        ok = object && Variable_GetValueFromObject(object, a.id, a.index, out, makeArray, false);
        break;
    }
    case kScopeGlobal:
        ok = Variable_GetGlobal(a.id, a.index, out, makeArray, false);
        break;
    case kScopeGlobalOrSelf:
        if (Variable_Global_GetFlag(a.id))
            ok = Variable_GetGlobal(a.id, a.index, out, makeArray, false);
        else
            ok = run->self && Variable_GetValueFromObject(run->self, a.id, a.index, out, makeArray, false);
        break;
    case kScopeLocal:
    case kScopeLocalElseSelf: {
        RValue* slot = LocalSlot(run, a.id);
        if (slot && (a.code == kScopeLocal || slot->Kind() != RValueKind::Unset)) {
            ok = ReadSlotToStack(out, slot, run->locals, a.index, makeArray);
        } else if (a.code == kScopeLocalElseSelf) {
            ok = run->self && Variable_GetValueFromObject(run->self, a.id, a.index, out, makeArray, false);
        }
        break;
    }
    case kScopeStackValue: {
        bool ignored = false;
        KXObjectBase* object = ResolveTarget(run, a, false, &ignored);
        if (ignored) {
            RValue_MakeUndefined(out);
            return;
        }
        ok = object && Variable_GetValueFromObject(object, a.id, a.index, out, makeArray, false);
        break;
    }
    case kScopeContainerKey: {
        if (a.container.Kind() == RValueKind::Array && a.container.array) {
            RefDynamicArrayOfRValue* array = a.container.array;
            const int i = RValue_ToInt32(&a.key);
            if (i < 0 || i >= array->Length())
                VM_Error(run,
                         "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", i,
                         array->Length(), kScopeContainerKey, "[]", a.id, i);
            CopyContainer onStack(nullptr);
            out->CopyFrom(array->ElementAt(i));
            return;
        }
        if (a.container.Kind() == RValueKind::Unset || a.container.Kind() == RValueKind::Undefined) {
            // As for a code -9 value that names nothing.
            UnresolvedTarget(a.container, a);
            RValue_MakeUndefined(out);
            return;
        }
        HeldValue keyText;
        const char* name = nullptr;
        KXObjectBase* object = nullptr;
        if (!ContainerProperty(run, a, &keyText, &name, &object)) return;
        if (!object) {
            RValue_MakeUndefined(out);
            return;
        }
        if (JS_FindGetOwnHook(object)) {
            // The full read: prototypes, an Array's elements, getters.
            JS_Get(object, out, name);
            if (JS_Unwinding) return;
        } else {
            // A runtime object without property hooks: its own variables.
            const int id = Code_Variable_Lookup(object, name);
            const RValue* slot = id < 0 ? nullptr : object->GetSlot(id);
            if (slot) {
                CopyContainer onStack(nullptr);
                out->CopyFrom(slot);
            }
        }
        break;
    }
    case kScopeLocalsChain:
        run->Locals();
        ok = Variable_GetLocal(a.id, a.index, out);
        break;
    case kScopeLocalsChainById: {
        for (KXObjectBase* l = run->Locals(); l; l = static_cast<KXObjectBase*>(l->secondLink)) {
            RValue* slot = l->fixedSlotCount > a.id ? l->FindOrAllocSlot(a.id) : nullptr;
            if (slot && slot->Kind() != RValueKind::Unset) {
                ok = ReadSlotToStack(out, slot, l, a.index, false);
                break;
            }
        }
        break;
    }
    case kScopeArgument:
    case kScopeArgumentById: {
        const int n = a.code == kScopeArgument ? a.id : a.id - Variable_BuiltIn_Find("argument0");
        KXObjectBase* holder = nullptr;
        RValue* slot =
            (n >= 0 && (a.code == kScopeArgument || n < 256)) ? ArgumentSlot(run, n, &holder) : nullptr;
        if (slot) ok = ReadSlotToStack(out, slot, holder, a.index, false);
        break;
    }
    case kScopeUnset:
        return;
    case kScopeStatic: {
        KXObjectBase* statics = run->code ? run->code->GetStatic() : nullptr;
        RValue* slot = statics ? statics->FindSlot(a.id) : nullptr;
        if (slot)
            ok = ReadSlotToStack(out, slot, statics, a.index, makeArray);
        else if (run->self && run->self->prototype)
            ok = Variable_GetValueFromObject(run->self->prototype, a.id, a.index, out, makeArray, false);
        break;
    }
    case kScopeNoone:
        VM_Error(run, "Unable to find any instance for object index '%d' name '%s'", kScopeNoone,
                 Object_GetName(kScopeNoone));
        return;
    default:
        if (a.code >= 0 || a.code == kScopeAll) {
            ok = Variable_GetValueFromTargetId(a.code, a.id, a.index, out, makeArray, false);
            if (!ok && Variable_InstanceNotFound)
                VM_Error(run, "Unable to find any instance for object index '%d' name '%s'", a.code,
                         Object_GetName(a.code));
        } else {
            ok = false; // no scope of that code
        }
        break;
    }
    if (!ok) {
        if (a.index != kVariableNoIndex && ArrayIndexErrorRecord.length >= 0)
            VM_Error(run, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                     a.index, ArrayIndexErrorRecord.length, a.code, ScopedName(run, a.code, a.id),
                     a.id, a.index);
        // Self is named by its id.
        const int who = a.code == kScopeSelf ? Instance_ResolveSelfOther(kScopeSelf, run->self, run->other) : a.code;
        VM_Error(run, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", who,
                 ScopedName(run, a.code, a.id), a.id, a.index);
    }
    // The arguments mode reads an unset variable as unset.
    if (out->Kind() == RValueKind::Unset && a.code != kScopeUnset && !VM_ArgumentsMode())
        VM_Error(run, "Variable %s.%s(%d, %d) not set before reading it.", ScopeName(a.code),
                 ScopedName(run, a.code, a.id), a.id, a.index);
}

// Errors and throws leave the stack as the instruction found it: its
// values are the stack's to release, and the result is written last.
uint8_t* PushVariable(VMRun* run, uint32_t word, uint8_t* sp, const uint8_t* operand) {
    Access a;
    uint8_t* top = DecodeAccess(run, word, Load<uint32_t>(operand), sp, &a);
    HeldValue out;
    RValue_InitUnset(&out.value);
    ReadAccess(run, a, &out.value);
    if (JS_Unwinding) return sp;
    ReleaseAccess(&a);
    top -= 16;
    std::memcpy(top, static_cast<const void*>(&out.value), 16);
    RValue_MakeUndefined(&out.value);
    return top;
}

uint8_t* Push(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    switch (VM_Type1(word)) {
    case kVMDouble:
    case kVMLong:
        sp -= 8;
        std::memcpy(sp, operand, 8);
        return sp;
    case kVMFloat:
    case kVMInt:
    case kVMBool:
        sp -= 4;
        std::memcpy(sp, operand, 4);
        return sp;
    case kVMString:
    case kVMDebugString: {
        const uint32_t index = Load<uint32_t>(operand);
        const char* text = VM_Type1(word) == kVMString ? VM_String(index) : VM_DebugString(index);
        sp -= 8;
        Store<RefCountedString*>(sp, RefCountedString_Create(text ? text : ""));
        return sp;
    }
    case kVMExtra:
        sp -= 4;
        Store<int32_t>(sp, VM_Imm16(word));
        return sp;
    case kVMVar:
        return PushVariable(run, word, sp, operand);
    default:
        VM_Error(run, "Push :: Execution Error - Instruction malformed");
        return sp;
    }
}

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const int id = int(Load<uint32_t>(operand) & kVarRefIdMask);
    RValue* slot = LocalSlot(run, id);
    if (!slot || slot->Kind() == RValueKind::Unset)
        VM_Error(run, "local variable %s(%d) not set before reading it.", LocalName(run, id), id);
    sp -= 16;
    RValue_InitUnset(Var(sp));
    if (CopyRecordsReference(slot)) {
        CopyContainer onStack(nullptr);
        Var(sp)->CopyFrom(slot);
    } else {
        Var(sp)->CopyFrom(slot);
    }
    return sp;
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const int id = int(Load<uint32_t>(operand) & kVarRefIdMask);
    sp -= 16;
    StackVar out(sp);
    RValue_InitUnset(out);
    Variable_GetGlobal(id, kVariableNoIndex, out, false, false);
    if (out->Kind() == RValueKind::Unset)
        VM_Error(run, "global variable name '%s' index (%d) not set before reading it.",
                 VariableName(nullptr, kScopeGlobal, id), id);
    return sp;
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const int index = int(Load<uint32_t>(operand) & kVarRefIdMask);
    if (index >= Variable_BuiltIn_Count())
        VM_Error(run, "DoPushBuiltin :: variable index is out of range %d max is %d", index, Variable_BuiltIn_Count());
    sp -= 16;
    StackVar out(sp);
    RValue_MakeUndefined(out);
    ShareArguments(run);
    Variable_BuiltIn_Get(run->self, index, kVariableNoIndex, out);
    return sp;
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, VMContext*) {
    sp -= 4;
    Store<int32_t>(sp, VM_Imm16(word));
    return sp;
}

// --- Stores -----------------------------------------------------------------------

void WriteAccess(VMRun* run, Access& a, RValue* value, bool del, uint8_t** sp, bool* pushed) {
    ShareArguments(run);
    bool ok = true;
    switch (a.code) {
    case kScopeSelf:
    case kScopeOther: {
        KXObjectBase* object = a.code == kScopeSelf ? run->self : run->other;
        ok = object && Variable_SetValueOnObject(object, a.id, a.index, value);
        break;
    }
    case kScopeGlobal:
        Variable_SetGlobal(a.id, a.index, value);
        break;
    case kScopeGlobalOrSelf:
    case kScopeLocalElseSelf:
        if (Variable_Global_GetFlag(a.id))
            Variable_SetGlobal(a.id, a.index, value);
        else
            ok = run->self && Variable_SetValueOnObject(run->self, a.id, a.index, value);
        break;
    case kScopeLocal: {
        RValue* slot = LocalSlot(run, a.id);
        if (!slot) break;
        if (del) {
            const bool wasUndefined = slot->Kind() == RValueKind::Undefined;
            slot->Free();
            RValue_InitUnset(slot);
            *sp -= 16;
            RValue_MakeReal(Var(*sp), wasUndefined ? 1.0 : 0.0);
            Var(*sp)->kind = uint32_t(RValueKind::Bool);
            *pushed = true;
            break;
        }
        WriteLocal(run, slot, value, a.index);
        break;
    }
    case kScopeStackValue: {
        bool ignored = false;
        KXObjectBase* object = ResolveTarget(run, a, true, &ignored);
        if (!ignored) ok = object && Variable_SetValueOnObject(object, a.id, a.index, value);
        break;
    }
    case kScopeContainerKey: {
        // A delete leaves a var, whatever it did.
        auto pushResult = [&](const RValue* result) {
            *sp -= 16;
            RValue_InitUnset(Var(*sp));
            Var(*sp)->CopyFrom(result);
            *pushed = true;
        };
        RValue no;
        Builtin_SetBool(&no, false);
        if (a.container.Kind() == RValueKind::Array && a.container.array) {
            if (del) {
                pushResult(&no);
            } else {
                // The container is the array itself, not a variable's copy
                // of it: the element is stored in place, for every holder.
                RValue view = a.container;
                const int i = RValue_ToInt32(&a.key);
                // A store past the end grows the array; before the start there is no element.
                if (i < 0)
                    VM_Error(run, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                             i, view.array->Length(), kScopeContainerKey, "[]", a.id, i);
                view.array->SetOwnerIfUnset();
                RefArray_SetElement(&view, value, run->self, i);
            }
            break;
        }
        HeldValue keyText;
        const char* name = nullptr;
        KXObjectBase* object = nullptr;
        if (!ContainerProperty(run, a, &keyText, &name, &object)) return;
        if (!object) {
            if (!JS_Unwinding && del) pushResult(&no);
            break;
        }
        if (del) {
            HeldValue result;
            result.value = no;
            if (object->deleteProperty) object->deleteProperty(object, &result.value, name, false);
            if (!JS_Unwinding) pushResult(&result.value);
            break;
        }
        RValue own;
        ObjectModel_GetOwnProperty(object, &own, name);
        if (JS_IsAccessorPair(&own)) {
            JS_CallSetter(object, value, &own);
            break;
        }
        const int id = Code_Variable_FindAlloc(object, name);
        if (id >= 0) Variable_SetValueOnObject(object, id, kVariableNoIndex, value);
        break;
    }
    case kScopeLocalsChain:
        run->Locals();
        if (del) {
            const bool removed = Variable_UnsetLocal(a.id, a.index);
            *sp -= 16;
            RValue_MakeReal(Var(*sp), removed ? 1.0 : 0.0);
            Var(*sp)->kind = uint32_t(RValueKind::Bool);
            *pushed = true;
        } else {
            Variable_SetLocal(a.id, a.index, value);
        }
        break;
    case kScopeLocalsChainById: {
        KXObjectBase* holder = nullptr;
        RValue* found = nullptr;
        for (KXObjectBase* l = run->Locals(); l; l = static_cast<KXObjectBase*>(l->secondLink)) {
            RValue* slot = l->fixedSlotCount > a.id ? l->FindOrAllocSlot(a.id) : nullptr;
            if (slot && slot->Kind() != RValueKind::Unset) {
                holder = l;
                found = slot;
                break;
            }
        }
        if (del) {
            const bool configurable = found && (found->flags & kRValueFlagConfigurable);
            if (configurable) {
                found->Free();
                RValue_MakeUndefined(found);
            }
            *sp -= 16;
            RValue_MakeReal(Var(*sp), configurable ? 1.0 : 0.0);
            Var(*sp)->kind = uint32_t(RValueKind::Bool);
            *pushed = true;
        } else if (found) {
            Variable_WriteSlot(found, value, holder, a.index);
        } else if (RValue* slot = LocalSlot(run, a.id)) {
            WriteLocal(run, slot, value, a.index);
        }
        break;
    }
    case kScopeArgument:
    case kScopeArgumentById: {
        const int n = a.code == kScopeArgument ? a.id : a.id - Variable_BuiltIn_Find("argument0");
        KXObjectBase* holder = nullptr;
        RValue* slot =
            (n >= 0 && (a.code == kScopeArgument || n < 256)) ? ArgumentSlot(run, n, &holder) : nullptr;
        if (!slot) VM_Error(run, "Unable to find any instance for argument scope '%d / %d'", n, run->argc);
        Variable_WriteSlot(slot, value, holder, a.index);
        break;
    }
    case kScopeStatic: {
        KXObjectBase* statics = run->code ? run->code->GetStatic() : nullptr;
        ok = statics && Variable_SetValueOnObject(statics, a.id, a.index, value);
        break;
    }
    default:
        if (a.code >= 0 || a.code == kScopeAll)
            ok = Variable_SetValueOnId(a.code, a.id, a.index, value);
        else
            VM_Error(run, "Pop :: Execution Error - Variable references invalid object (%d).%s", a.code,
                     VariableName(nullptr, kScopeSelf, a.id));
        break;
    }
    if (!ok) {
        if (a.index != kVariableNoIndex && ArrayIndexErrorRecord.length >= 0)
            VM_Error(run, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                     a.index, ArrayIndexErrorRecord.length, a.code, ScopedName(run, a.code, a.id),
                     a.id, a.index);
        VM_Error(run, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                 ScopedName(run, a.code, a.id));
    }
}

// The rearranging form: offsets from the top towards older values.
uint8_t* PopRearrange(uint32_t word, uint8_t* sp) {
    const int s = VM_TypeSize(VM_Type2(word));
    const int n = int(int8_t(word & 0xFF)) * kVMPopUnitBytes;
    uint8_t saved[16];
    std::memcpy(saved, sp, size_t(s));
    if (n > s) std::memmove(sp, sp + s, size_t(n - s));
    std::memcpy(sp + n - s, saved, size_t(s));
    return sp + int(int8_t((word >> 8) & 0xFF)) * kVMPopUnitBytes;
}

uint8_t* Pop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    if (t1 == kVMExtra) return PopRearrange(word, sp);
    if (t1 != kVMInt && t1 != kVMVar) VM_Error(run, "Pop :: Execution Error - Instruction malformed");
    const uint32_t ref = Load<uint32_t>(operand);
    if (t2 == kVMUndefined) {
        const int id = int(ref & kVarRefIdMask);
        if (RValue* slot = id != 100000 ? LocalSlot(run, id) : nullptr) {
            slot->Free();
            RValue_MakeUndefined(slot);
        }
        return sp;
    }
    const bool del = t2 == kVMDelete;
    const int valueBytes = del ? 0 : VM_TypeSize(t2);
    if (!del && t2 != kVMDouble && t2 != kVMInt && t2 != kVMLong && t2 != kVMBool && t2 != kVMString && t2 != kVMVar &&
        t2 != kVMFloat)
        VM_Error(run, "Pop :: Execution Engine");
    // Value on top (t1 int) or below the access (t1 var).
    uint8_t* valueAt = t1 == kVMInt ? sp : nullptr;
    uint8_t* accessAt = t1 == kVMInt ? sp + valueBytes : sp;
    Access a;
    uint8_t* after = DecodeAccess(run, word, ref, accessAt, &a);
    if (t1 != kVMInt) {
        valueAt = after;
        after += valueBytes;
    }
    RValue value;
    RValue_MakeUndefined(&value);
    if (!del) {
        VM_StackValueToRValue(&value, t2, valueAt);
        if (t2 == kVMLong && t1 == kVMVar) {
            value.i64 = Load<int64_t>(valueAt);
            value.kind = uint32_t(RValueKind::Int64);
        }
        if (ref & kVarRefBit28) value.flags &= ~kRValueFlagConfigurable;
    }
    if (!del && value.Kind() == RValueKind::Unset && VM_ArgumentsMode()) {
        char message[256];
        std::snprintf(message, sizeof message, "Attempting to set variable %s to an invalid value",
                      ScopedName(run, a.code, a.id));
        JS_ThrowReferenceError(message);
        return sp;
    }
    bool pushed = false;
    uint8_t* newSp = after;
    WriteAccess(run, a, &value, del, &newSp, &pushed);
    if (JS_Unwinding) return sp;
    value.Free();
    ReleaseAccess(&a);
    return newSp;
}

// pop.v.v into a local.
uint8_t* PopLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const uint32_t ref = Load<uint32_t>(operand);
    int index = kVariableNoIndex;
    if (VM_VarRefPopsIndex(ref)) {
        index = Load<int32_t>(sp);
        sp += 4;
    }
    if (!(ref & kVarRefImmediateInstance)) sp += 4;
    (void)word;
    StackVar value(sp);
    if (RValue* slot = LocalSlot(run, int(ref & kVarRefIdMask))) WriteLocal(run, slot, value, index);
    value->Free();
    return sp + 16;
}

// --- popz, break ------------------------------------------------------------------

// The variable whose presence in a static struct says its initialisation ran.
int StaticMarker(KXObjectBase* statics) {
    return statics ? Code_Variable_FindAlloc(statics, CCode::kStaticsMarkerName) : -1;
}

RefDynamicArrayOfRValue* ArrayOf(RValue* v) {
    if (v->Kind() == RValueKind::Array) return v->array;
    return nullptr;
}

int ArrayLength(const RValue* v) {
    return v->Kind() == RValueKind::Array && v->array ? int(v->array->Length()) : 0;
}

// The element a pushac reference names: a slot of the current array, while
// that array still keeps it there (code run in between may have grown the
// array elsewhere); none for any other value.
RValue* ElementReference(VMRun* run, const RValue* reference) {
    RefDynamicArrayOfRValue* array = run->currentArray;
    if (reference->Kind() != RValueKind::Pointer || !array || !array->items) return nullptr;
    auto* slot = static_cast<RValue*>(reference->ptr);
    const auto at = reinterpret_cast<uintptr_t>(slot), first = reinterpret_cast<uintptr_t>(array->items);
    if (at < first || at >= first + uint64_t(array->Length()) * sizeof(RValue) || (at - first) % sizeof(RValue))
        return nullptr;
    return slot;
}

uint8_t* Break(uint32_t word, uint8_t* sp, VMRun* run) {
    switch (VM_Imm16(word)) {
    case kBreakDebugger:
        return VM_DebugBreak(word, sp, run);
    case kBreakChkIndex: {
        const int32_t i = Load<int32_t>(sp);
        if (i < 0) VM_Error(run, "Array index must be positive");
        if (i >= 32000) VM_Error(run, "Array index must be < %d", 32000);
        return sp;
    }
    case kBreakPushAF: {
        const int32_t i = Load<int32_t>(sp);
        sp += 4;
        StackVar holder(sp);
        RValue* from = holder;
        if (holder->Kind() == RValueKind::Pointer) {
            from = ElementReference(run, holder);
            if (!from) VM_Error(run, "Array setup incorrect");
        }
        RValue element;
        RValue_InitUnset(&element);
        if (!ReadSlotToStack(&element, from, run->self, i, false)) {
            element.Free();
            VM_Error(run, "Variable Index [%d] out of range [%d]", i, ArrayIndexErrorRecord.length);
        }
        holder->Free();
        *holder = element;
        return sp;
    }
    case kBreakPopAF: {
        const int32_t i = Load<int32_t>(sp);
        StackVar reference(sp + 4);
        StackVar value(sp + 20);
        uint8_t* after = sp + 36;
        RValue* element = ElementReference(run, reference);
        if (!element) VM_Error(run, "Array setup incorrect");
        if (i < 0) VM_Error(run, "Variable Index [%d] out of range [%d]", i, ArrayLength(element));
        // Into the element itself: a copy the write makes of a shared array
        // replaces the element, so nothing is written into a copy that goes.
        Variable_WriteSlot(element, value, run->self, i);
        value->Free();
        run->savedArray = nullptr;
        return after;
    }
    case kBreakPushAC: {
        const int32_t i = Load<int32_t>(sp);
        sp += 4;
        StackVar holder(sp);
        RefDynamicArrayOfRValue* array = nullptr;
        if (holder->Kind() == RValueKind::Pointer) {
            RValue* outer = ElementReference(run, holder);
            array = outer ? ArrayOf(outer) : nullptr;
        } else {
            array = ArrayOf(holder);
        }
        if (!array) VM_Error(run, "variable is not an array");
        array->SetOwnerIfUnset();
        if (i < 0) VM_Error(run, "Variable Index [%d] out of range [%d]", i, array->Length());
        if (i >= array->Length()) {
            if (int64_t(i) + 1 > kArrayMaxLength || !array->Grow(int64_t(i) + 1))
                VM_Error(run, "Variable Index [%d] out of range [%d]", i, array->Length());
        }
        RValue* element = array->ElementAt(i);
        if (element->Kind() != RValueKind::Array) {
            element->Free();
            // The element holds the new array's only reference.
            element->array = RefArray_Create();
            element->flags = 0;
            element->kind = uint32_t(RValueKind::Array);
            GC_WriteBarrierArray(array, element->array);
        }
        run->currentArray = array;
        holder->Free();
        holder->ptr = element;
        holder->flags = 0;
        holder->kind = uint32_t(RValueKind::Pointer);
        return sp;
    }
    case kBreakSetOwner:
        Array_SetOwnerValue(Load<int32_t>(sp));
        return sp + 4;
    case kBreakIsStaticOk: {
        KXObjectBase* statics = run->code ? run->code->GetStatic() : nullptr;
        const int id = StaticMarker(statics);
        sp -= 4;
        Store<int32_t>(sp, statics && id >= 0 && statics->FindSlot(id) != nullptr);
        return sp;
    }
    case kBreakSetStatic: {
        KXObjectBase* statics = run->code ? run->code->GetStatic() : nullptr;
        const int id = StaticMarker(statics);
        if (statics && id >= 0)
            if (RValue* slot = statics->FindOrAllocSlot(id)) {
                slot->Free();
                RValue_MakeReal(slot, 1.0);
            }
        return sp;
    }
    case kBreakSaveARef:
        run->savedArray = run->currentArray;
        return sp;
    case kBreakRestoreARef:
        run->currentArray = run->savedArray;
        run->savedArray = nullptr;
        return sp;
    default:
        VM_Error(run, "Unhandled break instruction %08x", word);
        return sp;
    }
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    if (VM_TopByte(word) == 0xFF) return Break(word, sp, run);
    const uint32_t t = VM_Type1(word);
    if (t == kVMVar) {
        bool unset = false;
        {
            StackVar v(sp);
            unset = v->Kind() == RValueKind::Unset;
            v->Free();
            RValue_MakeUndefined(v);
        }
        if (unset) {
            JS_ThrowReferenceError("DoPopNull : Could not find variable");
            return sp;
        }
        return sp + 16;
    }
    if (t == kVMString) {
        RefCountedString_Free(Load<RefCountedString*>(sp));
        return sp + 8;
    }
    return sp + VM_PopNullBytes(t);
}

// --- With-blocks ------------------------------------------------------------------

int64_t FromEnd(VMRun* run, const uint8_t* at) {
    return (run->block + run->blockSize) - at;
}

void EndWith(VMRun* run, WithState* state) {
    With_End(state, &run->self, &run->other);
    state->~WithState();
    MemoryManager::Free(state);
}

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    // The target is read in place; it leaves the stack only once the block
    // has begun, so an error leaves the stack as it was.
    RValue target;
    RValue_MakeUndefined(&target);
    uint8_t* consumed = nullptr; // the var slot the target came from
    uint8_t* after = sp;
    if (word & 0x800000) {
        std::memcpy(static_cast<void*>(&target), sp, 16);
        if (target.Kind() != RValueKind::Object || !target.obj) VM_Error(run, "FOo");
        consumed = sp;
        after = sp + 16;
    } else {
        const int32_t code = Load<int32_t>(sp);
        after = sp + 4;
        if (code == kScopeStackValue) {
            if (!run->buffer->KnownScope(uint32_t(run->current))) VM_Error(run, "instance code -9 computed at run time");
            std::memcpy(static_cast<void*>(&target), after, 16);
            consumed = after;
            after += 16;
            const RValueKind k = target.Kind();
            if (k != RValueKind::Object && !RValueKind_IsNumber(k)) VM_Error(run, "invalid with reference");
        } else {
            if (code == kScopeGlobal) VM_Error(run, "Cannot use global in with statement");
            if (code == kScopeLocal) VM_Error(run, "Cannot use local in with statement");
            RValue_MakeReal(&target, code == kScopeGlobalOrSelf ? double(kScopeSelf) : double(code));
        }
    }
    void* memory = MemoryManager::Alloc(sizeof(WithState), __FILE__, __LINE__, true);
    if (!memory) VM_Error(run, "out of memory in a with statement");
    auto* state = new (memory) WithState();
    int count = 0;
    try {
        count = With_Begin(state, &run->self, &run->other, &target);
    } catch (...) {
        EndWith(run, state);
        throw;
    }
    if (consumed) {
        target.Free();
        RValue_MakeUndefined(Var(consumed));
    }
    if (count <= 0) {
        EndWith(run, state);
        run->JumpTo(int32_t(VM_BranchTarget(word, run->current)));
        return after;
    }
    // Three or more go from the last found to the first, but two go in the
    // order found: the first now, the second (the last found) next.
    if (count == 2 && state->instances && state->cursor == state->instances + 2) {
        CInstance* first = state->instances[1];
        state->instances[1] = static_cast<CInstance*>(run->self);
        run->self = first;
    }
    after -= kVMWithFrameBytes;
    std::memset(after, 0, kVMWithFrameBytes);
    Store<WithState*>(after, state);
    run->withs.push_back({FromEnd(run, after), state});
    return after;
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    WithState* state = Load<WithState*>(sp);
    // The frame must be the innermost open block's.
    if (run->withs.empty() || run->withs.back().state != state || run->withs.back().fromEnd != FromEnd(run, sp))
        VM_Error(run, "popenv outside its with-block");
    const bool early = VM_IsEarlyPopEnv(word);
    if (!early && With_Next(state, &run->self, &run->other)) {
        run->JumpTo(int32_t(VM_BranchTarget(word, run->current)));
        return sp;
    }
    run->withs.pop_back();
    EndWith(run, state);
    return sp + kVMWithFrameBytes;
}

// --- Calls ----------------------------------------------------------------------

// The built-in call shared by the fast path and the general call.
uint8_t* CallBuiltin(VMRun* run, int index, int argc, uint8_t* sp) {
    BuiltinFunction* entry = Builtin_Get(index);
    if (!entry || !entry->function) VM_Error(run, "attempting to call invalid built-in function with index %d", index);
    RValue result;
    RValue_MakeUndefined(&result);
    BuiltinFunction* savedBuiltin = Builtin_Current;
    const int64_t savedOwner = ArrayOwner;
    CallStackFrame** head = CallStack_HeadAddress();
    CallStackFrame frame{head ? *head : nullptr, entry->name, -1};
    if (head) *head = &frame;
    // Built-ins see an aligned array: a copy when the stack is not.
    RValue* args = reinterpret_cast<RValue*>(sp);
    std::vector<RValue> aligned;
    if (argc > 0 && (reinterpret_cast<uintptr_t>(sp) & 7)) {
        aligned.resize(size_t(argc));
        std::memcpy(static_cast<void*>(aligned.data()), sp, size_t(argc) * 16);
        args = aligned.data();
    }
    RValue* savedArgs = run->builtinArgs;
    const int savedArgc = run->builtinArgc;
    CallStackFrame* savedRecord = run->builtinRecord;
    run->builtinArgs = reinterpret_cast<RValue*>(sp);
    run->builtinArgc = argc;
    run->builtinRecord = &frame;
    struct Restore {
        VMRun* run;
        BuiltinFunction* builtin;
        int64_t owner;
        CallStackFrame** head;
        CallStackFrame* previous;
        RValue* args;
        int argc;
        CallStackFrame* record;
        ~Restore() {
            Builtin_Current = builtin;
            ArrayOwner = owner;
            if (head) *head = previous;
            run->builtinArgs = args;
            run->builtinArgc = argc;
            run->builtinRecord = record;
        }
    } restore{run, savedBuiltin, savedOwner, head, frame.previous, savedArgs, savedArgc, savedRecord};
    Builtin_Current = entry;
    ShareArguments(run);
    auto releaseArgs = [&] {
        for (int i = 0; i < argc; ++i)
            args[i].Free();
        for (int i = 0; i < argc; ++i)
            RValue_MakeUndefined(Var(sp + 16 * i));
    };
    try {
        // Built-ins called from bytecode are scopes of the profile.
        const ProfileScope profile(kProfileBuiltin, index);
        entry->function(&result, reinterpret_cast<CInstance*>(run->self),
                        reinterpret_cast<CInstance*>(run->other), argc, args);
    } catch (...) {
        // The arguments are known values: they go even when an error leaves.
        result.Free();
        releaseArgs();
        throw;
    }
    if (JS_Unwinding) {
        // The unwinding left the arguments of a call in progress to it.
        result.Free();
        releaseArgs();
        return sp;
    }
    // The arguments may have moved if the built-in ran bytecode that grew
    // nothing of ours: the block is this run's and stays.
    for (int i = 0; i < argc; ++i)
        args[i].Free();
    sp += size_t(argc) * 16;
    sp -= 16;
    *Var(sp) = result;
    return sp;
}

// An extension function: the arguments as an aligned copy, the result in
// the last argument's slot.
uint8_t* CallExtension(VMRun* run, int id, int argc, uint8_t* sp) {
    std::vector<RValue> args(static_cast<size_t>(argc));
    if (argc > 0) std::memcpy(static_cast<void*>(args.data()), sp, size_t(argc) * 16);
    HeldValue result;
    RValue_MakeUndefined(&result.value);
    ShareArguments(run);
    // An id with nothing callable behind it (a dropped package's function,
    // a gap in the ids) does nothing and leaves the result undefined.
    Extension_CallFunction(id, argc, args.data(), &result.value);
    for (int i = 0; i < argc; ++i)
        Var(sp + 16 * i)->Free();
    sp += size_t(argc) * 16;
    sp -= 16;
    *Var(sp) = result.value;
    RValue_InitUnset(&result.value);
    return sp;
}

uint8_t* CallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    return CallBuiltin(static_cast<VMRun*>(context), int32_t(Load<uint32_t>(operand)), int(word & 0xFFFF), sp);
}

uint8_t* CallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const int index = int32_t(Load<uint32_t>(operand)) - kVMScriptBase;
    return VM_CallScript(Script_Get(index), int(word & 0xFFFF), sp, run, nullptr, nullptr);
}

// A new method value over the script a function number names, when that
// script runs as bytecode; none for anything else (built-ins, compiled
// scripts, numbers naming nothing), which take the general call.
CScriptRef* MethodOfBytecodeScript(const RValue* number) {
    const int index = RValue_ToInt32(number) - kVMScriptBase;
    CScript* script = index >= 0 ? Script_Get(index) : nullptr;
    CCode* code = script ? script->GetCode() : nullptr;
    if (!code || !code->bytecode || code->HasCompiledFunction()) return nullptr;
    RValue method;
    RValue_SetNewScriptRef(&method);
    auto* function = static_cast<CScriptRef*>(method.obj);
    if (!function) return nullptr;
    function->script = script;
    function->name = script->name;
    function->staticStruct = script->staticStruct;
    return function;
}

// Through a value: the callee on top, its self below, then the arguments.
uint8_t* CallValue(VMRun* run, int argc, uint8_t* sp) {
    std::vector<RValue> values(size_t(argc) + 2);
    std::memcpy(static_cast<void*>(values.data()), sp, (size_t(argc) + 2) * 16);
    RValue* callee = &values[0];
    RValue* selfValue = &values[1];
    RValue* args = &values[2];
    uint8_t* after = sp + 32 + size_t(argc) * 16 - 16;
    const RValueKind k = callee->Kind();
    // The values go, and their stack slots read as nothing to release.
    auto dropAll = [&]() {
        for (RValue& v : values)
            v.Free();
        for (size_t i = 0; i < values.size(); ++i)
            RValue_MakeUndefined(Var(sp + 16 * i));
    };
    if (k == RValueKind::Unset) {
        dropAll();
        JS_ThrowReferenceError("Invalid callv target");
        return sp;
    }
    const bool method = k == RValueKind::Object && callee->obj && callee->obj->objectKind == kObjectKindScriptRef;
    if (!method && !RValueKind_IsNumber(k)) {
        dropAll();
        if (!VM_BadRefsIgnoreFlag()) {
            JS_ThrowTypeError("Invalid callv target #2");
            return sp;
        }
        RValue_MakeUndefined(Var(after));
        return after;
    }
    KXObjectBase* self = run->self;
    if (selfValue->Kind() == RValueKind::Object && selfValue->obj) {
        self = selfValue->obj;
    } else if (RValueKind_IsNumber(selfValue->Kind())) {
        const int n = RValue_ToInt32(selfValue);
        if (n != -1) {
            self = JS_FindInstance(run->self, run->other, n);
            if (!self) VM_Error(run, "Unable to get object for index %d\n", n);
        }
    }
    if (method) {
        auto* function = static_cast<CScriptRef*>(callee->obj);
        if (!ObjectModel_HasBody(function)) {
            dropAll();
            JS_ThrowTypeError("Invalid callv target #1");
            return sp;
        }
        // A bytecode script runs as a frame of this loop.
        if (uint8_t* frame = VM_EnterMethod(run, function, self, argc, sp)) return frame;
    } else if (CScriptRef* function = MethodOfBytecodeScript(callee)) {
        // A script's number is a method value of the script: as a frame too,
        // so recursion through numbers goes as deep as through names. The
        // method takes the number's place, which keeps it alive meanwhile.
        RValue made;
        made.obj = function;
        made.flags = 0;
        made.kind = uint32_t(RValueKind::Object);
        std::memcpy(sp, static_cast<const void*>(&made), 16);
        if (uint8_t* frame = VM_EnterMethod(run, function, self, argc, sp)) return frame;
        RValue_MakeUndefined(Var(sp));
    }
    // A text is the this of a native method as its String object, as call
    // and apply make it: the calling instance in its place is no text.
    HeldValue textThis;
    if (selfValue->Kind() == RValueKind::String && F_JS_ToObject(&textThis.value, selfValue) == kJSStatusOk &&
        textThis.value.Kind() == RValueKind::Object && textThis.value.obj)
        self = textThis.value.obj;
    RValue result;
    RValue_MakeUndefined(&result);
    RValue* pointers[64];
    RValue** list = pointers;
    RValue** heap = nullptr;
    if (argc > 64) list = heap = new RValue*[size_t(argc)];
    for (int i = 0; i < argc; ++i)
        list[i] = &args[i];
    struct Free {
        RValue** heap;
        ~Free() { delete[] heap; }
    } freeList{heap};
    RValue held = *callee;
    // While the call runs its values are its own: an unwinding passing
    // through leaves them here.
    RValue* savedArgs = run->builtinArgs;
    const int savedArgc = run->builtinArgc;
    run->builtinArgs = reinterpret_cast<RValue*>(sp);
    run->builtinArgc = argc + 2;
    ShareArguments(run);
    try {
        Method_Call(self, run->other, &result, argc, &held, list);
    } catch (...) {
        run->builtinArgs = savedArgs;
        run->builtinArgc = savedArgc;
        result.Free();
        // The values are the call's to release, as on an unwinding that
        // returns: a frame left on the way no longer covers them.
        dropAll();
        throw;
    }
    run->builtinArgs = savedArgs;
    run->builtinArgc = savedArgc;
    if (JS_Unwinding) {
        result.Free();
        dropAll();
        return sp;
    }
    dropAll();
    *Var(after) = result;
    return after;
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const int argc = int(word & 0xFFFF);
    if (VM_Type1(word) == kVMVar) return CallValue(run, argc, sp);
    if (VM_Type1(word) != kVMInt) VM_Error(run, "DoCall :: Execution Engine type error");
    const int32_t function = int32_t(Load<uint32_t>(operand));
    if (function < kVMScriptBase) return CallBuiltin(run, function, argc, sp);
    if (function == kVMIndirectScript) {
        if (argc < 1) VM_Error(run, "call to non-existent script\n");
        int index = 0;
        {
            StackVar top(sp);
            index = RValue_ToInt32(top);
            top->Free();
        }
        sp += 16;
        // Only a script is called by a number from the stack: a built-in's
        // index names none.
        CScript* script = index >= kVMScriptBase ? Script_Get(index - kVMScriptBase) : nullptr;
        return VM_CallScript(script, argc - 1, sp, run, nullptr, nullptr);
    }
    if (function > kVMExtensionBase) return CallExtension(run, function - kVMExtensionBase, argc, sp);
    return VM_CallScript(Script_Get(function - kVMScriptBase), argc, sp, run, nullptr, nullptr);
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const uint32_t typeByte = VM_TypeByte(word);
    RValue value;
    RValue_MakeUndefined(&value);
    int bytes = VM_ReturnBytes(typeByte);
    if (typeByte != kVMExtra && bytes > 0) VM_StackValueToRValue(&value, typeByte & 0xF, sp);
    if (typeByte == kVMVar) std::memcpy(static_cast<void*>(&value), sp, 16);
    sp += bytes;
    // What the code left below the value goes with its frame.
    VM_ReleaseOperands(run, sp, reinterpret_cast<uint8_t*>(run->stackBase));
    if (run->depth <= 0) {
        run->returnValue.Free();
        run->returnValue = value;
        run->returned = true;
        run->ended = true;
        run->pc = run->end;
        return sp;
    }
    uint8_t* out = VM_PopFrame(sp, run) - 16;
    *Var(out) = value;
    return out;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    VM_ReleaseOperands(run, sp, reinterpret_cast<uint8_t*>(run->stackBase));
    if (run->depth <= 0) {
        run->ended = true;
        run->pc = run->end;
        return sp;
    }
    uint8_t* out = VM_PopFrame(sp, run) - 16;
    RValue_MakeUndefined(Var(out));
    return out;
}

} // namespace

void VM_FreeWithStatesAbove(VMRun* run, const uint8_t* addr) {
    const int64_t limit = FromEnd(run, addr);
    while (!run->withs.empty() && run->withs.back().fromEnd > limit) {
        WithState* state = run->withs.back().state;
        run->withs.pop_back();
        // Innermost first, so self and other end as before the outermost
        // block left (a leaving frame restores its caller's afterwards).
        EndWith(run, state);
    }
}

void VM_FillVariableHandlers(VMHandlerTable* t) {
    t->dispatch[kOpPush] = Push;
    t->dispatch[kOpPushLocal] = DoPushLocal;
    t->dispatch[kOpPushGlobal] = DoPushGlobal;
    t->dispatch[kOpPushBuiltin] = DoPushBuiltin;
    t->dispatch[kOpPushI] = DoPushI;
    t->dispatch[kOpPop] = Pop;
    t->dispatch[kOpPopZ] = DoPopNull;
    t->dispatch[kOpBreak] = DoPopNull;
    t->dispatch[kOpPushEnv] = DoPushEnv;
    t->dispatch[kOpPopEnv] = DoPopEnv;
    t->popLocalFast = PopLocalFast;
}

void VM_FillCallHandlers(VMHandlerTable* t) {
    t->dispatch[kOpCall] = DoCall;
    t->dispatch[kOpRet] = DoRet;
    t->dispatch[kOpExit] = DoExit;
    t->callBuiltinFast = CallBuiltinFast;
    t->callScriptFast = CallScriptFast;
    t->call = DoCall;
}

const VMHandlerTable& VM_InterpreterHandlers() {
    static const VMHandlerTable table = [] {
        VMHandlerTable t{};
        VM_FillArithmeticHandlers(&t);
        VM_FillVariableHandlers(&t);
        VM_FillCallHandlers(&t);
        VM_FillFastHandlers(&t);
        VM_FillElementHandlers(&t);
        VM_FillInlineForms(&t);
        return t;
    }();
    return table;
}

namespace {

// The frame of code at a position: its name and, with debug information,
// its source line (0-based, as a compiled frame keeps it).
CallStackFrame CallStackFrameAt(const CCode* code, int32_t offset) {
    CallStackFrame frame{nullptr, code && code->name ? code->name : "", -1};
    if (!code || !code->debugInfo) return frame;
    const char* source = Code_GetSourceText(code->codeIndex);
    const int line = Source_GetLineNumber(DebugInfo_FindEntry(code->debugInfo, uint32_t(std::max(offset, 0))),
                                          source, nullptr);
    if (line > 0) frame.line = line - 1;
    return frame;
}

} // namespace

void VM_InterpreterCallStackFrames(const CallStackFrame* record, int room, std::vector<CallStackFrame>* out) {
    VMRun* run = VM_Current();
    while (run && run->builtinRecord != record)
        run = run->caller;
    if (!run || room <= 0) return;
    // The frame that made the call, then its callers on the run's stack.
    out->push_back(CallStackFrameAt(run->code, run->current));
    if (!run->stackBase || !run->block) return;
    const uint8_t* end = run->block + run->blockSize;
    const VMFrameHeader* header = run->stackBase;
    for (int i = 0, written = 1; i < run->depth && written < room; ++i, ++written) {
        if (header->marker != kVMFrameMarker && header->marker != kVMLeanFrameMarker) break;
        // The caller's position is just past its call.
        out->push_back(CallStackFrameAt(header->savedCode, header->savedPc - 1));
        // A lean header leaves its caller's header where its caller's
        // arguments say.
        const int64_t up = header->marker == kVMLeanFrameMarker
                               ? header->savedArgs + int64_t(sizeof(VMFrameHeader))
                               : header->callerHeader;
        if (up < 0) break;
        header = reinterpret_cast<const VMFrameHeader*>(end - up);
    }
}
