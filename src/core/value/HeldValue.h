#pragma once
// A local value released on every way out of its scope, so a call that
// unwinds (a throwing getter, setter, toString or script run) leaks nothing.

#include "core/value/RValue.h"

struct HeldValue {
    HeldValue() { RValue_MakeUndefined(&value); }
    ~HeldValue() { value.Free(); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;

    RValue value;
};
