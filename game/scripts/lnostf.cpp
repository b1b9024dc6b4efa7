// The script asset lnostf: its top-level code and its functions.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_GlobalScript_lnostf(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_lnostf", self, result);
    return result;
}

RValue* qvl_Script_qv48_leaderboards_init(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_init", self, result);
    return result;
}

RValue* qvl_Script_qv48_leaderboards_macros(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                            RValue**) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_macros", self, result);
    return result;
}

RValue* qvl_Script_qv48_leaderboards_globals(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                             RValue**) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_globals", self, result);
    return result;
}

RValue* qvl_Script_qv48_leaderboards_add_score(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                               RValue**) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_add_score", self, result);
    return result;
}

RValue* qvl_Script_qv48_leaderboards_get_my_scores(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                   RValue**) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_get_my_scores", self, result);
    return result;
}

RValue* qvl_Script_qv48_leaderboards_get_all_scores(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                    RValue**) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_get_all_scores", self, result);
    return result;
}

RValue* qvl_Script_qv48_leaderboards_http(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_http", self, result);
    return result;
}

RValue* qvl_Script_qv48_add_leaderboards_request(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                 RValue**) {
    CompiledFrame frame("qvl_Script_qv48_add_leaderboards_request", self, result);
    return result;
}

RValue* qvl_Script_qv48_get_leaderboards_request(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                 RValue**) {
    CompiledFrame frame("qvl_Script_qv48_get_leaderboards_request", self, result);
    return result;
}
