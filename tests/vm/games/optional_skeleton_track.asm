; skeleton_animation_get_ext with no track: an instance without a skeleton
; names no animation.
    call.i skeleton_animation_get_ext 0
    call.i string_length 1
    call.i show_debug_message 1
    popz.v
    exit.i
