; texturegroup_get_fonts checks its own count: a call without the argument is reported.
    call.i texturegroup_get_fonts 0
    popz.v
    exit.i
