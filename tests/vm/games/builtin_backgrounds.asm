; The old-style background slots of the room as a game reaches them: a
; slot naming a background of 24 x 12 reads its width and height, a slot
; naming none or an index that is no background reads 0, an index outside
; 0..7 is slot 0; then a write of the read-only width, which ends the game
; with its error.
    push.d 0
    push.i.e 2
    pop.v.d builtin.background_index[]
    push.i.e 2
    push.v builtin.background_width[]
    call.i show_debug_message 1
    popz.v
    push.i.e 2
    push.v builtin.background_height[]
    call.i show_debug_message 1
    popz.v
    push.i.e 9
    push.v builtin.background_width[]
    call.i show_debug_message 1
    popz.v
    push.i.e 9
    push.v builtin.background_height[]
    call.i show_debug_message 1
    popz.v
    push.d 0
    push.i.e 0
    pop.v.d builtin.background_index[]
    push.i.e 9
    push.v builtin.background_width[]
    call.i show_debug_message 1
    popz.v
    push.i.e -3
    push.v builtin.background_height[]
    call.i show_debug_message 1
    popz.v
    push.d 5
    push.i.e 1
    pop.v.d builtin.background_index[]
    push.i.e 1
    push.v builtin.background_width[]
    call.i show_debug_message 1
    popz.v
    push.i.e 1
    push.v builtin.background_height[]
    call.i show_debug_message 1
    popz.v
    push.d 3
    push.i.e 0
    pop.v.d builtin.background_width[]
    push.s "not reached"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
