; The text form of values as show_debug_message prints them: integral
; reals without a fraction, others with two decimals, arrays in brackets
; with their strings quoted, an array met again inside itself as a warning.
; Then a global never set whose name is a built-in's reads as a method that
; calls the built-in, and a method value of a script prints as "function"
; and the script's name.
.locals 2
    push.d 3
    conv.d.v
    call.i show_debug_message 1
    popz.v
    push.d -0.0
    conv.d.v
    call.i show_debug_message 1
    popz.v
    push.d 2.5
    conv.d.v
    call.i show_debug_message 1
    popz.v
    push.d 1
    push.d 3
    div.d.d
    conv.d.v
    call.i show_debug_message 1
    popz.v
;> 1e20 lies beyond the 64-bit integers
    push.d 1e20
    conv.d.v
    call.i show_debug_message 1
    popz.v
    push.l 9000000000
    conv.l.v
    call.i show_debug_message 1
    popz.v
;> [1, "a", []]
    call.i @@NewQVLArray@@ 0
    push.s "a"
    conv.s.v
    push.i.e 1
    conv.i.v
    call.i @@NewQVLArray@@ 3
    call.i show_debug_message 1
    popz.v
;> one array twice side by side is no cycle
    call.i @@NewQVLArray@@ 0
    pop.v.v local.b
    push.v local.b
    push.v local.b
    call.i @@NewQVLArray@@ 2
    call.i show_debug_message 1
    popz.v
;> a[0] = 7; a[1] = a
    push.i.e 7
    conv.i.v
    push.i.e 0
    pop.v.v local.a[]
    push.v local.a
    push.i.e 1
    pop.v.v local.a[]
    push.v local.a
    call.i show_debug_message 1
    popz.v
    push.v global.show_debug_message
    call.i typeof 1
    call.i show_debug_message 1
    popz.v
    push.s "called through global"
    conv.s.v
    push.i.e -1
    conv.i.v
    push.v global.show_debug_message
    call.v 1
    popz.v
    push.i 100000
    conv.i.v
    push.i.e -1
    conv.i.v
    call.i method 2
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_move
    exit.i
