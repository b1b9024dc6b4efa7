; The player keeps its greeting in an array: element 0 holds the score.
;> greeting[0] = global.score;
    push.v global.score
    push.i.e -1
    push.i.e 0
    chkindex
    pop.v.v stack.greeting[]
;> if (greeting[0] >= 10) exit;
    push.i.e -1
    push.i.e 0
    push.v stack.greeting[]
    push.i.e 10
    conv.i.v
    set.v.v ge
    bf keep
    exit.i
keep:
