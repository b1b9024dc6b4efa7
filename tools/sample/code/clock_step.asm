; Twin of ClockStep. Each step the clock counts the step, lets F1 show and
; hide the debug overlay, times the sky's wave shader in seconds of steps,
; redraws the minimap, shakes the camera for a moment, ends the game a step
; after the highscore table shows, and asks about the banner's blip and the
; chime once each.
.locals 4
;> global.steps += 1;
    push.v global.steps
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.steps
;> if (keyboard_check_pressed(vk_f1)) { global.overlayOn = !global.overlayOn; show_debug_overlay(global.overlayOn); }
    push.i.e 112
    conv.i.v
    call.i keyboard_check_pressed 1
    conv.v.b
    bf wave
    push.v global.overlayOn
    push.i.e 0
    conv.i.v
    set.v.v eq
    conv.b.i
    conv.i.v
    pop.v.v global.overlayOn
    push.v global.overlayOn
    call.i show_debug_overlay 1
    popz.v
wave:
;> if (global.clocksWoken == 1) {
    push.v global.clocksWoken
    push.i.e 1
    conv.i.v
    set.v.v eq
    bf minimap
;>     if (global.waveTime < 0) { var handle = shader_get_uniform(sh_wave, "time"); if (is_real(handle)) global.waveTime = handle; }
    push.v global.waveTime
    push.i.e 0
    conv.i.v
    set.v.v lt
    bf timed
    push.s "time"
    conv.s.v
    push.i.e 0
    conv.i.v
    call.i shader_get_uniform 2
    pop.v.v local.handle
    push.v local.handle
    call.i is_real 1
    conv.v.b
    bf timed
    push.v local.handle
    pop.v.v global.waveTime
timed:
;>     shader_set(sh_wave); shader_set_uniform_f(global.waveTime, global.steps / 30); shader_reset(0);
    push.i.e 0
    conv.i.v
    call.i shader_set 1
    popz.v
    push.v global.steps
    conv.v.d
    push.d 30
    div.d.d
    conv.d.v
    push.v global.waveTime
    call.i shader_set_uniform_f 2
    popz.v
    push.i.e 0
    conv.i.v
    call.i shader_reset 1
    popz.v
;> }
minimap:
;> if (global.minimap < 0 || surface_exists(global.minimap) != 1) global.minimap = surface_create(64, 48);
    push.v global.minimap
    push.i.e 0
    conv.i.v
    set.v.v lt
    bt create
    push.v global.minimap
    call.i surface_exists 1
    push.i.e 1
    conv.i.v
    set.v.v ne
    bf target
create:
    push.i.e 48
    conv.i.v
    push.i.e 64
    conv.i.v
    call.i surface_create 2
    pop.v.v global.minimap
