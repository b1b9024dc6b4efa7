// Support built-ins for compiled code.
#include "script/object/SupportBuiltins.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CallStack.h"
#include "core/code/CompiledCalls.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/code/WithIterator.h"
#include "core/error/RuntimeError.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/ArrayOwner.h"
#include "core/value/HeldValue.h"
#include "core/value/RefCountedString.h"
#include "script/object/BytecodeContext.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/NameCache.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"

#include <cstring>
#include <vector>

namespace {

// Implements the operations that compiled script code calls by name: typeof, new, instanceof,
// throw helpers, array and object literals, accessor pairs, static copying and for-in loops.
// JS_RegisterSupportFunctions enters them in the built-in table, and each routine then reads its
// operands from args and writes its answer through result, mostly with the small Set helpers.
// Constructor calls go through a function object's construct hook, or for structs through
// NewQVLObject, which runs the body on a new struct. The for-in routines share the list
// s_liveIterators: a loop makes its iterator, asks it for names until undefined comes back, then
// deletes it.
KXObjectBase* AsObject(CInstance* instance) {
    return reinterpret_cast<KXObjectBase*>(instance);
}

// Frees the old value first, so result must already hold a valid value. A null object is allowed
// and gives a value of kind Object with a null pointer, which is not the same as kind Null.
void SetObject(RValue* result, KXObjectBase* object) {
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Object);
    result->flags = 0;
    result->obj = object;
}

void SetSupportText(RValue* result, const char* text) {
    result->Free();
    result->flags = 0;
    RValue_MakeString(result, text);
}

// A bool is kept in the real field as 1.0 or 0.0.
void SetSupportBool(RValue* result, bool value) {
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
    result->flags = 0;
    result->real = value ? 1.0 : 0.0;
}

// The kind is tested first because obj means something only for object values.
bool IsFunctionValue(const RValue* value) {
    return value->Kind() == RValueKind::Object && JS_IsMethod(value->obj);
}

void Print(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = Arg_GetString(args, argc, 0);
    // The text goes in as an argument of "%s", so percent signs in a script's string are printed
    // as they stand.
    g_LogConsole->Output("%s", text ? text : "");
}

// Serves several registered names that all report their first argument as an error; result is left
// untouched.
void Fail(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = Arg_GetString(args, argc, 0);
    Error_ReportText(text ? text : "");
}

// A missing argument answers "undefined", the same as an unset one. Null answers "object", as
// JavaScript's typeof does, and kinds without a case, such as Array or Iterator, answer
// "[[unknown]]".
void TypeOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = "undefined";
    if (argc >= 1 && args) {
        switch (args[0].Kind()) {
        case RValueKind::Real:
        case RValueKind::Int32:
        case RValueKind::Int64:
            name = "number";
            break;
        case RValueKind::String:
            name = "string";
            break;
        case RValueKind::Undefined:
        case RValueKind::Unset:
            name = "undefined";
            break;
        case RValueKind::Object:
            name = IsFunctionValue(&args[0]) ? "function" : "object";
            break;
        case RValueKind::Null:
            name = "object";
            break;
        case RValueKind::Bool:
            name = "boolean";
            break;
        default:
            name = "[[unknown]]";
            break;
        }
    }
    SetSupportText(result, name);
}

// The first argument is the constructor and the rest are its arguments. An unset constructor
// raises a ReferenceError, since the name does not exist; every other unusable value raises a
// TypeError.
void New(RValue* result, CInstance*, CInstance* other, int argc, RValue* args) {
    if (argc < 1 || !args) {
        JS_ThrowTypeError("Trying to construct something which isn't an object");
        return;
    }
    const RValue* constructor = &args[0];
    if (constructor->Kind() == RValueKind::Object) {
        if (!JS_IsMethod(constructor->obj)) {
            JS_ThrowTypeError("Trying to construct something that isn't a function");
            return;
        }
        auto* function = static_cast<CScriptRef*>(constructor->obj);
        if (!function->construct) {
            JS_ThrowTypeError("Trying to construct something that does not have a constructor");
            return;
        }
        BarrierOwnerScope root(function);
        // The constructor itself is dropped from the list: with argc 3 the hook gets 2 arguments,
        // starting at args[1]. The hook alone fills result.
        function->construct(result, function, AsObject(other), argc - 1, args + 1);
        return;
    }
    if (constructor->Kind() == RValueKind::Unset) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    JS_ThrowTypeError("Trying to construct something which isn't an object");
}

