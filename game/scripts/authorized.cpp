// The script asset authorized: the game's callback of the jam-site login.

#include "module/GameFunctions.h"
#include "scripts/oauth.h"
#include "support/GameSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/services/BuiltinVariables.h"
#include "core/value/ValueConversion.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// Turns the login library's state into the global loggedin and, in the title room, into the text
// of the menu's login row. The published callback reads the state, relabels and then sets the
// flag; LoginFailed takes the same steps with a fixed text and 0. Relabelling goes through
// built-ins looked up by name: it counts the title objects, then reads the text array of each
// instance, changes one entry and writes the array back.
RValue* Authorized_Builtin(KXObjectBase* self, RValue* result, const char* name,
                           std::initializer_list<RValue*> args) {
    int index = -1;
    if (!Code_Function_Find(name, &index)) {
        Error_Report("the login callback needs the built-in %s, which the runner lacks", name);
        return result;
    }
    std::vector<RValue*> list(args);
    return Builtin_CallByIndex(self, self, result, int(list.size()), index, list.data());
}

// Gives -1 when the global is missing, unreadable or not a number, so the comparison with state 3
// simply fails and the player counts as logged out.
double Authorized_GlobalReal(const char* name) {
    RValue value;
    RValue_MakeUndefined(&value);
    const int id = Code_Variable_Find(name);
    double d = -1;
    if (id >= 0 && Variable_GetGlobal(id, kVariableNoIndex, &value, false, false) &&
        RValueKind_IsNumber(value.Kind()))
        d = RValue_ToReal(&value);
    value.Free();
    return d;
}

// Relabels the title menu's login row on every title screen there is.
void Authorized_Label(KXObjectBase* self, const char* label) {
    constexpr double kTitleScreenObject = 14;
    RValue object, count;
    RValue_MakeReal(&object, kTitleScreenObject);
    RValue_MakeUndefined(&count);
    Authorized_Builtin(self, &count, "instance_number", {&object});
    const int n = int(RValue_ToReal(&count));
    for (int i = 0; i < n; ++i) {
        RValue at, instance, name, text, element, value, ignored;
        RValue_MakeReal(&at, i);
        RValue_MakeUndefined(&instance);
        RValue_MakeUndefined(&name);
        RValue_MakeString(&name, "text");
        RValue_MakeUndefined(&text);
        // Array positions count from 0, so 1 is the second entry of text.
        RValue_MakeReal(&element, 1);
        RValue_MakeUndefined(&value);
        RValue_MakeString(&value, label);
        RValue_MakeUndefined(&ignored);
        Authorized_Builtin(self, &instance, "instance_find", {&object, &at});
        Authorized_Builtin(self, &text, "variable_instance_get", {&instance, &name});
        // An instance whose text is missing or not an array keeps what it has.
        if (text.Kind() == RValueKind::Array) {
            Authorized_Builtin(self, &ignored, "array_set", {&text, &element, &value});
            // Storing the array back means the result does not depend on whether array_set changed
            // the instance's own array or a copy.
            Authorized_Builtin(self, &ignored, "variable_instance_set", {&instance, &name, &text});
        }
        for (RValue* v : {&instance, &name, &text, &value, &ignored})
            v->Free();
    }
}

// True for room 0, with a tolerance of 1e-5 because the value is a real. A room that cannot be
// found or read counts as another room, so no label is touched.
bool Authorized_InTitleRoom(KXObjectBase* self) {
    const int roomId = Variable_BuiltIn_Find("room");
    RValue room;
    RValue_MakeUndefined(&room);
    const bool title = roomId >= 0 &&
                       Variable_GetValueFromObject(self, roomId, kVariableNoIndex, &room, false, false) &&
                       std::fabs(RValue_ToReal(&room)) <= 1e-5;
    room.Free();
    return title;
}

} // namespace

namespace oauth {

void LoginFailed(KXObjectBase* self) {
    // Outside the title room there is no row to change, but the flag below is cleared all the
    // same.
    if (Authorized_InTitleRoom(self)) Authorized_Label(self, "QV48 Login failed");
    game::SetGlobalReal(game::kVar_loggedin, 0.0);
}

} // namespace oauth

RValue* qvl_GlobalScript_authorized(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_authorized", self, result);
    RValue method;
    RValue_MakeUndefined(&method);
    Method_Create(&method, qvl_Script_authorized, self);
    const int id = Code_Variable_FindAlloc(nullptr, "authorized");
    if (id >= 0) Variable_SetGlobal(id, kVariableNoIndex, &method);
    method.Free();
    return result;
}

// A login counts only once the library holds tokens (state 3): the reset and
// failed replies call here too, and they leave the player logged out.
RValue* qvl_Script_authorized(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_authorized", self, result);
    const bool loggedIn = Authorized_GlobalReal("qv48_oauth2_state") == 3;
    if (Authorized_InTitleRoom(self)) Authorized_Label(self, loggedIn ? "QV48 Logged in!" : "QV48 Login");
    game::SetGlobalReal(game::kVar_loggedin, loggedIn ? 1.0 : 0.0);
    return result;
}
