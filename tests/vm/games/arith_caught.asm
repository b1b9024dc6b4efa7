; A script-object add of an unset operand throws a reference error that a
; try block catches.
    push.i.e -1
    conv.i.v
    push.i.e 80
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.i.e -14
    push.v stack.nothing
    push.d 1
    conv.d.v
    add.v.v mode 1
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
