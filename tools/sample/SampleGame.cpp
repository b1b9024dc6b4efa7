// The sample game: the runner with a small compiled module, run on the data
// file that databuild makes from tools/sample/manifest.json. A clock object
// wakes in the first room (a layered room larger than its view: a tiled sky,
// a tilemap and instances, the view following the player), prints its
// layers, sets an alarm, and when it rings goes to the second room, whose
// clock ends the game on its own alarm. The rooms are drawn into a 4:3
// application surface shown keeping its aspect in the 16:9 window. The first
// clock rings a chime as it wakes; the evening loops a streamed tune. The
// last alarm asks whether to keep the score, adds it to the highscore table
// and shows the table for a frame before the game ends. F1 shows and hides
// the debug overlay. The clock keeps a minimap surface redrawn each step and
// shakes the view's camera for a moment; the player draws a HUD over the GUI
// layer with the minimap, a health bar and a few shapes, and saves one frame
// into the save area with screen_save. The HUD also shows the room,
// its place and the score in the data file's font, a wrapped paragraph, and
// a line in a font added at run time from the TrueType file shipped beside
// the data file. The morning's sky sways through the wave shader, and the
// clock draws a fading trail behind the player from a vertex buffer. The
// evening clock echoes 5 bytes between a WebSocket server and client of its
// own on loopback.

#include "net/extension/Extensions.h"
#include "render/pipeline/DrawPipeline.h"
#include "shell/Runner.h"
#include "shell/RunnerAreas.h"
#include "shell/StopRequest.h"

#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/services/BuiltinVariables.h"
#include "core/object/Array.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "core/value/HeldValue.h"
#include "core/value/RValue.h"
#include "core/value/ValueConversion.h"
#include "world/instance/InstanceModel.h"

#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

CallStackFrame* g_callStackHead = nullptr;

constexpr int kAlarmSteps = 130;
constexpr int kRoomEvening = 1;

constexpr int kShaderWave = 0;
constexpr int kSoundChime = 0;
constexpr int kSoundEvening = 1;
constexpr int kSoundBlip = 2;
// The banner sequence's audio key lies at this frame; the step after the
// head passes it asks whether the blip plays.
constexpr double kBannerBlipFrame = 20;

// The player's trail keeps its last places.
constexpr int kTrailLength = 24;

// The module's own variables first (the first is global), then the globals
// the events keep the game's state in, as their bytecode twins do, so that
// both forms hold the same game data; then the built-ins its code names. The
// link gives each name its id.
CompiledNameRecord g_variableNames[] = {
    {"score", 100000}, {"greeting", 100001}, {"steps", 0}, {"clocksWoken", 0}, {"ballContacts", 0},
    // The chime's voice, asked about on the step after it starts.
    {"chimeVoice", 0}, {"chimeAsked", 0}, {"blipAsked", 0},
    // The wave shader's time uniform; the debug overlay shown.
    {"waveTime", 0}, {"overlayOn", 0},
    // At the end: the question, the score added, then steps shown with the table.
    {"showScores", 0}, {"stepsShowingScores", 0},
    // The minimap surface and the player's place it shows.
    {"minimap", 0}, {"playerX", 0}, {"playerY", 0},
    {"webSocketClient", 0}, {"hudFileFont", 0}, {"skeletonSteps", 0},
    // The player's trail: its last places, the vertex format and buffer.
    {"trailX", 0}, {"trailY", 0}, {"trailCount", 0}, {"trailFormat", 0}, {"trailBuffer", 0},
    {"x", -1}};
enum GlobalName {
    kScore, kGreeting, kSteps, kClocksWoken, kBallContacts, kChimeVoice, kChimeAsked, kBlipAsked, kWaveTime,
    kOverlayOn, kShowScores, kStepsShowingScores, kMinimap, kPlayerX, kPlayerY, kWebSocketClient, kHudFileFont,
    kSkeletonSteps, kTrailX, kTrailY, kTrailCount, kTrailFormat, kTrailBuffer, kVariableNameCount = kTrailBuffer + 2
};

// A global (or an element of one) read as a number; 0 when it cannot be read.
double Global(GlobalName name, int index = kVariableNoIndex) {
    HeldValue value;
    if (!Variable_GetGlobal(g_variableNames[name].id, index, &value.value, false, false)) return 0;
    return RValue_ToReal(&value.value);
}

void SetGlobal(GlobalName name, double number, int index = kVariableNoIndex) {
    HeldValue value;
    RValue_MakeReal(&value.value, number);
    Variable_SetGlobal(g_variableNames[name].id, index, &value.value);
}

// What a global's counter becomes after adding 1.
double AddToGlobal(GlobalName name) {
    const double value = Global(name) + 1;
    SetGlobal(name, value);
    return value;
}

// The module's function-name table (the link writes the built-ins' ids).
CompiledNameRecord g_functionNames[] = {
    {"hello", 0}, {"debug_get_callstack", 0}, {"show_debug_message", 0}, {"alarm_set", 0},
    {"sample_extension_add", 0}};
constexpr int kShowDebugMessage = 2;
constexpr int kAlarmSet = 3;
constexpr int kExtensionAdd = 4;

void CallBuiltin(int id, CInstance* self, std::initializer_list<RValue*> args) {
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int count = 0;
    Code_Function_GetArguments(id, &name, &routine, &count);
    if (!routine) return;
    RValue list[4];
    int argc = 0;
    for (RValue* arg : args)
        list[argc++] = *arg;
    HeldValue result;
    routine(&result.value, self, self, argc, list);
}

