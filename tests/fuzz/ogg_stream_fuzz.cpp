// Arbitrary bytes as a sound held in memory, played through one streaming
// channel: started (looping or not, with a start offset), serviced while
// the offline device mixes, sought and stopped. The decoder reads only
// through the memory callbacks, which must never leave the bytes.
#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/AudioInternal.h"
#include "audio/mixer/ALInternal.h"
#include "audio/ogg/OggStreaming.h"
#include "core/base/Console.h"
#include "core/base/Timing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

DummyConsole g_OggStreamFuzz_quiet;

void OggStreamFuzz_SetUp() {
    g_LogConsole = &g_OggStreamFuzz_quiet;
    g_DebugConsole = &g_OggStreamFuzz_quiet;
    kxal::ALC_SetConsoles(&g_OggStreamFuzz_quiet, &g_OggStreamFuzz_quiet);
    Timing_Init();
    kxal::OfflineAudio_Install(kxal::OfflineAudioConfig{});
    Audio_SetEnabled(true);
    Audio_Init();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (OggStreamFuzz_SetUp(), true);
    (void)ready;
    std::vector<uint8_t> bytes(data, data + size);
    kxal::CSound sound;
    sound.compressed = true;
    sound.compressedBytes = bytes.data();
    sound.compressedLength = int32_t(bytes.size());
    kxal::OggStreamManager errors; // never created: only its lock and error text
    kxal::ALCdevice_offline* device = kxal::OfflineAudio_LastOutput();
    {
        kxal::SOggChannel channel;
        channel.SetUp(kxal::Audio_State().sources.at(0), 0, &errors, true);
        channel.currentSound = &sound;
        const bool loop = size % 2 == 1;
        channel.Start(loop, int32_t(size % 700));
        for (int round = 0; round < 6 && channel.state != kxal::OGG_IDLE; ++round) {
            if (device) device->Render(4096);
            channel.Service(channel.state == kxal::OGG_LOOPING);
            if (round == 2) channel.Seek(int32_t(size * 7 % 1000));
            if (channel.memPosition > bytes.size()) std::abort();
        }
        channel.Stop();
        if (channel.memPosition > bytes.size()) std::abort();
    }
    errors.FlushErrors();
    return 0;
}
