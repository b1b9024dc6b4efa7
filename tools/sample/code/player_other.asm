; Twin of PlayerRoomEnd. The room ends: the trail is forgotten and the
; player's place printed.
;> global.trailCount = 0;
    push.i.e 0
    conv.i.v
    pop.v.v global.trailCount
;> show_debug_message("Sample: player at (" + string(round(x)) + ", " + string(round(y)) + ")");
    push.s "Sample: player at ("
    conv.s.v
    push.v builtin.x
    call.i round 1
    call.i string 1
    add.v.v
    push.s ", "
    conv.s.v
    add.v.v
    push.v builtin.y
    call.i round 1
    call.i string 1
    add.v.v
    push.s ")"
    conv.s.v
    add.v.v
    call.i show_debug_message 1
    popz.v
    exit.i
