; Globals saved by game_save come back from game_load as the value form
; reads them: a struct as a struct (without its object), a pointer as a
; pointer, a real as itself; and the struct is safe to use. It holds no
; object any more, so the variable built-ins find no target in it: obj_main
; (object 0, instance 100006) keeps its hp and gains no mp.
    push.i.e 100
    conv.i.v
    pop.v.v self.hp
    push.i.e 5
    conv.i.v
    push.s "x"
    conv.s.v
    call.i @@NewObject@@ 2
    pop.v.v global.s
    push.i.e 7
    conv.i.v
    call.i ptr 1
    pop.v.v global.p
    push.d 2.5
    conv.d.v
    pop.v.v global.n
    push.s "values.sav"
    conv.s.v
    call.i game_save 1
    popz.v
    push.i.e 0
    conv.i.v
    pop.v.v global.s
    push.i.e 0
    conv.i.v
    pop.v.v global.p
    push.i.e 0
    conv.i.v
    pop.v.v global.n
    push.s "values.sav"
    conv.s.v
    call.i game_load 1
    popz.v
    exit.i
;; step
    push.s "step"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.v global.s
    call.i typeof 1
    call.i show_debug_message 1
    popz.v
    push.v global.p
    call.i typeof 1
    call.i show_debug_message 1
    popz.v
    push.v global.n
    call.i show_debug_message 1
    popz.v
    push.v global.s
    call.i string 1
    call.i show_debug_message 1
    popz.v
    push.v global.s
    call.i variable_struct_get_names 1
    call.i array_length 1
    call.i show_debug_message 1
    popz.v
    push.v global.s
    call.i variable_struct_names_count 1
    call.i show_debug_message 1
    popz.v
    push.s "hp"
    conv.s.v
    push.v global.s
    call.i variable_struct_exists 2
    call.i show_debug_message 1
    popz.v
    push.s "hp"
    conv.s.v
    push.v global.s
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    push.i.e 3
    conv.i.v
    push.s "mp"
    conv.s.v
    push.v global.s
    call.i variable_struct_set 3
    popz.v
    push.s "hp"
    conv.s.v
    push.v global.s
    call.i variable_struct_remove 2
    popz.v
    push.s "hp"
    conv.s.v
    push.i 100006
    conv.i.v
    call.i variable_instance_get 2
    call.i show_debug_message 1
    popz.v
    push.s "mp"
    conv.s.v
    push.i 100006
    conv.i.v
    call.i variable_instance_exists 2
    call.i show_debug_message 1
    popz.v
    exit.i
