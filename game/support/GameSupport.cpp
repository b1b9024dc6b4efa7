/*
 * Lets game code reach variables and functions by record number, turning each number into the
 * run-time id the link step stored before handing over to the runtime. A negative id stops the
 * access, so an unresolved variable reads as undefined and a write to it is dropped. The call
 * forms meet in CallArgs, which chooses between a built-in and a script.
 */
#include "support/GameSupport.h"

#include "core/code/GlobalVariables.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"

#include <vector>

namespace game {

// The -1 makes the callers' id >= 0 tests skip the access once the error has been reported.
int VariableIdOutside(int v) {
    Error_Report("game variable %d outside the module's %d", v, VariableNameCount());
    return -1;
}

void SetGlobal(int v, RValue* value) {
    const int id = VariableId(v);
    if (id >= 0) Variable_SetGlobal(id, kVariableNoIndex, value);
}

void SetGlobalReal(int v, double value) {
    RValue real;
    RValue_MakeReal(&real, value);
    SetGlobal(v, &real);
}

// Frees what out already holds, so out must be an initialised value on entry. A failed lookup
// resets it a second time, so the caller sees undefined and not a half-written result.
void GetGlobal(int v, RValue* out) {
    out->Free();
    RValue_MakeUndefined(out);
    const int id = VariableId(v);
    if (id >= 0 && !Variable_GetGlobal(id, kVariableNoIndex, out, false, false)) {
        out->Free();
        RValue_MakeUndefined(out);
    }
}

void SetSelfById(KXObjectBase* self, int id, RValue* value) {
    if (id >= 0) Variable_SetValueOnObject(self, id, kVariableNoIndex, value);
}

void GetSelfById(KXObjectBase* self, int id, RValue* out) {
    out->Free();
    RValue_MakeUndefined(out);
    if (id >= 0 && !Variable_GetValueFromObject(self, id, kVariableNoIndex, out, false, false)) {
        out->Free();
        RValue_MakeUndefined(out);
    }
}

RValue* Call(KXObjectBase* self, KXObjectBase* other, RValue* result, int f,
             std::initializer_list<RValue*> args) {
    // The list's own storage is the argument block: no copy per call.
    return CallArgs(self, other, result, f, const_cast<RValue**>(args.begin()), int(args.size()));
}

RValue* CallList(KXObjectBase* self, KXObjectBase* other, RValue* result, int f,
                 const std::vector<RValue*>& args) {
    return CallArgs(self, other, result, f, const_cast<RValue**>(args.data()), int(args.size()));
}

RValue* CallArgs(KXObjectBase* self, KXObjectBase* other, RValue* result, int f, RValue** args, int argc) {
    if (f < 0 || f >= FunctionNameCount()) {
        Error_Report("game function name %d outside the module's %d", f, FunctionNameCount());
        return result;
    }
    const CompiledNameRecord& record = FunctionNames()[f];
    if (record.id < 0) {
        Error_Report("unable to call %s: the game data has no function of that name", record.name);
        return result;
    }
    // Ids from 0 to 99999 index the built-ins directly. Higher ones are script ids, 100000 plus
    // the script's index, so 100003 means script 3 and is passed to Method_Call as a real.
    if (record.id < 100000) return Builtin_CallByIndex(self, other, result, argc, record.id, args);
    RValue function;
    RValue_MakeReal(&function, record.id);
    return Method_Call(self, other, result, argc, &function, args);
}

void String(RValue* target, const char* text) {
    target->Free();
    RValue_MakeString(target, text);
}

// Applies the same range and link checks as CallArgs but returns the id instead of calling, with
// -1 for either failure.
int FunctionId(int f) {
    if (f < 0 || f >= FunctionNameCount()) {
        Error_Report("game function name %d outside the module's %d", f, FunctionNameCount());
        return -1;
    }
    const CompiledNameRecord& record = FunctionNames()[f];
    if (record.id < 0) Error_Report("the game data has no function %s", record.name);
    return record.id < 0 ? -1 : record.id;
}

} // namespace game
