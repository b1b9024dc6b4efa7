; texturegroup_get_textures checks its own count: a call without the argument is reported.
    call.i texturegroup_get_textures 0
    popz.v
    exit.i
