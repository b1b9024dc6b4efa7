; What already worked: recursion between script frames, int64 wrap, the
; remainder's sign, and a caught throw.
    push.i.e 10
    conv.i.v
    call.i scr_fact 1
    call.i show_debug_message 1
    popz.v
    push.l 9223372036854775807
    push.i.e 1
    conv.i.l
    add.l.l
    conv.l.v
    call.i show_debug_message 1
    popz.v
    push.i.e -7
    push.i.e 3
    rem.i.i
    conv.i.v
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_fact
.arguments 1
    push.v args.argument0
    push.i.e 1
    conv.i.v
    set.v.v le
    bf deeper
    push.i.e 1
    conv.i.v
    ret.v
deeper:
    push.v args.argument0
    push.i.e 1
    conv.i.v
    sub.v.v
    call.i scr_fact 1
    push.v args.argument0
    mul.v.v
    ret.v
