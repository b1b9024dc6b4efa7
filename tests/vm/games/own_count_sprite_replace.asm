; sprite_replace with one argument, a text: a count other than 7 or 9
; answers -1 before any argument is read, so the text is no type error.
    push.s "strip.png"
    conv.s.v
    call.i sprite_replace 1
    call.i show_debug_message 1
    popz.v
    exit.i
