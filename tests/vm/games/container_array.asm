; Stores through an array container land in the array itself: b = a shares
; one array, and b[0] = 9 by the container form reaches both, also under
; another array owner; a plain element store then gives b its own copy.
.locals 2
    push.i.e 2
    conv.i.v
    push.i.e 1
    conv.i.v
    call.i @@NewQVLArray@@ 2
    pop.v.v local.a
    push.v local.a
    pop.v.v local.b
; b[0] = 7 by the container form, under the code's own owner
    push.i.e 7
    conv.i.v
    push.i.e 0
    conv.i.v
    push.v local.b
    push.i.e -10
    pop.v.v stack.x
    push.v local.a
    call.i show_debug_message 1
    popz.v
; b[0] = 9 by the container form, under another array owner
    push.i 12345
    setowner
    push.i.e 9
    conv.i.v
    push.i.e 0
    conv.i.v
    push.v local.b
    push.i.e -10
    pop.v.v stack.x
    push.v local.b
    call.i show_debug_message 1
    popz.v
    push.v local.a
    call.i show_debug_message 1
    popz.v
; b[1] = 8 by the plain element store: b alone changes
    push.i.e 8
    conv.i.v
    push.i.e 1
    pop.v.v local.b[]
    push.v local.b
    call.i show_debug_message 1
    popz.v
    push.v local.a
    call.i show_debug_message 1
    popz.v
; an array only the stack holds, stored into and dropped
    push.i.e 5
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i scr_array 0
    push.i.e -10
    pop.v.v stack.x
    push.s "end"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_array
    push.i.e 1
    conv.i.v
    call.i @@NewQVLArray@@ 1
    ret.v
