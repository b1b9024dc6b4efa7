; An unhandled-exception handler that the game set decides the exit code.
    push.i 100000
    conv.i.v
    push.i.e -1
    conv.i.v
    call.i method 2
    call.i exception_unhandled_handler 1
    popz.v
    push.s "-12"
    conv.s.v
    call.i array_create 1
    popz.v
    exit.i
;; script scr_handler
.arguments 1
    push.v args.argument0
    push.i.e -9
    push.v stack.message
    call.i show_debug_message 1
    popz.v
    push.i.e 5
    conv.i.v
    ret.v