void Print(CInstance* self, const char* text) {
    HeldValue message;
    RValue_MakeString(&message.value, text);
    CallBuiltin(g_functionNames[kShowDebugMessage].id, self, {&message.value});
}

// Room and game control are called by name: until their built-ins are
// registered the pending room code is written as they would write it.
void CallControl(const char* builtin, CInstance* self, int argument, int pendingCode) {
    int id = -1;
    if (Code_Function_Find(builtin, &id)) {
        HeldValue value;
        RValue_MakeReal(&value.value, argument);
        CallBuiltin(id, self, {&value.value});
        return;
    }
    Run_SetPendingRoom(pendingCode);
}

// A built-in called by name into out; false when it is not registered.
bool CallNamed(const char* builtin, CInstance* self, std::initializer_list<RValue*> args, HeldValue* out) {
    int id = -1;
    if (!Code_Function_Find(builtin, &id)) return false;
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int count = 0;
    Code_Function_GetArguments(id, &name, &routine, &count);
    if (!routine) return false;
    RValue list[8];
    int argc = 0;
    for (RValue* arg : args)
        if (argc < 8) list[argc++] = *arg;
    routine(&out->value, self, self, argc, list);
    return true;
}

// A built-in called by name with numbers and at most one text (at index
// textAt, -1 none); its result is dropped.
void CallWith(const char* builtin, CInstance* self, std::initializer_list<double> numbers, int textAt = -1,
              const char* text = nullptr) {
    HeldValue values[8];
    RValue* args[8] = {};
    int n = 0;
    for (double number : numbers) {
        if (n == textAt) RValue_MakeString(&values[n].value, text), args[n] = &values[n].value, ++n;
        RValue_MakeReal(&values[n].value, number);
        args[n] = &values[n].value;
        ++n;
    }
    if (n == textAt) RValue_MakeString(&values[n].value, text), args[n] = &values[n].value, ++n;
    HeldValue result;
    switch (n) {
    case 1: CallNamed(builtin, self, {args[0]}, &result); break;
    case 2: CallNamed(builtin, self, {args[0], args[1]}, &result); break;
    case 3: CallNamed(builtin, self, {args[0], args[1], args[2]}, &result); break;
    case 5: CallNamed(builtin, self, {args[0], args[1], args[2], args[3], args[4]}, &result); break;
    default: break;
    }
}

// A built-in called by name with numbers only (at most 12); its real
// result, -1 when it has none or is not registered.
double CallNumbers(const char* builtin, CInstance* self, std::initializer_list<double> numbers) {
    int id = -1;
    if (!Code_Function_Find(builtin, &id)) return -1;
    BuiltinRoutine routine = nullptr;
    Code_Function_GetArguments(id, nullptr, &routine, nullptr);
    if (!routine) return -1;
    RValue list[12];
    int argc = 0;
    for (double number : numbers)
        if (argc < 12) RValue_MakeReal(&list[argc++], number);
    HeldValue result;
    routine(&result.value, self, self, argc, list);
    return result.value.kind == uint32_t(RValueKind::Real) ? result.value.real : -1;
}

// The minimap: the morning room (1024 x 768) at 1/16 in a 64 x 48 surface,
// redrawn each step with the player's place; -1 until made.
constexpr int kShakeFrom = 40, kShakeSteps = 8;
constexpr int kScreenSaveStep = 60;

void MinimapRedraw(CInstance* self) {
    if (Global(kMinimap) < 0 || CallNumbers("surface_exists", self, {Global(kMinimap)}) != 1.0)
        SetGlobal(kMinimap, CallNumbers("surface_create", self, {64, 48}));
    const double minimap = Global(kMinimap);
    if (minimap < 0 || CallNumbers("surface_set_target", self, {minimap}) != 1.0) return;
    CallNumbers("draw_clear_alpha", self, {0x302010, 0.75});
    CallNumbers("draw_set_colour", self, {0x80FF80});
    CallNumbers("draw_rectangle", self, {0, 0, 63, 47, 1});
    CallNumbers("draw_set_colour", self, {0x40E0FF});
    CallNumbers("draw_circle", self, {Global(kPlayerX) / 16.0, Global(kPlayerY) / 16.0, 2, 0});
    CallNumbers("surface_reset_target", self, {});
}

// A short shake: the view's camera nudged sideways for a few steps.
void CameraShake(CInstance* self) {
    const int steps = int(Global(kSteps));
    if (steps < kShakeFrom || steps >= kShakeFrom + kShakeSteps) return;
    const double camera = CallNumbers("view_get_camera", self, {0});
    if (camera < 0) return;
    const double x = CallNumbers("camera_get_view_x", self, {camera});
    const double y = CallNumbers("camera_get_view_y", self, {camera});
    CallNumbers("camera_set_view_pos", self, {camera, x + ((steps & 1) ? 3 : -3), y});
}

