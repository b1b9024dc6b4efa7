; dup of several values, and its rearranging form.
; dup.v 1 copies the top two values in order: a b a b
    push.s "a"
    conv.s.v
    push.s "b"
    conv.s.v
    dup.v 1
    call.i show_debug_message 1
    popz.v
    call.i show_debug_message 1
    popz.v
    call.i show_debug_message 1
    popz.v
    call.i scr_show 1
    popz.v
; dup.s copies the string
    push.s "c"
    dup.s
    add.s.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; swap form: the top unit goes below the next two: 3 2 1 from the top becomes 2 1 3
    push.i 1
    push.i 2
    push.i 3
    dup.i swap 1 2
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_show
.arguments 1
    push.v args.argument0
    call.i typeof 1
    call.i show_debug_message 1
    popz.v
    push.v args.argument0
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_nothing
    exit.i
