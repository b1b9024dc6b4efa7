// Position and motion of self: single-precision fields, written through the
// instance model's setters where moving or re-aiming has side effects.
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceMotion.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/FamilySupport.h"

namespace {

template <float CInstance::*Field> bool ReadField(KXObjectBase* self, RValue* out) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    Variable_SetReal(out, double(instance->*Field));
    return true;
}

template <float CInstance::*Field> bool StoreField(KXObjectBase* self, RValue* value, const char* name) {
    CInstance* instance = Variable_SetterInstance(self, name);
    if (!instance) return false;
    instance->*Field = Variable_RuleSingle(value);
    return true;
}

void MoveX(CInstance* instance, float x) {
    Instance_SetPosition(instance, x, instance->y);
}

void MoveY(CInstance* instance, float y) {
    Instance_SetPosition(instance, instance->x, y);
}

} // namespace

#define FIELD_VARIABLE(Name, field, text)                                                                    \
    bool GV_##Name(KXObjectBase* self, int, RValue* out) {                                                   \
        return ReadField<&CInstance::field>(self, out);                                                      \
    }                                                                                                        \
    bool SV_##Name(KXObjectBase* self, int, RValue* value) {                                                 \
        return StoreField<&CInstance::field>(self, value, text);                                             \
    }
#define APPLIED_VARIABLE(Name, field, apply, text)                                                           \
    bool GV_##Name(KXObjectBase* self, int, RValue* out) {                                                   \
        return ReadField<&CInstance::field>(self, out);                                                      \
    }                                                                                                        \
    bool SV_##Name(KXObjectBase* self, int, RValue* value) {                                                 \
        return Variable_ApplySingle<apply>(self, value, text);                                               \
    }

APPLIED_VARIABLE(X, x, MoveX, "x")
APPLIED_VARIABLE(Y, y, MoveY, "y")
FIELD_VARIABLE(Xprevious, xprevious, "xprevious")
FIELD_VARIABLE(Yprevious, yprevious, "yprevious")
FIELD_VARIABLE(Xstart, xstart, "xstart")
FIELD_VARIABLE(Ystart, ystart, "ystart")
APPLIED_VARIABLE(Hspeed, hspeed, Instance_SetHspeed, "hspeed")
APPLIED_VARIABLE(Vspeed, vspeed, Instance_SetVspeed, "vspeed")
APPLIED_VARIABLE(Direction, direction, Instance_SetDirection, "direction")
APPLIED_VARIABLE(Speed, speed, Instance_SetSpeed, "speed")
FIELD_VARIABLE(Friction, friction, "friction")
FIELD_VARIABLE(Gravity, gravity, "gravity")
FIELD_VARIABLE(GravityDirection, gravityDirection, "gravity_direction")
