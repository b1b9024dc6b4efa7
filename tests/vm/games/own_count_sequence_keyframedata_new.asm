; sequence_keyframedata_new checks its own count: a type with an extra
; argument is reported, not taken as the type.
    push.i.e 0
    conv.i.v
    push.i.e 1
    conv.i.v
    call.i sequence_keyframedata_new 2
    popz.v
    exit.i
