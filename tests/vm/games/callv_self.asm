; A call whose self value names no instance.
    push.i 99999
    conv.i.v
    push.i 100000
    conv.i.v
    call.v 0
    popz.v
    exit.i
;; script scr_a
    exit.i