// Releases the value held in the argument slot itself and leaves undefined there, so the caller's
// args[0] is changed. The answer is undefined too, and result may be null.
void Delete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc >= 1 && args) {
        args[0].Free();
        RValue_MakeUndefined(&args[0]);
    }
    if (result) {
        result->Free();
        RValue_MakeUndefined(result);
    }
}

// Makes a function object from a function number: 100005 finds script 5, while 99999 gives index
// -1 and no script. When no script is found, result keeps what it held.
void ScriptRef(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // A script's function number is 100000 + its index; one far below must not wrap.
    const int64_t index = int64_t(Arg_GetInt32(args, argc, 0)) - 100000;
    CScript* script = index >= 0 ? Script_Get(int(index)) : nullptr;
    if (!script) return;
    KXObjectBase* made = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindScriptRef, false);
    auto* function = static_cast<CScriptRef*>(made);
    SetObject(result, function);
    BarrierOwnerScope root(function);
    function->prototype = JS_FunctionPrototype;
    // The prototype pointer is written directly into the function, so the collector has to be told
    // about the new reference here. The same holds for the outer scope and slot 0 below.
    if (JS_FunctionPrototype) GC_WriteBarrier(function, JS_FunctionPrototype);
    JS_SetDefaultHooks(function);
    function->className = "Function";
    function->hasInstance = JS_Function_HasInstance;
    // The function reads the locals of the code that made it; compiled code
    // has no frame to give, and the outer scope is an empty object value.
    VMContext* context = VM_CurrentContext();
    KXObjectBase* outer = context ? context->CaptureLocals() : nullptr;
    function->outerScope.kind = static_cast<uint32_t>(RValueKind::Object);
    function->outerScope.flags = 0;
    function->outerScope.obj = outer;
    if (outer) GC_WriteBarrier(function, outer);
    function->script = script;
    function->name = script->name;
    // Calls are padded to the declared count.
    const CCode* code = script->GetCode();
    // A script declaring three arguments gets length 3. Attribute bits 0 make the property neither
    // enumerable, configurable nor writable, so scripts cannot alter the count that call padding
    // relies on.
    function->AddReal("length", code ? double(code->argumentCount) : 0.0, 0);
    function->construct = JS_ScriptConstruct;
    RValue prototypeValue;
    KXObjectBase* prototype = JS_NewPlainObject(&prototypeValue);
    if (!prototype) return;
    prototype->className = "FunctionPrototype";
    // This back link lets objects made by the function find their constructor. It lacks the
    // enumerable bit, so a for-in loop, which lists enumerable properties, does not show it.
    prototype->AddObject("constructor", function, kRValueFlagConfigurable | kRValueFlagWritable);
    // Slot 0 is the internal slot in which a constructor keeps the prototype for its instances; no
    // property name reaches it. If either allocation fails, result still holds the function, but
    // without this link.
    RValue* slot0 = function->GetOrAllocSlot(0);
    if (!slot0) return;
    slot0->kind = static_cast<uint32_t>(RValueKind::Object);
    slot0->flags = kRValueFlagConfigurable | kRValueFlagWritable;
    slot0->obj = prototype;
    GC_WriteBarrier(function, prototype);
}

