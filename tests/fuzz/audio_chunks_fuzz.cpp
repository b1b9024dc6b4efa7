// Whole data files whose SOND, AGRP and AUDO chunks come from anywhere:
// the container is walked, the three chunks read as the loader reads them,
// every sound of group 0 prepared (WAV images, Ogg streams decoded whole)
// and each one played for a block on the offline device. Any input must be
// read or refused, never read outside its block.
#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/AudioInternal.h"
#include "audio/mixer/ALInternal.h"
#include "audio/ogg/OggStreaming.h"
#include "core/base/Console.h"
#include "core/base/Timing.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

DummyConsole g_AudioChunksFuzz_quiet;

void AudioChunksFuzz_SetUp() {
    g_LogConsole = &g_AudioChunksFuzz_quiet;
    g_DebugConsole = &g_AudioChunksFuzz_quiet;
    kxal::ALC_SetConsoles(&g_AudioChunksFuzz_quiet, &g_AudioChunksFuzz_quiet);
    Timing_Init();
    // Streaming rounds run here, not on a thread started per input.
    kxal::OggStreaming_SetManualRounds(true);
    kxal::OfflineAudio_Install(kxal::OfflineAudioConfig{});
    Audio_SetEnabled(true);
    Audio_Init();
    // Each input's first Ogg voice sets up every streaming channel (a
    // decode area each), and the sounds are freed at its end: a few
    // sources keep that cheap; an input plays one sound at a time.
    Audio_SetChannelNum(8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (AudioChunksFuzz_SetUp(), true);
    (void)ready;
    std::vector<uint8_t> image(data, data + size);
    try {
        const std::vector<DataChunk> chunks = DataFile_WalkChunks(image.data(), image.size());
        DataFile_SetImage(image.data(), image.size());
        for (const DataChunk& chunk : chunks) {
            const uint8_t* body = image.data() + chunk.bodyOffset;
            if (chunk.id == ChunkId("SOND")) Audio_Load(body, chunk.size, image.data());
            if (chunk.id == ChunkId("AGRP")) AudioGroup_Load(body, chunk.size, image.data());
            if (chunk.id == ChunkId("AUDO")) Audio_LoadWAVs(body, chunk.size, image.data());
        }
    } catch (const DataFileError&) {
        // Refused: what was read before stays, as after a refused load.
    }
    Audio_PrepareSounds();
    kxal::ALCdevice_offline* device = kxal::OfflineAudio_LastOutput();
    for (int id = 0; id < Audio_GetSoundCount(); ++id) {
        Audio_SoundLength(id);
        const int voice = Audio_PlaySimpleSound(id, 1.0f, id & 1);
        Audio_SetTrackPosition(id, 0.01f);
        if (device) device->Render(128);
        kxal::OggStreaming_PumpRounds();
        Audio_StopSound(voice);
    }
    Audio_Tick();
    Audio_StopAll(true);
    SoundArray_Free();
    DataFile_SetImage(nullptr, 0);
    return 0;
}
