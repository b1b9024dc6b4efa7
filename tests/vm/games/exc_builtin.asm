; A built-in's runtime error inside a try block is caught: its message.
    push.i.e -1
    conv.i.v
    push.i.e 80
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.i.e 5
    conv.i.v
    push.i.e 3
    conv.i.v
    call.i array_create 1
    call.i array_get 2
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    b done
; byte 80
catch:
    pop.v.v local.e
    push.v local.e
    push.i.e -9
    push.v stack.message
    call.i show_debug_message 1
    popz.v
done:
    push.s "after"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
