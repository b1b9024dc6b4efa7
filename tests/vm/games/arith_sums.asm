; Sums, differences, products and the bitwise family over typed and var
; operands: values and result kinds.
; double 1.5 add the string "2.7": the string truncated
    push.d 1.5
    push.s "2.7"
    add.s.d
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 1 add the string "2.7"
    push.i 1
    push.s "2.7"
    add.s.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; two strings joined
    push.s "ab"
    push.s "cd"
    add.s.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; var int64 wraps around
    push.l 4611686018427387904
    conv.l.v
    push.l 4611686018427387904
    conv.l.v
    add.v.v
    call.i scr_show 1
    popz.v
; var int64 add var real: a real
    push.l 1
    conv.l.v
    push.d 0.5
    conv.d.v
    add.v.v
    call.i scr_show 1
    popz.v
; var bool add var bool: a real
    push.b true
    conv.b.v
    push.b true
    conv.b.v
    add.v.v
    call.i scr_show 1
    popz.v
; int32 wraps around
    push.i 2147483647
    push.i 1
    add.i.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 3 mul var string "ab"
    push.i 3
    push.s "ab"
    conv.s.v
    mul.v.i
    call.i scr_show 1
    popz.v
; double 2.9 mul a string: the count truncated
    push.d 2.9
    push.s "xy"
    mul.s.d
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 -1 mul a string: empty
    push.i -1
    push.s "ab"
    conv.s.v
    mul.v.i
    call.i scr_show 1
    popz.v
; sub reads a string on the right as a number
    push.d 10
    push.s "2.5"
    sub.s.d
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; and of two bools: a bool
    push.b true
    push.b false
    and.b.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; or of two bools
    push.b true
    push.b false
    or.b.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; xor of two bools, both set
    push.b true
    push.b true
    xor.b.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; double 7.9 and bool true: truncated, a double
    push.d 7.9
    push.b true
    and.b.d
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 12 xor int64 10: an int64
    push.i 12
    push.l 10
    xor.l.i
    conv.l.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 1 shl 33: the count masked to 31
    push.i 1
    push.i 33
    shl.i.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 1 shl double 33.9: a double
    push.i 1
    push.d 33.9
    shl.d.i
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 1 shl 40
    push.l 1
    push.i 40
    shl.i.l
    conv.l.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 -8 shr 1
    push.i -8
    push.i 1
    shr.i.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 -8 shr 1 with bit 15: the sign bit cleared
    push.i -8
    push.i 1
    shr.i.i unsigned
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 1 add the string "1e3": read as an integer, as conv reads it
    push.i 1
    push.s "1e3"
    add.s.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int32 1 add the string "0x10"
    push.i 1
    push.s "0x10"
    add.s.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 0 add the string "9007199254740993": every digit kept
    push.l 0
    push.s "9007199254740993"
    add.s.l
    conv.l.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; int64 1 add the string "-9223372036854775808"
    push.l 1
    push.s "-9223372036854775808"
    add.s.l
    conv.l.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; var real, string, int64 and bool to a string: their text forms
    push.d 2.5
    conv.d.v
    conv.v.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.s "text"
    conv.s.v
    conv.v.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.l 12345678901
    conv.l.v
    conv.v.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.b true
    conv.b.v
    conv.v.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; var int64 to a var: kept
    push.l 7
    conv.l.v
    conv.v.v
    call.i scr_show 1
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
