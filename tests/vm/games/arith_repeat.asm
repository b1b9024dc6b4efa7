; Repetitions: the empty string by counts far too large to loop over, a
; count that is no power of two, and a long result built from a short unit.
.locals 1
; int32 2000000000 mul the empty string
    push.i 2000000000
    push.s ""
    mul.s.i
    conv.s.v
    call.i string_length 1
    call.i show_debug_message 1
    popz.v
; double 1e18 mul the empty string
    push.d 1e18
    push.s ""
    mul.s.d
    conv.s.v
    call.i string_length 1
    call.i show_debug_message 1
    popz.v
; var int32 2000000000 mul a var empty string
    push.i 2000000000
    conv.i.v
    push.s ""
    conv.s.v
    mul.v.v
    call.i string_length 1
    call.i show_debug_message 1
    popz.v
; int32 7 mul "xyz"
    push.i 7
    push.s "xyz"
    mul.s.i
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 1000003 mul "ab": its length, and the last three letters
    push.i 1000003
    push.s "ab"
    mul.s.i
    conv.s.v
    pop.v.v local.long
    push.v local.long
    call.i string_length 1
    call.i show_debug_message 1
    popz.v
    push.i.e 3
    conv.i.v
    push.i 2000004
    conv.i.v
    push.v local.long
    call.i string_copy 3
    call.i show_debug_message 1
    popz.v
    exit.i
