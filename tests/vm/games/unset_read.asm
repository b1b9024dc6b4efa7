; A local never set, read by a variable push (code -7), then by push.l.
.locals 1
    push.v local.x
    popz.v
    push.s "read by code -7"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.l.v local.x
    popz.v
    push.s "read by push.l"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
