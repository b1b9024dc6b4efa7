; A game that never asks for its own temporary folder reaching for the
; machine's: a grant of the whole folder, a write, a delete and a tree
; removal there, all refused.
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
    call.i directory_destroy 1
    popz.v
    push.s "refused done"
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
