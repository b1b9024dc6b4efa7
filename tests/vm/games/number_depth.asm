; A script calls itself through its function number, a value, 50000 deep
; and counts the calls on the way back.
    push.i 50000
    conv.i.v
    push.i.e -1
    conv.i.v
    push.i 100000
    conv.i.v
    call.v 1
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_down
.arguments 1
    push.v args.argument0
    push.i.e 0
    conv.i.v
    set.v.v le
    bf deeper
    push.i.e 0
    conv.i.v
    ret.v
deeper:
    push.v args.argument0
    push.i.e 1
    conv.i.v
    sub.v.v
    push.i.e -1
    conv.i.v
    push.i 100000
    conv.i.v
    call.v 1
    push.i.e 1
    conv.i.v
    add.v.v
    ret.v
