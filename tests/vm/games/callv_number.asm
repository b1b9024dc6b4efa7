; A call through a number that names no function.
    push.i.e -1
    conv.i.v
    push.i 100005
    conv.i.v
    call.v 0
    popz.v
    exit.i
;; script scr_a
    exit.i
