#pragma once
// CScriptRef: a method or function value. Its body is a script (bytecode or
// compiled code through the script's code object), a native callback or a
// compiled entry; it may carry the scope it was made in, a bound self, the
// script's static struct and the object library's instanceof and construct
// hooks.

#include "core/object/KXObjectBase.h"

class CScript;

// The object library's native form: (result, self, other, count, arguments).
using NativeCallback = void (*)(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc,
                                RValue* args);
// The instanceof test: 0 false, 1 true, 2 error (the caller throws).
using HasInstanceHook = int (*)(KXObjectBase* function, RValue* value);
// Construction through "new": (result, function object, other, count, arguments).
using ConstructHook = void (*)(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc,
                               RValue* args);

// CScriptRef::flags bit: usable with "@@NewQVLObject@@".
constexpr int kScriptRefFlagConstructible = 4;

class CScriptRef : public KXObjectBase {
public:
    CScriptRef(int fixedSlotCount, RValueKind defaultSlotKind);
    ~CScriptRef() override;

    // Back to the state of a new function value (release of the held values
    // included); used when a cached kind-3 object is handed out again.
    void ResetFunctionFields();

    CScript* script = nullptr;
    NativeCallback nativeCallback = nullptr;
    CompiledFunction compiledEntry = nullptr;
    // The locals object of the code that made the function: the next outer
    // locals object of each call's locals.
    RValue outerScope;
    // An object here replaces the caller's self.
    RValue boundSelf;
    KXObjectBase* staticStruct = nullptr;
    HasInstanceHook hasInstance = nullptr;
    ConstructHook construct = nullptr;
    const char* name = nullptr; // not owned
    // Number of the built-in a built-in's method value calls (-1: none). Kept
    // on the record so no property write can change which built-in runs.
    int builtinIndex = -1;
    // The value the method was made from (kept alive with the function).
    RValue callee;
};
