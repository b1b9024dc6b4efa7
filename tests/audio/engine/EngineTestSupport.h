#pragma once
// Fixture of the engine tests: the engine started on the offline device
// (nothing mixes until the test renders) with a fake clock, the debug
// console captured, and sound chunks built with the data-file builder and
// read by the engine's readers.
#include "AudioChunks.h"
#include "DataFileBuilder.h"
#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataImage.h"
#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/AudioInternal.h"
#include "audio/mixer/AL.h"
#include "audio/mixer/ALInternal.h"
#include "core/base/Console.h"
#include "core/base/ErrStreamConsole.h"
#include "core/base/Timing.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/services/AsyncRequests.h"
#include "world/async/AsyncEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

struct EngineClock {
    int64_t now = 5000000;
    static int64_t Now(void* user) { return static_cast<EngineClock*>(user)->now; }
    static void Sleep(int64_t us, void* user) { static_cast<EngineClock*>(user)->now += us; }
};

// One queued asynchronous event: its subtype, buffer and map as reals/texts.
struct QueuedEvent {
    int subtype;
    int bufferId;
    std::map<std::string, double> reals;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override { Start(kxal::OfflineAudioConfig{}); }

    void Start(const kxal::OfflineAudioConfig& config) {
        m_platform = {&EngineClock::Now, &EngineClock::Sleep, &clock};
        Timing_SetPlatformForTest(&m_platform);
        Timing_Init();
        m_savedDebug = g_DebugConsole;
        log = std::make_unique<TErrStreamConsole>();
        g_DebugConsole = log.get();
        kxal::ALC_SetConsoles(log.get(), log.get());
        Buffer_InitTable();
        kxal::OfflineAudio_Install(config);
        Audio_SetNoAudio(false);
        Audio_SetEnabled(true);
        Audio_Init();
        offline = kxal::OfflineAudio_LastOutput();
    }

    void TearDown() override {
        Audio_Shutdown();
        Audio_SetEnabled(false);
        AsyncRequests_FreeAll();
        DS_FreeAll();
        Buffer_FreeAll();
        DataFile_SetImage(nullptr, 0);
        kxal::ALC_SetConsoles(nullptr, nullptr);
        kxal::ALC_SetTickTime(0);
        g_DebugConsole = m_savedDebug;
        Timing_SetPlatformForTest(nullptr);
    }

    std::string Log() const { return log->Text(); }
    size_t LogMark() const { return log->Length(); }
    std::string LogSince(size_t mark) const { return std::string(log->Text() + mark); }

    // Lays out the file and runs the SOND, AGRP and AUDO readers in file
    // order (AGRP only when asked, as the loader does with audio enabled).
    void ReadChunks(databuilder::DataFileBuilder& file) {
        image = file.Build();
        DataFile_SetImage(image.data(), image.size());
        for (const DataChunk& chunk : DataFile_WalkChunks(image.data(), image.size())) {
            const uint8_t* body = image.data() + chunk.bodyOffset;
            if (chunk.id == ChunkId("SOND")) Audio_Load(body, chunk.size, image.data());
            if (chunk.id == ChunkId("AGRP")) AudioGroup_Load(body, chunk.size, image.data());
            if (chunk.id == ChunkId("AUDO")) Audio_LoadWAVs(body, chunk.size, image.data());
        }
    }
    void LoadSounds(databuilder::DataFileBuilder& file) {
        ReadChunks(file);
        Audio_PrepareSounds();
    }

    // A data file of WAV sounds (one AUDO entry each, in order).
    void LoadWavs(const std::vector<std::vector<uint8_t>>& wavs) {
        databuilder::DataFileBuilder file;
        std::vector<databuilder::SoundFields> sounds;
        std::vector<databuilder::AudioEntry> entries;
        for (size_t i = 0; i < wavs.size(); ++i) {
            databuilder::SoundFields s;
            s.name = "snd" + std::to_string(i);
            s.fileName = s.name + ".wav";
            s.audioIndex = uint32_t(i);
            sounds.push_back(s);
            entries.push_back({wavs[i], false});
        }
        databuilder::AddSounds(file, sounds);
        databuilder::AddAudio(file, entries);
        LoadSounds(file);
    }

    // A mono 16-bit WAV of frames samples of one value.
    static std::vector<uint8_t> FlatWav(int frames, int16_t value = 1000, int rate = 48000) {
        return databuilder::MakeWav16(1, rate, std::vector<int16_t>(size_t(frames), value));
    }

    // One frame: the clock moves by a frame period, the engine ticks, and
    // the frame's samples are mixed.
    std::vector<int16_t> Frame(int fps = 60) {
        clock.now += 1000000 / fps;
        Audio_Tick();
        return Render(48000 / fps);
    }
    std::vector<int16_t> Render(int frames) {
        const std::vector<uint8_t>& block = offline->Render(frames);
        std::vector<int16_t> out(block.size() / 2);
        std::memcpy(out.data(), block.data(), out.size() * 2);
        return out;
    }

    // A frame on a float device: its samples as floats.
    std::vector<float> FrameFloat(int fps = 60) {
        clock.now += 1000000 / fps;
        Audio_Tick();
        const std::vector<uint8_t>& block = offline->Render(48000 / fps);
        std::vector<float> out(block.size() / 4);
        std::memcpy(out.data(), block.data(), out.size() * 4);
        return out;
    }

    static kxal::CAudioVoice* Voice(int voiceId) {
        for (auto& v : kxal::Audio_State().voices)
            if (v && v->voiceId == voiceId) return v.get();
        return nullptr;
    }
    static kxal::ALint SourceInt(int voiceId, kxal::ALenum param) {
        kxal::ALint v = -12345;
        kxal::alGetSourcei(kxal::Audio_SourceOf(Voice(voiceId)), param, &v);
        return v;
    }
    static kxal::MixerSource* Source(int voiceId) {
        return kxal::ALC_FindSource(kxal::alcGetCurrentContext(), kxal::Audio_SourceOf(Voice(voiceId)));
    }
    // The gain last set on the voice's source (the getter answers the mixed one).
    static float SourceGain(int voiceId) { return Source(voiceId)->gain; }
    static float SourceFloat(int voiceId, kxal::ALenum param) {
        float v = -12345.0f;
        kxal::alGetSourcef(kxal::Audio_SourceOf(Voice(voiceId)), param, &v);
        return v;
    }

    // The events queued so far, in the order they will be delivered.
    static std::vector<QueuedEvent> Events() {
        std::vector<QueuedEvent> out;
        for (HTTP_REQ_CONTEXT* r = AsyncRequests_Head(); r; r = r->next) {
            const auto* data = static_cast<const ASYNC_EVENT_DATA*>(r->userData);
            if (!data) continue;
            QueuedEvent e{data->subtype, data->bufferId, {}};
            DsLockScope lock;
            if (CDS_Map* map = DS_FindMap(data->mapId))
                for (const char* key : {"queue_id", "buffer_id", "queue_shutdown", "channel_index", "data_len"}) {
                    RValue k;
                    RValue_SetString(&k, key);
                    if (DsMapNode* n = map->Find(&k))
                        if (n->value.Kind() == RValueKind::Real) e.reals[key] = n->value.real;
                    k.Free();
                }
            out.push_back(e);
        }
        return out;
    }

    EngineClock clock;
    std::unique_ptr<TErrStreamConsole> log;
    kxal::ALCdevice_offline* offline = nullptr;
    std::vector<uint8_t> image;

private:
    TimingPlatform m_platform{};
    tagIConsole* m_savedDebug = nullptr;
};

} // namespace enginetest
