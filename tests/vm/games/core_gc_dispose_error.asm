; A struct whose dispose method raises an error: collected, its call's error
; ends the game with the report as an error in a step would, after the
; collector's step is over.
    push.i 100000
    conv.i.v
    push.v builtin.undefined
    call.i method 2
    push.s "dispose"
    conv.s.v
    call.i @@NewObject@@ 2
    call.i weak_ref_create 1
    pop.v.v global.w
    exit.i
;; script scr_dispose
    push.s "dispose runs"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.s "not a number"
    conv.s.v
    call.i real 1
    popz.v
    push.s "after the error in dispose"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
;; step
    push.v global.w
    call.i weak_ref_alive 1
    call.i show_debug_message 1
    popz.v
    call.i gc_collect 0
    popz.v
    exit.i
