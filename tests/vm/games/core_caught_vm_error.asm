; A machine error (an unset variable read) that a try block catches: the
; game's error_occurred stays 0, as for a built-in's caught error, and
; error_last stays empty; only an error shown sets them.
    push.v builtin.error_occurred
    call.i show_debug_message 1
    popz.v
    push.i.e -1
    conv.i.v
    push.i.e @catch
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.v self.never_set
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    b done
catch:
    pop.v.v local.e
    push.v local.e
    push.i.e -9
    push.v stack.message
    call.i show_debug_message 1
    popz.v
done:
    push.v builtin.error_occurred
    call.i show_debug_message 1
    popz.v
    push.v builtin.error_last
    call.i show_debug_message 1
    popz.v
    exit.i
