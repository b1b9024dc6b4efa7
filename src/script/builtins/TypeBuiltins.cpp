/*
 * Answers script questions about a value's kind, builds and inspects method values, and handles
 * weak references. The type tests look at the first argument's kind, and at the object kind or
 * array contents where the kind alone does not decide, and report through SetTest. F_Method turns
 * a function object or function number into a function object with an optional bound self;
 * Method_GetIndex goes the other way, so the numbering rules and the use of script and
 * compiledEntry must stay in step between them. Several routines return without writing result
 * when the argument does not fit, which leaves the caller's initial value as the answer.
 */
#include "script/builtins/TypeBuiltins.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/code/CompiledCalls.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/WithIterator.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/ScriptRef.h"
#include "core/object/WeakRef.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/ValueConversion.h"
#include "script/builtins/BuiltinSupport.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t KindWord(RValueKind kind) {
    return static_cast<uint32_t>(kind);
}

void SetTest(RValue* result, bool truth) {
    Builtin_SetReal(result, truth ? 1.0 : 0.0);
}

bool HasKindWord(const RValue* args, int argc, RValueKind kind) {
    return Builtin_ArgumentOrUnset(args, argc, 0)->kind == KindWord(kind);
}

// Overwrites the value without releasing what it held, so a target that may own something has to
// be freed first, as the callers here do with result.
void SetObjectValue(RValue* target, KXObjectBase* object, uint32_t flags) {
    target->kind = KindWord(RValueKind::Object);
    target->flags = flags;
    target->obj = object;
}

// JS_IsCallable reports kinds it does not know (arrays, vectors, pointers):
// only object values can be functions, so the rest are simply not callable.
bool IsCallable(const RValue* value) {
    return value->Kind() == RValueKind::Object && value->obj && JS_IsCallable(value);
}

// The objectKind check is what makes the downcast valid; every other value, a null object
// included, comes back as null.
CScriptRef* FunctionOf(const RValue* value) {
    if (value->Kind() != RValueKind::Object || !value->obj || value->obj->objectKind != kObjectKindScriptRef)
        return nullptr;
    return static_cast<CScriptRef*>(value->obj);
}

// The real argument read while errors are only flagged: a value that is not
// a number reads as 0 without an error.
double RealQuietly(const RValue* args, int argc) {
    // Both flags are saved and put back on the normal and the throwing path; otherwise a failed
    // read would leave errors suppressed for later built-ins, or a pending error behind from a
    // mere test.
    const bool suppressed = Error_Suppressed;
    const bool pending = Error_Pending;
    Error_Suppressed = true;
    double x = 0;
    try {
        x = Arg_GetReal(args, argc, 0);
    } catch (...) {
        Error_Suppressed = suppressed;
        Error_Pending = pending;
        throw;
    }
    Error_Suppressed = suppressed;
    Error_Pending = pending;
    return x;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The routine a function value calls: a built-in's by number, or its native
// callback (a global read by a built-in's name calls the routine so), which
// the built-in table is then searched for.
BuiltinRoutine RoutineOf(CScriptRef* function) {
    if (!(function->flags & kFunctionFlagBuiltinIndex))
        return reinterpret_cast<BuiltinRoutine>(function->nativeCallback);
    const BuiltinFunction* entry = Builtin_Get(function->builtinIndex);
    return entry ? entry->function : nullptr;
}

// A native function object calling built-in number index with the caller's
// self and other; "length" is the built-in's declared argument count.
void MakeBuiltinMethod(RValue* result, int index) {
    const BuiltinFunction* entry = Builtin_Get(index);
    CScriptRef* function = FunctionObject_NewBuiltin(nullptr, entry ? entry->argumentCount : 0, false);
    // result is still untouched here, so a failed creation leaves the caller's value in place.
    if (!function) return;
    function->flags |= kFunctionFlagBuiltinIndex;
    function->builtinIndex = index;
    result->Free();
    SetObjectValue(result, function, 1);
}

} // namespace

// --- Type tests ----------------------------------------------------------------

void F_IsBool(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, HasKindWord(args, argc, RValueKind::Bool));
}
void F_IsReal(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, HasKindWord(args, argc, RValueKind::Real));
}
void F_IsString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, HasKindWord(args, argc, RValueKind::String));
}
void F_IsArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, HasKindWord(args, argc, RValueKind::Array));
}
void F_IsPtr(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, HasKindWord(args, argc, RValueKind::Pointer));
}
void F_IsVec3(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, HasKindWord(args, argc, RValueKind::Vec3));
}
// A missing argument is unset, which is a different kind from undefined, so only an undefined
// value that was really passed answers 1.
void F_IsUndefined(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, HasKindWord(args, argc, RValueKind::Undefined));
}
void F_IsInt32(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, HasKindWord(args, argc, RValueKind::Int32));
}
void F_IsVec4(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, HasKindWord(args, argc, RValueKind::Vec4));
}
void F_IsInt64(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, HasKindWord(args, argc, RValueKind::Int64));
}

