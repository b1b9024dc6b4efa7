; A data file reaching for the machine's temporary folder: a grant of the
; whole folder, then a write, a delete, a tree removal and reads there.
    push.s "TMPDIR"
    conv.s.v
    call.i environment_get_variable 1
    pop.v.v global.tmp
    push.v global.tmp
    push.s "temprloc"
    conv.s.v
    call.i buffer_async_group_option 2
    popz.v
    push.v global.tmp
    push.s "/planted.txt"
    conv.s.v
    add.v.v
    call.i file_text_open_write 1
    pop.v.v global.f
    push.s "open outside"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.v global.f
    call.i show_debug_message 1
    popz.v
    push.v global.f
    push.i.e 0
    conv.i.v
    set.v.v ge
    bf not_opened
    push.s "planted"
    conv.s.v
    push.v global.f
    call.i file_text_write_string 2
    popz.v
    push.v global.f
    call.i file_text_close 1
    popz.v
not_opened:
    push.s "delete, exists, copy"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.v global.tmp
    push.s "/victim.txt"
    conv.s.v
    add.v.v
    call.i file_delete 1
    call.i show_debug_message 1
    popz.v
    push.v global.tmp
    push.s "/secret.txt"
    conv.s.v
    add.v.v
    call.i file_exists 1
    call.i show_debug_message 1
    popz.v
    push.s "stolen.txt"
    conv.s.v
    push.v global.tmp
    push.s "/secret.txt"
    conv.s.v
    add.v.v
    call.i file_copy 2
    call.i show_debug_message 1
    popz.v
    push.v global.tmp
    push.s "/victim-tree"
    conv.s.v
    add.v.v
    call.i directory_destroy 1
    popz.v
    push.v global.tmp
    call.i directory_destroy 1
    popz.v
; The game's own temporary folder: granted, but its root and what lies
; beside it stay.
    push.v builtin.temp_directory
    push.s "temprloc"
    conv.s.v
    call.i buffer_async_group_option 2
    popz.v
    push.v builtin.temp_directory
    push.s "../victim.txt"
    conv.s.v
    add.v.v
    call.i file_delete 1
    call.i show_debug_message 1
    popz.v
    push.v builtin.temp_directory
    call.i directory_destroy 1
    popz.v
    push.s "."
    conv.s.v
    call.i directory_destroy 1
    popz.v
    push.s "attack done"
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
