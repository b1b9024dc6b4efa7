; Comparisons of typed and var values under each compare kind.
; 0.1 + 0.2 eq 0.3 within the epsilon
    push.d 0.1
    push.d 0.2
    add.d.d
    push.d 0.3
    set.d.d eq
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; 1 lt 1.000001: within the epsilon
    push.d 1
    push.d 1.000001
    set.d.d lt
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; 1 lt 1.1
    push.d 1
    push.d 1.1
    set.d.d lt
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; 1.000001 le 1
    push.d 1.000001
    push.d 1
    set.d.d le
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; NaN eq NaN
    push.d 0
    push.d 0
    div.d.d
    push.d 0
    push.d 0
    div.d.d
    set.d.d eq
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; NaN ne NaN
    push.d 0
    push.d 0
    div.d.d
    push.d 0
    push.d 0
    div.d.d
    set.d.d ne
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; infinity eq infinity
    push.d 1
    push.d 0
    div.d.d
    push.d 1
    push.d 0
    div.d.d
    set.d.d eq
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 2 gt int64 1
    push.i 2
    push.l 1
    set.l.i gt
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; undefined eq undefined
    call.i scr_nothing 0
    call.i scr_nothing 0
    set.v.v eq
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; undefined eq 0
    call.i scr_nothing 0
    push.d 0
    conv.d.v
    set.v.v eq
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; undefined ne 0
    call.i scr_nothing 0
    push.d 0
    conv.d.v
    set.v.v ne
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; undefined lt 1
    call.i scr_nothing 0
    push.d 1
    conv.d.v
    set.v.v lt
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; "abc" lt "abd"
    push.s "abc"
    push.s "abd"
    set.s.s lt
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; "b" ge "abc"
    push.s "b"
    push.s "abc"
    set.s.s ge
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; var "5" eq 5
    push.s "5"
    conv.s.v
    push.d 5
    conv.d.v
    set.v.v eq
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; "abc" eq 5: unequal, not reported
    push.s "abc"
    push.d 5
    set.d.s eq
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; "abc" ne 5
    push.s "abc"
    push.d 5
    set.d.s ne
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; an array eq itself
    push.i.e 3
    conv.i.v
    call.i array_create 1
    dup.v
    set.v.v eq
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; two arrays eq
    push.i.e 3
    conv.i.v
    call.i array_create 1
    push.i.e 3
    conv.i.v
    call.i array_create 1
    set.v.v eq
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; two arrays ne
    push.i.e 3
    conv.i.v
    call.i array_create 1
    push.i.e 3
    conv.i.v
    call.i array_create 1
    set.v.v ne
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; script-object == of "5" and 5
    push.s "5"
    conv.s.v
    push.d 5
    conv.d.v
    set.v.v 12
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; strict === of "5" and 5
    push.s "5"
    conv.s.v
    push.d 5
    conv.d.v
    set.v.v 14
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; script-object < of 1 and 2
    push.d 1
    conv.d.v
    push.d 2
    conv.d.v
    set.v.v 7
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; script-object > of 1 and 2
    push.d 1
    conv.d.v
    push.d 2
    conv.d.v
    set.v.v 8
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; script-object >= of NaN and 1: undefined outcome
    push.d 0
    push.d 0
    div.d.d
    conv.d.v
    push.d 1
    conv.d.v
    set.v.v 10
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 largest > smallest: a difference past the int64 range
    push.l 9223372036854775807
    push.l -9223372036854775808
    set.l.l 6
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 smallest < largest
    push.l -9223372036854775808
    push.l 9223372036854775807
    set.l.l 1
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 largest >= smallest
    push.l 9223372036854775807
    push.l -9223372036854775808
    set.l.l 5
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 smallest <= largest
    push.l -9223372036854775808
    push.l 9223372036854775807
    set.l.l 2
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 largest == smallest
    push.l 9223372036854775807
    push.l -9223372036854775808
    set.l.l 3
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 largest != smallest
    push.l 9223372036854775807
    push.l -9223372036854775808
    set.l.l 4
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 largest > -1
    push.l 9223372036854775807
    push.l -1
    set.l.l 6
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; var int64 -5e18 < 5e18
    push.l -5000000000000000000
    conv.l.v
    push.l 5000000000000000000
    conv.l.v
    set.v.v 1
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; var int64 5e18 <= -5e18
    push.l 5000000000000000000
    conv.l.v
    push.l -5000000000000000000
    conv.l.v
    set.v.v 2
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 one below the largest < the largest
    push.l 9223372036854775806
    push.l 9223372036854775807
    set.l.l 1
    conv.b.s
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