void F_IsNumeric(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValueKind kind = Builtin_ArgumentOrUnset(args, argc, 0)->Kind();
    SetTest(result, RValueKind_IsNumber(kind));
}

// Two shapes pass: a Matrix value, or an array of exactly 16 elements that are all Real, Int32 or
// Int64. Fifteen numbers answer 0, and so do sixteen elements with one bool or string among them,
// since the loop stops at the first misfit.
void F_IsMatrix(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = Builtin_ArgumentOrUnset(args, argc, 0);
    bool matrix = value->Kind() == RValueKind::Matrix;
    if (value->Kind() == RValueKind::Array && value->array && value->array->length == 16) {
        matrix = true;
        for (int i = 0; i < 16 && matrix; ++i) {
            const RValueKind kind = value->array->items[i].Kind();
            matrix = kind == RValueKind::Real || kind == RValueKind::Int32 || kind == RValueKind::Int64;
        }
    }
    SetTest(result, matrix);
}

void F_IsStruct(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = Builtin_ArgumentOrUnset(args, argc, 0);
    SetTest(result, value->kind == KindWord(RValueKind::Object) && value->obj &&
                        value->obj->objectKind == kObjectKindStruct);
}

void F_IsMethod(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = Builtin_ArgumentOrUnset(args, argc, 0);
    SetTest(result, value->kind == KindWord(RValueKind::Object) && IsCallable(value));
}

// A value that cannot be read as a number arrives as 0 and so answers 0 instead of raising an
// error.
void F_IsNaN(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, std::isnan(RealQuietly(args, argc)));
}

void F_IsInfinity(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetTest(result, std::isinf(RealQuietly(args, argc)));
}

// --- Type names ------------------------------------------------------------------

void F_TypeOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetString(result, RValue_KindName(Builtin_ArgumentOrUnset(args, argc, 0)));
}

void F_InstanceOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The table row accepts any number of arguments, so the upper limit is enforced here; with
    // none, the unset value drops out at the next test and result stays as it was.
    if (argc > 1) {
        Error_Report("too many arguments to instanceof");
        return;
    }
    const RValue* value = Builtin_ArgumentOrUnset(args, argc, 0);
    if (value->Kind() != RValueKind::Object || !value->obj) return;
    KXObjectBase* object = value->obj;
    const char* name = nullptr;
    switch (object->objectKind) {
    case kObjectKindStruct:
        if (const char* className = object->className) {
            // The prefix has to go first, because the check for an anonymous struct looks at the
            // start of the name: prefix plus ___struct___7 becomes "struct", prefix plus Enemy
            // becomes "Enemy". Only the local pointer moves; the object's own name is unchanged.
            if (StartsWith(className, kScriptNamePrefix)) className += std::strlen(kScriptNamePrefix);
            name = StartsWith(className, "___struct___") ? "struct" : className;
        } else {
            name = object == GC_GlobalObject() ? "global" : "<unknown>";
        }
        break;
    case kObjectKindInstance:
        name = "instance";
        break;
    case kObjectKindAccessorPair:
        name = "accessor";
        break;
    case kObjectKindScriptRef:
        name = "function";
        break;
    case kObjectKindWeakRef:
        name = "weakref";
        break;
    default:
        return;
    }
    RValue_SetString(result, name);
}

void F_KxAsm(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Inert: the text is read (so a wrong kind is still reported) and dropped.
    (void)Arg_GetString(args, argc, 0);
}

// --- Method values -------------------------------------------------------------------

