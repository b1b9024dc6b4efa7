; sequence_track_new checks its own count: a call without the type is reported.
    call.i sequence_track_new 0
    popz.v
    exit.i
