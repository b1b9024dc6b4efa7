#pragma once
// Calls from compiled code into scripts and method values.

#include "core/KXObjectBase.h"

// Calls the method value method (or a function index) with self and other;
// args are argc pointers to the arguments. The result is made undefined
// before the call and holds the call's result after it.
RValue* Method_Call(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue* method,
                    RValue** args);