// The operands arrive in reverse: args[0] is the right-hand function and args[1] the left-hand
// value. A missing operand is treated as unset, and the left side is checked first, so it is the
// one reported when both are unset.
void InstanceOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue unset;
    RValue_InitUnset(&unset);
    RValue* function = argc >= 1 && args ? &args[0] : &unset;
    RValue* value = argc >= 2 && args ? &args[1] : &unset;
    if (value->Kind() == RValueKind::Unset) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (function->Kind() == RValueKind::Unset) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // From here on the answer is already false, so the paths below that return or throw need not
    // set it.
    SetSupportBool(result, false);
    if (function->Kind() != RValueKind::Object) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    // An object value with a null pointer has no instances: the answer is false, without an error.
    if (!function->obj) return;
    if (!JS_IsMethod(function->obj)) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* f = static_cast<CScriptRef*>(function->obj);
    if (!f->hasInstance) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The hook answers 1 for an instance and 2 when the left side is not an object; any other
    // answer leaves the false set above.
    const int answer = f->hasInstance(f, value);
    if (answer == 2) {
        JS_ThrowTypeError("Left-hand side of instanceof is not an object");
        return;
    }
    if (answer == 1) SetSupportBool(result, true);
}

// With no self, the result is an object value holding a null pointer rather than undefined.
void This(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    SetObject(result, AsObject(self));
}

void Other(RValue* result, CInstance*, CInstance* other, int, RValue*) {
    SetObject(result, AsObject(other));
}

// Gives kind Null, which ForInIterator treats as nothing to walk; NullObject gives kind Object
// with a null pointer instead.
void NullValue(RValue* result, CInstance*, CInstance*, int, RValue*) {
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Null);
    result->flags = 0;
    result->i64 = 0;
}

void NullObject(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetObject(result, nullptr);
}

void Global(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetObject(result, GC_GlobalObject());
}

void GlobalScope(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetObject(result, JS_GlobalScopeObject());
}

void GetInstance(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetObject(result, JS_FindInstance(AsObject(self), AsObject(other), Arg_GetInt32(args, argc, 0)));
}

// Builds a reference-counted array from the arguments, not an Array object as NewArray does. The
// array is put into result before the elements are stored, because RefArray_SetElement reaches it
// through result.
void NewQVLArray(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    result->Free();
    result->kind = static_cast<uint32_t>(RValueKind::Array);
    result->flags = 0;
    result->array = array;
    if (!array) return;
    array->IncRef();
    const int64_t savedOwner = ArrayOwner;
    // ArrayOwner is shared by all array code, so it is 0 only while the elements are stored.
    // Restore puts the earlier value back on every way out, an exception included.
    ArrayOwner = 0;
    BarrierOwnerScope root(AsObject(self));
    struct Restore {
        int64_t owner;
        ~Restore() { ArrayOwner = owner; }
    } restore{savedOwner};
    // Goes from the last element to the first: for three arguments the indices are 2, 1, 0, so the
    // first store already names the highest index.
    for (int i = argc - 1; i >= 0 && args; --i)
        RefArray_SetElement(result, &args[i], AsObject(self), i);
}

void NewArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 0 || !args) argc = 0;
    // The room is at least 8 elements: 3 arguments reserve 8, and 12 reserve 12. This is capacity
    // only; the length comes from the elements stored below.
    JS_NewArrayObject(result, nullptr, nullptr, argc > 8 ? argc : 8, nullptr);
    KXObjectBase* store = result->Kind() == RValueKind::Object ? JS_ElementStore(result->obj) : nullptr;
    for (int i = argc - 1; i >= 0 && store; --i) {
        RValue element = args[i];
        // Only the local copy gets the attribute bits of an ordinary element (1 + 2 + 4 = 7); the
        // flags of the argument stay as they were.
        element.flags = kRValueFlagEnumerable | kRValueFlagConfigurable | kRValueFlagWritable;
        JS_ArrayStore_Put(store, i, &element);
    }
}

// The arguments alternate between name and value. Five arguments reserve room for two variables
// and store the pairs (0, 1) and (2, 3). A repeated name finds the same id, so the later value
// replaces the earlier one.
void NewObject(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    result->Free();
    KXObjectBase* object = JS_NewPlainObject(result);
    if (!object) return;
    BarrierOwnerScope root(object);
    if (argc > 1 && args) object->ReserveVariables(argc / 2);
    // A trailing name without a value is ignored.
    for (int i = 0; i + 1 < argc && args; i += 2) {
        // A string's text is used directly; any other name, such as a number, goes through the
        // argument reader to become text.
        const char* name = args[i].Kind() == RValueKind::String && args[i].str && args[i].str->RawText()
                               ? args[i].str->RawText()
                               : Arg_GetString(args, argc, i);
        const int id = NameCache_FindAlloc(name);
        // A name that gets no id loses its pair, and the remaining pairs are still stored.
        if (id < 0) continue;
        RValue* slot = object->GetOrAllocSlot(id);
        if (!slot) continue;
        JS_StoreValue(object, slot, &args[i + 1],
                      kRValueFlagEnumerable | kRValueFlagConfigurable | kRValueFlagWritable);
    }
}

