; A run-time error in room code with its source lines: the report names the
; line that failed and its text.
;> show_debug_message("before");
    push.s "before"
    conv.s.v
    call.i show_debug_message 1
    popz.v
;> show_debug_message(never_set);
    push.v self.never_set
    call.i show_debug_message 1
    popz.v
;> exit;
    exit.i
