; Refused before it runs: a built-in called with more arguments than it takes.
    push.i.e 1
    conv.i.v
    push.i.e 2
    conv.i.v
    call.i show_debug_message 2
    popz.v
    exit.i
