// The audio built-ins: each reads its arguments, calls the engine and
// stores the answer. With "-noaudio" they return at once and leave the
// result as passed, except the four that work without a device.
#include "audio/builtins/AudioBuiltins.h"

#include "audio/engine/AudioEngine.h"
#include "audio/engine/AudioInternal.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/value/RValue.h"
#include "data/containers/DsNative.h"
#include "world/async/AsyncEvents.h"

namespace {

using AudioBuiltins_Fn = void (*)(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// The event number under which the system status is queued in Audio_PostSystemStatus.
constexpr int kAudioBuiltins_SystemEvent = 75;

// The one test behind AUDIO_SKIP. The flag is set from the shell options in the audio preparation
// step, so it holds its final value only after that step.
bool AudioBuiltins_Skip() {
    return Audio_NoAudio();
}

// Sets both kind and value, unlike AudioBuiltins_KindReal. Integer and float answers are widened
// to double on the way in.
void AudioBuiltins_Real(RValue* result, double value) {
    RValue_MakeReal(result, value);
}

// Only the kind becomes real; the value stays what the caller passed.
void AudioBuiltins_KindReal(RValue* result) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
}

// A null text becomes an empty string, so a lookup that finds no name still gives the script a
// string.
void AudioBuiltins_String(RValue* result, const char* text) {
    RValue_MakeString(result, text ? text : "");
}

// index counts from 0 in the script's argument list. Ids, modes, masks and flags are read this
// way; no range is checked here.
int AudioBuiltins_Int(RValue* args, int argc, int index) {
    return Arg_GetInt32(args, argc, index);
}

// Reads the argument as a real and narrows it to float here. Positions, velocities, priorities,
// emitter settings and master gains use this reader.
float AudioBuiltins_ArgReal(RValue* args, int argc, int index) {
    return float(Arg_GetReal(args, argc, index));
}

// Leaves the float conversion to Arg_GetFloat. Sound and group gains, sound pitch and track
// positions use this reader; keep the two apart when copying a handler.
float AudioBuiltins_Float(RValue* args, int argc, int index) {
    return Arg_GetFloat(args, argc, index);
}

// Gives each handler the signature the registry table expects. The two instances are unnamed
// because no handler here uses them, while result, argc and args are the names the other macros
// rely on.
#define AUDIO_BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
// Expands to a bare return out of the handler, so it belongs before the first argument read or
// engine call. The semicolon comes from the place of use.
#define AUDIO_SKIP()                                                                                             \
    if (AudioBuiltins_Skip()) return
// Quiets unused-parameter warnings in handlers that read no arguments. It has no effect at run
// time, so result may still be written after it.
#define AUDIO_UNUSED() (void)result, (void)argc, (void)args

// One of the handlers without AUDIO_SKIP: the script gets an empty string with or without audio.
// The command is still read as a string, though its text is dropped.
AUDIO_BUILTIN(F_MciCommand) {
    (void)Arg_GetString(args, argc, 0);
    // No media control interface on this platform: its reply is empty.
    AudioBuiltins_String(result, "");
}
// The form without a listener number: it addresses listener 0, and the three arguments are x, y
// and z. F_ListenerSetPosition takes the listener first.
AUDIO_BUILTIN(F_ListenerPosition) {
    AUDIO_SKIP();
    Audio_ListenerSetPosition(0, AudioBuiltins_ArgReal(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                              AudioBuiltins_ArgReal(args, argc, 2));
    (void)result;
}
// Listener 0 again, with the velocity in arguments 0 to 2.
AUDIO_BUILTIN(F_ListenerVelocity) {
    AUDIO_SKIP();
    Audio_ListenerSetVelocity(0, AudioBuiltins_ArgReal(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                              AudioBuiltins_ArgReal(args, argc, 2));
    (void)result;
}
// Six numbers for listener 0, passed on in script order. The loop also fixes the order of the
// reads, which C++ leaves open among the arguments of a single call.
AUDIO_BUILTIN(F_ListenerOrientation) {
    AUDIO_SKIP();
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = AudioBuiltins_ArgReal(args, argc, i);
    Audio_ListenerSetOrientation(0, v[0], v[1], v[2], v[3], v[4], v[5]);
    (void)result;
}
// The emitter id comes first, so the vector starts at argument 1 and not at 0 as for the listener.
AUDIO_BUILTIN(F_EmitterPosition) {
    AUDIO_SKIP();
    Audio_EmitterSetPosition(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                             AudioBuiltins_ArgReal(args, argc, 2), AudioBuiltins_ArgReal(args, argc, 3));
    (void)result;
}
// Same argument layout as F_EmitterPosition: the id, then three components.
AUDIO_BUILTIN(F_EmitterVelocity) {
    AUDIO_SKIP();
    Audio_EmitterSetVelocity(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                             AudioBuiltins_ArgReal(args, argc, 2), AudioBuiltins_ArgReal(args, argc, 3));
    (void)result;
}
// Hands the engine's answer to the script as a real, without interpreting it.
AUDIO_BUILTIN(F_System) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, Audio_System());
}
// The script receives the new emitter's id as a real and passes it back as argument 0 of the other
// emitter built-ins.
AUDIO_BUILTIN(F_EmitterCreate) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, Audio_EmitterCreate());
}
// Nothing is written to result, so the script cannot learn from it whether the emitter existed.
AUDIO_BUILTIN(F_EmitterFree) {
    AUDIO_SKIP();
    Audio_EmitterFree(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
// The order here is sound, priority, loop, while F_PlaySoundOn and F_PlaySoundAt take the loop
// flag before the priority. The named locals keep the orders from being mixed up.
AUDIO_BUILTIN(F_PlaySound) {
    AUDIO_SKIP();
    const int sound = AudioBuiltins_Int(args, argc, 0);
    const float priority = AudioBuiltins_ArgReal(args, argc, 1);
    const int loop = AudioBuiltins_Int(args, argc, 2);
    AudioBuiltins_Real(result, Audio_PlaySimpleSound(sound, priority, loop));
}
// The emitter comes before the sound. Audio_PlaySound takes its parameters in the script's order,
// unlike Audio_PlaySoundAt, which starts with the sound.
AUDIO_BUILTIN(F_PlaySoundOn) {
    AUDIO_SKIP();
    const int emitter = AudioBuiltins_Int(args, argc, 0);
    const int sound = AudioBuiltins_Int(args, argc, 1);
    const int loop = AudioBuiltins_Int(args, argc, 2);
    const float priority = AudioBuiltins_ArgReal(args, argc, 3);
    AudioBuiltins_Real(result, Audio_PlaySound(emitter, sound, loop, priority));
}
// Nine arguments: the sound at 0, six reals at 1 to 6, the loop flag at 7 and the priority at 8.
// The loop's 1 + i skips the sound, so v[0] is argument 1 and v[5] is argument 6.
AUDIO_BUILTIN(F_PlaySoundAt) {
    AUDIO_SKIP();
    const int sound = AudioBuiltins_Int(args, argc, 0);
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = AudioBuiltins_ArgReal(args, argc, 1 + i);
    const int loop = AudioBuiltins_Int(args, argc, 7);
    const float priority = AudioBuiltins_ArgReal(args, argc, 8);
    AudioBuiltins_Real(result, Audio_PlaySoundAt(sound, v[0], v[1], v[2], v[3], v[4], v[5], loop, priority));
}
// The model number goes to the engine as given, without a range check here.
AUDIO_BUILTIN(F_FalloffSetModel) {
    AUDIO_SKIP();
    Audio_SetFalloffModel(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
// The integer is passed on as it is; this layer does not tell a sound's index from the handle of
// one playing.
AUDIO_BUILTIN(F_StopSound) {
    AUDIO_SKIP();
    Audio_StopSound(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
// Pairs with F_ResumeSound, which takes the same kind of argument.
AUDIO_BUILTIN(F_PauseSound) {
    AUDIO_SKIP();
    Audio_PauseSound(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_ResumeSound) {
    AUDIO_SKIP();
    Audio_ResumeSound(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
// Acts on all sounds and takes no argument; F_ResumeAll is its counterpart.
AUDIO_BUILTIN(F_PauseAll) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    Audio_PauseAll();
}
AUDIO_BUILTIN(F_ResumeAll) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    Audio_ResumeAll();
}
// Booleans reach scripts as the reals 1 and 0, here and in the other yes-or-no built-ins.
AUDIO_BUILTIN(F_IsPlaying) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_IsPlaying(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_IsPaused) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_IsPaused(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
// Asks the same question as F_SoundIsPlayable but is skipped with "-noaudio", so there the two can
// differ.
AUDIO_BUILTIN(F_Exists) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SoundExists(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
// Answers 1 even with "-noaudio", in line with the status that Audio_PostSystemStatus queues.
AUDIO_BUILTIN(F_SystemIsAvailable) {
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, 1);
}
// Goes to the engine even with "-noaudio", since whether a sound exists does not depend on a
// device.
AUDIO_BUILTIN(F_SoundIsPlayable) {
    AudioBuiltins_Real(result, Audio_SoundExists(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
// The short form: it sets the gain of listener 0. F_SetMasterGain takes the listener as its first
// argument.
AUDIO_BUILTIN(F_MasterGain) {
    AUDIO_SKIP();
    Audio_SetMasterGain(0, AudioBuiltins_ArgReal(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_EmitterExists) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_EmitterExists(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
// The type code is passed on as the engine returns it; there is no mapping to other values here.
AUDIO_BUILTIN(F_GetType) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_GetType(AudioBuiltins_Int(args, argc, 0)));
}
// Argument 0 is the emitter and argument 1 the gain. F_EmitterPitch follows the same pattern.
AUDIO_BUILTIN(F_EmitterGain) {
    AUDIO_SKIP();
    Audio_EmitterSetGain(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_EmitterPitch) {
    AUDIO_SKIP();
    Audio_EmitterSetPitch(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1));
    (void)result;
}
// Three reals follow the emitter id and go to the engine in the same order; relations between them
// are not checked here.
AUDIO_BUILTIN(F_EmitterFalloff) {
    AUDIO_SKIP();
    Audio_EmitterFalloff(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                         AudioBuiltins_ArgReal(args, argc, 2), AudioBuiltins_ArgReal(args, argc, 3));
    (void)result;
}
// Passes the requested number through as given, so zero or a negative count reaches the engine
// too.
AUDIO_BUILTIN(F_ChannelNum) {
    AUDIO_SKIP();
    Audio_SetChannelNum(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}

// The music built-ins exist only as names.
#define AUDIO_DEPRECATED(fn, text)                                                                               \
    AUDIO_BUILTIN(fn) {                                                                                          \
        AUDIO_SKIP();                                                                                            \
        AUDIO_UNUSED();                                                                                          \
        kxal::Audio_Log(text " :: deprecated function\n");                                                             \
    }
// The second macro argument must be a string literal: it is joined at compile time with the rest
// of the message. These handlers log and leave result as passed.
AUDIO_DEPRECATED(F_PlayMusic, "audio_play_music")
AUDIO_DEPRECATED(F_StopMusic, "audio_stop_music")
AUDIO_DEPRECATED(F_PauseMusic, "audio_pause_music")
AUDIO_DEPRECATED(F_ResumeMusic, "audio_resume_music")
AUDIO_DEPRECATED(F_MusicGain, "audio_music_gain")
AUDIO_BUILTIN(F_MusicIsPlaying) {
    // Written out instead of using AUDIO_DEPRECATED because it answers a question: after logging,
    // it stores 0 for not playing.
    AUDIO_SKIP();
    AUDIO_UNUSED();
    kxal::Audio_Log("audio_music_is_playing :: deprecated function\n");
    AudioBuiltins_Real(result, 0);
}

// The gain is read as a float and the third argument as an integer, so a fraction in the third
// does not reach the engine. F_GroupSetGain has the same layout, with a group in place of the
// sound.
AUDIO_BUILTIN(F_SoundGain) {
    AUDIO_SKIP();
    Audio_SoundGain(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Float(args, argc, 1),
                    AudioBuiltins_Int(args, argc, 2));
    (void)result;
}
// Takes effect through the engine alone; a script reads the value back with F_SoundGetPitch.
AUDIO_BUILTIN(F_SoundPitch) {
    AUDIO_SKIP();
    Audio_SoundPitch(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Float(args, argc, 1));
    (void)result;
}
// Passes false, while the stop at game end in AudioInstall.cpp passes true. Keep the two apart
// when changing what Audio_StopAll does with its flag.
AUDIO_BUILTIN(F_StopAll) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    Audio_StopAll(false);
}
// The engine's number goes out without any change of unit here.
AUDIO_BUILTIN(F_SoundLength) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SoundLength(AudioBuiltins_Int(args, argc, 0)));
}
// Reads back through the engine, so the script sees the value held there and not necessarily the
// one it last passed.
AUDIO_BUILTIN(F_EmitterGetGain) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_EmitterGetGain(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_EmitterGetPitch) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_EmitterGetPitch(AudioBuiltins_Int(args, argc, 0)));
}

// Shared body of the six axis getters: it fetches the whole vector and returns one component. axis
// must be 0, 1 or 2, as it indexes v unchecked. v starts at zero, so a component the engine does
// not fill in reads as 0.
void AudioBuiltins_EmitterVector(RValue* result, int argc, RValue* args, bool velocity, int axis) {
    float v[3] = {0, 0, 0};
    if (velocity)
        Audio_EmitterGetVelocity(AudioBuiltins_Int(args, argc, 0), v);
    else
        Audio_EmitterGetPosition(AudioBuiltins_Int(args, argc, 0), v);
    // For example, velocity false with axis 1 returns the y position, and velocity true with axis
    // 2 returns the z velocity.
    AudioBuiltins_Real(result, v[axis]);
}
// The skip sits in the generated handler and not in AudioBuiltins_EmitterVector, because its
// return has to leave the built-in itself.
#define AUDIO_EMITTER_AXIS(fn, velocity, axis)                                                                   \
    AUDIO_BUILTIN(fn) {                                                                                          \
        AUDIO_SKIP();                                                                                            \
        AudioBuiltins_EmitterVector(result, argc, args, velocity, axis);                                         \
    }
// The axis numbers follow the order x, y, z of the vector; the flag chooses between position
// (false) and velocity (true).
AUDIO_EMITTER_AXIS(F_EmitterGetX, false, 0)
AUDIO_EMITTER_AXIS(F_EmitterGetY, false, 1)
AUDIO_EMITTER_AXIS(F_EmitterGetZ, false, 2)
AUDIO_EMITTER_AXIS(F_EmitterGetVx, true, 0)
AUDIO_EMITTER_AXIS(F_EmitterGetVy, true, 1)
AUDIO_EMITTER_AXIS(F_EmitterGetVz, true, 2)

AUDIO_BUILTIN(F_ListenerSetPosition) {
    // The listener number is argument 0, which moves x, y and z to arguments 1 to 3.
    AUDIO_SKIP();
    Audio_ListenerSetPosition(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                              AudioBuiltins_ArgReal(args, argc, 2), AudioBuiltins_ArgReal(args, argc, 3));
    (void)result;
}
// Same layout as F_ListenerSetPosition, with a velocity in place of the position.
AUDIO_BUILTIN(F_ListenerSetVelocity) {
    AUDIO_SKIP();
    Audio_ListenerSetVelocity(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                              AudioBuiltins_ArgReal(args, argc, 2), AudioBuiltins_ArgReal(args, argc, 3));
    (void)result;
}
// Seven arguments: the listener, then six reals. The 1 + i leaves out the listener, so v[0] is
// argument 1 and v[5] is argument 6.
AUDIO_BUILTIN(F_ListenerSetOrientation) {
    AUDIO_SKIP();
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = AudioBuiltins_ArgReal(args, argc, 1 + i);
    Audio_ListenerSetOrientation(AudioBuiltins_Int(args, argc, 0), v[0], v[1], v[2], v[3], v[4], v[5]);
    (void)result;
}
// Argument 0 is forwarded as it stands, and the numeric answer goes back to the script untouched.
AUDIO_BUILTIN(F_ListenerGetData) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_ListenerGetData(AudioBuiltins_Int(args, argc, 0)));
}
// Listener first, then gain. With listener 0 it makes the same engine call as F_MasterGain.
AUDIO_BUILTIN(F_SetMasterGain) {
    AUDIO_SKIP();
    Audio_SetMasterGain(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_GetMasterGain) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_GetMasterGain(AudioBuiltins_Int(args, argc, 0)));
}
// Takes the same first argument as F_SoundGain and returns the gain the engine reports at the time
// of the call.
AUDIO_BUILTIN(F_SoundGetGain) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SoundGetGain(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_SoundGetPitch) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SoundGetPitch(AudioBuiltins_Int(args, argc, 0)));
}
// A null name from the engine turns into an empty string in AudioBuiltins_String, so the script
// gets text in either case.
AUDIO_BUILTIN(F_GetName) {
    AUDIO_SKIP();
    AudioBuiltins_String(result, Audio_GetName(AudioBuiltins_Int(args, argc, 0)));
}
// The position is a float and goes on without a check against the sound's length here.
AUDIO_BUILTIN(F_SoundSetTrackPosition) {
    AUDIO_SKIP();
    Audio_SetTrackPosition(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Float(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_SoundGetTrackPosition) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_GetTrackPos(AudioBuiltins_Int(args, argc, 0)));
}
// The answer is 1 or 0 for the request itself; F_GroupIsLoaded and F_GroupLoadProgress are the
// calls for asking about the group's state later.
AUDIO_BUILTIN(F_GroupLoad) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, AudioGroup_LoadGroup(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_GroupUnload) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, AudioGroup_Unload(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
// Qualified with kxal:: because this query is declared in the engine's own namespace, while the
// other group calls are global.
AUDIO_BUILTIN(F_GroupIsLoaded) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, kxal::AudioGroup_IsLoaded(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_GroupLoadProgress) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, AudioGroup_GetProgress(AudioBuiltins_Int(args, argc, 0)));
}
// As in F_GetName, a null name is given to the script as an empty string.
AUDIO_BUILTIN(F_GroupName) {
    AUDIO_SKIP();
    AudioBuiltins_String(result, AudioGroup_GetName(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_GroupStopAll) {
    AUDIO_SKIP();
    AudioGroup_StopAll(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
// The gain goes through the float reader and the last argument is an integer, matching
// F_SoundGain.
AUDIO_BUILTIN(F_GroupSetGain) {
    AUDIO_SKIP();
    AudioGroup_SetGain(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Float(args, argc, 1),
                       AudioBuiltins_Int(args, argc, 2));
    (void)result;
}
// All six arguments are integers, so fractions are not passed on. They reach the engine in script
// order, argument 0 as v[0] up to argument 5 as v[5].
AUDIO_BUILTIN(F_CreateBufferSound) {
    AUDIO_SKIP();
    int v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = AudioBuiltins_Int(args, argc, i);
    AudioBuiltins_Real(result, Audio_CreateBufferSound(v[0], v[1], v[2], v[3], v[4], v[5]));
}
// Unlike F_EmitterFree, this one returns the engine's result code, so a script can test it.
AUDIO_BUILTIN(F_FreeBufferSound) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_FreeBufferSound(AudioBuiltins_Int(args, argc, 0)));
}
// The answer is the id that F_QueueSound and F_FreePlayQueue take as their first argument.
AUDIO_BUILTIN(F_CreatePlayQueue) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_CreatePlayQueue(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Int(args, argc, 1),
                                                     AudioBuiltins_Int(args, argc, 2)));
}
AUDIO_BUILTIN(F_FreePlayQueue) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_FreePlayQueue(AudioBuiltins_Int(args, argc, 0)));
}
// Four integers, the queue first. The engine's result is returned, so a script can see how the
// request ended.
AUDIO_BUILTIN(F_QueueSound) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_QueueSound(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Int(args, argc, 1),
                                                AudioBuiltins_Int(args, argc, 2), AudioBuiltins_Int(args, argc, 3)));
}
AUDIO_BUILTIN(F_StartRecording) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_StartRecording(AudioBuiltins_Int(args, argc, 0)));
}
// Has no AUDIO_SKIP, so the request reaches the engine and a result is stored even with
// "-noaudio". F_StartRecording, in contrast, returns early.
AUDIO_BUILTIN(F_StopRecording) {
    AudioBuiltins_Real(result, Audio_StopRecording(AudioBuiltins_Int(args, argc, 0)));
}
// The count bounds the recorder numbers a script can sensibly pass to F_GetRecorderInfo and
// F_StartRecording.
AUDIO_BUILTIN(F_GetRecorderCount) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, Audio_GetRecorderCount());
}
AUDIO_BUILTIN(F_GetRecorderInfo) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_GetRecorderInfo(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_SoundGetListenerMask) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SoundGetListenerMask(AudioBuiltins_Int(args, argc, 0)));
}
// The mask travels as a 32-bit integer and is not tested against the number of listeners here.
AUDIO_BUILTIN(F_SoundSetListenerMask) {
    AUDIO_SKIP();
    Audio_SoundSetListenerMask(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Int(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_EmitterGetListenerMask) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_EmitterGetListenerMask(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_EmitterSetListenerMask) {
    AUDIO_SKIP();
    Audio_EmitterSetListenerMask(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Int(args, argc, 1));
    (void)result;
}
// The mask without a sound or emitter argument; the sound and emitter forms above name their
// target first.
AUDIO_BUILTIN(F_GetListenerMask) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, Audio_GetListenerMask());
}
AUDIO_BUILTIN(F_SetListenerMask) {
    AUDIO_SKIP();
    Audio_SetListenerMask(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_GetListenerInfo) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_ListenerGetInfo(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_GetListenerCount) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, Audio_GetListenerCount());
}
// A flag is true only above 0: 1 gives true, while 0 and -1 both give false.
AUDIO_BUILTIN(F_CreateSyncGroup) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_CreateSyncGroup(AudioBuiltins_Int(args, argc, 0) > 0));
}
// No value comes back from the engine, so just the kind of result is set. A script should not read
// a success code from it.
AUDIO_BUILTIN(F_DestroySyncGroup) {
    AUDIO_SKIP();
    Audio_DestroySyncGroup(AudioBuiltins_Int(args, argc, 0));
    AudioBuiltins_KindReal(result);
}
// Reads the group at 0 and the sound at 1, and returns the engine's number for the sound started.
AUDIO_BUILTIN(F_PlayInSyncGroup) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result,
                       Audio_PlayInSyncGroup(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Int(args, argc, 1)));
}
// op is an engine function taking the group id. These requests share F_DestroySyncGroup's way of
// answering; a handler that has a value to return needs its own body, as the two below do.
#define AUDIO_SYNC_REQUEST(fn, op)                                                                               \
    AUDIO_BUILTIN(fn) {                                                                                          \
        AUDIO_SKIP();                                                                                            \
        op(AudioBuiltins_Int(args, argc, 0));                                                                    \
        AudioBuiltins_KindReal(result);                                                                          \
    }
