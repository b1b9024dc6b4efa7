; sequence_get checks its own count: a call without the argument is reported.
    call.i sequence_get 0
    popz.v
    exit.i
