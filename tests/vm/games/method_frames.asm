; Method values over bytecode scripts: a bound self, a missing argument,
; exit and running off the end; the caller's self afterwards.
    push.i 100000
    conv.i.v
    push.i 100001
    conv.i.v
    call.i method 2
    pop.v.v self.who
    push.i.e 7
    conv.i.v
    push.i.e -1
    conv.i.v
    push.v self.who
    call.v 1
    call.i show_debug_message 1
    popz.v
    push.i 100001
    conv.i.v
    push.i.e -1
    conv.i.v
    call.i method 2
    pop.v.v self.off
    push.i.e -1
    conv.i.v
    push.v self.off
    call.v 0
    call.i show_debug_message 1
    popz.v
    push.v builtin.id
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_who
.arguments 2
    push.v builtin.id
    call.i show_debug_message 1
    popz.v
    push.v args.argument0
    call.i show_debug_message 1
    popz.v
    push.v args.argument1
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_off
    push.i.e 5
    conv.i.v
    popz.v
