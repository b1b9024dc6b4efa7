; A store by the container form before the first element of an array: it
; stops the game, naming the index, where it was dropped without a word.
.locals 1
    push.i.e 2
    conv.i.v
    push.i.e 1
    conv.i.v
    call.i @@NewQVLArray@@ 2
    pop.v.v local.a
    push.i.e 9
    conv.i.v
    push.i.e -1
    conv.i.v
    push.v local.a
    push.i.e -10
    pop.v.v stack.x
    push.s "stored"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
