; Each step makes 1000 structs, each holding an array, and drops them at
; once, on the real clock at up to 1000 steps a second; then it prints how
; many objects the youngest generation holds. A collector that frees the
; garbage as fast as the game makes it keeps that count level.
.locals 1
    push.i 1
    conv.i.v
    push.i 1000
    conv.i.v
    call.i game_set_speed 2
    popz.v
    exit.i
;; step
.locals 4
    push.i 0
    conv.i.v
    pop.v.v local.k
loop:
    push.v local.k
    push.i 1000
    conv.i.v
    set.v.v lt
    bf out
    push.s "x"
    conv.s.v
    push.i 1
    conv.i.v
    call.i @@NewQVLArray@@ 2
    push.s "b"
    conv.s.v
    push.v local.k
    push.s "a"
    conv.s.v
    call.i @@NewObject@@ 4
    pop.v.v local.x
    push.v local.k
    push.i 1
    conv.i.v
    add.v.v
    pop.v.v local.k
    b loop
out:
    call.i gc_get_stats 0
    pop.v.v local.s
    push.i 0
    conv.i.v
    push.v local.s
    push.i.e -9
    push.v stack.num_objects_in_generation
    call.i array_get 2
    call.i show_debug_message 1
    popz.v
    exit.i