// The room's layers by name in depth order and one cell of its tilemap,
// read through the layer built-ins as game code reads them.
void PrintLayers(CInstance* self) {
    HeldValue all;
    if (!CallNamed("layer_get_all", self, {}, &all) || all.value.kind != uint32_t(RValueKind::Array)) return;
    std::string line = "Sample: layers: ";
    const RefDynamicArrayOfRValue* ids = all.value.array;
    for (int i = 0; i < ids->length; ++i) {
        HeldValue name;
        RValue id = ids->items[i];
        CallNamed("layer_get_name", self, {&id}, &name);
        if (i > 0) line += ", ";
        if (name.value.kind == uint32_t(RValueKind::String)) line += RValue_GetCString(&name.value);
    }
    HeldValue layer, map, cell;
    RValue_MakeString(&layer.value, "Tiles");
    CallNamed("layer_tilemap_get_id", self, {&layer.value}, &map);
    HeldValue x, y;
    RValue_MakeReal(&x.value, 2);
    RValue_MakeReal(&y.value, 3);
    CallNamed("tilemap_get", self, {&map.value, &x.value, &y.value}, &cell);
    char text[48];
    std::snprintf(text, sizeof text, "; cell(2,3)=%.0f", cell.value.real);
    line += text;
    Print(self, line.c_str());
}

// A burst of particles by the clock, counted, and an explosion above it all.
void ParticleBurst(CInstance* self) {
    const double system = CallNumbers("part_system_create", self, {});
    const double type = CallNumbers("part_type_create", self, {});
    CallNumbers("part_type_shape", self, {type, 1});
    CallNumbers("part_type_size", self, {type, 0.08, 0.16, -0.002, 0});
    CallNumbers("part_type_colour2", self, {type, 0x40E0FF, 0x2040FF});
    CallNumbers("part_type_alpha2", self, {type, 1, 0.2});
    CallNumbers("part_type_speed", self, {type, 4, 7, -0.1, 0});
    CallNumbers("part_type_direction", self, {type, 0, 360, 0, 0});
    CallNumbers("part_type_life", self, {type, 30, 30});
    CallNumbers("part_particles_create", self, {system, 112, 128, type, 20});
    char text[48];
    std::snprintf(text, sizeof text, "Sample: particles: %.0f", CallNumbers("part_particles_count", self, {system}));
    Print(self, text);
    constexpr double kExplosion = 0;
    CallNumbers("effect_create_above", self, {kExplosion, 224, 128, 1, 0x3080FF});
}

// The data file's curve read as game code reads it: its first channel at 0.25.
void PrintCurve(CInstance* self) {
    HeldValue name, curve, index, channel, x, value;
    RValue_MakeReal(&index.value, 0);
    RValue_MakeReal(&x.value, 0.25);
    RValue_MakeString(&name.value, "ac_ease");
    CallNamed("asset_get_index", self, {&name.value}, &curve);
    if (!CallNamed("animcurve_get_channel", self, {&curve.value, &index.value}, &channel) ||
        channel.value.kind != uint32_t(RValueKind::Object))
        return;
    CallNamed("animcurve_channel_evaluate", self, {&channel.value, &x.value}, &value);
    char text[64];
    std::snprintf(text, sizeof text, "Sample: animcurve: %g", value.value.real);
    Print(self, text);
}

// The script hello: asks for the call stack, counts its calls in the global
// score and answers the count.
RValue* Hello(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    HeldValue stack, score;
    CallNamed("debug_get_callstack", nullptr, {}, &stack);
    const int id = g_variableNames[kScore].id;
    Variable_GetGlobal(id, kVariableNoIndex, &score.value, false, false);
    RValue_MakeReal(&score.value, RValue_ToReal(&score.value) + 1);
    Variable_SetGlobal(id, kVariableNoIndex, &score.value);
    result->Assign(&score.value);
    return result;
}

// The global script: the score starts at 0, then at what hello answers;
// then the events' state in the order its twin sets it.
RValue* InitGlobals(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    HeldValue answer;
    SetGlobal(kScore, 0);
    Hello(self, other, &answer.value, 0, nullptr);
    Variable_SetGlobal(g_variableNames[kScore].id, kVariableNoIndex, &answer.value);
    SetGlobal(kSteps, 0), SetGlobal(kClocksWoken, 0), SetGlobal(kBallContacts, 0);
    SetGlobal(kChimeVoice, -1), SetGlobal(kChimeAsked, 0), SetGlobal(kBlipAsked, 0);
    SetGlobal(kWaveTime, -1), SetGlobal(kOverlayOn, 0);
    SetGlobal(kShowScores, 0), SetGlobal(kStepsShowingScores, 0);
    SetGlobal(kMinimap, -1), SetGlobal(kPlayerX, 0), SetGlobal(kPlayerY, 0);
    SetGlobal(kWebSocketClient, -1), SetGlobal(kHudFileFont, -2), SetGlobal(kSkeletonSteps, 0);
    for (GlobalName trail : {kTrailX, kTrailY}) {
        HeldValue length, zero, array;
        RValue_MakeReal(&length.value, kTrailLength);
        RValue_MakeReal(&zero.value, 0);
        CallNamed("array_create", nullptr, {&length.value, &zero.value}, &array);
        Variable_SetGlobal(g_variableNames[trail].id, kVariableNoIndex, &array.value);
    }
    SetGlobal(kTrailCount, 0), SetGlobal(kTrailFormat, -1), SetGlobal(kTrailBuffer, -1);
    return result;
}

// The gamepad slots counted, and the options file's two buttons (handles 1
// and 2, the left and right arrows) shown in the morning room.
void SampleGamepads(CInstance* clock) {
    char text[48];
    std::snprintf(text, sizeof text, "Sample: gamepads: %.0f", CallNumbers("gamepad_get_device_count", clock, {}));
    Print(clock, text);
    for (double handle : {1.0, 2.0}) CallNumbers("virtual_key_show", clock, {handle});
}