target:
;> if (global.minimap >= 0 && surface_set_target(global.minimap) == 1) {
    push.v global.minimap
    push.i.e 0
    conv.i.v
    set.v.v ge
    bf shake
    push.v global.minimap
    call.i surface_set_target 1
    push.i.e 1
    conv.i.v
    set.v.v eq
    bf shake
;>     draw_clear_alpha($302010, 0.75); draw_set_colour($80FF80); draw_rectangle(0, 0, 63, 47, true);
    push.d 0.75
    conv.d.v
    push.i 3153936
    conv.i.v
    call.i draw_clear_alpha 2
    popz.v
    push.i 8454016
    conv.i.v
    call.i draw_set_colour 1
    popz.v
    push.i.e 1
    conv.i.v
    push.i.e 47
    conv.i.v
    push.i.e 63
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i draw_rectangle 5
    popz.v
;>     draw_set_colour($40E0FF); draw_circle(global.playerX / 16, global.playerY / 16, 2, false); surface_reset_target();
    push.i 4251903
    conv.i.v
    call.i draw_set_colour 1
    popz.v
    push.i.e 0
    conv.i.v
    push.i.e 2
    conv.i.v
    push.v global.playerY
    conv.v.d
    push.d 16
    div.d.d
    conv.d.v
    push.v global.playerX
    conv.v.d
    push.d 16
    div.d.d
    conv.d.v
    call.i draw_circle 4
    popz.v
    call.i surface_reset_target 0
    popz.v
;> }
shake:
;> if (global.steps >= 40 && global.steps < 48) {
    push.v global.steps
    push.i.e 40
    conv.i.v
    set.v.v ge
    bf scores
    push.v global.steps
    push.i.e 48
    conv.i.v
    set.v.v lt
    bf scores
;>     var camera = view_get_camera(0);
    push.i.e 0
    conv.i.v
    call.i view_get_camera 1
    pop.v.v local.camera
;>     if (camera >= 0) camera_set_view_pos(camera, camera_get_view_x(camera) + (global.steps & 1 ? 3 : -3), camera_get_view_y(camera));
    push.v local.camera
    push.i.e 0
    conv.i.v
    set.v.v ge
    bf scores
    push.v local.camera
    call.i camera_get_view_y 1
    push.v local.camera
    call.i camera_get_view_x 1
    push.v global.steps
    conv.v.i
    push.i.e 1
    and.i.i
    push.i.e 6
    mul.i.i
    push.i.e 3
    sub.i.i
    conv.i.v
    add.v.v
    push.v local.camera
    call.i camera_set_view_pos 3
    popz.v
;> }
scores:
;> if (global.showScores && ++global.stepsShowingScores == 2) game_end();
    push.v global.showScores
    conv.v.b
    bf blip
    push.v global.stepsShowingScores
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.stepsShowingScores
    push.v global.stepsShowingScores
    push.i.e 2
    conv.i.v
    set.v.v eq
    bf blip
    push.i.e 0
    conv.i.v
    call.i game_end 1
    popz.v
blip:
;> if (global.clocksWoken != 1) exit;
    push.v global.clocksWoken
    push.i.e 1
    conv.i.v
    set.v.v ne
    bf morning
    exit.i
morning:
;> if (!global.blipAsked) {    // the step after the banner's head passes its audio key (frame 20)
    push.v global.blipAsked
    conv.v.b
    bt chime
;>     var head = -1, elements = layer_get_all_elements(layer_get_id("Banner"));
    push.i.e -1
    conv.i.v
    pop.v.v local.head
    push.s "Banner"
    conv.s.v
    call.i layer_get_id 1
    call.i layer_get_all_elements 1
    pop.v.v local.elements
;>     if (is_array(elements) && array_length(elements) >= 1) head = layer_sequence_get_headpos(elements[0]);
    push.v local.elements
    call.i is_array 1
    conv.v.b
    bf headed
    push.v local.elements
    call.i array_length 1
    push.i.e 1
    conv.i.v
    set.v.v ge
    bf headed
    push.i.e 0
    push.v local.elements[]
    call.i layer_sequence_get_headpos 1
    pop.v.v local.head
headed:
;>     if (head > 20) { global.blipAsked = true; show_debug_message("Sample: sequence audio playing " + string(audio_is_playing(snd_blip) != 0)); }
    push.v local.head
    push.i.e 20
    conv.i.v
    set.v.v gt
    bf chime
    push.i.e 1
    conv.i.v
    pop.v.v global.blipAsked
    push.s "Sample: sequence audio playing "
    conv.s.v
    push.i.e 2
    conv.i.v
    call.i audio_is_playing 1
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
chime:
;> if (!global.chimeAsked) { global.chimeAsked = true; show_debug_message("audio: playing " + string(audio_is_playing(global.chimeVoice) != 0)); }
    push.v global.chimeAsked
    conv.v.b
    bt done
    push.i.e 1
    conv.i.v
    pop.v.v global.chimeAsked
    push.s "audio: playing "
    conv.s.v
    push.v global.chimeVoice
    call.i audio_is_playing 1
    push.i.e 0
    conv.i.v
    set.v.v ne
    conv.b.i
    conv.i.v
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
done:
    exit.i
