; Loads a game saved with three globals into a game of four.
    push.i.e 4
    conv.i.v
    pop.v.v global.d
    push.s "count.sav"
    conv.s.v
    call.i game_load 1
    popz.v
    exit.i
;; step
    push.s "stepped"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
