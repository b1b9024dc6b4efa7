; Path, timeline and physics variables as a game reaches them: the reads
; without a path-and-timeline record, the record's defaults after one write,
; clamped path positions, timeline indexes and end actions made single
; and then rounded halves to even, the running flag's rounding, physics
; reads without a body; then a physics position written in a room without
; a physics world, which ends the game with its error.
    push.v builtin.path_index
    call.i show_debug_message 1
    popz.v
    push.v builtin.timeline_index
    call.i show_debug_message 1
    popz.v
    push.v builtin.timeline_speed
    call.i show_debug_message 1
    popz.v
    push.d 2
    pop.v.d builtin.path_speed
    push.v builtin.timeline_speed
    call.i show_debug_message 1
    popz.v
    push.v builtin.path_scale
    call.i show_debug_message 1
    popz.v
    push.v builtin.timeline_position
    call.i show_debug_message 1
    popz.v
    push.d 1.5
    pop.v.d builtin.path_position
    push.v builtin.path_position
    call.i show_debug_message 1
    popz.v
    push.d -0.2
    pop.v.d builtin.path_position
    push.v builtin.path_position
    call.i show_debug_message 1
    popz.v
    push.d 2.5
    pop.v.d builtin.timeline_index
    push.v builtin.timeline_index
    call.i show_debug_message 1
    popz.v
    push.d 3.5
    pop.v.d builtin.timeline_index
    push.v builtin.timeline_index
    call.i show_debug_message 1
    popz.v
    push.d 2.50000001
    pop.v.d builtin.timeline_index
    push.v builtin.timeline_index
    call.i show_debug_message 1
    popz.v
    push.d 3.49999999
    pop.v.d builtin.timeline_index
    push.v builtin.timeline_index
    call.i show_debug_message 1
    popz.v
    push.d 2.50000001
    pop.v.d builtin.path_endaction
    push.v builtin.path_endaction
    call.i show_debug_message 1
    popz.v
    push.d 3.49999999
    pop.v.d builtin.path_endaction
    push.v builtin.path_endaction
    call.i show_debug_message 1
    popz.v
    push.d 1
    pop.v.d builtin.timeline_running
    push.v builtin.timeline_running
    call.i show_debug_message 1
    popz.v
    push.d 0.5
    pop.v.d builtin.timeline_running
    push.v builtin.timeline_running
    call.i show_debug_message 1
    popz.v
    push.d 0.6
    pop.v.d builtin.timeline_running
    push.v builtin.timeline_running
    call.i show_debug_message 1
    popz.v
    push.d 0
    pop.v.d builtin.timeline_running
    push.v builtin.phy_rotation
    call.i show_debug_message 1
    popz.v
    push.v builtin.phy_speed
    call.i show_debug_message 1
    popz.v
    push.d 5
    pop.v.d builtin.phy_position_x
    push.s "not reached"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
