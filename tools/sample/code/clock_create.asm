; Twin of ClockCreate. The clock wakes and sets its alarm. The first clock
; prints the room's layers and a tilemap cell, bursts particles, evaluates
; the data file's curve, counts the gamepad slots, calls the extension,
; prints the resource counts and puts the sky through the wave shader, then
; rings the chime; the second loops the evening's tune, pours water into a
; box and echoes 5 bytes over a WebSocket of its own.
.locals 14
;> global.clocksWoken += 1;
    push.v global.clocksWoken
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.clocksWoken
;> show_debug_message("Sample: clock " + string(global.clocksWoken) + " wakes and sets its alarm to 130 steps");
    push.s "Sample: clock "
    conv.s.v
    push.v global.clocksWoken
    call.i string 1
    add.v.v
    push.s " wakes and sets its alarm to 130 steps"
    conv.s.v
    add.v.v
    call.i show_debug_message 1
    popz.v
;> alarm_set(0, 130);
    push.i.e 130
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i alarm_set 2
    popz.v
;> surface_resize(application_surface, 480, 360);
    push.i.e 360
    conv.i.v
    push.i.e 480
    conv.i.v
    push.v builtin.application_surface
    call.i surface_resize 3
    popz.v
;> if (global.clocksWoken == 1) {
    push.v global.clocksWoken
    push.i.e 1
    conv.i.v
    set.v.v eq
    bf sound
;>     var all = layer_get_all(), line = "Sample: layers: ";
    call.i layer_get_all 0
    pop.v.v local.all
    push.s "Sample: layers: "
    conv.s.v
    pop.v.v local.line
;>     for (var i = 0; i < array_length(all); i++) {
    push.i.e 0
    conv.i.v
    pop.v.v local.i
layer:
    push.v local.i
    push.v local.all
    call.i array_length 1
    set.v.v lt
    bf layers
;>         if (i > 0) line += ", ";
    push.v local.i
    push.i.e 0
    conv.i.v
    set.v.v gt
    bf named
    push.v local.line
    push.s ", "
    conv.s.v
    add.v.v
    pop.v.v local.line
named:
;>         var name = layer_get_name(all[i]); if (is_string(name)) line += name;
    push.v local.i
    conv.v.i
    push.v local.all[]
    call.i layer_get_name 1
    pop.v.v local.name
    push.v local.name
    call.i is_string 1
    conv.v.b
    bf nameless
    push.v local.line
    push.v local.name
    add.v.v
    pop.v.v local.line
nameless:
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b layer
;>     }
layers:
;>     show_debug_message(line + "; cell(2,3)=" + string(tilemap_get(layer_tilemap_get_id("Tiles"), 2, 3)));
    push.v local.line
    push.s "; cell(2,3)="
    conv.s.v
    add.v.v
    push.i.e 3
    conv.i.v
    push.i.e 2
    conv.i.v
    push.s "Tiles"
    conv.s.v
    call.i layer_tilemap_get_id 1
    call.i tilemap_get 3
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
;>     var system = part_system_create(), type = part_type_create();
    call.i part_system_create 0
    pop.v.v local.system
    call.i part_type_create 0
    pop.v.v local.type
;>     part_type_shape(type, pt_shape_disk);
    push.i.e 1
    conv.i.v
    push.v local.type
    call.i part_type_shape 2
    popz.v
;>     part_type_size(type, 0.08, 0.16, -0.002, 0);
    push.i.e 0
    conv.i.v
    push.d -0.002
    conv.d.v
    push.d 0.16
    conv.d.v
    push.d 0.08
    conv.d.v
    push.v local.type
    call.i part_type_size 5
    popz.v
;>     part_type_colour2(type, $40E0FF, $2040FF);
    push.i 2113791
    conv.i.v
    push.i 4251903
    conv.i.v
    push.v local.type
    call.i part_type_colour2 3
    popz.v
;>     part_type_alpha2(type, 1, 0.2);
    push.d 0.2
    conv.d.v
    push.i.e 1
    conv.i.v
    push.v local.type
    call.i part_type_alpha2 3
    popz.v
;>     part_type_speed(type, 4, 7, -0.1, 0);
    push.i.e 0
    conv.i.v
    push.d -0.1
    conv.d.v
    push.i.e 7
    conv.i.v
    push.i.e 4
    conv.i.v
    push.v local.type
    call.i part_type_speed 5
    popz.v
;>     part_type_direction(type, 0, 360, 0, 0);
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 360
    conv.i.v
    push.i.e 0
    conv.i.v
    push.v local.type
    call.i part_type_direction 5
    popz.v
;>     part_type_life(type, 30, 30);
    push.i.e 30
    conv.i.v
    push.i.e 30
    conv.i.v
    push.v local.type
    call.i part_type_life 3
    popz.v
;>     part_particles_create(system, 112, 128, type, 20);
    push.i.e 20
    conv.i.v
    push.v local.type
    push.i.e 128
    conv.i.v
    push.i.e 112
    conv.i.v
    push.v local.system
    call.i part_particles_create 5
    popz.v
;>     show_debug_message("Sample: particles: " + string(part_particles_count(system)));
    push.s "Sample: particles: "
    conv.s.v
    push.v local.system
    call.i part_particles_count 1
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
;>     effect_create_above(ef_explosion, 224, 128, 1, $3080FF);
    push.i 3178751
    conv.i.v
    push.i.e 1
    conv.i.v
    push.i.e 128
    conv.i.v
    push.i.e 224
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i effect_create_above 5
    popz.v
;>     var channel = animcurve_get_channel(asset_get_index("ac_ease"), 0);
    push.i.e 0
    conv.i.v
    push.s "ac_ease"
    conv.s.v
    call.i asset_get_index 1
    call.i animcurve_get_channel 2
    pop.v.v local.channel
;>     if (!is_real(channel)) show_debug_message("Sample: animcurve: " + string_format(animcurve_channel_evaluate(channel, 0.25), 1, 1));
    push.v local.channel
    call.i is_real 1
    conv.v.b
    bt pads
    push.s "Sample: animcurve: "
    conv.s.v
    push.i.e 1
    conv.i.v
    push.i.e 1
    conv.i.v
    push.d 0.25
    conv.d.v
    push.v local.channel
    call.i animcurve_channel_evaluate 2
    call.i string_format 3
    add.v.v
    call.i show_debug_message 1
    popz.v
pads:
;>     show_debug_message("Sample: gamepads: " + string(gamepad_get_device_count()));
    push.s "Sample: gamepads: "
    conv.s.v
    call.i gamepad_get_device_count 0
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
;>     virtual_key_show(1); virtual_key_show(2);    // the options file's arrow buttons
    push.i.e 1
    conv.i.v
    call.i virtual_key_show 1
    popz.v
    push.i.e 2
    conv.i.v
    call.i virtual_key_show 1
    popz.v
;>     show_debug_message("Sample: extension: " + string(sample_extension_add(2, 3)));
    push.s "Sample: extension: "
    conv.s.v
    push.i.e 3
    conv.i.v
    push.i.e 2
    conv.i.v
    call.i sample_extension_add 2
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
;>     debug_event("ResourceCounts");
    push.s "ResourceCounts"
    conv.s.v
    call.i debug_event 1
    popz.v
;>     layer_shader(layer_get_id("Background"), sh_wave);    // the sky sways
    push.i.e 0
    conv.i.v
    push.s "Background"
    conv.s.v
    call.i layer_get_id 1
    call.i layer_shader 2
    popz.v
;> }
sound:
;> var voice = audio_play_sound(global.clocksWoken == 1 ? snd_chime : snd_evening, 1, global.clocksWoken != 1);
    push.v global.clocksWoken
    push.i.e 1
    conv.i.v
    set.v.v ne
    conv.b.i
    conv.i.v
    push.i.e 1
    conv.i.v
    push.v global.clocksWoken
    push.i.e 1
    conv.i.v
    set.v.v ne
    conv.b.i
    conv.i.v
    call.i audio_play_sound 3
    pop.v.v local.voice
