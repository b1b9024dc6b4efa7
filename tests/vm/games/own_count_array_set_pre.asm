; array_set_pre checks its own count: an array with two arguments is reported.
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i array_create 2
    pop.v.v self.list
    push.i.e 0
    conv.i.v
    push.v self.list
    call.i array_set_pre 2
    popz.v
    exit.i
