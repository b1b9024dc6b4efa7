; The clock's hand turns by a quarter of a double and an int64 step.
;> var turn = 1.5 * 7;
    push.d 1.5
    push.l 7
    mul.l.d
    conv.d.v
    popz.v