;> if (global.clocksWoken == 1) { if (is_real(voice)) global.chimeVoice = voice; exit; }
    push.v global.clocksWoken
    push.i.e 1
    conv.i.v
    set.v.v eq
    bf second
    push.v local.voice
    call.i is_real 1
    conv.v.b
    bf rang
    push.v local.voice
    pop.v.v global.chimeVoice
rang:
    exit.i
second:
;> if (global.clocksWoken != 2) exit;
    push.v global.clocksWoken
    push.i.e 2
    conv.i.v
    set.v.v ne
    bf water
    exit.i
water:
;> var fixture = physics_fixture_create();
    call.i physics_fixture_create 0
    pop.v.v local.fixture
;> if (fixture >= 0) {    // the box's inside runs from (200, 120) to (280, 232) in the room
    push.v local.fixture
    push.i.e 0
    conv.i.v
    set.v.v ge
    bf socket
;>     physics_fixture_set_chain_shape(fixture, false);
    push.i.e 0
    conv.i.v
    push.v local.fixture
    call.i physics_fixture_set_chain_shape 2
    popz.v
;>     physics_fixture_add_point(fixture, 200 - x, 120 - y); ... (200, 232), (280, 232), (280, 120)
    push.i.e 120
    conv.i.v
    push.v builtin.y
    sub.v.v
    push.i.e 200
    conv.i.v
    push.v builtin.x
    sub.v.v
    push.v local.fixture
    call.i physics_fixture_add_point 3
    popz.v
    push.i.e 232
    conv.i.v
    push.v builtin.y
    sub.v.v
    push.i.e 200
    conv.i.v
    push.v builtin.x
    sub.v.v
    push.v local.fixture
    call.i physics_fixture_add_point 3
    popz.v
    push.i.e 232
    conv.i.v
    push.v builtin.y
    sub.v.v
    push.i.e 280
    conv.i.v
    push.v builtin.x
    sub.v.v
    push.v local.fixture
    call.i physics_fixture_add_point 3
    popz.v
    push.i.e 120
    conv.i.v
    push.v builtin.y
    sub.v.v
    push.i.e 280
    conv.i.v
    push.v builtin.x
    sub.v.v
    push.v local.fixture
    call.i physics_fixture_add_point 3
    popz.v
;>     physics_fixture_set_density(fixture, 0); physics_fixture_bind(fixture, id); physics_fixture_delete(fixture);
    push.i.e 0
    conv.i.v
    push.v local.fixture
    call.i physics_fixture_set_density 2
    popz.v
    push.v builtin.id
    push.v local.fixture
    call.i physics_fixture_bind 2
    popz.v
    push.v local.fixture
    call.i physics_fixture_delete 1
    popz.v
;>     physics_particle_set_radius(2);
    push.i.e 2
    conv.i.v
    call.i physics_particle_set_radius 1
    popz.v
;>     for (var row = 0; row < 20; row++) for (var column = 0; column < 10; column++)
    push.i.e 0
    conv.i.v
    pop.v.v local.row
row:
    push.v local.row
    push.i.e 20
    conv.i.v
    set.v.v lt
    bf socket
    push.i.e 0
    conv.i.v
    pop.v.v local.column
column:
    push.v local.column
    push.i.e 10
    conv.i.v
    set.v.v lt
    bf rowdone
;>         physics_particle_create(0, 222 + 4 * column, 130 + 4 * row, 0, 0, $FFE0A0, 1, 1);
    push.i.e 1
    conv.i.v
    push.i.e 1
    conv.i.v
    push.i 16769184
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.d 130
    push.d 4
    push.v local.row
    conv.v.d
    mul.d.d
    add.d.d
    conv.d.v
    push.d 222
    push.d 4
    push.v local.column
    conv.v.d
    mul.d.d
    add.d.d
    conv.d.v
    push.i.e 0
    conv.i.v
    call.i physics_particle_create 8
    popz.v
    push.v local.column
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.column
    b column
rowdone:
    push.v local.row
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.row
    b row
;> }
socket:
;> var server = network_create_server_raw(network_socket_ws, 0, 1, true);
    push.i.e 1
    conv.i.v
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 6
    conv.i.v
    call.i network_create_server_raw 4
    pop.v.v local.server
