; {}[$ k] = 7 with a key k = {toString: 1, valueOf: 1}, which has no text.
    push.i.e 7
    conv.i.v
    push.i.e 1
    conv.i.v
    push.s "valueOf"
    conv.s.v
    push.i.e 1
    conv.i.v
    push.s "toString"
    conv.s.v
    call.i @@NewObject@@ 4
    call.i @@NewObject@@ 0
    push.i.e -10
    pop.v.v stack.x
    push.s "stored"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
