; The largest step budget a game can ask for, then steps that make garbage:
; the collector's deadline and its marking ceiling must not wrap past the
; end of the clock's range. The budget reads back as set.
    push.l 9223372036854775807
    conv.l.v
    call.i gc_target_frame_time 1
    popz.v
    call.i gc_get_target_frame_time 0
    call.i show_debug_message 1
    popz.v
    exit.i
;; step
.locals 1
    push.i 2
    conv.i.v
    push.s "b"
    conv.s.v
    call.i @@NewObject@@ 2
    push.i 1
    conv.i.v
    push.s "a"
    conv.s.v
    call.i @@NewObject@@ 2
    call.i @@NewQVLArray@@ 2
    pop.v.v local.x
    push.s "step"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