;> if (server < 0) exit;
    push.v local.server
    push.i.e 0
    conv.i.v
    set.v.v lt
    bf listening
    exit.i
listening:
;> var port = network_server_port(server);
    push.v local.server
    call.i network_server_port 1
    pop.v.v local.port
;> if (port <= 0) exit;
    push.v local.port
    push.i.e 0
    conv.i.v
    set.v.v le
    bf client
    exit.i
client:
;> global.webSocketClient = network_create_socket(network_socket_ws);
    push.i.e 6
    conv.i.v
    call.i network_create_socket 1
    pop.v.v global.webSocketClient
;> if (global.webSocketClient < 0) exit;
    push.v global.webSocketClient
    push.i.e 0
    conv.i.v
    set.v.v lt
    bf connect
    exit.i
connect:
;> network_connect_raw(global.webSocketClient, "127.0.0.1", port);
    push.v local.port
    push.s "127.0.0.1"
    conv.s.v
    push.v global.webSocketClient
    call.i network_connect_raw 3
    popz.v
;> var buffer = buffer_create(5, buffer_fixed, 1); network_send_raw(global.webSocketClient, buffer, 5); buffer_delete(buffer);
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 5
    conv.i.v
    call.i buffer_create 3
    pop.v.v local.buffer
    push.i.e 5
    conv.i.v
    push.v local.buffer
    push.v global.webSocketClient
    call.i network_send_raw 3
    popz.v
    push.v local.buffer
    call.i buffer_delete 1
    popz.v
    exit.i
