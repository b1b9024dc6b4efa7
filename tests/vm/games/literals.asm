; An array literal of three elements, then new with arguments on something
; that is no object.
.locals 1
    push.i.e 30
    conv.i.v
    push.i.e 20
    conv.i.v
    push.i.e 10
    conv.i.v
    call.i @@NewQVLArray@@ 3
    pop.v.v local.a
    push.i.e 0
    push.v local.a[]
    call.i show_debug_message 1
    popz.v
    push.i.e 2
    push.v local.a[]
    call.i show_debug_message 1
    popz.v
    push.i.e 2
    conv.i.v
    push.i.e 1
    conv.i.v
    push.i.e 5
    conv.i.v
    call.i @@new@@ 3
    popz.v
    exit.i
