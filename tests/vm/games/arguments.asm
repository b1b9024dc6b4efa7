; Scripts called from bytecode read their own arguments, by number (args)
; and by the built-in variable's id (argsid), and the built-in variables
; argument0 and argument_count are the called script's until it returns.
    push.i.e 20
    conv.i.v
    push.i.e 10
    conv.i.v
    call.i scr_outer 2
    call.i show_debug_message 1
    popz.v
    push.s "seven"
    conv.s.v
    call.i scr_builtins 1
    popz.v
    push.v builtin.argument_count
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_outer
.arguments 2
    push.v args.argument1
    call.i show_debug_message 1
    popz.v
    push.i.e 3
    conv.i.v
    call.i scr_inner 1
    call.i show_debug_message 1
    popz.v
    push.v args.argument0
    call.i show_debug_message 1
    popz.v
    push.v argsid.argument1
    ret.v
;; script scr_inner
.arguments 1
    push.v args.argument0
    push.i.e 100
    conv.i.v
    add.v.v
    ret.v
;; script scr_builtins
    push.v builtin.argument0
    call.i show_debug_message 1
    popz.v
    push.v builtin.argument_count
    call.i show_debug_message 1
    popz.v
    exit.i
