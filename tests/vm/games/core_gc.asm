; The collector's built-ins: automatic collection switched off, the
; statistics struct, and a requested collection that the next step runs
; over generations 0 to 3 all the same; a weak reference to the statistics
; struct, which nothing else holds, reads as a null pointer after it. The
; game then ends with automatic collection still off.
.locals 1
    call.i gc_is_enabled 0
    call.i show_debug_message 1
    popz.v
    push.i.e 0
    conv.i.v
    call.i gc_enable 1
    popz.v
    call.i gc_is_enabled 0
    call.i show_debug_message 1
    popz.v
    call.i gc_get_stats 0
    pop.v.v local.s
    push.v local.s
    push.i.e -9
    push.v stack.num_generations
    call.i show_debug_message 1
    popz.v
    push.v local.s
    push.i.e -9
    push.v stack.num_objects_in_generation
    call.i array_length 1
    call.i show_debug_message 1
    popz.v
    push.v local.s
    call.i weak_ref_create 1
    pop.v.v self.w
    call.i gc_collect 0
    popz.v
    exit.i
;; step
.locals 1
    push.v self.w
    push.i.e -9
    push.v stack.ref
    call.i typeof 1
    call.i show_debug_message 1
    popz.v
    call.i gc_get_stats 0
    pop.v.v local.s
    push.v local.s
    push.i.e -9
    push.v stack.generation_collected
    call.i show_debug_message 1
    popz.v
    push.v local.s
    push.i.e -9
    push.v stack.gc_frame
    call.i show_debug_message 1
    popz.v
    exit.i
