; Twin of ClockMessage. A sequence's broadcast message reaches the first
; clock, which prints it.
.locals 1
;> if (global.clocksWoken != 1) exit;
    push.v global.clocksWoken
    push.i.e 1
    conv.i.v
    set.v.v ne
    bf first
    exit.i
first:
;> var message = ds_map_find_value(event_data, "message");
    push.s "message"
    conv.s.v
    push.v builtin.event_data
    call.i ds_map_find_value 2
    pop.v.v local.message
;> if (is_string(message)) show_debug_message("Sample: sequence message " + message);
    push.v local.message
    call.i is_string 1
    conv.v.b
    bf done
    push.s "Sample: sequence message "
    conv.s.v
    push.v local.message
    add.v.v
    call.i show_debug_message 1
    popz.v
done:
    exit.i
