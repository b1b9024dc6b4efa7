; Files written back on a disk that takes nothing more: each close fails,
; and the game goes on to its next step.
    push.s "kept.txt"
    conv.s.v
    call.i file_text_open_append 1
    pop.v.v global.f
    push.s "more"
    conv.s.v
    push.v global.f
    call.i file_text_write_string 2
    popz.v
    push.v global.f
    call.i file_text_close 1
    popz.v
    push.s "after file_text_close"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.i.e 2
    conv.i.v
    push.s "kept.bin"
    conv.s.v
    call.i file_bin_open 2
    pop.v.v global.b
    push.i.e 90
    conv.i.v
    push.v global.b
    call.i file_bin_write_byte 2
    popz.v
    push.v global.b
    call.i file_bin_close 1
    popz.v
    push.s "after file_bin_close"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.i.e 2
    conv.i.v
    push.s "rewritten.bin"
    conv.s.v
    call.i file_bin_open 2
    pop.v.v global.b
    push.i.e 90
    conv.i.v
    push.v global.b
    call.i file_bin_write_byte 2
    popz.v
    push.v global.b
    call.i file_bin_rewrite 1
    popz.v
    push.i.e 82
    conv.i.v
    push.v global.b
    call.i file_bin_write_byte 2
    popz.v
    push.v global.b
    call.i file_bin_close 1
    popz.v
    push.s "after file_bin_rewrite"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
;; step
    push.s "step ran"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
