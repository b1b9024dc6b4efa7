; A global never set whose name is a built-in's reads as a method calling
; the built-in; method_get_index of it is that built-in's index, and a
; method made from that index calls the same built-in.
.locals 1
    push.v global.show_debug_message
    call.i method_get_index 1
    pop.v.v local.i
    push.v local.i
    call.i show_debug_message 1
    popz.v
    push.s "called by its index"
    conv.s.v
    push.i.e -1
    conv.i.v
    push.v local.i
    push.v builtin.undefined
    call.i method 2
    call.v 1
    popz.v
    exit.i
