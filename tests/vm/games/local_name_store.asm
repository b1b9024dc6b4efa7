; An unset value (code -14 reads one without an error) stored into the
; second of two locals by the general pop (value on top: pop.v.v takes the
; fast local store, which checks nothing), then read back.
.locals 2
    push.i.e 5
    conv.i.v
    pop.v.v local.first
    push.i.e -14
    push.v stack.x
    pop.i.v local.second
    push.s "stored"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.v local.second
    popz.v
    exit.i
