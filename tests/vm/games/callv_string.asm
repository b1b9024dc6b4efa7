; A call through a string, caught: the error's message.
    push.i.e -1
    conv.i.v
    push.i.e 72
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
; byte 72
catch:
    pop.v.v local.e
    push.v local.e
    push.i.e -9
    push.v stack.message
    call.i show_debug_message 1
    popz.v
done:
    exit.i
