; room = 99 names no room: the error, caught here, lets the game go on in
; its room, as room_goto does; the step event prints.
    push.i.e -1
    conv.i.v
    push.i.e 60
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.i.e 99
    conv.i.v
    pop.v.v builtin.room
    call.i @@try_unhook@@ 0
    popz.v
    b done
; byte 60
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
;; step
    push.s "step"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
