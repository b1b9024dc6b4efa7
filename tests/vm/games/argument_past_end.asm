; A script called with one argument reads its third: the read finds no
; value, and the message names the argument by its number.
    push.i.e 5
    conv.i.v
    call.i scr_third 1
    popz.v
    push.s "after the call"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_third
    push.v args.argument0
    call.i show_debug_message 1
    popz.v
    push.v args.argument2
    ret.v
