; A run-time error after a source line of two-byte letters: the report
; names the line that failed and its own text, not a later line's.
;> // une ligne en français: éééééééééééééééééééééééééééééééééééééééé
    push.s "before"
    conv.s.v
    call.i show_debug_message 1
    popz.v
;> show_debug_message(never_set);
    push.v self.never_set
    call.i show_debug_message 1
    popz.v
;> exit;
;> // third
;> // fourth
    exit.i
