#pragma once
// What game code is written with: the frame guard and temporaries of every
// compiled function, built-in calls by function-name record, variables by
// variable-name record, the value operators, the with statement, literals,
// method values and script ids.

#include "core/code/CompiledCalls.h"
#include "core/code/CompiledFrame.h"
#include "core/code/VariableAccess.h"
#include "core/code/WithStatement.h"
#include "core/value/RValue.h"
#include "core/value/ValueOperators.h"
#include "module/GameVariables.h"

#include <initializer_list>
#include <vector>

namespace game {

// Reports a variable-name record outside the table; gives -1.
int VariableIdOutside(int v);
// The run-time id of variable-name record v (after the link step).
inline int VariableId(int v) {
    if (v < 0 || v >= kGameVariableCount) return VariableIdOutside(v);
    return g_gameVariableNames[v].id;
}

// Globals by variable-name record.
void SetGlobal(int v, RValue* value);
void SetGlobalReal(int v, double value);
// out := the global (undefined when it was never set).
void GetGlobal(int v, RValue* out);

// Instance variables of self by variable-name record. A number in self's
// own slot is read and written inline; the rest takes the general access by
// the record's run-time id (nothing for an unresolved record).
void SetSelfById(KXObjectBase* self, int id, RValue* value);
void GetSelfById(KXObjectBase* self, int id, RValue* out);
inline void SetSelf(KXObjectBase* self, int v, RValue* value) {
    const int id = VariableId(v);
    if (id >= 0 && (Variable_TrySetOwnPlain(self, id, value) || Variable_TrySetBuiltinOfInstance(self, id, value)))
        return;
    SetSelfById(self, id, value);
}
inline void GetSelf(KXObjectBase* self, int v, RValue* out) {
    const int id = VariableId(v);
    if (id >= 0 && Variable_IsPlainKind(out->Kind()) &&
        (Variable_TryGetOwnPlain(self, id, out) || Variable_TryGetBuiltinOfInstance(self, id, out)))
        return;
    GetSelfById(self, id, out);
}

// Element index of self's array variable v, read as game code reads it (a
// value that is no array, or too short, is the runtime's indexing error),
// handed to use; the variable's copy is released also when the read fails.
template <typename Use> auto WithSelfElement(KXObjectBase* self, int v, int index, Use use) {
    CompiledTemporaries<1> held;
    RValue& array = *held.Get<0>();
    GetSelf(self, v, &array);
    return use(array.ArrayElement(index));
}

// Calls the built-in or script that function-name record f names, with the
// given arguments; returns result. A name the link left unresolved is
// reported as a runtime error.
RValue* Call(KXObjectBase* self, KXObjectBase* other, RValue* result, int f,
             std::initializer_list<RValue*> args);
// The same with an argument list built at run time.
RValue* CallList(KXObjectBase* self, KXObjectBase* other, RValue* result, int f,
                 const std::vector<RValue*>& args);
// The same over argc pointers at args (no list is built).
RValue* CallArgs(KXObjectBase* self, KXObjectBase* other, RValue* result, int f, RValue** args, int argc);

// The with statement: body(withSelf, withOther) once for each instance
// target names, withOther being self. The visit list is released however the
// block is left, a runtime error unwinding past it included.
template <typename Body>
void WithEach(KXObjectBase* self, RValue* target, Body body) {
    struct Block {
        WithState state;
        KXObjectBase* withSelf;
        KXObjectBase* withOther;
        ~Block() { With_End(&state, &withSelf, &withOther); }
    } block{{}, self, self};
    if (With_Begin(&block.state, &block.withSelf, &block.withOther, target) > 0) {
        do {
            body(block.withSelf, block.withOther);
        } while (With_Next(&block.state, &block.withSelf, &block.withOther));
    }
}

// Literals.
inline void Real(RValue* target, double value) {
    target->Free();
    RValue_MakeReal(target, value);
}
void String(RValue* target, const char* text);

// The linked number of function-name record f: a script's id (100000 + its
// index) as game code passes it where a script is expected, or a built-in's
// index. (A compiled function's own record keeps 100000 + its entry: the
// scripts carry bare names, which no compiled name equals.) A name the link
// left unresolved is reported and gives -1.
int FunctionId(int f);

} // namespace game
