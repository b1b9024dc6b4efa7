; layer_create with its depth alone makes a layer at that depth.
    push.i.e 100
    conv.i.v
    call.i layer_create 1
    call.i layer_get_depth 1
    call.i show_debug_message 1
    popz.v
    exit.i
