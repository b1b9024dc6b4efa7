; A throw in a script run by a built-in (a nested run of the interpreter)
; reaches the try block of the code that called the built-in.
    push.i.e -1
    conv.i.v
    push.i.e 68
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.i 100000
    conv.i.v
    call.i script_execute 1
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    b done
; byte 68
catch:
    call.i show_debug_message 1
    popz.v
done:
    push.s "after"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_thrower
    push.s "nested"
    conv.s.v
    call.i @@throw@@ 1
    popz.v
    push.s "not reached"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