// "new" for struct constructors. args[0] is either a function object or a function number, and the
// rest are passed to the constructor. The new struct is placed in result before the constructor is
// looked up, so after an error result still holds that struct.
void NewQVLObject(RValue* result, CInstance*, CInstance* other, int argc, RValue* args) {
    result->Free();
    KXObjectBase* object = JS_NewPlainObject(result);
    if (!object) return;
    BarrierOwnerScope root(object);
    RValue constructor;
    RValue_InitUnset(&constructor);
    if (argc >= 1 && args && args[0].Kind() == RValueKind::Object) {
        constructor = args[0];
    } else if (argc >= 1 && args && args[0].Kind() == RValueKind::Unset) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    } else {
        const int index = Arg_GetInt32(args, argc, 0);
        // Only numbers from 100000 up name scripts: 100007 is script 7. A smaller number leaves
        // constructor unset, which ends in the TypeError below.
        CScript* script = index >= 100000 ? Script_Get(index - 100000) : nullptr;
        // The first 11 characters of the script name are cut off to get the global name, so the
        // name must have at least 12 for anything to remain.
        if (script && script->name && std::strlen(script->name) > 11) {
            KXObjectBase* global = GC_GlobalObject();
            const char* shortName = script->name + 11;
            RValue found;
            ObjectModel_GetOwnProperty(global, &found, shortName);
            // Only a name the global object does not hold gets its method: a
            // variable set to undefined is a value, and is refused below.
            if (found.Kind() == RValueKind::Unset) {
                HeldValue method;
                JS_MethodForFunctionIndex(&method.value, index);
                // The method is kept on the global object, so the next construction by this number
                // finds it there. Attribute bits 0 keep it out of enumeration.
                if (global) global->AddRValue(shortName, &method.value, 0);
                // Reads the property back so that constructor refers to the value the global
                // object holds, not to the method local to this block.
                ObjectModel_GetOwnProperty(global, &found, shortName);
            }
            constructor = found;
        }
    }
    if (!IsFunctionValue(&constructor)) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    auto* function = static_cast<CScriptRef*>(constructor.obj);
    // Replaces the Object.prototype link from JS_NewPlainObject with the constructor's static
    // struct, even when that is null. This happens before the body runs, so the constructor
    // already sees its inherited members.
    object->prototype = function->staticStruct;
    if (function->staticStruct) GC_WriteBarrier(object, function->staticStruct);
    if (function->script && function->script->name) object->className = function->script->name;
    // A refusal here leaves result with the struct, its prototype and class name already set, but
    // the body has not run.
    if (!(function->flags & kScriptRefFlagConstructible)) {
        Error_Report("target function for 'new' must be a constructor");
        return;
    }
    // The struct is self for this call only; the constructor's method value
    // keeps its own binding.
    HeldValue ignored;
    const int count = argc > 1 ? argc - 1 : 0;
    RValue* rest = count > 0 ? args + 1 : nullptr;
    if (function->compiledEntry) {
        // A compiled entry takes an array of pointers to the arguments, not the arguments in a
        // row. Up to 64 pointers fit on the stack; from 65 on the list comes from the heap.
        RValue* pointers[64];
        RValue** list = pointers;
        RValue** heap = nullptr;
        if (count > 64) {
            heap = new RValue*[size_t(count)];
            list = heap;
        }
        struct Cleanup {
            RValue** p;
            // Frees the heap list even when the compiled body throws; for the stack list the
            // pointer is null and delete[] does nothing.
            ~Cleanup() { delete[] p; }
        } cleanup{heap};
        for (int i = 0; i < count; ++i)
            list[i] = &rest[i];
        function->compiledEntry(object, AsObject(other), &ignored.value, count, list);
    } else {
        ObjectModel_CallBody(object, AsObject(other), &ignored.value, function, count, rest);
    }
}

