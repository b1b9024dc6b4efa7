; sequence_destroy checks its own count: a call without the argument is reported.
    call.i sequence_destroy 0
    popz.v
    exit.i
