; The built-ins object "qv" holds every built-in constant but "global":
; c_white and pi are there with their values, "global" is not, and a
; built-in function is there too. The object is read from the global
; struct by its name.
    push.s "qv"
    conv.s.v
    call.i @@Global@@ 0
    call.i variable_struct_get 2
    pop.v.v global.builtins
    push.s "c_white"
    conv.s.v
    push.v global.builtins
    call.i variable_struct_exists 2
    call.i show_debug_message 1
    popz.v
    push.s "pi"
    conv.s.v
    push.v global.builtins
    call.i variable_struct_exists 2
    call.i show_debug_message 1
    popz.v
    push.s "global"
    conv.s.v
    push.v global.builtins
    call.i variable_struct_exists 2
    call.i show_debug_message 1
    popz.v
    push.s "show_debug_message"
    conv.s.v
    push.v global.builtins
    call.i variable_struct_exists 2
    call.i show_debug_message 1
    popz.v
    push.s "c_white"
    conv.s.v
    push.v global.builtins
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    exit.i
