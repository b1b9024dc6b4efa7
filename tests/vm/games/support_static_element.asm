; An element write to an array only the constructor's statics hold (the
; prototype) goes into the struct's own copy, which starts from the static's
; elements; a second struct still reads the static unchanged.
.locals 2
    push.i 100000
    conv.i.v
    call.i @@NewQVLObject@@ 1
    pop.v.v local.c
    push.i.e 9
    conv.i.v
    push.v local.c
    push.i.e -9
    push.i.e 1
    pop.v.v stack.arr[]
    push.v local.c
    push.i.e -9
    push.v stack.arr
    call.i show_debug_message 1
    popz.v
    push.i 100000
    conv.i.v
    call.i @@NewQVLObject@@ 1
    pop.v.v local.d
    push.v local.d
    push.i.e -9
    push.v stack.arr
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_ctor!
    isstaticok
    bt ready
    push.i.e 3
    conv.i.v
    push.i.e 2
    conv.i.v
    push.i.e 1
    conv.i.v
    call.i @@NewQVLArray@@ 3
    pop.v.v static.arr
    setstatic
ready:
    exit.i