// Builds an accessor pair from two arguments. An argument that is missing or not an object still
// fills its slot with kind Accessor, but with a null pointer.
void NewProperty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    KXObjectBase* pair = JS_NewAccessorPairObject();
    SetObject(result, pair);
    auto fill = [&](int slotIndex, int argIndex) {
        RValue* slot = pair->GetOrAllocSlot(slotIndex);
        if (!slot) return;
        const RValue* source = argc > argIndex && args ? &args[argIndex] : nullptr;
        slot->flags = 0;
        slot->kind = static_cast<uint32_t>(RValueKind::Accessor);
        slot->obj = source && source->Kind() == RValueKind::Object ? source->obj : nullptr;
        if (slot->obj) GC_WriteBarrier(pair, slot->obj);
    };
    // The arguments are crossed over: slot 0 takes args[1] and slot 1 takes args[0]. Callers and
    // readers of the pair depend on this order.
    fill(0, 1);
    fill(1, 0);
}

// Copies the static variables of a script onto the prototype of self, where instances find them by
// inheritance. Does nothing when the script, its statics, self or the prototype of self is absent.
void CopyStatic(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    int index = Arg_GetInt32(args, argc, 0);
    // Takes both forms of script number: 100005 and 5 mean the same script.
    if (index >= 100000) index -= 100000;
    CScript* script = Script_Get(index);
    if (!script) return;
    KXObjectBase* statics = script->staticStruct;
    // The static struct of the script's code goes before the one on the script, which serves only
    // when the code has none.
    if (CCode* code = script->GetCode()) statics = code->staticStruct ? code->staticStruct : statics;
    KXObjectBase* target = AsObject(self);
    if (!statics || !target || !target->prototype || !statics->variables) return;
    KXObjectBase* proto = target->prototype;
    const int markerId = NameCache_FindAlloc(CCode::kStaticsMarkerName);
    // A prototype that holds the marker is left alone, so its current values are not overwritten.
    // The loop below skips the marker, so copying does not set it.
    if (proto->FindSlot(markerId)) return;
    BarrierOwnerScope owner(proto);
    int cursor = 0;
    int32_t id = 0;
    while (auto* entry = statics->variables->NextEntry(&cursor, &id)) {
        if (id == markerId || !entry->value) continue;
        RValue* slot = proto->FindOrAllocSlot(id);
        // A variable the prototype already has under this id is overwritten.
        if (slot) slot->Assign(entry->value);
    }
}

// For-in iteration ------------------------------------------------------------

// Every iterator a for-in loop holds, with the call depth of the function that
// made it. A loop left through an exception never reaches its delete call;
// its function is gone from the call stack then, so an iterator made deeper
// than the current depth belongs to no running loop and is freed. Iterator
// values are only used while they are on this list.
struct LiveIterator {
    JS_PropertyIterator* iterator;
    int depth;
};
// The order of entries means nothing: removal moves the last entry into the gap.
std::vector<LiveIterator> s_liveIterators;

// Compares addresses without reading through the pointer, so an iterator value whose object is
// already deleted can still be tested.
bool IsLive(const JS_PropertyIterator* iterator) {
    for (const LiveIterator& live : s_liveIterators)
        if (live.iterator == iterator) return true;
    return false;
}

// Must run where the current function is on the call stack, since depth decides what is deleted.
// With entries at depths 1, 4, 5 and a current depth of 2, the last two go and the first stays.
void FreeOrphanedIterators() {
    const int depth = CallStack_Depth();
    for (size_t i = 0; i < s_liveIterators.size();) {
        if (s_liveIterators[i].depth > depth) {
            delete s_liveIterators[i].iterator;
            // The last entry moves into this place and has not been examined yet, so i does not
            // advance on this branch.
            s_liveIterators[i] = s_liveIterators.back();
            s_liveIterators.pop_back();
        } else {
            ++i;
        }
    }
}

