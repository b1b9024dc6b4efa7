#pragma once
// Calls from compiled code: built-ins by table index, method values and
// function indexes, function literals, the static structs of functions and
// the new structs and method values of the support built-ins.
//
// Every call writes into a fresh temporary result that is assigned to the
// caller's result afterwards, so `x = f(x)` never lets the callee read a value
// already released.

#include "core/object/KXObjectBase.h"

// Calls built-in number index with the argc values args point at (copied bit
// for bit into one block). Builtin_Current names the built-in for the length
// of the call and is restored afterwards, also when an error unwinds. An
// index outside the table reports "attempting to call invalid built-in
// function with index %d". Returns result.
RValue* Builtin_CallByIndex(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, int index,
                            RValue** args);

// Calls the method value method, or the built-in or script a function number
// names (unbound, with the caller's self). A bound method runs with its bound
// object as self. Reports "attempting to call invalid function with script
// index %d" for a number that names nothing and "argument is not a method,
// unable to call" for any other non-method. Returns result.
RValue* Method_Call(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue* method,
                    RValue** args);

// Makes target a new method value for a function literal with the compiled
// body fn, bound to bound when given. When a script has fn as its compiled
// function, the method gets the script's static struct (made on first use
// and named after the script) and, for a constructor, the constructor bit.
void Method_Create(RValue* target, CompiledFunction fn, KXObjectBase* bound);

// The static struct of function id (scripts from 100000; below: none), made
// on first use; none when no script or code object has the id.
KXObjectBase* Script_GetStatic(int id);

// target := a new plain struct / a new method value (object kind 6). The old
// payload is not released. The method value is none when it cannot be made.
void RValue_SetNewStruct(RValue* target);
void RValue_SetNewScriptRef(RValue* target);
