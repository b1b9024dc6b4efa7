#pragma once
// What the family files share: self as an instance, the refusal of a setter
// whose self is no instance, flag and number reads, and the current room
// with its slots.

#include "core/error/RuntimeError.h"
#include "core/services/Instance.h"
#include "core/value/RefCountedString.h"
#include "world/room/RoomRun.h"
#include "world/variables/BuiltinVariableTable.h"
#include "world/variables/EventVariables.h"
#include "world/variables/VariableConversion.h"

#include <cstdint>

// The instance a setter works on; reports the read-only error of name when
// self is no instance (a struct has its own member instead).
inline CInstance* Variable_SetterInstance(KXObjectBase* self, const char* name) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) Error_Report("unable to set built in variable %s\n", name);
    return instance;
}

inline void Variable_SetFlag(CInstance* instance, uint32_t flag, bool on) {
    if (on)
        instance->instanceFlags |= int(flag);
    else
        instance->instanceFlags &= ~int(flag);
}

inline bool Variable_HasFlag(const CInstance* instance, uint32_t flag) {
    return (uint32_t(instance->instanceFlags) & flag) != 0;
}

// A flag of self as 1 or 0; nothing read when self is no instance.
inline bool Variable_ReadFlag(KXObjectBase* self, uint32_t flag, RValue* out) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    Variable_SetReal(out, Variable_HasFlag(instance, flag) ? 1.0 : 0.0);
    return true;
}

// A flag of self set by one of the flag rules.
template <bool (*Rule)(const RValue*)>
bool Variable_WriteFlag(KXObjectBase* self, uint32_t flag, RValue* value, const char* name) {
    CInstance* instance = Variable_SetterInstance(self, name);
    if (!instance) return false;
    Variable_SetFlag(instance, flag, Rule(value));
    return true;
}

// A write of self through an instance setter, the value taken as single.
template <void (*Apply)(CInstance*, float)>
bool Variable_ApplySingle(KXObjectBase* self, RValue* value, const char* name) {
    CInstance* instance = Variable_SetterInstance(self, name);
    if (!instance) return false;
    Apply(instance, Variable_RuleSingle(value));
    return true;
}

// A read of a value that needs no instance.
inline bool Variable_ReadNumber(RValue* out, double v) {
    Variable_SetReal(out, v);
    return true;
}