AUDIO_SYNC_REQUEST(F_StartSyncGroup, Audio_StartSyncGroup)
AUDIO_SYNC_REQUEST(F_PauseSyncGroup, Audio_PauseSyncGroup)
AUDIO_SYNC_REQUEST(F_ResumeSyncGroup, Audio_ResumeSyncGroup)
AUDIO_SYNC_REQUEST(F_StopSyncGroup, Audio_StopSyncGroup)
AUDIO_SYNC_REQUEST(F_SyncGroupDebug, Audio_SyncGroupDebug)
AUDIO_BUILTIN(F_SyncGroupGetTrackPos) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SyncGroupGetTrackPos(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_SyncGroupIsPlaying) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SyncGroupIsPlaying(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
// The one handler here that passes a string argument on to the engine.
AUDIO_BUILTIN(F_CreateStream) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_CreateStream(Arg_GetString(args, argc, 0)));
}
AUDIO_BUILTIN(F_DestroyStream) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_DestroyStream(AudioBuiltins_Int(args, argc, 0)));
}
// Follows the flag rule of F_CreateSyncGroup: a value above 0 switches on, 0 or less switches off.
AUDIO_BUILTIN(F_Debug) {
    AUDIO_SKIP();
    Audio_Debug(AudioBuiltins_Int(args, argc, 0) > 0);
    AudioBuiltins_KindReal(result);
}

