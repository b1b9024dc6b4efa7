; A throw with no try block anywhere: the report, and nothing after it runs.
    push.s "lost"
    conv.s.v
    call.i @@throw@@ 1
    popz.v
    push.s "not reached"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
