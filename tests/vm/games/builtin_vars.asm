; Built-in variables as a game reaches them: direction kept within a full
; turn, speed and direction giving the components, x held in single
; precision, the visible flag's rounding, alarms outside 0..11 meaning alarm 0 and
; truncated writes, no sequence instance; the game state's rounding, the
; room settings (a transition kind is logged and dropped) and view
; settings, the display facts; then a write of the read-only fps, which
; ends the game with its error.
    push.i.e -90
    conv.i.v
    pop.v.v builtin.direction
    push.v builtin.direction
    call.i show_debug_message 1
    popz.v
    push.i.e 450
    conv.i.v
    pop.v.v builtin.direction
    push.v builtin.direction
    call.i show_debug_message 1
    popz.v
    push.i 720
    conv.i.v
    pop.v.v builtin.direction
    push.v builtin.direction
    call.i show_debug_message 1
    popz.v
    push.i.e 4
    conv.i.v
    pop.v.v builtin.speed
    push.v builtin.hspeed
    call.i show_debug_message 1
    popz.v
    push.v builtin.vspeed
    call.i show_debug_message 1
    popz.v
    push.i.e 90
    conv.i.v
    pop.v.v builtin.direction
    push.v builtin.hspeed
    call.i show_debug_message 1
    popz.v
    push.v builtin.vspeed
    call.i show_debug_message 1
    popz.v
    push.d 0.1
    pop.v.d builtin.x
    push.v builtin.x
    push.d 10000000000
    mul.d.v
    call.i show_debug_message 1
    popz.v
    push.d 0.5
    pop.v.d builtin.visible
    push.v builtin.visible
    call.i show_debug_message 1
    popz.v
    push.i.e -1
    conv.i.v
    pop.v.v builtin.visible
    push.v builtin.visible
    call.i show_debug_message 1
    popz.v
    push.i.e 9
    conv.i.v
    push.i.e 12
    pop.v.v builtin.alarm[]
    push.i.e 0
    push.v builtin.alarm[]
    call.i show_debug_message 1
    popz.v
    push.d 2.9
    push.i.e 3
    pop.v.d builtin.alarm[]
    push.i.e 3
    push.v builtin.alarm[]
    call.i show_debug_message 1
    popz.v
    push.v builtin.sequence_instance
    call.i show_debug_message 1
    popz.v
    push.d 2.5
    pop.v.d builtin.score
    push.v builtin.score
    call.i show_debug_message 1
    popz.v
    push.d 3.5
    pop.v.d builtin.score
    push.v builtin.score
    call.i show_debug_message 1
    popz.v
    push.d 0.4
    pop.v.d builtin.health
    push.d 0.4
    pop.v.d builtin.health
    push.v builtin.health
    call.i show_debug_message 1
    popz.v
    push.d 3
    pop.v.d builtin.transition_kind
    push.v builtin.transition_kind
    call.i show_debug_message 1
    popz.v
    push.d 10
    pop.v.d builtin.transition_steps
    push.v builtin.transition_steps
    call.i show_debug_message 1
    popz.v
    push.d 1
    pop.v.d builtin.room_persistent
    push.v builtin.room_persistent
    call.i show_debug_message 1
    popz.v
    push.d 0.5
    pop.v.d builtin.room_persistent
    push.v builtin.room_persistent
    call.i show_debug_message 1
    popz.v
    push.d 10.5
    push.i.e 8
    pop.v.d builtin.view_xport[]
    push.i.e 0
    push.v builtin.view_xport[]
    call.i show_debug_message 1
    popz.v
    push.d 11.5
    push.i.e -1
    pop.v.d builtin.view_xport[]
    push.i.e 0
    push.v builtin.view_xport[]
    call.i show_debug_message 1
    popz.v
    push.v builtin.font_texture_page_size
    call.i show_debug_message 1
    popz.v
    push.d 2048.7
    pop.v.d builtin.font_texture_page_size
    push.v builtin.font_texture_page_size
    call.i show_debug_message 1
    popz.v
    push.v builtin.webgl_enabled
    call.i show_debug_message 1
    popz.v
    push.v builtin.display_aa
    call.i show_debug_message 1
    popz.v
    push.v builtin.async_load
    call.i show_debug_message 1
    popz.v
    push.d 0.5
    pop.v.d builtin.error_occurred
    push.v builtin.error_occurred
    call.i show_debug_message 1
    popz.v
    push.i.e 30
    conv.i.v
    pop.v.v builtin.fps
    push.s "not reached"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
