; Saves a game of three globals.
    push.i.e 1
    conv.i.v
    pop.v.v global.a
    push.i.e 2
    conv.i.v
    pop.v.v global.b
    push.i.e 3
    conv.i.v
    pop.v.v global.c
    push.s "count.sav"
    conv.s.v
    call.i game_save 1
    popz.v
    push.s "saved"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
