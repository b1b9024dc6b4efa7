; neg, not and conv over each source type.
; neg int32
    push.i 5
    neg.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; neg of a string: a var real
    push.s "2.5"
    neg.s
    call.i scr_show 1
    popz.v
; neg of a var int64 keeps the kind
    push.l 7
    conv.l.v
    neg.v
    call.i scr_show 1
    popz.v
; not of a bool is logical
    push.b true
    not.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; not of int32 5 is bitwise
    push.i 5
    not.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; not of double 5.7: truncated first
    push.d 5.7
    not.d
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv double 0.5 to bool
    push.d 0.5
    conv.d.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv double 0.51 to bool
    push.d 0.51
    conv.d.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv int32 -1 to bool: above 0 only
    push.i -1
    conv.i.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv float 2.75 to double: truncated
    push.f 2.75
    conv.f.d
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv string "12" to int32
    push.s "12"
    conv.s.i
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv string "true" to bool
    push.s "true"
    conv.s.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv var string "true" to bool
    push.s "true"
    conv.s.v
    conv.v.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv var string "True" to bool: parsed as bool() does, any case
    push.s "True"
    conv.s.v
    conv.v.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv var undefined to bool
    call.i scr_nothing 0
    conv.v.b
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv double 0.1 to string
    push.d 0.1
    conv.d.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv int64 to string
    push.l -9000000000
    conv.l.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv int64 to var: an int64
    push.l 3
    conv.l.v
    call.i scr_show 1
    popz.v
; conv bool to var: a bool
    push.b true
    conv.b.v
    call.i scr_show 1
    popz.v
; conv with mode 4 is typed: double 7.9 to int32
    push.d 7.9
    conv.d.i mode 4
    conv.i.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv bit 8: ToBoolean of an empty string
    push.s ""
    conv.s.v
    conv.v.b mode 1
    conv.b.s
    conv.s.v
    call.i show_debug_message 1
    popz.v
; conv bit 9: ToNumber of a string
    push.s "4.5"
    conv.s.v
    conv.v.v mode 2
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
