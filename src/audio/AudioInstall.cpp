#include "audio/AudioInstall.h"

#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/options/Options.h"
#include "assets/services/AssetNames.h"
#include "audio/builtins/AudioBuiltins.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/AudioInternal.h"
#include "audio/front/AudioDebugOverlay.h"
#include "audio/ogg/OggStreaming.h"
#include "core/base/DataFileError.h"
#include "data/misc/MiscServices.h"
#include "shell/CommandLine.h"
#include "shell/services/ShellHooks.h"
#include "world/room/RoomRun.h"

#include <cstdlib>

namespace {

bool AudioInstall_PrepareInit() {
    Audio_SetNoAudio(!Shell_Options().audio);
    Audio_SetEnabled(Game_Options().audioEnabled && !Audio_NoAudio());
    return Audio_Init();
}

void AudioInstall_ResetForLoad() {
    SoundArray_Free();
}

void AudioInstall_AtExit() {
    kxal::Audio_State().shuttingDown = true;
    Audio_Shutdown();
}

// Every voice at once: at the shell's request and at the end of a game.
void AudioInstall_StopAll() {
    Audio_StopAll(true);
}

} // namespace

void Audio_Install() {
    DataFile_SetChunkReader(ChunkId("SOND"), Audio_Load);
    DataFile_SetChunkReader(ChunkId("AGRP"), AudioGroup_Load);
    DataFile_SetChunkReader(ChunkId("AUDO"), Audio_LoadWAVs);
    DataFile_AddRegistryReset(AudioInstall_ResetForLoad);
    DataFile_SetPrepareStep(PrepareStep::AudioInit, AudioInstall_PrepareInit);
    DataFile_SetPrepareStep(PrepareStep::AudioSounds, Audio_PrepareSounds);
    static const AssetKindLookup sounds = {Audio_FindSoundByName, Audio_GetSoundName, Audio_GetSoundCount};
    AssetKind_SetLookup(kAssetSound, &sounds);
    RoomRun_AddListener(RoomRunEvent::GameEnded, AudioInstall_StopAll);
    Resource_SetCounter(ResourceKind::AudioEmitters, Audio_GetEmitterCount);
    ShellHooks shell = Shell_Hooks();
    shell.audioTick = Audio_Tick;
    shell.registerAudio = Audio_RegisterFunctions;
    shell.audioPostSystemStatus = Audio_PostSystemStatus;
    shell.audioStopAll = AudioInstall_StopAll;
    Shell_SetHooks(shell);
    AudioDebug_InstallOverlay();
    // The engine's state and the streaming front outlive the exit handler
    // that closes the device (and finishes a RUNNER_AUDIO_WAV file): statics
    // made before the handler is registered are destroyed after it runs.
    kxal::Audio_State();
    kxal::OggAudio();
    static bool registered = false;
    if (!registered) std::atexit(AudioInstall_AtExit);
    registered = true;
}
