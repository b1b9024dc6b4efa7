; A call through a string after "VMBadRefsIgnore" does nothing; after
; "VMBadRefsCrash" it fails again (caught: the error's message).
    push.s "VMBadRefsIgnore"
    conv.s.v
    call.i debug_event 1
    popz.v
    push.i.e -1
    conv.i.v
    push.s "text"
    conv.s.v
    call.v 0
    call.i show_debug_message 1
    popz.v
    push.s "VMBadRefsCrash"
    conv.s.v
    call.i debug_event 1
    popz.v
    push.i.e -1
    conv.i.v
    push.i.e 156
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.i.e -1
    conv.i.v
    push.s "text"
    conv.s.v
    call.v 0
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    b done
; byte 156
catch:
    pop.v.v local.e
    push.v local.e
    push.i.e -9
    push.v stack.message
    call.i show_debug_message 1
    popz.v
done:
    exit.i
