// The events and callbacks the runner raises while it holds a thing, each
// with the recipe that makes the runner raise it on a fresh victim. Event
// families with a constant per member (user events, the views' outside and
// boundary events) are generated from the runner's constant table; every
// event constant is either raised by a callback here or listed as not
// raised, with the reason (DestructiveCallsGame.EveryEventConstantIsRaised).

#include "shell/hunt/HuntTables.h"

#include "core/code/ConstantTable.h"

#include <string>
#include <tuple>

namespace hunt {

namespace {

constexpr int kOther = 7;
constexpr int kDraw = 8;

// Async events raise async_load as their map; the asynchronous buffer
// events also hold a buffer.
const Provided kAsyncMap = {"Map", "global.t_thing = async_load;"};

std::vector<Callback> Build() {
    std::vector<Callback> out;
    auto add = [&](Callback cb) { out.push_back(std::move(cb)); };

    // Instance events of the step and its stages.
    add({.name = "step", .constants = {"ev_step", "ev_step_normal"}, .events = {{3, 0}}});
    add({.name = "begin step", .constants = {"ev_step_begin"}, .events = {{3, 1}}});
    add({.name = "end step", .constants = {"ev_step_end"}, .events = {{3, 2}}});
    // Creation, destruction and clean-up, raised by the calls that make and
    // destroy the victim.
    const std::string create = "global.victim = instance_create_depth(64, 64, 0, global.victim_object);";
    add({.name = "create",
         .constants = {"ev_create"},
         .events = {{0, 0}},
         .prepare = "global.victim = noone;",
         .trigger = create});
    add({.name = "pre-create",
         .constants = {"ev_pre_create"},
         .events = {{14, 0}},
         .prepare = "global.victim = noone;",
         .trigger = create});
    add({.name = "destroy",
         .constants = {"ev_destroy"},
         .events = {{1, 0}},
         .trigger = "instance_destroy(global.victim);"});
    add({.name = "clean-up",
         .constants = {"ev_clean_up", "ev_cleanup"},
         .events = {{12, 0}},
         .trigger = "instance_destroy(global.victim);"});
    add({.name = "changed away",
         .events = {{1, 0}},
         .trigger = "with (global.victim) instance_change(obj_plain, true);"});
    // Drawing and its stages: the draw event (ev_draw), the GUI (ev_gui),
    // and the stages without a constant of their own (begin, end, GUI
    // begin, GUI end, pre- and post-draw).
    add({.name = "draw", .constants = {"ev_draw"}, .events = {{kDraw, 0}}});
    add({.name = "draw GUI", .constants = {"ev_gui"}, .events = {{kDraw, 64}}});
    for (const auto& [subtype, name] : std::vector<std::pair<int, const char*>>{{72, "draw begin"},
                                                                                {73, "draw end"},
                                                                                {74, "draw GUI begin"},
                                                                                {75, "draw GUI end"},
                                                                                {76, "pre-draw"},
                                                                                {77, "post-draw"}})
        add({.name = name, .events = {{kDraw, subtype}}});
    // The alarms, 0 to 11.
    for (int n = 0; n < 12; ++n)
        add({.name = "alarm " + std::to_string(n),
             .constants = {"ev_alarm"},
             .events = {{2, n}},
             .trigger = "with (global.victim) alarm[" + std::to_string(n) + "] = 1;"});
    // A collision with a block at the same place.
    add({.name = "collision",
         .constants = {"ev_collision"},
         .events = {{4, 1}},
         .prepare = "global.victim = instance_create_depth(64, 64, 0, global.victim_object);"
                    "global.block = instance_create_depth(64, 64, 0, obj_block);",
         .provides = {{"Instance", "global.t_other = @@Other@@();"}}});
    // The other events.
    add({.name = "outside room",
         .constants = {"ev_outside"},
         .events = {{kOther, 0}},
         .prepare = "global.victim = instance_create_depth(-64, -64, 0, global.victim_object);"});
    add({.name = "intersect boundary",
         .constants = {"ev_boundary"},
         .events = {{kOther, 1}},
         .prepare = "global.victim = instance_create_depth(-2, 64, 0, global.victim_object);"});
    add({.name = "no more lives",
         .constants = {"ev_no_more_lives"},
         .events = {{kOther, 6}},
         .trigger = "lives = 1; lives = 0;"});
    add({.name = "no more health",
         .constants = {"ev_no_more_health"},
         .events = {{kOther, 9}},
         .trigger = "health = 1; health = 0;"});
    add({.name = "animation end",
         .constants = {"ev_animation_end"},
         .events = {{kOther, 7}},
         .sprite = "spr_anim"});
    add({.name = "end of path",
         .constants = {"ev_end_of_path"},
         .events = {{kOther, 8}},
         .trigger = "global.short = path_add(); path_add_point(global.short, 64, 64, 100);"
                    "path_add_point(global.short, 66, 64, 100);"
                    "with (global.victim) path_start(global.short, 4, 0, true);",
         .finish = {"path_delete(global.short)"}});
    add({.name = "room start",
         .constants = {"ev_room_start"},
         .events = {{kOther, 4}},
         .trigger = "if (room == rm_a) room_goto(rm_b); else room_goto(rm_a);",
         .persistent = true});
    add({.name = "room end",
         .constants = {"ev_room_end"},
         .events = {{kOther, 5}},
         .trigger = "if (room == rm_a) room_goto(rm_b); else room_goto(rm_a);"});
    add({.name = "game end",
         .constants = {"ev_game_end"},
         .events = {{kOther, 3}},
         .trigger = "game_end();",
         .place = RunPlace::Last});
    // User events, one per constant.
    int count = 0;
    const ConstantRow* rows = Code_Constant_BuiltinRows(&count);
    for (int i = 0; i < count; ++i) {
        const std::string name = rows[i].name;
        const int value = int(rows[i].value);
        if (name.rfind("ev_user", 0) == 0)
            add({.name = "user event " + std::to_string(value - 10),
                 .constants = {name},
                 .events = {{kOther, value}},
                 .trigger = "with (global.victim) event_user(" + std::to_string(value - 10) + ");"});
    }
    // Outside and boundary events of the views, one per constant: the first
    // view shows the room's top left corner, the victim outside it or on its
    // edge.
    for (int i = 0; i < count; ++i) {
        const std::string name = rows[i].name;
        const int value = int(rows[i].value);
        const bool outside = name.rfind("ev_outside_view", 0) == 0,
                   boundary = name.rfind("ev_boundary_view", 0) == 0;
        if (!outside && !boundary) continue;
        const std::string view = std::to_string(value - (outside ? 40 : 50));
        add({.name = std::string(outside ? "outside view " : "boundary view ") + view,
             .constants = {name},
             .events = {{kOther, value}},
             .prepare = std::string("global.victim = instance_create_depth(") +
                        (outside ? "200, 200" : "30, 16") + ", 0, global.victim_object);",
             .trigger = "global.view_cam = camera_create_view(0, 0, 32, 32); view_enabled = true;"
                        "view_visible[" +
                        view + "] = true; view_camera[" + view + "] = global.view_cam;",
             .finish = {"view_visible[" + view + "] = false", "view_camera[" + view + "] = -1",
                        "camera_destroy(global.view_cam)", "view_enabled = false"}});
    }
    // The keyboard's events for the A key, any key and no key.
    for (const auto& [type, name, constant] :
         std::vector<std::tuple<int, const char*, const char*>>{{5, "keyboard", "ev_keyboard"},
                                                                {9, "key press", "ev_keypress"},
                                                                {10, "key release", "ev_keyrelease"}})
        for (const auto& [key, keyName] :
             std::vector<std::pair<int, const char*>>{{65, "A"}, {1, "any key"}, {0, "no key"}}) {
            if (key == 0 && type != 5) continue; // a key that is no key is never pressed or released
            Callback cb{
                .name = std::string(name) + " " + keyName, .constants = {constant}, .events = {{type, key}}};
            if (key != 0) {
                cb.trigger = "keyboard_key_press(65);";
                if (type == 10) cb.later = "keyboard_key_release(65);";
                cb.finish = {"keyboard_key_release(65)"};
            }
            add(cb);
        }
    // The mouse, which a run without a display keeps at the room's corner:
    // over the victim with no button held, and the victim moved under it
    // and away.
    add({.name = "mouse no button",
         .constants = {"ev_mouse", "ev_no_button"},
         .events = {{6, 3}},
         .prepare = "global.victim = instance_create_depth(0, 0, 0, global.victim_object);"});
    add({.name = "mouse enter",
         .constants = {"ev_mouse_enter"},
         .events = {{6, 10}},
         .later = "global.victim.x = 0; global.victim.y = 0;"});
    add({.name = "mouse leave",
         .constants = {"ev_mouse_leave"},
         .events = {{6, 11}},
         .prepare = "global.victim = instance_create_depth(0, 0, 0, global.victim_object);",
         .later = "global.victim.x = 100;"});
    // Asynchronous events.
    add({.name = "async save",
         .constants = {"ev_async_save_load", "ev_save_load"},
         .events = {{kOther, 72}},
         .trigger = "global.buf = buffer_create(16, buffer_fixed, 1);"
                    "buffer_save_async(global.buf, \"hunt.bin\", 0, 16);",
         .provides = {kAsyncMap, {"Buffer", "global.t_thing = global.buf;"}},
         .finish = {"buffer_delete(global.buf)"}});
    add({.name = "async load",
         .events = {{kOther, 72}},
         .trigger =
             "global.saved = buffer_create(16, buffer_fixed, 1); buffer_save(global.saved, \"hunt.bin\");"
             "global.loading_into = buffer_create(16, buffer_fixed, 1);"
             "buffer_load_async(global.loading_into, \"hunt.bin\", 0, 16);",
         .provides = {kAsyncMap, {"Buffer", "global.t_thing = global.loading_into;"}},
         .finish = {"buffer_delete(global.loading_into)", "buffer_delete(global.saved)"}});
    add({.name = "async dialog",
         .constants = {"ev_dialog_async", "ev_dialog"},
         .events = {{kOther, 63}},
         .trigger = "get_string_async(\"hunt\", \"answer\");",
         .provides = {kAsyncMap}});
    add({.name = "async networking",
         .constants = {"ev_web_networking", "ev_networking"},
         .events = {{kOther, 68}},
         .trigger = "global.server = network_create_server(0, 0, 4);"
                    "global.client = network_create_socket(0);"
                    "network_connect(global.client, \"127.0.0.1\", network_server_port(global.server));",
         .provides = {kAsyncMap, {"Socket", "global.t_thing = ds_map_find_value(async_load, \"id\");"}},
         .finish = {"network_destroy(global.client)", "network_destroy(global.server)"},
         .patience = 30});
    // A packet's arrival: the event's buffer is the runner's until the
    // event returns.
    add({.name = "async networking data",
         .events = {{kOther, 68}},
         .trigger = "global.server = network_create_server(0, 0, 4);"
                    "global.client = network_create_socket(0);"
                    "network_connect(global.client, \"127.0.0.1\", network_server_port(global.server));"
                    "global.packet = buffer_create(16, buffer_fixed, 1); buffer_write(global.packet, "
                    "buffer_u32, 7);",
         .later = "network_send_packet(global.client, global.packet, 16);",
         .provides = {kAsyncMap,
                      {"Buffer", "global.t_thing = ds_map_find_value(async_load, \"buffer\");"},
                      {"Socket", "global.t_thing = ds_map_find_value(async_load, \"id\");"}},
         .finish = {"network_destroy(global.client)", "network_destroy(global.server)",
                    "buffer_delete(global.packet)"},
         .patience = 600,
         .when = "ds_map_find_value(async_load, \"type\") == 3"});
    add({.name = "async HTTP",
         .constants = {"ev_web_async", "ev_async"},
         .events = {{kOther, 62}},
         .trigger = "global.request = http_get(\"http://127.0.0.1:9/hunt\");",
         .provides = {kAsyncMap},
         .patience = 600});
    add({.name = "async image loaded",
         .constants = {"ev_web_image_load"},
         .events = {{kOther, 60}},
         .trigger = "global.loading = sprite_add(\"http://127.0.0.1:9/hunt.png\", 1, false, false, 0, 0);",
         .provides = {kAsyncMap, {"Sprite", "global.t_thing = global.loading;"}},
         .finish = {"sprite_delete(global.loading)"},
         .patience = 600});
    // A play queue played to its end.
    add({.name = "async audio playback",
         .constants = {"ev_audio_playback"},
         .events = {{kOther, 74}},
         .trigger = "global.queue_buffer = buffer_create(400, buffer_fixed, 2);"
                    "buffer_fill(global.queue_buffer, 0, buffer_s16, 1000, 400);"
                    "global.queue = audio_create_play_queue(buffer_s16, 8000, audio_mono);"
                    "audio_queue_sound(global.queue, global.queue_buffer, 0, 400);"
                    "global.queue_voice = audio_play_sound(global.queue, 1, false);",
         .provides = {kAsyncMap,
                      {"PlayQueue", "global.t_thing = global.queue; global.t_buffer = global.queue_buffer;"},
                      {"Buffer", "global.t_thing = global.queue_buffer;"}},
         .finish = {"audio_stop_sound(global.queue_voice)", "audio_free_play_queue(global.queue)",
                    "buffer_delete(global.queue_buffer)"},
         .patience = 120,
         .audio = true});
    // An audio group's load, answered as a save-load event; asked a frame
    // after the pair starts, as the group unloaded at the end of the pair
    // before may still be going.
    add({.name = "async audio group load",
         .events = {{kOther, 72}},
         .trigger = "global.group_asked = false;",
         .later = "if (!global.group_asked) global.group_asked = audio_group_load(1);",
         .provides = {kAsyncMap, {"AudioGroup", "global.t_thing = 1;"}},
         .finish = {"audio_group_unload(1)"},
         .patience = 600,
         .audio = true});
    // Raised only as the game starts.
    add({.name = "game start", .constants = {"ev_game_start"}, .events = {{kOther, 2}}, .atStart = true});
    add({.name = "async system event",
         .constants = {"ev_system_event"},
         .events = {{kOther, 75}},
         .provides = {kAsyncMap},
         .atStart = true});
    // Scripts the runner calls: a timeline's moment.
    add({.name = "timeline moment",
         .trigger = "global.tl = timeline_add(); timeline_moment_add_script(global.tl, 0, cb_" +
                    std::to_string(out.size()) +
                    ");"
                    "with (global.victim) { timeline_index = global.tl; timeline_running = true; }",
         .provides = {{"Timeline", "global.t_thing = global.tl;"}},
         .finish = {"timeline_delete(global.tl)"}});
    // A camera's scripts, of the first view's camera.
    for (const char* stage : {"begin", "update", "end"}) {
        const std::string script = "cb_" + std::to_string(out.size());
        add({.name = std::string("camera ") + stage + " script",
             .trigger = "global.cam_before = view_camera[0]; global.cam = camera_create_view(0, 0, 128, 128);"
                        "view_enabled = true; view_visible[0] = true; view_camera[0] = global.cam;"
                        "camera_set_" +
                        std::string(stage) + "_script(global.cam, " + script + ");",
             .provides = {{"Camera", "global.t_thing = global.cam;"}},
             .finish = {"view_camera[0] = global.cam_before", "camera_destroy(global.cam)",
                        "view_enabled = false"}});
    }
    // A layer's scripts, of a layer the victim is on.
    for (const char* stage : {"begin", "end"}) {
        const std::string script = "cb_" + std::to_string(out.size());
        add({.name = std::string("layer ") + stage + " script",
             .trigger = "global.lay = layer_create(-30, \"hunt_script_layer\");"
                        "layer_add_instance(global.lay, global.victim);"
                        "layer_script_" +
                        std::string(stage) + "(global.lay, " + script + ");",
             .provides = {{"Layer", "global.t_thing = global.lay;"}},
             .finish = {"layer_destroy(global.lay)"}});
    }
    // A comparator of array_sort.
    add({.name = "array_sort comparator",
         .trigger = "global.sorted = array_create(5, 1); array_set(global.sorted, 0, 3);"
                    "array_sort(global.sorted, method(undefined, fn_cb_" +
                    std::to_string(out.size()) + "));",
         .provides = {{"Array", "global.t_thing = global.sorted; global.t_copy = global.sorted;"}}});
    // A skeleton's animation: the pose update, an event of its animation,
    // and its end. The victim's sprite is a copy of the skeleton sprite (a
    // sprite pair aims at it), playing "sway".
    const Provided skeletonSprite = {"Sprite", R"(global.t_source = sprite_duplicate(spr_skel);
            global.t_thing = sprite_duplicate(global.t_source);
            global.t_copy = sprite_duplicate(global.t_thing);
            global.t_mask = sprite_duplicate(spr_a);
            global.victim.sprite_index = global.t_thing;
            global.victim.mask_index = global.t_mask;)"};
    const std::string sway = "with (global.victim) skeleton_animation_set(\"sway\");";
    add({.name = "skeleton animation update",
         .constants = {"ev_animation_update"},
         .events = {{kOther, 58}},
         .trigger = sway,
         .makes = {skeletonSprite},
         .sprite = "spr_skel"});
    add({.name = "skeleton animation event",
         .constants = {"ev_animation_event"},
         .events = {{kOther, 59}},
         .trigger = sway,
         .provides = {{"Map", "global.t_thing = event_data;"}},
         .makes = {skeletonSprite},
         .sprite = "spr_skel"});
    add({.name = "skeleton animation end",
         .events = {{kOther, 7}},
         .trigger = sway,
         .makes = {skeletonSprite},
         .sprite = "spr_skel",
         .patience = 30});
    // Physics: the victim's body touching a static block in a room with a
    // physics world.
    add({.name = "physics contact",
         .events = {{4, 4}},
         .prepare = "global.victim = instance_create_depth(64, 60, 0, global.victim_object);"
                    "global.block = instance_create_depth(64, 64, 0, obj_pblock);",
         .provides = {{"Instance", "global.t_other = @@Other@@();"}},
         .room = "rm_phys",
         .patience = 30,
         .physics = true});
    // The end of a path in the physics world, raised by the world's step.
    add({.name = "end of path (physics)",
         .events = {{kOther, 8}},
         .prepare = "global.victim = instance_create_depth(64, 40, 0, global.victim_object);",
         .trigger = "global.short = path_add(); path_add_point(global.short, 64, 40, 100);"
                    "path_add_point(global.short, 66, 40, 100);"
                    "with (global.victim) path_start(global.short, 4, 0, true);",
         .finish = {"path_delete(global.short)"},
         .room = "rm_phys",
         .patience = 30,
         .physics = true});
    // An uncaught error's handler: the game ends after it.
    add({.name = "unhandled exception handler",
         .trigger = "exception_unhandled_handler(method(undefined, fn_cb_" + std::to_string(out.size()) +
                    ")); @@throw@@(\"hunt\");",
         .place = RunPlace::Last});
    // The sequence seq_hunt on a layer: its moment, its broadcast message
    // (raised on the victim, which answers it), and its event methods.
    const std::string playSequence =
        "global.seq_layer = layer_create(-40);"
        "global.element = layer_sequence_create(global.seq_layer, 0, 0, seq_hunt);";
    const std::vector<Provided> sequenceThings = {
        {"Sequence", "global.t_thing = seq_hunt;", true},
        {"SequenceElement", "global.t_thing = global.element; global.t_layer = global.seq_layer;"},
        {"Layer", "global.t_thing = global.seq_layer;"}};
    const std::vector<std::string> stopSequence = {"layer_sequence_destroy(global.element)",
                                                   "layer_destroy(global.seq_layer)"};
    add({.name = "sequence moment",
         .trigger = playSequence,
         .provides = sequenceThings,
         .finish = stopSequence,
         .sequenceHook = "moment"});
    {
        std::vector<Provided> withMessage = sequenceThings;
        withMessage.push_back({"Map", "global.t_thing = event_data;"});
        add({.name = "sequence broadcast message",
             .constants = {"ev_broadcast_message"},
             .events = {{kOther, 76}},
             .trigger = playSequence,
             .provides = withMessage,
             .finish = stopSequence});
    }
    for (const auto& [event, name] : std::vector<std::pair<int, const char*>>{{0, "create"},
                                                                              {1, "destroy"},
                                                                              {2, "clean_up"},
                                                                              {3, "step"},
                                                                              {4, "step_begin"},
                                                                              {5, "step_end"},
                                                                              {7, "broadcast_message"}}) {
        Callback cb{.name = std::string("sequence event_") + name,
                    .trigger = playSequence,
                    .provides = sequenceThings,
                    .finish = stopSequence,
                    .sequenceHook = "event " + std::to_string(event)};
        // Destroying the element raises its destroy and clean-up methods.
        if (event == 1 || event == 2) cb.later = "layer_sequence_destroy(global.element);";
        add(cb);
    }
    // The code a room runs as it is entered: the victim's creation code and
    // pre-create code in the room's record, and the room's own creation
    // code (the victim, persistent, follows the driver there).
    for (const auto& [kind, name] : std::vector<std::pair<const char*, const char*>>{
             {"instance", "instance creation code"}, {"precreate", "instance pre-create code"}}) {
        const std::string room = "rm_cb_" + std::to_string(out.size());
        add({.name = name,
             .prepare = "global.victim = noone;",
             .trigger = "room_goto(" + room + ");",
             .roomCode = kind});
    }
    {
        const std::string room = "rm_cb_" + std::to_string(out.size());
        add({.name = "room creation code",
             .trigger = "room_goto(" + room + ");",
             .persistent = true,
             .roomCode = "room"});
    }
    // A script run by script_execute_ext with an array of its arguments.
    add({.name = "script_execute_ext script",
         .trigger = "global.arguments = array_create(3, 1); script_execute_ext(fn_cb_" +
                    std::to_string(out.size()) + ", global.arguments);",
         .provides = {{"Array", "global.t_thing = global.arguments; global.t_copy = global.arguments;"}}});
    return out;
}

// A name ending in '*' stands for every constant it begins.
const NotRaised kNotRaised[] = {
    {"ev_trigger", "no pass raises trigger events"},
    {"ev_close_button", "raised by the window's close button, which a run without a display has not"},
    {"ev_other", "the type of the other events, each raised by its own row"},
    {"ev_gesture", "touch gestures: a run without a display has no touch input to recognise"},
    {"ev_gesture_*", "touch gestures: a run without a display has no touch input to recognise"},
    {"ev_global_gesture_*", "touch gestures: a run without a display has no touch input to recognise"},
    {"ev_left_*",
     "a held or pressed button: a game cannot press one; the mouse pass walks its lists as for no button"},
    {"ev_right_*",
     "a held or pressed button: a game cannot press one; the mouse pass walks its lists as for no button"},
    {"ev_middle_*",
     "a held or pressed button: a game cannot press one; the mouse pass walks its lists as for no button"},
    {"ev_global_left_*", "a held or pressed button: a game cannot press one"},
    {"ev_global_right_*", "a held or pressed button: a game cannot press one"},
    {"ev_global_middle_*", "a held or pressed button: a game cannot press one"},
    {"ev_global_press", "a pressed button: a game cannot press one"},
    {"ev_global_release", "a released button: a game cannot press one"},
    {"ev_mouse_wheel_*", "the wheel: a game cannot turn it"},
    {"ev_joystick*", "a legacy joystick, which a run has not"},
    {"ev_audio_recording", "a recording device, which a run without one has not"},
    {"ev_web_sound_load", "nothing raises it: no producer answers with this subtype"},
    {"ev_web_iap", "a store's purchases: the runner has no store service to answer"},
    {"ev_iap", "a store's purchases: the runner has no store service to answer"},
    {"ev_web_cloud", "a store's cloud: the runner has no store service to answer"},
    {"ev_cloud", "a store's cloud: the runner has no store service to answer"},
    {"ev_web_steam", "a store: the runner has no store service to answer"},
    {"ev_steam", "a store: the runner has no store service to answer"},
    {"ev_social", "a store's social service, which the runner has not"},
    {"ev_push_notification", "a platform's notifications, which the runner has not"},
};

} // namespace

const std::vector<Callback>& Callbacks() {
    static const std::vector<Callback> callbacks = Build();
    return callbacks;
}

std::span<const NotRaised> NotRaisedConstants() {
    return kNotRaised;
}

} // namespace hunt