// Gives null for every value that is not an iterator on the live list, so callers need only one
// check before using it.
JS_PropertyIterator* IteratorOf(const RValue* value) {
    if (value->Kind() != RValueKind::Iterator) return nullptr;
    auto* iterator = static_cast<JS_PropertyIterator*>(value->ptr);
    return iterator && IsLive(iterator) ? iterator : nullptr;
}

// Starts a for-in loop. For undefined, null or unset it answers undefined instead of an iterator:
// ForInIteratorDelete accepts that quietly, but ForInIteratorGetNext reports an error for it.
// Orphans of abandoned loops are cleared on each start, so they cannot pile up.
void ForInIterator(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    result->Free();
    RValue_MakeUndefined(result);
    FreeOrphanedIterators();
    if (argc < 1 || !args) return;
    const RValue* value = &args[0];
    if (value->Kind() == RValueKind::Undefined || value->Kind() == RValueKind::Null ||
        value->Kind() == RValueKind::Unset)
        return;
    HeldValue object;
    if (F_JS_ToObject(&object.value, value) != kJSStatusOk || object.value.Kind() != RValueKind::Object ||
        !object.value.obj) {
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    auto* iterator = new JS_PropertyIterator(object.value.obj);
    iterator->walkPrototypes = true;
    iterator->attributeMask = kRValueFlagEnumerable;
    // The entry must be made before the iterator value is used, because IteratorOf refuses
    // iterators that are not listed. The depth recorded is that of the function running the loop.
    s_liveIterators.push_back({iterator, CallStack_Depth()});
    result->kind = static_cast<uint32_t>(RValueKind::Iterator);
    result->flags = 0;
    result->ptr = iterator;
}

// Puts the next property name into result as a string, or undefined at the end of the walk. Since
// names are strings, undefined cannot be mistaken for one. On a bad iterator, result is left as it
// was.
void ForInIteratorGetNext(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    JS_PropertyIterator* iterator = argc >= 1 && args ? IteratorOf(&args[0]) : nullptr;
    if (!iterator) {
        Error_Report(
            "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
        return;
    }
    result->Free();
    RValue_MakeUndefined(result);
    if (!iterator->Next(result)) {
        // Next may have written to result before finding the end, so it is released once more and
        // set to undefined.
        result->Free();
        RValue_MakeUndefined(result);
    }
}

void ForInIteratorDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // A loop over undefined or null never had an iterator, so undefined here is a normal end and
    // not an imbalance.
    if (argc < 1 || !args || args[0].Kind() == RValueKind::Undefined) return;
    JS_PropertyIterator* iterator = IteratorOf(&args[0]);
    if (!iterator) {
        Error_Report(
            "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
        return;
    }
    for (size_t i = 0; i < s_liveIterators.size(); ++i) {
        if (s_liveIterators[i].iterator != iterator) continue;
        // The entry leaves the list before the iterator is deleted, so the list never holds a dead
        // address.
        s_liveIterators[i] = s_liveIterators.back();
        s_liveIterators.pop_back();
        break;
    }
    delete iterator;
    args[0].ptr = nullptr;
    // The caller's slot becomes undefined, so deleting through it a second time returns quietly.
    RValue_MakeUndefined(&args[0]);
}

} // namespace

int JS_LiveIteratorCount() {
    return static_cast<int>(s_liveIterators.size());
}

// Frees iterators at every depth, even of loops still running. Values that refer to them then fail
// the IsLive test, because the list is empty.
void JS_FreeAllIterators() {
    for (const LiveIterator& live : s_liveIterators)
        delete live.iterator;
    s_liveIterators.clear();
}

// Takes the object on which a with-iteration over id starts, so an id that covers several
// instances yields only the first one visited.
KXObjectBase* JS_FindInstance(KXObjectBase* self, KXObjectBase* other, int id) {
    CWithIterator iterator(id, self, other, false);
    return iterator.Current();
}

// Makes a method value for a function number, preferring the "method" built-in, called with
// undefined as its first argument and the number as its second. The rest of the function applies
// only when that built-in is not there.
void JS_MethodForFunctionIndex(RValue* result, int index) {
    int methodIndex = -1;
    if (Code_Function_Find("method", &methodIndex)) {
        const char* name = nullptr;
        BuiltinRoutine method = nullptr;
        int count = 0;
        Code_Function_GetArguments(methodIndex, &name, &method, &count);
        if (method) {
            RValue methodArgs[2];
            RValue_MakeUndefined(&methodArgs[0]);
            methodArgs[1].kind = static_cast<uint32_t>(RValueKind::Real);
            methodArgs[1].flags = 0;
            methodArgs[1].real = index;
            method(result, nullptr, nullptr, 2, methodArgs);
            return;
        }
    }
    // Without the "method" built-in: scripts become method values of their
    // compiled body or of the script itself; built-ins a function object that
    // calls the built-in by number.
    if (index >= 100000) {
        CScript* script = Script_Get(index - 100000);
        // An unknown script number leaves result unchanged, so callers should pass in a value they
        // can recognise.
        if (!script) return;
        // The compiled function is used only when the script has no code of its own; otherwise the
        // method refers to the script.
        if (script->compiledEntry && script->compiledEntry->function && !script->GetCode()) {
            Method_Create(result, script->compiledEntry->function, nullptr);
            return;
        }
        RValue_SetNewScriptRef(result);
        if (auto* function = static_cast<CScriptRef*>(result->obj)) {
            function->script = script;
            function->name = script->name;
            function->staticStruct = script->staticStruct;
        }
        return;
    }
    CScriptRef* function = FunctionObject_NewBuiltin(nullptr, 0, false);
    function->flags |= kFunctionFlagBuiltinIndex;
    function->builtinIndex = index;
    SetObject(result, function);
}

void JS_RegisterSupportFunctions() {
    int existing = -1;
    // One name stands for the whole table: if it is registered, the rows are taken as present, and
    // a repeated call adds nothing.
    if (Code_Function_Find("@@typeof@@", &existing)) return;
    // The registered counts only inform: the literals and new take any number
    // of arguments, and a few constructs pass one or two.
    static const BuiltinRow kRows[] = {
        {"$PRINT", Print, 1},
        {"$FAIL", Fail, 1},
        {"$ERROR", Fail, 1},
        {"ERROR", Fail, 1},
        {"testFailed", Fail, 1},
        {"@@typeof@@", TypeOf, 1},
        {"@@new@@", New, 1, 0, kAnyArgumentCount},
        {"@@delete@@", Delete, 1},
        {"@@try_hook@@", F_JS_TryHook, 2},
        {"@@try_unhook@@", F_JS_TryUnhook, 0},
        {"exception_unhandled_handler", F_JS_ExceptionUnhandledHandler, 1},
        {"@@throw@@", F_JS_Throw, 1},
        {"@@finish_catch@@", F_JS_FinishCatch, 0},
        {"@@finish_finally@@", F_JS_FinishFinally, 0},
        {"@@script_ref@@", ScriptRef, 0, 1, 1},
        {"@@instanceof@@", InstanceOf, 2},
        {"@@This@@", This, 0},
        {"@@Null@@", NullValue, 0},
        {"@@NullObject@@", NullObject, 0},
        {"@@Other@@", Other, 0},
        {"@@Global@@", Global, 0},
        {"@@GetInstance@@", GetInstance, 1},
        {"@@GlobalScope@@", GlobalScope, 0},
        {"@@NewQVLArray@@", NewQVLArray, 0, 0, kAnyArgumentCount},
        {"@@NewArray@@", NewArray, 0, 0, kAnyArgumentCount},
        {"@@NewObject@@", NewObject, 0, 0, kAnyArgumentCount},
        {"@@NewQVLObject@@", NewQVLObject, 0, 0, kAnyArgumentCount},
        {"@@NewProperty@@", NewProperty, 0, 2, 2},
        {"@@CopyStatic@@", CopyStatic, 1},
        {"@@ForInIterator@@", ForInIterator, 0, 1, 1},
        {"@@ForInIteratorGetNext@@", ForInIteratorGetNext, 0, 1, 1},
        {"@@ForInIteratorDelete@@", ForInIteratorDelete, 0, 1, 1},
    };
    Builtin_Register(kRows);
}
