; A method value over a bytecode script, bound to self, calls itself
; through the value 10000 deep and counts the calls on the way back.
    push.i 100000
    conv.i.v
    push.i.e -1
    conv.i.v
    call.i method 2
    pop.v.v self.m
    push.i 10000
    conv.i.v
    push.i.e -1
    conv.i.v
    push.v self.m
    call.v 1
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_down
.arguments 1
    push.v args.argument0
    push.i.e 0
    conv.i.v
    set.v.v le
    bf deeper
    push.i.e 0
    conv.i.v
    ret.v
deeper:
    push.v args.argument0
    push.i.e 1
    conv.i.v
    sub.v.v
    push.i.e -1
    conv.i.v
    push.v self.m
    call.v 1
    push.i.e 1
    conv.i.v
    add.v.v
    ret.v