// What is alive once the first clock has set up its particles, as the
// debug console's resource report lists it.
void SampleResourceCounts(CInstance* clock) {
    HeldValue command, none;
    RValue_MakeString(&command.value, "ResourceCounts");
    CallNamed("debug_event", clock, {&command.value}, &none);
}

void PourWater(CInstance* clock);
// The extension package's function of two reals, called with 2 and 3 by the
// number the link gave its name (500000 + its id).
void SampleExtension(CInstance* clock) {
    const int number = g_functionNames[kExtensionAdd].id;
    RValue args[2];
    RValue_MakeReal(&args[0], 2);
    RValue_MakeReal(&args[1], 3);
    HeldValue sum;
    RValue_MakeReal(&sum.value, -1);
    if (number >= kFunctionNumberExtensionBase)
        Extension_Call(number - kFunctionNumberExtensionBase, 2, args, &sum.value);
    char text[48];
    std::snprintf(text, sizeof text, "Sample: extension: %g", sum.value.real);
    Print(clock, text);
}

// The evening's WebSocket: a raw kind-6 server on a port the system picks and
// a client of it on loopback, which sends 5 bytes. The server's side sends
// back what it gets; the client's data event counts it. The server listens on
// loopback only: an echo needs no one else.
constexpr int kSocketKindWebSocket = 6;

void SampleWebSocketOpen(CInstance* clock) {
    const double server = CallNumbers("network_create_server_raw", clock, {kSocketKindWebSocket, 0, 1, 1});
    if (server < 0) return;
    const double port = CallNumbers("network_server_port", clock, {server});
    if (port <= 0) return;
    SetGlobal(kWebSocketClient, CallNumbers("network_create_socket", clock, {kSocketKindWebSocket}));
    const double client = Global(kWebSocketClient);
    if (client < 0) return;
    CallWith("network_connect_raw", clock, {client, port}, 1, "127.0.0.1");
    const double buffer = CallNumbers("buffer_create", clock, {5, 0, 1});
    CallNumbers("network_send_raw", clock, {client, buffer, 5});
    CallNumbers("buffer_delete", clock, {buffer});
}

RValue* ClockCreate(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    auto* clock = static_cast<CInstance*>(self);
    const int clocksWoken = int(AddToGlobal(kClocksWoken));
    char text[96];
    std::snprintf(text, sizeof text, "Sample: clock %d wakes and sets its alarm to %d steps", clocksWoken,
                  kAlarmSteps);
    Print(clock, text);
    HeldValue alarm, steps;
    RValue_MakeReal(&alarm.value, 0);
    RValue_MakeReal(&steps.value, kAlarmSteps);
    CallBuiltin(g_functionNames[kAlarmSet].id, clock, {&alarm.value, &steps.value});
    // surface_resize(application_surface, 480, 360)
    Graphics_ResizeAppSurface(480, 360);
    if (clocksWoken == 1) {
        PrintLayers(clock);
        ParticleBurst(clock);
        PrintCurve(clock);
        SampleGamepads(clock);
        SampleExtension(clock);
        SampleResourceCounts(clock);
        // The sky sways: its layer is drawn through the wave shader.
        HeldValue name, layer, shader, none;
        RValue_MakeString(&name.value, "Background");
        RValue_MakeReal(&shader.value, kShaderWave);
        if (CallNamed("layer_get_id", clock, {&name.value}, &layer) && layer.value.kind == uint32_t(RValueKind::Real))
            CallNamed("layer_shader", clock, {&layer.value, &shader.value}, &none);
    }
    // The chime once, the evening's tune looping (a streamed sound).
    HeldValue sound, priority, loop, voice;
    RValue_MakeReal(&sound.value, clocksWoken == 1 ? kSoundChime : kSoundEvening);
    RValue_MakeReal(&priority.value, 1);
    RValue_MakeReal(&loop.value, clocksWoken == 1 ? 0 : 1);
    if (CallNamed("audio_play_sound", clock, {&sound.value, &priority.value, &loop.value}, &voice) &&
        clocksWoken == 1 && voice.value.kind == uint32_t(RValueKind::Real))
        SetGlobal(kChimeVoice, voice.value.real);
    if (clocksWoken == 2) PourWater(clock);
    if (clocksWoken == 2) SampleWebSocketOpen(clock);
    return result;
}

// The banner sequence's head, read through the layer built-ins; -1 when
// the element cannot be found.
double BannerHead(CInstance* self) {
    HeldValue name, layer, elements, head;
    RValue_MakeString(&name.value, "Banner");
    if (!CallNamed("layer_get_id", self, {&name.value}, &layer) ||
        !CallNamed("layer_get_all_elements", self, {&layer.value}, &elements) ||
        elements.value.kind != uint32_t(RValueKind::Array) || elements.value.array->length < 1)
        return -1;
    RValue element = elements.value.array->items[0];
    if (!CallNamed("layer_sequence_get_headpos", self, {&element}, &head)) return -1;
    return head.value.real;
}

