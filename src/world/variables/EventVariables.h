#pragma once
// The built-in variables this area owns outright: the running event, the
// argument_relative flag, the identity of self and the constant values.

#include "core/value/RValue.h"

class KXObjectBase;

bool GV_EventType(KXObjectBase* self, int arrayIndex, RValue* out);
bool GV_EventNumber(KXObjectBase* self, int arrayIndex, RValue* out);
bool GV_EventObject(KXObjectBase* self, int arrayIndex, RValue* out);
bool GV_ArgumentRelative(KXObjectBase* self, int arrayIndex, RValue* out);
bool GV_Undefined(KXObjectBase* self, int arrayIndex, RValue* out);
bool GV_NaN(KXObjectBase* self, int arrayIndex, RValue* out);
bool GV_Infinity(KXObjectBase* self, int arrayIndex, RValue* out);
// -1 for a plain struct (class "Object").
bool GV_Id(KXObjectBase* self, int arrayIndex, RValue* out);
bool GV_ObjectIndex(KXObjectBase* self, int arrayIndex, RValue* out);
// Twelve alarms; an index outside them is alarm 0. Writes truncate.
bool GV_Alarm(KXObjectBase* self, int arrayIndex, RValue* out);
bool SV_Alarm(KXObjectBase* self, int arrayIndex, RValue* value);

inline void Variable_SetReal(RValue* out, double v) {
    RValue_MakeReal(out, v);
}
