; A built-in that checks its own count reports a wrong one itself.
    push.i.e 1
    conv.i.v
    call.i layer_get_all 1
    popz.v
    exit.i