void AskAboutTheBlip(CInstance* self) {
    if (Global(kBlipAsked) != 0.0 || BannerHead(self) <= kBannerBlipFrame) return;
    SetGlobal(kBlipAsked, 1);
    HeldValue sound, playing;
    RValue_MakeReal(&sound.value, kSoundBlip);
    RValue_MakeReal(&playing.value, 0);
    CallNamed("audio_is_playing", self, {&sound.value}, &playing);
    char text[48];
    std::snprintf(text, sizeof text, "Sample: sequence audio playing %d", playing.value.real != 0.0 ? 1 : 0);
    Print(self, text);
}

RValue* ClockStep(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    const double steps = AddToGlobal(kSteps);
    auto* instance = static_cast<CInstance*>(self);
    // F1 shows and hides the debug overlay.
    constexpr int kVkF1 = 112;
    HeldValue key, pressed, none;
    RValue_MakeReal(&key.value, kVkF1);
    if (CallNamed("keyboard_check_pressed", instance, {&key.value}, &pressed) && pressed.value.real != 0.0) {
        SetGlobal(kOverlayOn, Global(kOverlayOn) == 0.0 ? 1 : 0);
        HeldValue on;
        RValue_MakeReal(&on.value, Global(kOverlayOn));
        CallNamed("show_debug_overlay", instance, {&on.value}, &none);
    }
    // The wave's time, in seconds of steps (so a recorded run draws the
    // same frames): set while the shader is current, it stays in its copy.
    const int clocksWoken = int(Global(kClocksWoken));
    if (clocksWoken == 1) {
        if (Global(kWaveTime) < 0) {
            HeldValue shader, name, handle;
            RValue_MakeReal(&shader.value, kShaderWave);
            RValue_MakeString(&name.value, "time");
            if (CallNamed("shader_get_uniform", instance, {&shader.value, &name.value}, &handle) &&
                handle.value.kind == uint32_t(RValueKind::Real))
                SetGlobal(kWaveTime, handle.value.real);
        }
        CallWith("shader_set", instance, {double(kShaderWave)});
        CallWith("shader_set_uniform_f", instance, {Global(kWaveTime), steps / 30.0});
        CallWith("shader_reset", instance, {0});
    }
    MinimapRedraw(instance);
    CameraShake(instance);
    // The table stays up for a drawn frame, then the game ends.
    if (Global(kShowScores) != 0.0 && AddToGlobal(kStepsShowingScores) == 2)
        CallControl("game_end", instance, 0, kRoomEndGame);
    if (clocksWoken == 1) AskAboutTheBlip(instance);
    if (clocksWoken == 1 && Global(kChimeAsked) == 0.0) {
        SetGlobal(kChimeAsked, 1);
        HeldValue voice, playing;
        RValue_MakeReal(&voice.value, Global(kChimeVoice));
        RValue_MakeReal(&playing.value, 0);
        CallNamed("audio_is_playing", static_cast<CInstance*>(self), {&voice.value}, &playing);
        char text[48];
        std::snprintf(text, sizeof text, "audio: playing %d", playing.value.real != 0.0 ? 1 : 0);
        Print(static_cast<CInstance*>(self), text);
    }
    return result;
}

// The evening's ball falls onto the ground in the room's physics world.
constexpr int kObjectBall = 3;

RValue* BallCollision(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    AddToGlobal(kBallContacts);
    return result;
}

void PrintBall(CInstance* clock) {
    HeldValue ball;
    RValue object, first;
    RValue_MakeReal(&object, kObjectBall);
    RValue_MakeReal(&first, 0);
    // instance_find answers with the instance itself.
    if (!CallNamed("instance_find", clock, {&object, &first}, &ball) ||
        ball.value.kind != uint32_t(RValueKind::Object) || !ball.value.obj ||
        ball.value.obj->objectKind != kObjectKindInstance)
        return;
    const auto* instance = static_cast<const CInstance*>(ball.value.obj);
    char text[96];
    std::snprintf(text, sizeof text, "Sample: ball: start=%.0f now=%.0f contacts=%d", double(instance->ystart),
                  double(instance->y), int(Global(kBallContacts)));
    Print(clock, text);
}

// The evening's water: 200 particles poured into a small static box beside
// the ball (an open chain bound to the clock), drawn with the clock.
constexpr int kSpritePlayer = 0;
constexpr int kWaterColumns = 10, kWaterRows = 20;

void PourWater(CInstance* clock) {
    const double fixture = CallNumbers("physics_fixture_create", clock, {});
    if (fixture < 0) return;
    CallNumbers("physics_fixture_set_chain_shape", clock, {fixture, 0});
    // The box's inside runs from (200, 120) to (280, 232) in the room.
    const double corners[4][2] = {{200, 120}, {200, 232}, {280, 232}, {280, 120}};
    for (const auto& c : corners)
        CallNumbers("physics_fixture_add_point", clock, {fixture, c[0] - clock->x, c[1] - clock->y});
    CallNumbers("physics_fixture_set_density", clock, {fixture, 0});
    CallNumbers("physics_fixture_bind", clock, {fixture, double(clock->id)});
    CallNumbers("physics_fixture_delete", clock, {fixture});
    CallNumbers("physics_particle_set_radius", clock, {2});
    for (int row = 0; row < kWaterRows; ++row)
        for (int column = 0; column < kWaterColumns; ++column)
            CallNumbers("physics_particle_create", clock,
                        {0, 222.0 + 4.0 * column, 130.0 + 4.0 * row, 0, 0, 0xFFE0A0, 1, 1});
}

