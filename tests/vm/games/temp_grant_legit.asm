; What "temprloc" is for: a folder in the game's own temporary folder and
; one in the save area, written, read back, copied and removed.
    push.v builtin.temp_directory
    push.s "staging"
    conv.s.v
    add.v.v
    pop.v.v global.stage
    push.v global.stage
    push.s "temprloc"
    conv.s.v
    call.i buffer_async_group_option 2
    popz.v
    push.v global.stage
    push.s "/sub/a.txt"
    conv.s.v
    add.v.v
    call.i file_text_open_write 1
    pop.v.v global.f
    push.s "staged"
    conv.s.v
    push.v global.f
    call.i file_text_write_string 2
    popz.v
    push.v global.f
    call.i file_text_close 1
    popz.v
    push.v global.stage
    push.s "/sub/a.txt"
    conv.s.v
    add.v.v
    call.i file_exists 1
    call.i show_debug_message 1
    popz.v
    push.v global.stage
    push.s "/sub/a.txt"
    conv.s.v
    add.v.v
    call.i file_text_open_read 1
    pop.v.v global.f
    push.v global.f
    call.i file_text_read_string 1
    call.i show_debug_message 1
    popz.v
    push.v global.f
    call.i file_text_close 1
    popz.v
    push.s "copied.txt"
    conv.s.v
    push.v global.stage
    push.s "/sub/a.txt"
    conv.s.v
    add.v.v
    call.i file_copy 2
    call.i show_debug_message 1
    popz.v
    push.v global.stage
    push.s "/sub"
    conv.s.v
    add.v.v
    call.i directory_destroy 1
    popz.v
    push.v global.stage
    push.s "/sub/a.txt"
    conv.s.v
    add.v.v
    call.i file_exists 1
    call.i show_debug_message 1
    popz.v
    push.v builtin.game_save_id
    push.s "slots"
    conv.s.v
    add.v.v
    pop.v.v global.slots
    push.v global.slots
    push.s "temprloc"
    conv.s.v
    call.i buffer_async_group_option 2
    popz.v
    push.v global.slots
    push.s "/b.txt"
    conv.s.v
    add.v.v
    call.i file_text_open_write 1
    pop.v.v global.f
    push.s "slot"
    conv.s.v
    push.v global.f
    call.i file_text_write_string 2
    popz.v
    push.v global.f
    call.i file_text_close 1
    popz.v
    push.s "slots/b.txt"
    conv.s.v
    call.i file_exists 1
    call.i show_debug_message 1
    popz.v
    push.s "legit done"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