// Ties each script name to its handler and argument count. The count has to cover the highest
// index the handler reads: F_PlaySoundAt reads up to index 8 and is listed with 9. Change a
// handler's argument reads and its row together; the compiler does not compare them.
const BuiltinRow kAudioBuiltins_Table[] = {
    {"MCI_command", F_MciCommand, 1},
    {"audio_listener_position", F_ListenerPosition, 3},
    {"audio_listener_velocity", F_ListenerVelocity, 3},
    {"audio_listener_orientation", F_ListenerOrientation, 6},
    {"audio_emitter_position", F_EmitterPosition, 4},
    {"audio_emitter_velocity", F_EmitterVelocity, 4},
    {"audio_system", F_System, 0},
    {"audio_emitter_create", F_EmitterCreate, 0},
    {"audio_emitter_free", F_EmitterFree, 1},
    {"audio_play_sound", F_PlaySound, 3},
    {"audio_play_sound_on", F_PlaySoundOn, 4},
    {"audio_play_sound_at", F_PlaySoundAt, 9},
    {"audio_falloff_set_model", F_FalloffSetModel, 1},
    {"audio_stop_sound", F_StopSound, 1},
    {"audio_pause_sound", F_PauseSound, 1},
    {"audio_resume_sound", F_ResumeSound, 1},
    {"audio_pause_all", F_PauseAll, 0},
    {"audio_resume_all", F_ResumeAll, 0},
    {"audio_is_playing", F_IsPlaying, 1},
    {"audio_is_paused", F_IsPaused, 1},
    {"audio_exists", F_Exists, 1},
    {"audio_system_is_available", F_SystemIsAvailable, 0},
    {"audio_sound_is_playable", F_SoundIsPlayable, 1},
    {"audio_master_gain", F_MasterGain, 1},
    {"audio_emitter_exists", F_EmitterExists, 1},
    {"audio_get_type", F_GetType, 1},
    {"audio_emitter_gain", F_EmitterGain, 2},
    {"audio_emitter_pitch", F_EmitterPitch, 2},
    {"audio_emitter_falloff", F_EmitterFalloff, 4},
    {"audio_channel_num", F_ChannelNum, 1},
    {"audio_play_music", F_PlayMusic, 2, 0, 2},
    {"audio_stop_music", F_StopMusic, 0},
    {"audio_pause_music", F_PauseMusic, 0},
    {"audio_resume_music", F_ResumeMusic, 0},
    {"audio_music_is_playing", F_MusicIsPlaying, 0},
    {"audio_music_gain", F_MusicGain, 2, 0, 2},
    {"audio_sound_gain", F_SoundGain, 3},
    {"audio_sound_pitch", F_SoundPitch, 2},
    {"audio_stop_all", F_StopAll, 0},
    {"audio_sound_length", F_SoundLength, 1},
    {"audio_emitter_get_gain", F_EmitterGetGain, 1},
    {"audio_emitter_get_pitch", F_EmitterGetPitch, 1},
    {"audio_emitter_get_x", F_EmitterGetX, 1},
    {"audio_emitter_get_y", F_EmitterGetY, 1},
    {"audio_emitter_get_z", F_EmitterGetZ, 1},
    {"audio_emitter_get_vx", F_EmitterGetVx, 1},
    {"audio_emitter_get_vy", F_EmitterGetVy, 1},
    {"audio_emitter_get_vz", F_EmitterGetVz, 1},
    {"audio_listener_set_position", F_ListenerSetPosition, 4},
    {"audio_listener_set_velocity", F_ListenerSetVelocity, 4},
    {"audio_listener_set_orientation", F_ListenerSetOrientation, 7},
    {"audio_listener_get_data", F_ListenerGetData, 1},
    {"audio_set_master_gain", F_SetMasterGain, 2},
    {"audio_get_master_gain", F_GetMasterGain, 1},
    {"audio_sound_get_gain", F_SoundGetGain, 1},
    {"audio_sound_get_pitch", F_SoundGetPitch, 1},
    {"audio_get_name", F_GetName, 1},
    {"audio_sound_set_track_position", F_SoundSetTrackPosition, 2},
    {"audio_sound_get_track_position", F_SoundGetTrackPosition, 1},
    {"audio_group_load", F_GroupLoad, 1},
    {"audio_group_unload", F_GroupUnload, 1},
    {"audio_group_is_loaded", F_GroupIsLoaded, 1},
    {"audio_group_load_progress", F_GroupLoadProgress, 1},
    {"audio_group_name", F_GroupName, 1},
    {"audio_group_stop_all", F_GroupStopAll, 1},
    {"audio_group_set_gain", F_GroupSetGain, 3},
    {"audio_create_buffer_sound", F_CreateBufferSound, 6},
    {"audio_free_buffer_sound", F_FreeBufferSound, 1},
    {"audio_create_play_queue", F_CreatePlayQueue, 3},
    {"audio_free_play_queue", F_FreePlayQueue, 1},
    {"audio_queue_sound", F_QueueSound, 4},
    {"audio_start_recording", F_StartRecording, 1},
    {"audio_stop_recording", F_StopRecording, 1},
    {"audio_get_recorder_count", F_GetRecorderCount, 0},
    {"audio_get_recorder_info", F_GetRecorderInfo, 1},
    {"audio_sound_get_listener_mask", F_SoundGetListenerMask, 1},
    {"audio_sound_set_listener_mask", F_SoundSetListenerMask, 2},
    {"audio_emitter_get_listener_mask", F_EmitterGetListenerMask, 1},
    {"audio_emitter_set_listener_mask", F_EmitterSetListenerMask, 2},
    {"audio_get_listener_mask", F_GetListenerMask, 0},
    {"audio_set_listener_mask", F_SetListenerMask, 1},
    {"audio_get_listener_info", F_GetListenerInfo, 1},
    {"audio_get_listener_count", F_GetListenerCount, 0},
    {"audio_create_sync_group", F_CreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_DestroySyncGroup, 1},
    // Registered with 4 but reads the group and the sound: a script passes those two.
    {"audio_play_in_sync_group", F_PlayInSyncGroup, 4, 2, 4},
    {"audio_start_sync_group", F_StartSyncGroup, 1},
    {"audio_pause_sync_group", F_PauseSyncGroup, 1},
    {"audio_resume_sync_group", F_ResumeSyncGroup, 1},
    {"audio_stop_sync_group", F_StopSyncGroup, 1},
    {"audio_sync_group_get_track_pos", F_SyncGroupGetTrackPos, 1},
    {"audio_sync_group_debug", F_SyncGroupDebug, 1},
    {"audio_sync_group_is_playing", F_SyncGroupIsPlaying, 1},
    {"audio_create_stream", F_CreateStream, 1},
    {"audio_destroy_stream", F_DestroyStream, 1},
    {"audio_debug", F_Debug, 1},
};

constexpr int kAudioBuiltins_Count = int(sizeof kAudioBuiltins_Table / sizeof kAudioBuiltins_Table[0]);
// Stops the build when a row is added or dropped by accident; a deliberate change has to update
// the number too.
static_assert(kAudioBuiltins_Count == 96);

} // namespace

// Passes the table as a whole. It has static storage, so its rows stay valid for the entire run.
void Audio_RegisterFunctions() {
    Builtin_Register(kAudioBuiltins_Table);
}

// Builds a map with two keys and queues it as an async event, so scripts learn the status from the
// event and not from a return value. The status is a fixed text and does not depend on whether the
// device opened. The shell calls this through the hook set in Audio_Install.
void Audio_PostSystemStatus() {
    const DsMapPair pairs[] = {{"event_type", 0, "audio_system_status"}, {"status", 0, "available"}};
    // The 2 is the number of pairs in the array above; a new pair needs it raised, or the pair is
    // left out of the map.
    Async_QueueEvent(DS_CreateMapFromPairs(2, pairs), kAudioBuiltins_SystemEvent);
}
