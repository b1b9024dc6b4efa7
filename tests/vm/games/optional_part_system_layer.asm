; part_system_create_layer with the layer's name alone (no persistent flag):
; the system is made on that layer, which part_system_get_layer names.
    push.s "L"
    conv.s.v
    push.i.e 0
    conv.i.v
    call.i layer_create 2
    popz.v
    push.s "L"
    conv.s.v
    call.i part_system_create_layer 1
    call.i part_system_get_layer 1
    call.i layer_get_name 1
    call.i show_debug_message 1
    popz.v
    exit.i
