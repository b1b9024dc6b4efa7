; A try block entered before deep recursion grew the stack: the throw at
; the bottom resumes the block with the stack it had.
    push.i.e 5
    conv.i.v
    push.i.e -1
    conv.i.v
    push.i.e 80
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.i 3000
    conv.i.v
    call.i scr_down 1
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    popz.v
    b done
; byte 80
catch:
    call.i show_debug_message 1
    popz.v
    call.i show_debug_message 1
    popz.v
done:
    exit.i
;; script scr_down
.arguments 1
    push.v args.argument0
    push.i.e 0
    conv.i.v
    set.v.v gt
    bf bottom
    push.v args.argument0
    push.i.e 1
    conv.i.v
    sub.v.v
    call.i scr_down 1
    ret.v
bottom:
    push.s "bottom"
    conv.s.v
    call.i @@throw@@ 1
    ret.v
