; 5[$ "k"] = 7: a container that is no object.
    push.i.e 7
    conv.i.v
    push.s "k"
    conv.s.v
    push.d 5
    conv.d.v
    push.i.e -10
    pop.v.v stack.x
    push.s "stored"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
