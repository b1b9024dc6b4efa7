; An unset value (code -14 reads one without an error) stored into self.y,
; then self.y read back.
    push.i.e -14
    push.v stack.x
    pop.v.v self.y
    push.s "stored"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.v self.y
    popz.v
    push.s "read back"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
