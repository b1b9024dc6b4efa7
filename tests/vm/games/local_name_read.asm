; The second of two locals read before it is set (code -7).
.locals 2
    push.i.e 5
    conv.i.v
    pop.v.v local.first
    push.v local.second
    popz.v
    push.s "after the read"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
