; A member self never had: the read fails.
    push.v self.never_set
    popz.v
    push.s "after the read"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
