; sequence_keyframe_new checks its own count: a call without the type is reported.
    call.i sequence_keyframe_new 0
    popz.v
    exit.i
