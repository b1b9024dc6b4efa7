// Arbitrary bytes as an audio group's file: checked as "audiogroup1.dat" is
// at a load, its sounds bound and prepared on the load thread, each played
// for a block on the offline device, then the group unloaded. Any input
// must be refused or loaded, never read outside its block, and an unload
// must leave no sound pointing into the freed file.
#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/AudioInternal.h"
#include "audio/mixer/ALInternal.h"
#include "audio/ogg/OggStreaming.h"
#include "core/base/Console.h"
#include "core/base/Timing.h"
#include "core/memory/MemoryManager.h"
#include "data/services/AsyncRequests.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

DummyConsole g_AudioGroupFuzz_quiet;

void AudioGroupFuzz_SetUp() {
    g_LogConsole = &g_AudioGroupFuzz_quiet;
    g_DebugConsole = &g_AudioGroupFuzz_quiet;
    kxal::ALC_SetConsoles(&g_AudioGroupFuzz_quiet, &g_AudioGroupFuzz_quiet);
    Timing_Init();
    // Streaming rounds run here, between ticks, so an unload ends in a known number of frames.
    kxal::OggStreaming_SetManualRounds(true);
    kxal::OfflineAudio_Install(kxal::OfflineAudioConfig{});
    Audio_SetEnabled(true);
    Audio_Init();
    // An Ogg voice sets up every streaming channel (a decode area each):
    // a few sources keep that cheap.
    Audio_SetChannelNum(8);
    // Group 1 holds a WAV, an Ogg kept compressed, an Ogg decoded at load
    // and a WAV read from the third entry, whatever that holds.
    kxal::AudioEngineState& s = kxal::Audio_State();
    s.groups.resize(2);
    s.groups[0].id = 0;
    s.groups[1].id = 1;
    s.groups[1].name = "fuzzed";
    const bool compressed[] = {false, true, false, false};
    const bool decodeAtLoad[] = {false, false, true, false};
    for (int i = 0; i < 4; ++i) {
        auto sound = std::make_unique<kxal::CSound>();
        sound->fileName = "s" + std::to_string(i);
        sound->group = 1;
        sound->audioIndex = i == 3 ? 2 : i;
        sound->compressed = compressed[i];
        sound->decompressOnLoad = decodeAtLoad[i];
        s.sounds.push_back(std::move(sound));
        s.soundNames.push_back("s" + std::to_string(i));
        s.soundNamePresent.push_back(true);
    }
    AudioGroup_FillSoundLists();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (AudioGroupFuzz_SetUp(), true);
    (void)ready;
    // An exact-size block, as the file reader hands over.
    auto* bytes = static_cast<uint8_t*>(MemoryManager::Alloc(size ? size : 1, __FILE__, __LINE__, false));
    if (size) std::memcpy(bytes, data, size);
    if (!kxal::AudioGroup_AttachFile(1, bytes, size, "audiogroup1.dat")) return 0;
    // Waits without spinning: on a busy machine a spinning wait takes the
    // core the load thread needs.
    while (kxal::AudioGroup_LoadThreadRunning(1))
        usleep(50);
    Audio_Tick();
    if (!kxal::AudioGroup_IsLoaded(1)) std::abort();
    kxal::ALCdevice_offline* device = kxal::OfflineAudio_LastOutput();
    for (int id = 0; id < 4; ++id) {
        Audio_SoundLength(id);
        Audio_PlaySimpleSound(id, 1.0f, 0);
    }
    if (device) device->Render(256);
    kxal::OggStreaming_PumpRounds();
    if (device) device->Render(256);
    AudioGroup_Unload(1);
    // Soft stops end in three frames; a streamed voice a round later.
    for (int frame = 0; frame < 8 && kxal::Audio_State().groups[1].state != kxal::kGroupUnloaded; ++frame) {
        Audio_Tick();
        kxal::OggStreaming_PumpRounds();
    }
    if (kxal::Audio_State().groups[1].state != kxal::kGroupUnloaded) std::abort();
    for (auto& sound : kxal::Audio_State().sounds)
        if (sound->data || sound->compressedBytes) std::abort();
    // The group's load event waits for a game step that never comes: its
    // record and map go now, so no input leaves more behind than it found
    // (the fuzzer scans for leaks after any input that does).
    Async_DispatchPending();
    return 0;
}
