; gc_get_target_frame_time with no argument, after a negative budget.
    push.i.e -5
    conv.i.v
    call.i gc_target_frame_time 1
    popz.v
    call.i gc_get_target_frame_time 0
    call.i show_debug_message 1
    popz.v
    exit.i
