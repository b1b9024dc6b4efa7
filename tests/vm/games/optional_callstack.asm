; debug_get_callstack with a depth.
    push.i.e 1
    conv.i.v
    call.i debug_get_callstack 1
    popz.v
    push.s "listed"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
