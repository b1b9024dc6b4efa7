/*
 * Accessors for the running event, a few constants, and the identity and alarms of self. The event
 * and constant getters ignore self and the index and return true; those about self return false,
 * with out not written, when self gives them no answer. Alarm is the one variable here that uses
 * the index and has a setter.
 */
#include "world/variables/EventVariables.h"

#include "core/error/RuntimeError.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "world/events/EventDispatch.h"
#include "world/variables/FamilySupport.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

bool GV_EventType(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, Event_Context().eventType);
    return true;
}

bool GV_EventNumber(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, Event_Context().eventNumber);
    return true;
}

bool GV_EventObject(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, Event_Context().eventObject);
    return true;
}

bool GV_ArgumentRelative(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, Event_ArgumentRelative() ? 1.0 : 0.0);
    return true;
}

bool GV_Undefined(KXObjectBase*, int, RValue* out) {
    RValue_MakeUndefined(out);
    return true;
}

// Built from its bit pattern, because the library's quiet NaN usually has the sign bit clear.
bool GV_NaN(KXObjectBase*, int, RValue* out) {
    // The sign bit is set: the quiet NaN the arithmetic of the game produces.
    Variable_SetReal(out, std::bit_cast<double>(uint64_t(0xFFF8000000000000ull)));
    return true;
}

bool GV_Infinity(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, std::numeric_limits<double>::infinity());
    return true;
}

bool GV_Id(KXObjectBase* self, int, RValue* out) {
    if (CInstance* instance = Variable_SelfInstance(self)) {
        Variable_SetReal(out, instance->id);
        return true;
    }
    // Reached only when self is no instance. className may be null, so it is tested before strcmp;
    // a struct of another class reads nothing.
    if (self && self->className && std::strcmp(self->className, "Object") == 0) {
        Variable_SetReal(out, -1.0);
        return true;
    }
    return false;
}

bool GV_ObjectIndex(KXObjectBase* self, int, RValue* out) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    Variable_SetReal(out, instance->objectIndex);
    return true;
}

bool GV_Alarm(KXObjectBase* self, int arrayIndex, RValue* out) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    // Indexes 0 to 11 pick their own alarm; 12 reads alarm 0.
    Variable_SetReal(out, instance->GetAlarm(Variable_SlotIndex(arrayIndex, kInstanceAlarmCount)));
    return true;
}

bool SV_Alarm(KXObjectBase* self, int arrayIndex, RValue* value) {
    // Self is checked before the value is converted, so a refused write stores nothing.
    CInstance* instance = Variable_SetterInstance(self, "alarm");
    if (!instance) return false;
    instance->SetAlarm(Variable_SlotIndex(arrayIndex, kInstanceAlarmCount), Variable_RuleTruncate(value));
    return true;
}