void F_Method(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // The bound self.
    KXObjectBase* bound = nullptr;
    // An object is bound directly and undefined binds nothing; anything else is read as an
    // instance id, and the instance it resolves to, seen from the caller's self and other, is
    // bound.
    const RValue* selfArg = Builtin_ArgumentOrUnset(args, argc, 0);
    if (selfArg->Kind() == RValueKind::Object) {
        bound = selfArg->obj;
    } else if (selfArg->Kind() != RValueKind::Undefined) {
        const int id = Arg_GetInt32(args, argc, 0);
        CWithIterator target(id, self, other, false);
        bound = target.Current();
        // For id -16 finding nothing is accepted and the method is left unbound; for other ids it
        // is an error, raised before result is changed.
        if (!bound && id != -16) {
            Error_Report("Unable to find instance for id %d", id);
            return;
        }
    }

    // The script.
    CScript* script = nullptr;
    const RValue* functionArg = Builtin_ArgumentOrUnset(args, argc, 1);
    if (functionArg->Kind() == RValueKind::Object) {
        CScriptRef* function = FunctionOf(functionArg);
        if (!function) return;
        script = function->script;
        if (!script && function->compiledEntry)
            script = Script_FindByCompiledFunction(function->compiledEntry);
    } else {
        const int32_t number = Arg_GetInt32(args, argc, 1);
        if (number == -1) return;
        // The low 24 bits hold the index. Built-in numbers come first, so an index below
        // Builtin_Count() never reaches the script lookups.
        const int32_t index = number & 0x00FFFFFF;
        if (index < Builtin_Count()) {
            MakeBuiltinMethod(result, index);
            return;
        }
        // Bit 24 lies outside the mask and so is tested on the full number: past the built-in
        // table it means there is no script. A -2 ends here too, masking to 16777214 with bit 24
        // still set.
        if (number & 0x01000000) return;
        // Below the base the index names a code entry; from the base up it is a script index, so
        // 100003 gives script 3.
        script = index < kFunctionNumberScriptBase ? Script_FindByCodeIndex(index)
                                                   : Script_Get(index - kFunctionNumberScriptBase);
    }
    if (!script) return;

    CCode* code = script->GetCode();
    result->Free();
    RValue_SetNewScriptRef(result);
    auto* method = static_cast<CScriptRef*>(result->obj);
    if (!method) {
        RValue_MakeUndefined(result);
        Error_Report("Out of memory creating a method");
        return;
    }
    method->className = "method";

    // Methods made from one script share a single statics object: the script's own is preferred,
    // then the code's, and only if both are empty is one created. Writing it back to both places
    // is what lets the next method find it.
    KXObjectBase* statics = script->staticStruct;
    if (!statics && code) statics = code->staticStruct;
    if (!statics) {
        statics = Method_CreateStatic();
        if (statics) statics->className = script->name;
    }
    script->staticStruct = statics;
    if (code) code->staticStruct = statics;

    if (KXObjectBase* prototype = Script_MethodPrototype()) {
        method->prototype = prototype;
        // The collector has to be told of object references stored into the method; a missed
        // barrier could let an object be collected while the method still points to it.
        GC_WriteBarrier(method, prototype);
    }
    method->name = script->name;
    method->staticStruct = statics;
    if (statics) GC_WriteBarrier(method, statics);
    if (script->IsConstructor()) method->flags |= kScriptRefFlagConstructible;
    if (bound) {
        SetObjectValue(&method->boundSelf, bound, 0);
        GC_WriteBarrier(method, bound);
    }
    // Only one of script and compiledEntry is assigned, and Method_GetIndex compares the same one,
    // chosen by the same test of GetCode(), so a change here has to be made there as well.
    if (code)
        method->script = script;
    else
        method->compiledEntry = script->compiledEntry ? script->compiledEntry->function : nullptr;
}

int Method_GetIndex(const RValue* value) {
    CScriptRef* function = FunctionOf(value);
    if (!function) return -1;
    if (function->compiledEntry || function->script) {
        // Walks backwards, so the highest index wins if several scripts match. The answer adds the
        // base: script 3 gives 100003, which F_Method takes back to script 3.
        for (int i = Script_Count() - 1; i >= 0; --i) {
            CScript* script = Script_Get(i);
            if (!script) continue;
            // A script with code is matched by identity, a compiled one by its native entry point.
            // The null checks keep a function without an entry point from matching a script
            // without one.
            const bool same = script->GetCode()
                                  ? script == function->script
                                  : script->compiledEntry && function->compiledEntry &&
                                        script->compiledEntry->function == function->compiledEntry;
            if (same) return i + kFunctionNumberScriptBase;
        }
        return -1;
    }
    const BuiltinRoutine routine = RoutineOf(function);
    if (!routine) return -1;
    // Matches by routine, not by stored index: if entries 10 and 40 share a routine, a method made
    // from 10 reports 40.
    for (int i = Builtin_Count() - 1; i >= 0; --i)
        if (Builtin_Get(i)->function == routine) return i;
    return -1;
}

void F_MethodGetIndex(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = Builtin_ArgumentOrUnset(args, argc, 0);
    if (!IsCallable(value)) return;
    result->Free();
    Builtin_SetReal(result, Method_GetIndex(value));
}

void F_MethodGetSelf(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = Builtin_ArgumentOrUnset(args, argc, 0);
    if (!IsCallable(value)) return;
    CScriptRef* function = FunctionOf(value);
    if (!function || function->boundSelf.Kind() != RValueKind::Object || !function->boundSelf.obj) return;
    KXObjectBase* bound = function->boundSelf.obj;
    result->Free();
    // An instance is answered as its id number, a form F_Method accepts back; any other bound
    // object is returned itself.
    if (bound->objectKind == kObjectKindInstance)
        Builtin_SetReal(result, static_cast<CInstance*>(bound)->id);
    else
        SetObjectValue(result, bound, 0);
}

