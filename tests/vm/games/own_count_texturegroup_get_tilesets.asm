; texturegroup_get_tilesets checks its own count: a call without the argument is reported.
    call.i texturegroup_get_tilesets 0
    popz.v
    exit.i
