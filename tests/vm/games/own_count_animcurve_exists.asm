; animcurve_exists checks its own count: a call without the argument is reported.
    call.i animcurve_exists 0
    popz.v
    exit.i
