; A run-time error in room code ends the game.
    push.s "before"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.v self.never_set
    call.i show_debug_message 1
    popz.v
    exit.i
