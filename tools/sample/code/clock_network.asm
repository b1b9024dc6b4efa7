; Twin of ClockNetwork. A networking event reaches the clock: the evening
; server's data goes back to its sender, and what comes back to the clock's
; own client is counted.
.locals 3
;> var map = async_load;
    push.v builtin.async_load
    pop.v.v local.map
;> if (ds_map_find_value(map, "type") != 3) exit;    // network_type_data
    push.s "type"
    conv.s.v
    push.v local.map
    call.i ds_map_find_value 2
    push.i.e 3
    conv.i.v
    set.v.v ne
    bf data
    exit.i
data:
;> var from = ds_map_find_value(map, "id"), size = ds_map_find_value(map, "size");
    push.s "id"
    conv.s.v
    push.v local.map
    call.i ds_map_find_value 2
    pop.v.v local.from
    push.s "size"
    conv.s.v
    push.v local.map
    call.i ds_map_find_value 2
    pop.v.v local.size
;> if (from == global.webSocketClient) show_debug_message("Sample: websocket: " + string(size) + " bytes back");
    push.v local.from
    push.v global.webSocketClient
    set.v.v eq
    bf echo
    push.s "Sample: websocket: "
    conv.s.v
    push.v local.size
    call.i string 1
    add.v.v
    push.s " bytes back"
    conv.s.v
    add.v.v
    call.i show_debug_message 1
    popz.v
    exit.i
echo:
;> else network_send_raw(from, ds_map_find_value(map, "buffer"), size);
    push.v local.size
    push.s "buffer"
    conv.s.v
    push.v local.map
    call.i ds_map_find_value 2
    push.v local.from
    call.i network_send_raw 3
    popz.v
    exit.i