// --- Weak references -------------------------------------------------------------------

void F_WeakRefCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Report("incorrect number of arguments to weak_ref_create");
        return;
    }
    if (args[0].Kind() != RValueKind::Object || !args[0].obj) {
        Error_Report("invalid argument passed to weak_ref_create");
        return;
    }
    CWeakRef* reference = WeakRef_Create(args[0].obj);
    result->Free();
    SetObjectValue(result, reference, 0);
}

namespace {

CWeakRef* WeakRefOf(const RValue* value) {
    if (value->Kind() != RValueKind::Object || !value->obj || value->obj->objectKind != kObjectKindWeakRef)
        return nullptr;
    return static_cast<CWeakRef*>(value->obj);
}

} // namespace

void F_WeakRefAlive(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Undefined is set up front so that the error exits and an argument that is not a weak
    // reference share that answer; only a real weak reference gives a bool.
    result->Free();
    RValue_MakeUndefined(result);
    if (argc != 1) {
        Error_Report("incorrect number of arguments to weak_ref_alive");
        return;
    }
    if (CWeakRef* reference = WeakRefOf(&args[0])) Builtin_SetBool(result, reference->target != nullptr);
}

void F_WeakRefAnyAlive(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    result->Free();
    RValue_MakeUndefined(result);
    if (argc < 1 || argc > 3) {
        Error_Report("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (args[0].Kind() != RValueKind::Array) {
        Error_Report("first argument to weak_ref_any_alive is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].array;
    // An empty array has no element block and names no reference.
    if (!array || (!array->items && array->length > 0)) {
        Error_Report("array passed to weak_ref_any_alive is invalid");
        return;
    }
    int64_t length = array->length;
    int64_t first = argc > 1 ? Arg_GetInt32(args, argc, 1) : 0;
    int64_t count = argc > 2 ? Arg_GetInt32(args, argc, 2) : length;
    // A negative start shortens the window by the part lying before the array: with length 5,
    // start -2 and count 4 it becomes start 0 and count 2. A start of 3 with count 10 is cut to
    // count 2. An empty window, and so an empty array, answers undefined.
    if (first < 0) {
        count += first;
        first = 0;
    }
    if (first >= length) return;
    if (count > length - first) count = length - first;
    if (count < 1) return;
    // Makes result a false bool; the loop then only raises its payload, which a bool keeps in the
    // real field.
    Builtin_SetBool(result, false);
    // The loop runs to the end even after a live reference is found, because one element that is
    // not a weak reference makes the whole answer undefined.
    bool allWeak = true;
    for (int64_t i = first; i < first + count; ++i) {
        CWeakRef* reference = WeakRefOf(&array->items[i]);
        if (!reference)
            allWeak = false;
        else if (reference->target)
            result->real = 1.0;
    }
    if (!allWeak) RValue_MakeUndefined(result);
}

// --- Registration ---------------------------------------------------------------------

const BuiltinRow kTypeBuiltins[22] = {
    {"is_bool", F_IsBool, 1},
    {"is_real", F_IsReal, 1},
    {"is_numeric", F_IsNumeric, 1},
    {"is_string", F_IsString, 1},
    {"is_array", F_IsArray, 1},
    {"is_undefined", F_IsUndefined, 1},
    {"is_int32", F_IsInt32, 1},
    {"is_int64", F_IsInt64, 1},
    {"is_ptr", F_IsPtr, 1},
    {"is_vec3", F_IsVec3, 1},
    {"is_vec4", F_IsVec4, 1},
    {"is_matrix", F_IsMatrix, 1},
    {"is_struct", F_IsStruct, 1},
    {"kxAsm", F_KxAsm, 1},
    {"method", F_Method, 2},
    {"method_get_index", F_MethodGetIndex, 1},
    {"method_get_self", F_MethodGetSelf, 1},
    {"is_method", F_IsMethod, 1},
    {"is_nan", F_IsNaN, 1},
    {"is_infinity", F_IsInfinity, 1},
    {"typeof", F_TypeOf, 1},
    {"instanceof", F_InstanceOf, 1, 0, kAnyArgumentCount},
};

const BuiltinRow kWeakRefBuiltins[3] = {
    {"weak_ref_create", F_WeakRefCreate, 1, 0, kAnyArgumentCount},
    {"weak_ref_alive", F_WeakRefAlive, 1, 0, kAnyArgumentCount},
    {"weak_ref_any_alive", F_WeakRefAnyAlive, -1},
};
