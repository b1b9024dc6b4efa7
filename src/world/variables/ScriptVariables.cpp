// The running script's arguments, the event data maps, the last error, the
// debug flag and the pointer constants.
#include "assets/header/GameHeader.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableSlot.h"
#include "data/services/AsyncLoad.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/FamilySupport.h"

namespace {

// Bounds the index in SV_Argument and matches the accessor pairs generated below, 0 to 15, so a
// change to one needs the other.
constexpr int kNamedArguments = 16;
constexpr const char* kArgumentError = "illegal access of argument, argument is not provided to script";

// The published argument slot n, none when the script was given fewer.
RValue* ArgumentSlot(int n) {
    // With two arguments given, n of 0 or 1 yields a slot and n of 2 yields null, so callers test
    // the result before using it.
    if (n < 0 || n >= Script_ArgumentCount || !Script_ArgumentArray) return nullptr;
    return &Script_ArgumentArray[n];
}

// A missing argument reads as undefined and still succeeds, whereas GV_Argument reports an error
// for the same case.
bool ReadNumbered(int n, KXObjectBase* self, int arrayIndex, RValue* out) {
    RValue* slot = ArgumentSlot(n);
    if (!slot) {
        RValue_MakeUndefined(out);
        return true;
    }
    return Variable_ReadSlot(out, slot, self, arrayIndex, false, false);
}

bool WriteNumbered(int n, KXObjectBase* self, int arrayIndex, RValue* value) {
    RValue* slot = ArgumentSlot(n);
    // The array holds only the arguments given: a write past them has no slot.
    if (!slot) {
        Error_Report("%s", kArgumentError);
        return false;
    }
    Variable_WriteSlot(slot, value, self, arrayIndex);
    return true;
}

// Sets payload, flags and kind together, since out may hold anything on entry.
void MakePointer(RValue* out, void* pointer) {
    out->ptr = pointer;
    out->flags = 0;
    out->kind = static_cast<uint32_t>(RValueKind::Pointer);
}

} // namespace

bool GV_Argument(KXObjectBase*, int arrayIndex, RValue* out) {
    // Reading without an index is an error here and does not fall back to argument 0, unlike the
    // setter below.
    RValue* slot = arrayIndex == kVariableNoIndex ? nullptr : ArgumentSlot(arrayIndex);
    if (!slot) {
        Error_Report("%s", kArgumentError);
        return false;
    }
    out->CopyFrom(slot);
    return true;
}

bool SV_Argument(KXObjectBase* self, int arrayIndex, RValue* value) {
    // An index outside 0 to 15, or none, writes argument 0. An index of 5 with three arguments
    // given stays 5 and fails in WriteNumbered.
    const int n = arrayIndex >= 0 && arrayIndex < kNamedArguments ? arrayIndex : 0;
    // The index has been used up choosing the argument, so none is passed on for the value inside
    // it.
    return WriteNumbered(n, self, kVariableNoIndex, value);
}

// Here n picks the argument, and arrayIndex goes on to the slot's own read or write.
#define NUMBERED_ARGUMENT(n)                                                                                 \
    bool GV_Argument##n(KXObjectBase* self, int arrayIndex, RValue* out) {                                   \
        return ReadNumbered(n, self, arrayIndex, out);                                                       \
    }                                                                                                        \
    bool SV_Argument##n(KXObjectBase* self, int arrayIndex, RValue* value) {                                 \
        return WriteNumbered(n, self, arrayIndex, value);                                                    \
    }

NUMBERED_ARGUMENT(0)
NUMBERED_ARGUMENT(1)
NUMBERED_ARGUMENT(2)
NUMBERED_ARGUMENT(3)
NUMBERED_ARGUMENT(4)
NUMBERED_ARGUMENT(5)
NUMBERED_ARGUMENT(6)
NUMBERED_ARGUMENT(7)
NUMBERED_ARGUMENT(8)
NUMBERED_ARGUMENT(9)
NUMBERED_ARGUMENT(10)
NUMBERED_ARGUMENT(11)
NUMBERED_ARGUMENT(12)
NUMBERED_ARGUMENT(13)
NUMBERED_ARGUMENT(14)
NUMBERED_ARGUMENT(15)

bool GV_ArgumentCount(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, Script_ArgumentCount);
    return true;
}

// Reads 0 whatever the state, and always succeeds.
bool GV_EventAction(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, 0.0);
    return true;
}

bool GV_AsyncLoad(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, AsyncLoad_Get());
    return true;
}

bool GV_EventData(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, Variable_DisplayState().eventDataMap);
    return true;
}

bool GV_IapData(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, -1.0);
    return true;
}

bool GV_ErrorOccurred(KXObjectBase*, int, RValue* out) {
    Variable_SetReal(out, Error_Occurred ? 1.0 : 0.0);
    return true;
}

bool SV_ErrorOccurred(KXObjectBase*, int, RValue* value) {
    // The threshold includes 0.5, so 0.5 sets the flag and 0.49 clears it;
    // Variable_RuleFlagAboveHalf would turn 0.5 into false.
    Error_Occurred = Variable_RuleReal(value) >= 0.5;
    return true;
}

bool GV_ErrorLast(KXObjectBase*, int, RValue* out) {
    const RefCountedString* last = Error_LastString();
    // With no error text stored this gives an empty string, so scripts always get a string kind.
    RValue_MakeString(out, last ? last->Text() : "");
    return true;
}

bool SV_ErrorLast(KXObjectBase*, int, RValue* value) {
    // Another kind than a string forgets the text (read back as "").
    Error_SetLastString(value->Kind() == RValueKind::String ? value->str : nullptr);
    return true;
}

bool GV_DebugMode(KXObjectBase*, int, RValue* out) {
    // The low bit is inverted: a debugByte of 0 or 2 reads as 1, and a debugByte of 1 reads as 0.
    Variable_SetReal(out, (Game_Header().debugByte & 1) == 0 ? 1.0 : 0.0);
    return true;
}

bool GV_PointerInvalid(KXObjectBase*, int, RValue* out) {
    MakePointer(out, kPointerInvalid);
    return true;
}

bool GV_PointerNull(KXObjectBase*, int, RValue* out) {
    MakePointer(out, nullptr);
    return true;
}
