; script_execute_ext with more arguments than a call can pass: an error
; the game catches, and the game goes on.
    push.i.e -1
    conv.i.v
    push.i.e @caught
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.i.e 0
    conv.i.v
    push.i 5000000
    conv.i.v
    call.i array_create 2
    push.i 100000
    conv.i.v
    call.i script_execute_ext 2
    call.i show_debug_message 1
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    b done
caught:
    pop.v.v local.e
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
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
;; script scr_count
    push.v builtin.argument_count
    ret.v
