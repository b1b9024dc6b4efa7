; The clock wakes and sets its alarm.
;> show_debug_message("clock wakes");
    push.s "clock wakes"
    conv.s.v
    call.i show_debug_message 1
    popz.v
;> alarm_set(0, 129);
    push.i.e 129
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i alarm_set 2
    popz.v
