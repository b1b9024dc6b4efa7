; A global never set whose name is a script's reads as a method value of
; that script: its type, a call through it, and its index.
    push.v global.scr_hello
    call.i typeof 1
    call.i show_debug_message 1
    popz.v
    push.i.e -1
    conv.i.v
    push.v global.scr_hello
    call.v 0
    popz.v
    push.v global.scr_hello
    call.i method_get_index 1
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_hello
    push.s "hello from the script"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
