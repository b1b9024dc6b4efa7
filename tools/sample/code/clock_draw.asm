; Twin of ClockDraw. The evening's water and the player's trail (a fading
; line strip from a vertex buffer); after the last alarm the highscore
; table in white instead.
.locals 1
;> if (global.showScores) { draw_set_colour(c_white); draw_highscore(120, 60, 360, 300); exit; }
    push.v global.showScores
    conv.v.b
    bf play
    push.i 16777215
    conv.i.v
    call.i draw_set_colour 1
    popz.v
    push.i.e 300
    conv.i.v
    push.i.e 360
    conv.i.v
    push.i.e 60
    conv.i.v
    push.i.e 120
    conv.i.v
    call.i draw_highscore 4
    popz.v
    exit.i
play:
;> if (global.clocksWoken == 2) physics_particle_draw(0, 0, spr_player, 0);
    push.v global.clocksWoken
    push.i.e 2
    conv.i.v
    set.v.v eq
    bf trail
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i physics_particle_draw 4
    popz.v
trail:
;> if (global.trailCount < 2) exit;
    push.v global.trailCount
    push.i.e 2
    conv.i.v
    set.v.v lt
    bf format
    exit.i
format:
;> if (global.trailFormat < 0) { vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour(); global.trailFormat = vertex_format_end(); }
    push.v global.trailFormat
    push.i.e 0
    conv.i.v
    set.v.v lt
    bf buffer
    call.i vertex_format_begin 0
    popz.v
    call.i vertex_format_add_position 0
    popz.v
    call.i vertex_format_add_colour 0
    popz.v
    call.i vertex_format_end 0
    pop.v.v global.trailFormat
buffer:
;> if (global.trailBuffer < 0) global.trailBuffer = vertex_create_buffer();
    push.v global.trailBuffer
    push.i.e 0
    conv.i.v
    set.v.v lt
    bf fill
    call.i vertex_create_buffer 0
    pop.v.v global.trailBuffer
fill:
;> vertex_begin(global.trailBuffer, global.trailFormat);
    push.v global.trailFormat
    push.v global.trailBuffer
    call.i vertex_begin 2
    popz.v
;> for (var i = 0; i < global.trailCount; i++) {
    push.i.e 0
    conv.i.v
    pop.v.v local.i
next:
    push.v local.i
    push.v global.trailCount
    set.v.v lt
    bf filled
;>     vertex_position(global.trailBuffer, global.trailX[i], global.trailY[i]);
    push.v local.i
    conv.v.i
    push.v global.trailY[]
    push.v local.i
    conv.v.i
    push.v global.trailX[]
    push.v global.trailBuffer
    call.i vertex_position 3
    popz.v
;>     vertex_colour(global.trailBuffer, 0x40E0FF, (i + 1) / global.trailCount);
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    conv.v.d
    push.v global.trailCount
    conv.v.d
    div.d.d
    conv.d.v
    push.i 4251903
    conv.i.v
    push.v global.trailBuffer
    call.i vertex_colour 3
    popz.v
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b next
;> }
filled:
;> vertex_end(global.trailBuffer); vertex_submit(global.trailBuffer, pr_linestrip, -1);
    push.v global.trailBuffer
    call.i vertex_end 1
    popz.v
    push.i.e -1
    conv.i.v
    push.i.e 3
    conv.i.v
    push.v global.trailBuffer
    call.i vertex_submit 3
    popz.v
    exit.i
