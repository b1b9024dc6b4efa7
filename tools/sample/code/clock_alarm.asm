; The alarm rings.
;> show_debug_message("alarm");
    push.s "alarm"
    conv.s.v
    call.i show_debug_message 1
    popz.v
;> exit;
    exit.i
