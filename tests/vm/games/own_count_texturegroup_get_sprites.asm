; texturegroup_get_sprites checks its own count: a call without the argument is reported.
    call.i texturegroup_get_sprites 0
    popz.v
    exit.i