void DrawWater(CInstance* clock) {
    CallNumbers("physics_particle_draw", clock, {0, 0, kSpritePlayer, 0});
}

void PrintWater(CInstance* clock) {
    char text[64];
    std::snprintf(text, sizeof text, "Sample: water: %.0f", CallNumbers("physics_particle_count", clock, {}));
    Print(clock, text);
}

RValue* ClockAlarm(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    auto* clock = static_cast<CInstance*>(self);
    char text[96];
    const int clocksWoken = int(Global(kClocksWoken));
    const int steps = int(Global(kSteps));
    if (clocksWoken == 1) {
        std::snprintf(text, sizeof text, "Sample: alarm after %d steps, off to the evening room", steps);
        Print(clock, text);
        CallControl("room_goto", clock, kRoomEvening, kRoomEvening);
    } else {
        PrintBall(clock);
        if (clocksWoken == 2) PrintWater(clock);
        std::snprintf(text, sizeof text, "Sample: alarm after %d steps, the game ends", steps);
        Print(clock, text);
        // Headless, the question takes its default answer (Yes) at once.
        HeldValue question, answer, none;
        RValue_MakeString(&question.value, "Keep your score?");
        if (!CallNamed("show_question", clock, {&question.value}, &answer) ||
            answer.value.kind != uint32_t(RValueKind::Real)) {
            CallControl("game_end", clock, 0, kRoomEndGame);
            return result;
        }
        std::snprintf(text, sizeof text, "Sample: the question was answered %.0f", answer.value.real);
        Print(clock, text);
        if (answer.value.real != 0.0) {
            HeldValue name, score;
            RValue_MakeString(&name.value, "Sample");
            RValue_MakeReal(&score.value, steps);
            CallNamed("highscore_add", clock, {&name.value, &score.value}, &none);
        }
        SetGlobal(kShowScores, 1);
    }
    return result;
}

// The player's trail: its last places (global arrays of kTrailLength),
// drawn by the clock as a line strip from a vertex buffer (position and
// colour) that fades towards the oldest.
void TrailAdd(double x, double y) {
    int n = int(Global(kTrailCount));
    if (n > 0 && Global(kTrailX, n - 1) == x && Global(kTrailY, n - 1) == y) return;
    if (n == kTrailLength) {
        for (int i = 1; i < kTrailLength; ++i)
            SetGlobal(kTrailX, Global(kTrailX, i), i - 1), SetGlobal(kTrailY, Global(kTrailY, i), i - 1);
        --n;
    }
    SetGlobal(kTrailX, x, n);
    SetGlobal(kTrailY, y, n);
    SetGlobal(kTrailCount, n + 1);
}

void TrailDraw(CInstance* self) {
    const int count = int(Global(kTrailCount));
    if (count < 2) return;
    HeldValue id;
    if (Global(kTrailFormat) < 0) {
        CallNamed("vertex_format_begin", self, {}, &id);
        CallNamed("vertex_format_add_position", self, {}, &id);
        CallNamed("vertex_format_add_colour", self, {}, &id);
        if (!CallNamed("vertex_format_end", self, {}, &id) || id.value.kind != uint32_t(RValueKind::Real)) return;
        SetGlobal(kTrailFormat, id.value.real);
    }
    if (Global(kTrailBuffer) < 0) {
        HeldValue buffer;
        if (!CallNamed("vertex_create_buffer", self, {}, &buffer) || buffer.value.kind != uint32_t(RValueKind::Real))
            return;
        SetGlobal(kTrailBuffer, buffer.value.real);
    }
    const double buffer = Global(kTrailBuffer);
    CallWith("vertex_begin", self, {buffer, Global(kTrailFormat)});
    for (int i = 0; i < count; ++i) {
        CallWith("vertex_position", self, {buffer, Global(kTrailX, i), Global(kTrailY, i)});
        CallWith("vertex_colour", self, {buffer, 0x40E0FF, double(i + 1) / count});
    }
    CallWith("vertex_end", self, {buffer});
    CallWith("vertex_submit", self, {buffer, 3, -1});
}

// The player's trail; after the last alarm the highscore table in white
// over the evening.
RValue* ClockDraw(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    if (Global(kShowScores) == 0.0) {
        // The scores frame shows the evening without its water.
        if (Global(kClocksWoken) == 2) DrawWater(static_cast<CInstance*>(self));
        TrailDraw(static_cast<CInstance*>(self));
        return result;
    }
    auto* clock = static_cast<CInstance*>(self);
    HeldValue colour, none;
    RValue_MakeReal(&colour.value, 0xFFFFFF);
    CallNamed("draw_set_colour", clock, {&colour.value}, &none);
    HeldValue x1, y1, x2, y2;
    RValue_MakeReal(&x1.value, 120);
    RValue_MakeReal(&y1.value, 60);
    RValue_MakeReal(&x2.value, 360);
    RValue_MakeReal(&y2.value, 300);
    CallNamed("draw_highscore", clock, {&x1.value, &y1.value, &x2.value, &y2.value}, &none);
    return result;
}

// Arrow keys move the player 4 pixels a step; Escape ends the game.
bool KeyHeld(CInstance* self, int key) {
    HeldValue value, held;
    RValue_MakeReal(&value.value, key);
    return CallNamed("keyboard_check", self, {&value.value}, &held) && held.value.real != 0.0;
}

