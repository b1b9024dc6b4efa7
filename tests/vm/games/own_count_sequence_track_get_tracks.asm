; sequence_track_get_tracks checks its own count: a call without the argument is reported.
    call.i sequence_track_get_tracks 0
    popz.v
    exit.i
