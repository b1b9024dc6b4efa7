; The second of two locals read before it is set, by push.l.
.locals 2
    push.i.e 5
    conv.i.v
    pop.v.v local.first
    push.l.v second
    popz.v
    push.s "after the read"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
