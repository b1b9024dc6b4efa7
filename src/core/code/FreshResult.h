#pragma once
// The value a called function writes its result into. The callee never sees
// the caller's result, so a result that is also one of the call's inputs
// (x = f(x)) is released only after the call; the fresh value is released
// when an error unwinds the call.

#include "core/value/HeldValue.h"
#include "core/value/RValue.h"

struct FreshResult : HeldValue {
    // Hands the value over to target, whose old payload is released last;
    // without a target the value is released.
    void MoveTo(RValue* target) {
        if (target) {
            RValue old = *target;
            *target = value;
            old.Free();
        } else {
            value.Free();
        }
        RValue_MakeUndefined(&value);
    }
};
