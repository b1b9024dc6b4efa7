; The two language queries of the store, which ignore their one argument,
; called with none: without the store each answers the empty string.
    call.i steam_current_game_language 0
    call.i string_length 1
    call.i show_debug_message 1
    popz.v
    call.i steam_available_languages 0
    call.i string_length 1
    call.i show_debug_message 1
    popz.v
    exit.i
