; Twin of PlayerDrawGui. The HUD over the GUI layer: the room, the player's
; place and the score in the data file's font, a wrapped paragraph, a line
; in a font added from the TrueType file beside the data file, the minimap,
; a draining health bar and a few shapes; one frame goes into the save area.
.locals 2
;> draw_set_colour(c_white); draw_set_font(fnt_hud);
    push.i 16777215
    conv.i.v
    call.i draw_set_colour 1
    popz.v
    push.i.e 0
    conv.i.v
    call.i draw_set_font 1
    popz.v
;> var name = room_get_name(global.clocksWoken <= 1 ? 0 : 1);
    push.v global.clocksWoken
    push.i.e 1
    conv.i.v
    set.v.v le
    conv.b.i
    push.i.e 1
    xor.i.i
    conv.i.v
    call.i room_get_name 1
    pop.v.v local.name
;> draw_text(8, 8, "Room: " + (is_string(name) ? name : ""));
    push.s "Room: "
    conv.s.v
    push.v local.name
    call.i is_string 1
    conv.v.b
    bf unnamed
    push.v local.name
    add.v.v
unnamed:
    push.i.e 8
    conv.i.v
    push.i.e 8
    conv.i.v
    call.i draw_text 3
    popz.v
;> draw_text(8, 24, "Player: " + string(round(x)) + ", " + string(round(y)));
    push.s "Player: "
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
    push.i.e 24
    conv.i.v
    push.i.e 8
    conv.i.v
    call.i draw_text 3
    popz.v
;> draw_text(8, 40, "Score: " + string(global.steps));
    push.s "Score: "
    conv.s.v
    push.v global.steps
    call.i string 1
    add.v.v
    push.i.e 40
    conv.i.v
    push.i.e 8
    conv.i.v
    call.i draw_text 3
    popz.v
;> draw_text_ext(8, 64, "Arrow keys walk the meadow; ...", 14, 200);
    push.i.e 200
    conv.i.v
    push.i.e 14
    conv.i.v
    push.s "Arrow keys walk the meadow; the clock rings when the morning is over."
    conv.s.v
    push.i.e 64
    conv.i.v
    push.i.e 8
    conv.i.v
    call.i draw_text_ext 5
    popz.v
;> if (global.hudFileFont == -2) {
    push.v global.hudFileFont
    push.i.e -2
    conv.i.v
    set.v.v eq
    bf added
;>     global.hudFileFont = -1;
    push.i.e -1
    conv.i.v
    pop.v.v global.hudFileFont
;>     var font = font_add("DejaVuSans.ttf", 9, false, false, 32, 127);
    push.i.e 127
    conv.i.v
    push.i.e 32
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 9
    conv.i.v
    push.s "DejaVuSans.ttf"
    conv.s.v
    call.i font_add 6
    pop.v.v local.font
;>     if (is_real(font)) global.hudFileFont = font;
    push.v local.font
    call.i is_real 1
    conv.v.b
    bf added
    push.v local.font
    pop.v.v global.hudFileFont
;> }
added:
;> if (global.hudFileFont >= 0) { draw_set_font(global.hudFileFont); draw_text(8, 130, "DejaVu Sans, added with font_add"); }
    push.v global.hudFileFont
    push.i.e 0
    conv.i.v
    set.v.v ge
    bf plain
    push.v global.hudFileFont
    call.i draw_set_font 1
    popz.v
    push.s "DejaVu Sans, added with font_add"
    conv.s.v
    push.i.e 130
    conv.i.v
    push.i.e 8
    conv.i.v
    call.i draw_text 3
    popz.v
plain:
;> draw_set_font(-1);    // other drawing keeps the default font
    push.i.e -1
    conv.i.v
    call.i draw_set_font 1
    popz.v
;> if (global.minimap >= 0 && surface_exists(global.minimap)) draw_surface_ext(global.minimap, 400, 8, 1.2, 1.2, 0, c_white, 0.9);
    push.v global.minimap
    push.i.e 0
    conv.i.v
    set.v.v ge
    bf health
    push.v global.minimap
    call.i surface_exists 1
    push.i.e 1
    conv.i.v
    set.v.v eq
    bf health
    push.d 0.9
    conv.d.v
    push.i 16777215
    conv.i.v
    push.i.e 0
    conv.i.v
    push.d 1.2
    conv.d.v
    push.d 1.2
    conv.d.v
    push.i.e 8
    conv.i.v
    push.i.e 400
    conv.i.v
    push.v global.minimap
    call.i draw_surface_ext 8
    popz.v
health:
;> draw_healthbar(8, 150, 120, 160, 100 - (global.steps mod 130) * 100 / 130, $202020, c_red, c_lime, 0, true, true);
    push.i.e 1
    conv.i.v
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i 65280
    conv.i.v
    push.i.e 255
    conv.i.v
    push.i 2105376
    conv.i.v
    push.d 100
    push.v global.steps
    conv.v.d
    push.d 130
    mod.d.d
    push.d 100
    mul.d.d
    push.d 130
    div.d.d
    sub.d.d
    conv.d.v
    push.i.e 160
    conv.i.v
    push.i.e 120
    conv.i.v
    push.i.e 150
    conv.i.v
    push.i.e 8
    conv.i.v
    call.i draw_healthbar 11
    popz.v
;> draw_set_colour($FFC040); draw_triangle(130, 160, 140, 150, 150, 160, false); draw_roundrect(4, 146, 154, 164, true); draw_set_colour(c_white);
    push.i 16760896
    conv.i.v
    call.i draw_set_colour 1
    popz.v
    push.i.e 0
    conv.i.v
    push.i.e 160
    conv.i.v
    push.i.e 150
    conv.i.v
    push.i.e 150
    conv.i.v
    push.i.e 140
    conv.i.v
    push.i.e 160
    conv.i.v
    push.i.e 130
    conv.i.v
    call.i draw_triangle 7
    popz.v
    push.i.e 1
    conv.i.v
    push.i.e 164
    conv.i.v
    push.i.e 154
    conv.i.v
    push.i.e 146
    conv.i.v
    push.i.e 4
    conv.i.v
    call.i draw_roundrect 5
    popz.v
    push.i 16777215
    conv.i.v
    call.i draw_set_colour 1
    popz.v
;> if (global.steps == 60) {
    push.v global.steps
    push.i.e 60
    conv.i.v
    set.v.v eq
    bf done
;>     screen_save("sample_shot.png");
    push.s "sample_shot.png"
    conv.s.v
    call.i screen_save 1
    popz.v
;>     show_debug_message("Sample: screen saved " + string(file_exists("sample_shot.png") != 0));
    push.s "Sample: screen saved "
    conv.s.v
    push.s "sample_shot.png"
    conv.s.v
    call.i file_exists 1
    push.i.e 0
    conv.i.v
    set.v.v ne
    conv.b.i
    conv.i.v
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
;> }
done:
    exit.i
