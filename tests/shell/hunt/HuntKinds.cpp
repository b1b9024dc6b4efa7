// The kinds of things the hunt's destructive calls are aimed at, each with
// the fixture a pair makes so that the victim instance (global.victim) is
// using one: the thing itself ("thing"), what owns or holds it ("owner"),
// what it was copied from ("source") and a copy that may share its data
// ("copy"), as far as the kind has them.

#include "shell/hunt/HuntTables.h"

#include <cstring>

namespace hunt {

namespace {

const Kind kKinds[] = {
    // The instances: the one whose callback runs, another one it meets, a
    // copy made by instance_copy (sharing its arrays until written), and
    // every instance of its object (an object index as the target).
    {"Instance",
     {"self", "other", "copy", "object"},
     "",
     R"(global.t_self = global.victim;
        global.victim.shared = array_create(4, 7);
        global.t_other = instance_create_depth(64, 64, 0, obj_plain);
        with (global.victim) global.t_copy = instance_copy(false);
        global.t_object = global.victim_object;)",
     R"(with (argument0) { x = x + 1; sprite_index = sprite_index; }
        instance_exists(argument0);)",
     {"instance_destroy(global.t_other)", "instance_destroy(global.t_copy)"}},
    // Objects made at run time for the pair: the victim's object inherits
    // the callback's events from its parent, itself a child of the
    // callback's object, so a change to either touches only this pair.
    {"Object",
     {"object", "parent"},
     R"(global.t_parent = object_add();
        object_set_parent(global.t_parent, global.victim_object);
        global.t_object = object_add();
        object_set_parent(global.t_object, global.t_parent);
        object_set_sprite(global.t_object, object_get_sprite(global.victim_object));
        object_set_persistent(global.t_object, object_get_persistent(global.victim_object));
        global.victim_object = global.t_object;)",
     "",
     R"(object_get_name(argument0); object_get_parent(argument0); object_is_ancestor(argument0, obj_victim_base);)",
     {}},
    // Sprites: the victim's own (a copy of spr_a given spr_anim's frames by
    // an assign), its collision mask (a box mask of its own), the sprite its
    // own was assigned from, and a copy of its own; a font and particles are
    // made of them.
    {"Sprite",
     {"thing", "mask", "source", "copy"},
     "",
     R"(global.t_source = sprite_duplicate(spr_anim);
        global.t_thing = sprite_duplicate(spr_a);
        sprite_assign(global.t_thing, global.t_source);
        global.t_copy = sprite_duplicate(global.t_thing);
        global.t_mask = sprite_duplicate(spr_a);
        sprite_collision_mask(global.t_mask, true, 1, 0, 0, 0, 0, 1, 0);
        global.victim.sprite_index = global.t_thing;
        global.victim.mask_index = global.t_mask;
        global.victim.image_speed = 1;
        global.t_layer = layer_create(-11);
        layer_sprite_create(global.t_layer, 32, 32, global.t_thing);
        layer_background_create(global.t_layer, global.t_copy);
        global.t_font = font_add_sprite(global.t_copy, 65, true, 1);
        draw_set_font(global.t_font);
        global.t_system = part_system_create();
        global.t_type = part_type_create();
        part_type_sprite(global.t_type, global.t_source, true, true, false);
        part_type_life(global.t_type, 100, 100);
        part_particles_create(global.t_system, 64, 64, global.t_type, 4);)",
     R"(sprite_get_width(argument0); sprite_get_number(argument0); draw_sprite(argument0, 0, 0, 0);
        draw_text(0, 0, "AB"); with (global.victim) draw_self();)",
     {"layer_destroy(global.t_layer)", "draw_set_font(-1)", "font_delete(global.t_font)",
      "part_system_destroy(global.t_system)", "part_type_destroy(global.t_type)", "sprite_delete(global.t_thing)",
      "sprite_delete(global.t_copy)", "sprite_delete(global.t_source)", "sprite_delete(global.t_mask)"}},
    // A font made from a sprite, the font drawing is set to.
    {"Font",
     {"thing", "sprite"},
     "",
     R"(global.t_sprite = sprite_duplicate(spr_anim);
        global.t_thing = font_add_sprite(global.t_sprite, 65, true, 1);
        draw_set_font(global.t_thing);)",
     R"(draw_text(0, 0, "AB"); string_width("AB"); font_get_name(argument0);)",
     {"draw_set_font(-1)", "font_delete(global.t_thing)", "sprite_delete(global.t_sprite)"}},
    // The path the victim follows, the path it was copied from, a copy.
    {"Path",
     {"thing", "source", "copy"},
     "",
     R"(global.t_source = path_add();
        path_add_point(global.t_source, 64, 64, 100);
        path_add_point(global.t_source, 96, 64, 100);
        path_add_point(global.t_source, 96, 96, 100);
        global.t_thing = path_add();
        path_assign(global.t_thing, global.t_source);
        global.t_copy = path_duplicate(global.t_thing);
        with (global.victim) path_start(global.t_thing, 1, 0, false);)",
     R"(path_get_length(argument0); path_get_x(argument0, 0.5); path_get_number(argument0);)",
     {"path_delete(global.t_thing)", "path_delete(global.t_copy)", "path_delete(global.t_source)"}},
    // The timeline the victim runs.
    {"Timeline",
     {"thing"},
     "",
     R"(global.t_thing = timeline_add();
        timeline_moment_add_script(global.t_thing, 0, hunt_nothing);
        timeline_moment_add_script(global.t_thing, 3, hunt_nothing);
        with (global.victim) { timeline_index = global.t_thing; timeline_running = true; timeline_loop = true; })",
     R"(timeline_exists(argument0); timeline_max_moment(argument0);)",
     {"timeline_delete(global.t_thing)"}},
    // The layer the victim is on, and another one.
    {"Layer",
     {"thing", "other"},
     "",
     R"(global.t_thing = layer_create(-10, "hunt_layer");
        layer_add_instance(global.t_thing, global.victim);
        global.t_other = layer_create(-20);
        layer_sprite_create(global.t_thing, 0, 0, spr_a);)",
     R"(layer_get_depth(argument0); layer_get_all_elements(argument0); layer_get_visible(argument0);)",
     {"layer_destroy(global.t_thing)", "layer_destroy(global.t_other)"}},
    // A camera the first view shows, and the one it had before.
    {"Camera",
     {"thing", "before"},
     "",
     R"(global.t_before = view_camera[0];
        global.t_thing = camera_create_view(0, 0, 128, 128);
        view_enabled = true; view_visible[0] = true;
        view_camera[0] = global.t_thing;
        camera_set_view_target(global.t_thing, global.victim);)",
     R"(camera_get_view_x(argument0); camera_get_view_target(argument0);)",
     {"view_camera[0] = global.t_before", "camera_destroy(global.t_thing)", "view_enabled = false"}},
    // The running room, and the other one.
    {"Room",
     {"current", "other"},
     "",
     R"(global.t_current = room;
        global.t_other = rm_b;
        if (room == rm_b) global.t_other = rm_a;)",
     R"(room_get_name(argument0); room_exists(argument0);)",
     {}},
    // No target: the call acts on the whole game.
    {"Game", {"game"}, "", "global.t_game = 0;", "", {}},
    // Containers: a map held in the victim and in another map that owns
    // it, and a copy of it.
    {"Map",
     {"thing", "owner", "copy"},
     "",
     R"(global.t_thing = ds_map_create();
        ds_map_add(global.t_thing, "k", 1);
        global.t_owner = ds_map_create();
        ds_map_add_map(global.t_owner, "child", global.t_thing);
        global.t_copy = ds_map_create();
        ds_map_copy(global.t_copy, global.t_thing);
        global.victim.map = global.t_thing;)",
     R"(ds_map_find_value(argument0, "k"); ds_map_size(argument0); ds_map_exists(argument0, "child");)",
     {"ds_map_destroy(global.t_owner)", "ds_map_destroy(global.t_thing)", "ds_map_destroy(global.t_copy)"}},
    {"List",
     {"thing", "owner", "copy"},
     "",
     R"(global.t_thing = ds_list_create();
        ds_list_add(global.t_thing, 1, 2, 3);
        global.t_owner = ds_map_create();
        ds_map_add_list(global.t_owner, "child", global.t_thing);
        global.t_copy = ds_list_create();
        ds_list_copy(global.t_copy, global.t_thing);
        global.victim.list = global.t_thing;)",
     R"(ds_list_find_value(argument0, 0); ds_list_size(argument0); ds_list_sort(argument0, true);)",
     {"ds_map_destroy(global.t_owner)", "ds_list_destroy(global.t_thing)", "ds_list_destroy(global.t_copy)"}},
    {"Grid",
     {"thing", "copy"},
     "",
     R"(global.t_thing = ds_grid_create(4, 4);
        ds_grid_set(global.t_thing, 1, 1, 5);
        global.t_copy = ds_grid_create(1, 1);
        ds_grid_copy(global.t_copy, global.t_thing);)",
     R"(ds_grid_get(argument0, 1, 1); ds_grid_width(argument0); ds_grid_get_max(argument0, 0, 0, 3, 3);)",
     {"ds_grid_destroy(global.t_thing)", "ds_grid_destroy(global.t_copy)"}},
    {"Stack",
     {"thing", "copy"},
     "",
     R"(global.t_thing = ds_stack_create(); ds_stack_push(global.t_thing, 1, 2);
        global.t_copy = ds_stack_create(); ds_stack_copy(global.t_copy, global.t_thing);)",
     R"(ds_stack_top(argument0); ds_stack_size(argument0);)",
     {"ds_stack_destroy(global.t_thing)", "ds_stack_destroy(global.t_copy)"}},
    {"Queue",
     {"thing", "copy"},
     "",
     R"(global.t_thing = ds_queue_create(); ds_queue_enqueue(global.t_thing, 1, 2);
        global.t_copy = ds_queue_create(); ds_queue_copy(global.t_copy, global.t_thing);)",
     R"(ds_queue_head(argument0); ds_queue_size(argument0);)",
     {"ds_queue_destroy(global.t_thing)", "ds_queue_destroy(global.t_copy)"}},
    {"Priority",
     {"thing", "copy"},
     "",
     R"(global.t_thing = ds_priority_create(); ds_priority_add(global.t_thing, "a", 1);
        global.t_copy = ds_priority_create(); ds_priority_copy(global.t_copy, global.t_thing);)",
     R"(ds_priority_find_max(argument0); ds_priority_size(argument0);)",
     {"ds_priority_destroy(global.t_thing)", "ds_priority_destroy(global.t_copy)"}},
    // An array the victim holds, and a second variable sharing it.
    {"Array",
     {"thing", "copy"},
     "",
     R"(global.t_thing = array_create(6, 1);
        global.victim.data = global.t_thing;
        global.t_copy = global.t_thing;)",
     R"(array_length(argument0); array_get(argument0, 0);)",
     {}},
    // A struct the victim holds.
    {"Struct",
     {"thing"},
     "",
     R"(global.t_thing = @@NewObject@@();
        variable_struct_set(global.t_thing, "a", array_create(2, 3));
        global.victim.data = global.t_thing;)",
     R"(variable_struct_get(argument0, "a"); variable_struct_names_count(argument0);)",
     {}},
    // A buffer.
    {"Buffer",
     {"thing"},
     "",
     R"(global.t_thing = buffer_create(64, buffer_grow, 1); buffer_write(global.t_thing, buffer_u32, 7);)",
     R"(buffer_peek(argument0, 0, buffer_u32); buffer_get_size(argument0);)",
     {"buffer_delete(global.t_thing)"}},
    // A surface drawing goes to, and the application surface.
    {"Surface",
     {"thing", "application", "view"},
     "",
     R"(global.t_thing = surface_create(16, 16); global.t_application = application_surface;
        global.t_view = surface_create(64, 64);
        view_enabled = true; view_visible[1] = true; view_surface_id[1] = global.t_view;)",
     R"(surface_set_target(argument0); draw_sprite(spr_a, 0, 0, 0); surface_reset_target();
        draw_surface(argument0, 0, 0); surface_get_width(argument0);)",
     {"view_surface_id[1] = -1", "view_visible[1] = false", "view_enabled = false", "surface_free(global.t_thing)",
      "surface_free(global.t_view)"}},
    // A vertex buffer and its format.
    {"VertexBuffer",
     {"thing", "format"},
     "",
     R"(vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour();
        global.t_format = vertex_format_end();
        global.t_thing = vertex_create_buffer();
        vertex_begin(global.t_thing, global.t_format);
        vertex_position(global.t_thing, 0, 0); vertex_colour(global.t_thing, 255, 1);
        vertex_position(global.t_thing, 8, 0); vertex_colour(global.t_thing, 255, 1);
        vertex_position(global.t_thing, 0, 8); vertex_colour(global.t_thing, 255, 1);
        vertex_end(global.t_thing);
        global.victim.vbuffer = global.t_thing;
        global.t_buffer = buffer_create_from_vertex_buffer(global.t_thing, buffer_fixed, 1);
        global.t_made = vertex_create_buffer_from_buffer(global.t_buffer, global.t_format);)",
     R"(vertex_submit(global.t_thing, pr_trianglelist, -1); vertex_get_number(global.t_thing);
        vertex_submit(global.t_made, pr_trianglelist, -1);)",
     {"vertex_delete_buffer(global.t_thing)", "vertex_delete_buffer(global.t_made)",
      "buffer_delete(global.t_buffer)", "vertex_format_delete(global.t_format)"}},
    // A particle system with live particles of a type, and its emitter.
    {"Particles",
     {"system", "type", "emitter"},
     "",
     R"(global.t_system = part_system_create();
        global.t_type = part_type_create();
        part_type_life(global.t_type, 100, 100);
        part_type_sprite(global.t_type, spr_anim, true, true, false);
        part_particles_create(global.t_system, 64, 64, global.t_type, 8);
        global.t_emitter = part_emitter_create(global.t_system);
        part_emitter_region(global.t_system, global.t_emitter, 60, 70, 60, 70, ps_shape_rectangle, ps_distr_linear);
        part_emitter_stream(global.t_system, global.t_emitter, global.t_type, 2);)",
     R"(part_particles_count(global.t_system); part_system_drawit(global.t_system);
        part_system_update(global.t_system);)",
     {"part_system_destroy(global.t_system)", "part_type_destroy(global.t_type)"}},
    // A socket server and a client connected to it.
    {"Socket",
     {"thing", "client"},
     "",
     R"(global.t_thing = network_create_server(0, 0, 4);
        global.t_client = network_create_socket(0);
        network_connect(global.t_client, "127.0.0.1", network_server_port(global.t_thing));)",
     R"(global.packet = buffer_create(8, buffer_fixed, 1);
        network_send_packet(argument0, global.packet, 8); buffer_delete(global.packet);)",
     {"network_destroy(global.t_client)", "network_destroy(global.t_thing)"}},
    // A sequence: the victim plays one made for the pair on an element of a
    // layer of its own.
    {"Sequence",
     {"thing"},
     "",
     R"(global.t_thing = sequence_create();
        global.t_layer = layer_create(-45);
        global.t_element = layer_sequence_create(global.t_layer, 0, 0, global.t_thing);)",
     R"(sequence_exists(argument0); layer_sequence_get_headpos(global.t_element);)",
     {"layer_destroy(global.t_layer)", "sequence_destroy(global.t_thing)"}},
    // A sequence element of a layer, and the layer.
    {"SequenceElement",
     {"thing", "layer"},
     "",
     R"(global.t_sequence = sequence_create();
        global.t_layer = layer_create(-46);
        global.t_thing = layer_sequence_create(global.t_layer, 0, 0, global.t_sequence);)",
     R"(layer_sequence_get_headpos(argument0); layer_sequence_is_finished(argument0);
        layer_sequence_get_instance(argument0);)",
     {"layer_destroy(global.t_layer)", "sequence_destroy(global.t_sequence)"}},
    // Physics: a fixture bound to the victim's body, a joint between the
    // victim and another body, and the room's world.
    {"PhysicsFixture",
     {"thing", "bound"},
     "",
     R"(global.t_thing = physics_fixture_create();
        physics_fixture_set_box_shape(global.t_thing, 2, 2);
        physics_fixture_set_density(global.t_thing, 1);
        global.t_bound = physics_fixture_bind(global.t_thing, global.victim);)",
     R"(physics_test_overlap(64, 64, 0, obj_pblock); with (global.victim) physics_apply_impulse(x, y, 1, 1);)",
     {"physics_remove_fixture(global.victim, global.t_bound)", "physics_fixture_delete(global.t_thing)"},
     true},
    {"PhysicsJoint",
     {"thing"},
     "",
     R"(global.t_other = instance_create_depth(80, 40, 0, obj_pblock);
        global.t_thing = physics_joint_distance_create(global.victim, global.t_other, 64, 60, 80, 40, false);)",
     R"(physics_joint_get_value(argument0, phy_joint_length_1);)",
     {"physics_joint_delete(global.t_thing)", "instance_destroy(global.t_other)"},
     true},
    {"PhysicsWorld", {"world"}, "", "global.t_world = room;", "physics_world_gravity(0, 10);", {}, true},
    // Audio: a looping voice of a sound, a sound made from a buffer (and
    // the buffer), a play queue (and its queued buffer), an emitter a voice
    // plays on, a sync group, a loaded audio group, a stream.
    {"Voice",
     {"thing"},
     "",
     R"(global.t_thing = audio_play_sound(snd_hunt, 1, true);)",
     R"(audio_is_playing(argument0); audio_sound_get_track_position(argument0); audio_sound_gain(argument0, 0.5, 0);)",
     {"audio_stop_sound(global.t_thing)"},
     false,
     true},
    {"BufferSound",
     {"thing", "buffer"},
     "",
     R"(global.t_buffer = buffer_create(16000, buffer_fixed, 2);
        buffer_fill(global.t_buffer, 0, buffer_s16, 3000, 16000);
        global.t_thing = audio_create_buffer_sound(global.t_buffer, buffer_s16, 8000, 0, 16000, audio_mono);
        global.t_voice = audio_play_sound(global.t_thing, 1, true);)",
     R"(audio_is_playing(global.t_voice); audio_sound_length(global.t_thing); audio_play_sound(global.t_thing, 1, false);)",
     {"audio_stop_sound(global.t_voice)", "audio_free_buffer_sound(global.t_thing)",
      "buffer_delete(global.t_buffer)"},
     false,
     true},
    {"PlayQueue",
     {"thing", "buffer"},
     "",
     R"(global.t_buffer = buffer_create(800, buffer_fixed, 2);
        buffer_fill(global.t_buffer, 0, buffer_s16, 2000, 800);
        global.t_thing = audio_create_play_queue(buffer_s16, 8000, audio_mono);
        audio_queue_sound(global.t_thing, global.t_buffer, 0, 800);
        audio_queue_sound(global.t_thing, global.t_buffer, 0, 800);
        global.t_voice = audio_play_sound(global.t_thing, 1, false);)",
     R"(audio_is_playing(global.t_voice); audio_queue_sound(global.t_thing, global.t_buffer, 0, 800);)",
     {"audio_stop_sound(global.t_voice)", "audio_free_play_queue(global.t_thing)",
      "buffer_delete(global.t_buffer)"},
     false,
     true},
    {"Emitter",
     {"thing"},
     "",
     R"(global.t_thing = audio_emitter_create();
        global.t_voice = audio_play_sound_on(global.t_thing, snd_hunt, true, 1);)",
     R"(audio_emitter_gain(argument0, 0.5); audio_is_playing(global.t_voice);)",
     {"audio_stop_sound(global.t_voice)", "audio_emitter_free(global.t_thing)"},
     false,
     true},
    {"SyncGroup",
     {"thing"},
     "",
     R"(global.t_thing = audio_create_sync_group(true);
        audio_play_in_sync_group(global.t_thing, snd_hunt);
        audio_start_sync_group(global.t_thing);)",
     R"(audio_sync_group_is_playing(argument0); audio_sync_group_get_track_pos(argument0);)",
     {"audio_stop_sync_group(global.t_thing)", "audio_destroy_sync_group(global.t_thing)"},
     false,
     true},
    {"AudioGroup",
     {"thing"},
     "",
     R"(global.t_thing = 1; audio_group_load(1); global.t_voice = audio_play_sound(snd_grouped, 1, true);)",
     R"(audio_group_is_loaded(argument0); audio_play_sound(snd_grouped, 1, false);)",
     {"audio_stop_sound(global.t_voice)", "audio_group_unload(1)"},
     false,
     true},
    {"Stream",
     {"thing"},
     "",
     R"(global.t_thing = audio_create_stream("hunt.ogg");
        global.t_voice = audio_play_sound(global.t_thing, 1, true);)",
     R"(audio_is_playing(global.t_voice); audio_sound_length(argument0); audio_play_sound(argument0, 1, false);)",
     {"audio_stop_sound(global.t_voice)", "audio_destroy_stream(global.t_thing)"},
     false,
     true},
    // Elements of a layer of the pair's own: a sprite, a background, a
    // tilemap and a tile, each drawing a sprite made for the pair.
    {"SpriteElement",
     {"thing"},
     "",
     R"(global.t_layer = layer_create(-13); global.t_sprite = sprite_duplicate(spr_anim);
        global.t_thing = layer_sprite_create(global.t_layer, 48, 48, global.t_sprite);)",
     R"(layer_sprite_get_sprite(argument0); layer_sprite_get_x(argument0);)",
     {"layer_destroy(global.t_layer)", "sprite_delete(global.t_sprite)"}},
    {"BackgroundElement",
     {"thing"},
     "",
     R"(global.t_layer = layer_create(-14); global.t_sprite = sprite_duplicate(spr_anim);
        global.t_thing = layer_background_create(global.t_layer, global.t_sprite);
        layer_background_htiled(global.t_thing, true);)",
     R"(layer_background_get_sprite(argument0); layer_background_get_visible(argument0);)",
     {"layer_destroy(global.t_layer)", "sprite_delete(global.t_sprite)"}},
    {"TilemapElement",
     {"thing"},
     "",
     R"(global.t_layer = layer_create(-15);
        global.t_thing = layer_tilemap_create(global.t_layer, 0, 0, ts, 8, 8);
        tilemap_set(global.t_thing, 1, 2, 2);)",
     R"(tilemap_get(argument0, 2, 2); tilemap_get_width(argument0); draw_tilemap(argument0, 0, 0);)",
     {"layer_destroy(global.t_layer)"}},
    {"TileElement",
     {"thing"},
     "",
     R"(global.t_layer = layer_create(-16);
        global.t_thing = layer_tile_create(global.t_layer, 8, 8, ts, 0, 0, 2, 2);)",
     R"(layer_tile_get_x(argument0); layer_tile_get_sprite(argument0);)",
     {"layer_destroy(global.t_layer)"}},
    // An animation curve.
    {"AnimCurve",
     {"thing"},
     "",
     R"(global.t_thing = animcurve_create();)",
     R"(animcurve_exists(argument0); animcurve_get(argument0);)",
     {"animcurve_destroy(global.t_thing)"}},
    // Particles of the physics world.
    {"PhysicsParticles",
     {"thing"},
     "",
     R"(global.t_thing = physics_particle_create(0, 64, 64, 0, 0, 255, 1, 0);
        physics_particle_create(0, 66, 64, 0, 0, 255, 1, 0);
        global.t_group = physics_particle_group_begin(0, 0, 64, 80, 0, 0, 0, 0, 255, 1, 1, 0);
        physics_particle_group_circle(8);
        physics_particle_group_end();)",
     R"(physics_particle_count(); physics_particle_draw(0, 0, spr_a, 0);)",
     {"physics_particle_delete_region_box(0, 0, 256, 256)"},
     true},
    // Nothing aimed at: creations that grow the runner's tables.
    {"Growth",
     {"game"},
     "",
     "global.t_game = 0; global.t_layer = layer_create(-17);",
     "",
     {"layer_destroy(global.t_layer)"}},
    // A motion-planning grid.
    {"MotionGrid",
     {"thing"},
     "",
     R"(global.t_thing = mp_grid_create(0, 0, 16, 16, 8, 8); mp_grid_add_cell(global.t_thing, 3, 3);)",
     R"(mp_grid_get_cell(argument0, 3, 3); global.p = path_add();
        mp_grid_path(argument0, global.p, 4, 4, 100, 100, true); path_delete(global.p);)",
     {"mp_grid_destroy(global.t_thing)"}},
};

} // namespace

std::span<const Kind> Kinds() {
    return kKinds;
}

const Kind* FindKind(const std::string& name) {
    for (const Kind& k : kKinds)
        if (name == k.name) return &k;
    return nullptr;
}

} // namespace hunt
