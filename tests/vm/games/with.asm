; with over the three instances of obj_three (ids 100001-100003, found in
; that order) and the two of obj_two (100004, 100005).
    push.i.e 1
    pushenv three_end
three:
    push.v builtin.id
    call.i show_debug_message 1
    popz.v
    popenv three
three_end:
    push.i.e 2
    pushenv two_end
two:
    push.v builtin.id
    call.i show_debug_message 1
    popz.v
    popenv two
two_end:
    exit.i
