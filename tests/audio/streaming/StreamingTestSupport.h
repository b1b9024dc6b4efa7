#pragma once
// Fixture of the streaming, group and built-in tests: the engine on the
// offline device with a fake clock, streaming rounds run by the test
// (no threads unless a test asks for them), and a game folder and save
// area of its own for group files and streams.
#include "audio/engine/EngineTestSupport.h"
#include "AudioGroupFile.h"
#include "audio/ogg/OggStreaming.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"
#include "core/value/RefCountedString.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace streamtest {

// One queued asynchronous event with its map's texts and reals.
struct StreamEvent {
    int subtype;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> reals;
};

class StreamingFixture : public enginetest::EngineFixture {
protected:
    void SetUp() override {
        kxal::OggStreaming_SetManualRounds(!Threaded());
        char pattern[] = "/tmp/runner-audio-stream-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        game = root + "/game";
        save = root + "/xdg/AudioGame";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(save);
        const char* xdg = std::getenv("XDG_DATA_HOME");
        m_savedXdg = xdg ? xdg : "";
        m_hadXdg = xdg != nullptr;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        m_savedName = GameData_Info().gameName;
        GameData_Info().gameName = "AudioGame";
        Platform_SetDataDirectory((game + "/").c_str());
        Platform_ResetSavePrePend();
        EngineFixture::SetUp();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        kxal::OggStreaming_SetManualRounds(false);
        Platform_SetDataDirectory(nullptr);
        GameData_Info().gameName = m_savedName;
        if (m_hadXdg)
            setenv("XDG_DATA_HOME", m_savedXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        Platform_ResetSavePrePend();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    virtual bool Threaded() const { return false; }

    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // A frame: the engine's tick and mix, then one streaming round.
    std::vector<int16_t> StreamFrame() {
        std::vector<int16_t> out = Frame();
        kxal::OggStreaming_PumpRounds();
        return out;
    }

    // A mono 16-bit Ogg of frames samples of a tone at 22.05 kHz.
    static std::vector<uint8_t> Tone(int frames, double frequency = 441.0, int channels = 1, int rate = 22050) {
        return databuilder::MakeOgg(channels, rate, databuilder::SineSamples(channels, rate, frames, frequency, 0.5));
    }

    static std::vector<StreamEvent> AsyncEvents() {
        std::vector<StreamEvent> out;
        for (HTTP_REQ_CONTEXT* r = AsyncRequests_Head(); r; r = r->next) {
            const auto* data = static_cast<const ASYNC_EVENT_DATA*>(r->userData);
            if (!data) continue;
            StreamEvent e{data->subtype, {}, {}};
            DsLockScope lock;
            if (CDS_Map* map = DS_FindMap(data->mapId))
                for (const char* key : {"type", "group_id", "event_type", "status"}) {
                    RValue k;
                    RValue_MakeString(&k, key);
                    if (DsMapNode* n = map->Find(&k)) {
                        if (n->value.Kind() == RValueKind::Real) e.reals[key] = n->value.real;
                        if (n->value.Kind() == RValueKind::String) e.texts[key] = n->value.str ? n->value.str->Text() : "";
                    }
                    k.Free();
                }
            out.push_back(e);
        }
        return out;
    }

    static kxal::COggAudio& Front() { return kxal::OggAudio(); }

    std::string root, game, save;

private:
    std::string m_savedXdg, m_savedName;
    bool m_hadXdg = false;
};

// Waits (real time, bounded) until done() holds.
template <typename F> bool StreamWaitFor(F done, int milliseconds = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace streamtest
