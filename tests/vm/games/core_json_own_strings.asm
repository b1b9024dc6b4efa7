; A game's own strings that are no UTF-8 (a lone surrogate made by chr, a
; stray byte) survive their round trip through the JSON writers and
; parsers: each such byte reads back as one replacement character.
.locals 2
    push.s "x"
    conv.s.v
    push.i 55357
    conv.i.v
    call.i chr 1
    add.v.v
    call.i json_stringify 1
    call.i json_parse 1
    call.i string_length 1
    call.i show_debug_message 1
    popz.v
    call.i ds_map_create 0
    pop.v.v local.m
    push.i 55357
    conv.i.v
    call.i chr 1
    push.s "k"
    conv.s.v
    push.v local.m
    call.i ds_map_add 3
    popz.v
    push.v local.m
    call.i json_encode 1
    call.i json_decode 1
    pop.v.v local.d
    push.s "k"
    conv.s.v
    push.v local.d
    call.i ds_map_find_value 2
    call.i ord 1
    call.i show_debug_message 1
    popz.v
    exit.i
