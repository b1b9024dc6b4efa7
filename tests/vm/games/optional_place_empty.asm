; place_empty with an object: no obj_two instance has a mask to meet.
    push.i.e 2
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i place_empty 3
    call.i show_debug_message 1
    popz.v
    exit.i
