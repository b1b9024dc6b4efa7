; A script that calls itself without end.
    call.i scr_inf 0
    popz.v
    exit.i
;; script scr_inf
    call.i scr_inf 0
    ret.v
