; A method value over scr_args (flag bit 0 of its argument word: the call
; builds an arguments object) called with 7 and 8; the script reads its
; locals object's slot 0 and the element 1 of what it holds.
    push.i 100000
    conv.i.v
    call.i @@script_ref@@ 1
    pop.v.v self.f
    push.i.e 8
    conv.i.v
    push.i.e 7
    conv.i.v
    push.i.e -1
    conv.i.v
    push.v self.f
    call.v 2
    popz.v
    push.s "after the call"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_args
.arguments 0x2002
.locals 1
    push.v args.argument0
    call.i show_debug_message 1
    popz.v
    push.v slot.0
    call.i typeof 1
    call.i show_debug_message 1
    popz.v
    push.i.e 1
    conv.i.v
    push.v slot.0
    push.i.e -10
    push.v stack.x
    call.i show_debug_message 1
    popz.v
    exit.i
