; f = function over scr_three (declared with three arguments, reads the
; arguments object) shows its "length", then is called with one argument:
; the call is padded to three.
.locals 1
    push.i 100000
    conv.i.v
    call.i @@script_ref@@ 1
    pop.v.v local.f
    push.s "length"
    conv.s.v
    push.v local.f
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    push.i.e 5
    conv.i.v
    push.i.e -1
    conv.i.v
    push.v local.f
    call.v 1
    popz.v
    exit.i
;; script scr_three
.arguments 0x2003
    push.s "arguments:"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.s "length"
    conv.s.v
    push.v slot.0
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    push.v args.argument2
    call.i typeof 1
    call.i show_debug_message 1
    popz.v
    exit.i