RValue* PlayerStep(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    auto* player = static_cast<CInstance*>(self);
    constexpr int kVkEscape = 27, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40;
    const int dx = int(KeyHeld(player, kVkRight)) - int(KeyHeld(player, kVkLeft));
    const int dy = int(KeyHeld(player, kVkDown)) - int(KeyHeld(player, kVkUp));
    player->x += 4.0f * float(dx);
    player->y += 4.0f * float(dy);
    // Pad 0's left stick too (gp_axislh, gp_axislv), when pads are there.
    constexpr double kGpAxisLH = 32785, kGpAxisLV = 32786;
    if (int id = -1; Code_Function_Find("gamepad_axis_value", &id)) {
        player->x += 4.0f * float(CallNumbers("gamepad_axis_value", player, {0, kGpAxisLH}));
        player->y += 4.0f * float(CallNumbers("gamepad_axis_value", player, {0, kGpAxisLV}));
    }
    SetGlobal(kPlayerX, player->x), SetGlobal(kPlayerY, player->y);
    TrailAdd(player->x, player->y);
    if (KeyHeld(player, kVkEscape)) {
        Print(player, "Sample: Escape pressed, the game ends");
        CallControl("game_end", player, 0, kRoomEndGame);
    }
    return result;
}

RValue* PlayerRoomEnd(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    auto* player = static_cast<CInstance*>(self);
    SetGlobal(kTrailCount, 0);
    char text[96];
    std::snprintf(text, sizeof text, "Sample: player at (%.0f, %.0f)", double(player->x), double(player->y));
    Print(player, text);
    return result;
}

// The HUD's fonts: the data file's first font, and one added from the
// TrueType file beside the data file on the first frame (-2 until then).
constexpr int kFontHud = 0;

// A broadcast message of a sequence: event_data names its map.
RValue* ClockNetwork(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    auto* clock = static_cast<CInstance*>(self);
    HeldValue map;
    RValue_MakeReal(&map.value, -1);
    Variable_GetValueFromObject(clock, Variable_BuiltIn_Find("async_load"), kVariableNoIndex, &map.value, false, false);
    auto field = [&](const char* name) {
        HeldValue key, value;
        RValue_MakeString(&key.value, name);
        if (!CallNamed("ds_map_find_value", clock, {&map.value, &key.value}, &value) ||
            value.value.kind != uint32_t(RValueKind::Real))
            return -1.0;
        return value.value.real;
    };
    constexpr double kNetworkData = 3;
    if (field("type") != kNetworkData) return result;
    const double id = field("id");
    const double size = field("size");
    if (id == Global(kWebSocketClient)) {
        char text[64];
        std::snprintf(text, sizeof text, "Sample: websocket: %.0f bytes back", size);
        Print(clock, text);
    } else {
        CallNumbers("network_send_raw", clock, {id, field("buffer"), size});
    }
    return result;
}

RValue* ClockMessage(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    auto* clock = static_cast<CInstance*>(self);
    if (Global(kClocksWoken) != 1) return result;
    HeldValue map, key, message;
    RValue_MakeReal(&map.value, -1);
    Variable_GetValueFromObject(clock, Variable_BuiltIn_Find("event_data"), kVariableNoIndex, &map.value, false, false);
    RValue_MakeString(&key.value, "message");
    if (!CallNamed("ds_map_find_value", clock, {&map.value, &key.value}, &message) ||
        message.value.kind != uint32_t(RValueKind::String))
        return result;
    std::string line = "Sample: sequence message ";
    line += RValue_GetCString(&message.value);
    Print(clock, line.c_str());
    return result;
}

RValue* PlayerDrawGui(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    auto* player = static_cast<CInstance*>(self);
    CallWith("draw_set_colour", player, {16777215});
    CallWith("draw_set_font", player, {kFontHud});
    HeldValue roomIndex, roomName;
    RValue_MakeReal(&roomIndex.value, Global(kClocksWoken) <= 1 ? 0 : 1);
    CallNamed("room_get_name", player, {&roomIndex.value}, &roomName);
    std::string line = "Room: ";
    if (roomName.value.kind == uint32_t(RValueKind::String)) line += RValue_GetCString(&roomName.value);
    CallWith("draw_text", player, {8, 8}, 2, line.c_str());
    char text[96];
    std::snprintf(text, sizeof text, "Player: %.0f, %.0f", double(player->x), double(player->y));
    CallWith("draw_text", player, {8, 24}, 2, text);
    const int steps = int(Global(kSteps));
    std::snprintf(text, sizeof text, "Score: %d", steps);
    CallWith("draw_text", player, {8, 40}, 2, text);
    CallWith("draw_text_ext", player, {8, 64, 14, 200}, 2,
             "Arrow keys walk the meadow; the clock rings when the morning is over.");
    if (Global(kHudFileFont) == -2) {
        HeldValue file, size, no, first, last, font;
        RValue_MakeString(&file.value, "DejaVuSans.ttf");
        RValue_MakeReal(&size.value, 9);
        RValue_MakeReal(&no.value, 0);
        RValue_MakeReal(&first.value, 32);
        RValue_MakeReal(&last.value, 127);
        SetGlobal(kHudFileFont, -1);
        if (CallNamed("font_add", player, {&file.value, &size.value, &no.value, &no.value, &first.value, &last.value},
                      &font) &&
            font.value.kind == uint32_t(RValueKind::Real))
            SetGlobal(kHudFileFont, font.value.real);
    }
    if (const double font = Global(kHudFileFont); font >= 0) {
        CallWith("draw_set_font", player, {font});
        CallWith("draw_text", player, {8, 130}, 2, "DejaVu Sans, added with font_add");
    }
    // Other drawing keeps the default font.
    CallWith("draw_set_font", player, {-1});
    // The minimap, a health bar that drains through the room, a few shapes.
    if (const double minimap = Global(kMinimap);
        minimap >= 0 && CallNumbers("surface_exists", player, {minimap}) == 1.0)
        CallNumbers("draw_surface_ext", player, {minimap, 400, 8, 1.2, 1.2, 0, 0xFFFFFF, 0.9});
    const double health = 100.0 - double(steps % 130) * 100.0 / 130.0;
    CallNumbers("draw_healthbar", player, {8, 150, 120, 160, health, 0x202020, 0x0000FF, 0x00FF00, 0, 1, 1});
    CallNumbers("draw_set_colour", player, {0xFFC040});
    CallNumbers("draw_triangle", player, {130, 160, 140, 150, 150, 160, 0});
    CallNumbers("draw_roundrect", player, {4, 146, 154, 164, 1});
    CallNumbers("draw_set_colour", player, {0xFFFFFF});
    // One frame into the save area.
    if (steps == kScreenSaveStep) {
        HeldValue name, exists, none;
        RValue_MakeString(&name.value, "sample_shot.png");
        CallNamed("screen_save", player, {&name.value}, &none);
        CallNamed("file_exists", player, {&name.value}, &exists);
        char line[64];
        std::snprintf(line, sizeof line, "Sample: screen saved %d",
                      exists.value.kind == uint32_t(RValueKind::Real) && exists.value.real != 0.0 ? 1 : 0);
        Print(player, line);
    }
    return result;
}

