// The events of obj_qv48: the jam-site libraries' service object.

#include "module/GameFunctions.h"
#include "scripts/oauth.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/value/ValueConversion.h"
#include "world/events/EventDispatch.h"

#include <initializer_list>
#include <vector>

namespace {

// Connects the game's events to the jam site's sign-in and leaderboard scripts, and switches
// fullscreen on a key press. Create loads the settings and hands them to the scripts, Step keeps
// the sign-in going, and the two asynchronous events pass HTTP and network replies on to them. The
// scripts' return values are dropped. This helper calls a built-in by name, and if there is none
// it reports an error and leaves result untouched, so callers must set result beforehand.
RValue* Qv48_Builtin(KXObjectBase* self, RValue* result, const char* name,
                     std::initializer_list<RValue*> args) {
    int index = -1;
    if (!Code_Function_Find(name, &index)) {
        Error_Report("obj_qv48 needs the built-in %s, which the runner lacks", name);
        return result;
    }
    // The call wants an array of pointers it may write to, which an initializer list cannot give,
    // so the pointers are copied into a vector.
    std::vector<RValue*> list(args);
    return Builtin_CallByIndex(self, self, result, int(list.size()), index, list.data());
}

} // namespace

// The credentials come from the settings beside the data file, never from
// the program: with none configured the sign-in stays unavailable.
RValue* qvl_Object_obj_qv48_Create_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_Create_0", self, result);
    frame.SetLine(1);
    // Must come before the settings are read below, as the three strings are taken from what it
    // loads.
    oauth::LoadSettings(self);
    const oauth::Settings& settings = oauth::CurrentSettings();
    // Held, so an init that ends the game with its error leaks none of them.
    game::HeldValue id, secret, token, ignored, none;
    RValue_MakeString(&id, settings.clientId.c_str());
    RValue_MakeString(&secret, settings.clientSecret.c_str());
    RValue_MakeString(&token, settings.gameToken.c_str());
    RValue* initArgs[] = {&id, &secret};
    qvl_Script_qv48_oauth2_init(self, other, &ignored, 2, initArgs);
    frame.SetLine(2);
    RValue* tokenArgs[] = {&token};
    qvl_Script_qv48_set_game_api_token(self, other, &ignored, 1, tokenArgs);
    frame.SetLine(3);
    // The leaderboard init gets one argument that is left at its default, so it carries no
    // setting.
    RValue* boardArgs[] = {&none};
    qvl_Script_qv48_leaderboards_init(self, other, &ignored, 1, boardArgs);
    // Nobody is signed in to the jam site when the game starts.
    frame.SetLine(4);
    game::SetGlobalReal(game::kVar_loggedin, 0.0);
    return result;
}

RValue* qvl_Object_obj_qv48_Step_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_Step_0", self, result);
    RValue ignored;
    RValue_MakeUndefined(&ignored);
    // Called on each step with no arguments, so whatever the sign-in has to do over time is driven
    // from here.
    qvl_Script_qv48_oauth2_keepalive(self, other, &ignored, 0, nullptr);
    ignored.Free();
    return result;
}

RValue* qvl_Object_obj_qv48_Other_62(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_Other_62", self, result);
    RValue ignored;
    RValue_MakeUndefined(&ignored);
    // Both scripts are called for each HTTP reply, sign-in first, because the event does not say
    // which of them made the request. The result is freed in between, as the second call writes to
    // the same value.
    qvl_Script_qv48_oauth2_http(self, other, &ignored, 0, nullptr);
    ignored.Free();
    qvl_Script_qv48_leaderboards_http(self, other, &ignored, 0, nullptr);
    ignored.Free();
    return result;
}

RValue* qvl_Object_obj_qv48_Other_68(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_Other_68", self, result);
    RValue ignored;
    RValue_MakeUndefined(&ignored);
    // Network events go to the sign-in script alone; the leaderboards are only given HTTP replies.
    qvl_Script_qv48_oauth2_networking(self, other, &ignored, 0, nullptr);
    ignored.Free();
    return result;
}

RValue* qvl_Object_obj_qv48_KeyPress_115(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_KeyPress_115", self, result);
    RValue full, flag, ignored;
    RValue_MakeUndefined(&full);
    // Set to undefined first because Qv48_Builtin may return without writing to it, and it is
    // freed below in either case.
    RValue_MakeUndefined(&ignored);
    Qv48_Builtin(self, &full, "window_get_fullscreen", {});
    // The flag is the opposite of the current state: a window in fullscreen gives 0 and one that
    // is not gives 1. Key 115 is F4, so each press switches over. A plain number owns nothing, so
    // flag needs no free.
    RValue_MakeReal(&flag, RValue_ToBool(&full) ? 0.0 : 1.0);
    Qv48_Builtin(self, &ignored, "window_set_fullscreen", {&flag});
    full.Free();
    ignored.Free();
    return result;
}

RValue* qvl_Object_obj_qv48_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                        RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
