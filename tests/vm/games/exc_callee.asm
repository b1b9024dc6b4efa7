; A throw in a script called from inside a try block of its caller: the
; callee's frame goes, the caller resumes at its catch with the thrown value
; on top and its own argument back; then the event runs on.
    push.i.e 7
    conv.i.v
    call.i scr_outer 1
    popz.v
    push.s "after"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_outer
.arguments 1
    push.i.e -1
    conv.i.v
    push.i.e 72
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.i.e 3
    conv.i.v
    push.i.e 2
    conv.i.v
    call.i scr_thrower 2
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    b done
; byte 72
catch:
    call.i show_debug_message 1
    popz.v
    push.v args.argument0
    call.i show_debug_message 1
    popz.v
done:
    exit.i
;; script scr_thrower
.arguments 2
    push.s "boom"
    conv.s.v
    call.i @@throw@@ 1
    popz.v
    exit.i
