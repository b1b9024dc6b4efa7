// The script asset oauth: its top-level code and its functions.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_GlobalScript_oauth(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_oauth", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_init(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_init", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_enums(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_enums", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_macros(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_macros", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_globals(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_globals", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_keepalive(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_keepalive", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_reset(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_reset", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_authorize(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_authorize", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_exchange_auth_code(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                  RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_exchange_auth_code", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_refresh_access_token(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                    RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_refresh_access_token", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_authenticated_user(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                  RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_authenticated_user", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_localhost_create(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_localhost_create", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_localhost_destroy(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                 RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_localhost_destroy", self, result);
    return result;
}

RValue* qvl_Script____struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth(KXObjectBase* self, KXObjectBase*,
                                                                         RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script____struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth", self, result);
    return result;
}

RValue* qvl_Script____struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth(KXObjectBase* self, KXObjectBase*,
                                                                         RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script____struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_http(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_http", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_networking(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_networking", self, result);
    return result;
}

RValue* qvl_Script_qv48_debug(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_debug", self, result);
    return result;
}

RValue* qvl_Script_qv48_get_game_api_token(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_get_game_api_token", self, result);
    return result;
}

RValue* qvl_Script_qv48_set_game_api_token(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_set_game_api_token", self, result);
    return result;
}

RValue* qvl_Script_qv48_isset_game_api_token(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                             RValue**) {
    CompiledFrame frame("qvl_Script_qv48_isset_game_api_token", self, result);
    return result;
}

RValue* qvl_Script_qv48_get_oauth2_access_token(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                RValue**) {
    CompiledFrame frame("qvl_Script_qv48_get_oauth2_access_token", self, result);
    return result;
}

RValue* qvl_Script_qv48_set_oauth2_access_token(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                RValue**) {
    CompiledFrame frame("qvl_Script_qv48_set_oauth2_access_token", self, result);
    return result;
}

RValue* qvl_Script_qv48_isset_oauth2_access_token(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                  RValue**) {
    CompiledFrame frame("qvl_Script_qv48_isset_oauth2_access_token", self, result);
    return result;
}

RValue* qvl_Script_qv48_add_oauth2_request(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_add_oauth2_request", self, result);
    return result;
}

RValue* qvl_Script_qv48_get_oauth2_request(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_get_oauth2_request", self, result);
    return result;
}

RValue* qvl_Script_qv48_string_random(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_string_random", self, result);
    return result;
}

RValue* qvl_Script_qv48_nonce(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_nonce", self, result);
    return result;
}

RValue* qvl_Script_snipvault_string_parse(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_snipvault_string_parse", self, result);
    return result;
}

RValue* qvl_Script_snipvault_string_trim(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_snipvault_string_trim", self, result);
    return result;
}
