; A try whose targets are no numbers: the hook's reader stops the game
; before a record exists.
    push.s "finally"
    conv.s.v
    push.s "catch"
    conv.s.v
    call.i @@try_hook@@ 2
    popz.v
    push.s "not reached"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
