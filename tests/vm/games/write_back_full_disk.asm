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
    ; Saves of buffers, a secure map and the game, each larger than the disk
; takes.
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 4096
    conv.i.v
    call.i buffer_create 3
    pop.v.v global.buf
; Its last byte set: the whole buffer is in use.
    push.i.e 65
    conv.i.v
    push.i.e 1
    conv.i.v
    push.i.e 4095
    conv.i.v
    push.v global.buf
    call.i buffer_poke 4
    popz.v
    push.s "kept.buf"
    conv.s.v
    push.v global.buf
    call.i buffer_save 2
    popz.v
    push.s "after buffer_save"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.i.e 4096
    conv.i.v
    push.i.e 0
    conv.i.v
    push.s "kept.ext"
    conv.s.v
    push.v global.buf
    call.i buffer_save_ext 4
    popz.v
    push.s "after buffer_save_ext"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.i.e 4096
    conv.i.v
    push.i.e 0
    conv.i.v
    push.s "kept.async"
    conv.s.v
    push.v global.buf
    call.i buffer_save_async 4
    popz.v
    push.s "after buffer_save_async"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    call.i ds_map_create 0
    pop.v.v global.map
    push.i.e 3000
    conv.i.v
    push.s "x"
    conv.s.v
    call.i string_repeat 2
    push.s "k"
    conv.s.v
    push.v global.map
    call.i ds_map_add 3
    popz.v
    push.s "kept.map"
    conv.s.v
    push.v global.map
    call.i ds_map_secure_save 2
    popz.v
    push.s "after ds_map_secure_save"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.s "kept.sav"
    conv.s.v
    call.i game_save 1
    popz.v
    push.s "after game_save"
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