// The evening's skeleton names its animation and frame count when made, and
// shows itself only between the frames the physics and highscore goldens
// capture.
constexpr int kSkeletonShownStep = 30, kSkeletonHiddenStep = 100;

RValue* SkeletonCreate(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    auto* instance = static_cast<CInstance*>(self);
    HeldValue animation, frames, name;
    RValue_MakeString(&name.value, "sway");
    CallNamed("skeleton_animation_get", instance, {}, &animation);
    CallNamed("skeleton_animation_get_frames", instance, {&name.value}, &frames);
    char text[96];
    std::snprintf(text, sizeof text, "Sample: skeleton: %s %g",
                  animation.value.kind == uint32_t(RValueKind::String) ? RValue_GetCString(&animation.value) : "",
                  frames.value.kind == uint32_t(RValueKind::Real) ? frames.value.real : -1.0);
    Print(instance, text);
    instance->instanceFlags &= ~kInstanceFlagVisible;
    return result;
}

RValue* SkeletonStep(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    auto* instance = static_cast<CInstance*>(self);
    const double steps = AddToGlobal(kSkeletonSteps);
    if (steps == kSkeletonShownStep) instance->instanceFlags |= kInstanceFlagVisible;
    if (steps == kSkeletonHiddenStep) instance->instanceFlags &= ~kInstanceFlagVisible;
    return result;
}

CompiledNameRecord g_helloRecord = {"qvl_Script_hello", 100000};
CompiledNameRecord g_initRecord = {"qvl_GlobalScript_init", 100001};

// Entry i is the body of code entry i of the data file.
CompiledFunctionEntry g_functions[] = {
    {"qvl_Script_hello", Hello, &g_helloRecord},
    {"qvl_GlobalScript_init", InitGlobals, &g_initRecord},
    {"qvl_Object_obj_clock_Create_0", ClockCreate, nullptr},
    {"qvl_Object_obj_clock_Step_0", ClockStep, nullptr},
    {"qvl_Object_obj_clock_Alarm_0", ClockAlarm, nullptr},
    {"qvl_Object_obj_player_Step_0", PlayerStep, nullptr},
    {"qvl_Object_obj_player_Other_5", PlayerRoomEnd, nullptr},
    {"qvl_Object_obj_clock_Draw_0", ClockDraw, nullptr},
    {"qvl_Object_obj_player_Draw_64", PlayerDrawGui, nullptr},
    {"qvl_Object_obj_ball_Collision_2", BallCollision, nullptr},
    {"qvl_Object_obj_clock_Other_76", ClockMessage, nullptr},
    {"qvl_Object_obj_skeleton_Create_0", SkeletonCreate, nullptr},
    {"qvl_Object_obj_skeleton_Step_0", SkeletonStep, nullptr},
    {"qvl_Object_obj_clock_Other_68", ClockNetwork, nullptr},
};


void FillSample(LinkDescriptor* d) {
    d->module.callStackHead = &g_callStackHead;
    d->module.functions = g_functions;
    d->module.functionCount = int(sizeof g_functions / sizeof g_functions[0]);
    d->module.globalVariableCount = 1;
    d->module.instanceVariableCount = 2;
    d->module.variableNames = g_variableNames;
    d->module.variableNameCount = kVariableNameCount;
    d->module.functionNames = g_functionNames;
    d->module.functionNameCount = int(sizeof g_functionNames / sizeof g_functionNames[0]);
}

} // namespace

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end the game as its window's close does.
    StopRequest_HandleSignals();
    // The areas above the shell install their back ends before it starts.
    Runner_InstallAreas();
    return Runner_Main(argc, argv, FillSample);
}
