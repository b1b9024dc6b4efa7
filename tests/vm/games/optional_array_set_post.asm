; array_set_post checks no count: a fourth argument is ignored and the old
; element comes back.
    push.i.e 7
    conv.i.v
    push.i.e 2
    conv.i.v
    call.i array_create 2
    pop.v.v self.list
    push.i.e 0
    conv.i.v
    push.i.e 9
    conv.i.v
    push.i.e 1
    conv.i.v
    push.v self.list
    call.i array_set_post 4
    call.i show_debug_message 1
    popz.v
    push.i.e 1
    conv.i.v
    push.v self.list
    call.i array_get 2
    call.i show_debug_message 1
    popz.v
    exit.i
