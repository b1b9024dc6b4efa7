; Quotients and remainders of typed pairs, printed in the text form of
; their result slot, and of var pairs with the kind they leave.
; int32 7 div int32 2: an int32 truncated toward zero
    push.i 7
    push.i 2
    div.i.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 -7 div int32 2
    push.i -7
    push.i 2
    div.i.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; double 7 div int32 2
    push.d 7
    push.i 2
    div.i.d
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 7 div int32 2: an int64
    push.l 7
    push.i 2
    div.i.l
    conv.l.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; a double divisor of 0 is no error
    push.d 1
    push.d 0
    div.d.d
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; rem gives the truncated quotient: 7.9 rem 2.5 is 7 / 2
    push.d 7.9
    push.d 2.5
    rem.d.d
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 -7 rem int32 2
    push.i -7
    push.i 2
    rem.i.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; var int64 9 rem var real 2.5: a real
    push.l 9
    conv.l.v
    push.d 2.5
    conv.d.v
    rem.v.v
    call.i scr_show 1
    popz.v
; var real 9.5 rem var int64 2: an int64
    push.d 9.5
    conv.d.v
    push.l 2
    conv.l.v
    rem.v.v
    call.i scr_show 1
    popz.v
; double 7.5 mod int32 2
    push.d 7.5
    push.i 2
    mod.i.d
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 -7 mod int32 3 keeps the sign of the dividend
    push.i -7
    push.i 3
    mod.i.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 -7 mod int64 3
    push.l -7
    push.l 3
    mod.l.l
    conv.l.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; rem with a mode bit set still takes the typed path
    push.i 7
    push.i 2
    rem.i.i mode 1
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
