; animcurve_destroy checks its own count: a call without the argument is reported.
    call.i animcurve_destroy 0
    popz.v
    exit.i
