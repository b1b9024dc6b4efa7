; The built-ins object reaches a game-wide variable through a pair of
; native accessor functions: the getter takes no argument, the setter one.
    push.s "qv"
    conv.s.v
    call.i @@Global@@ 0
    call.i variable_struct_get 2
    pop.v.v global.builtins
    push.s "Object"
    conv.s.v
    call.i @@Global@@ 0
    call.i variable_struct_get 2
    pop.v.v global.objects
    push.s "getOwnPropertyDescriptor"
    conv.s.v
    push.v global.objects
    call.i variable_struct_get 2
    pop.v.v global.describe
    push.s "score"
    conv.s.v
    push.v global.builtins
    push.v global.objects
    push.v global.describe
    call.v 2
    pop.v.v global.pair
    push.s "get"
    conv.s.v
    push.v global.pair
    call.i variable_struct_get 2
    pop.v.v global.getter
    push.s "set"
    conv.s.v
    push.v global.pair
    call.i variable_struct_get 2
    pop.v.v global.setter
    push.s "length"
    conv.s.v
    push.v global.getter
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    push.s "length"
    conv.s.v
    push.v global.setter
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    exit.i
