; Refused before it runs: place_empty takes two or three arguments.
    push.i.e 1
    conv.i.v
    push.i.e 2
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i place_empty 4
    popz.v
    exit.i
