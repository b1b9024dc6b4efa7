// The builder's audio side files: a manifest's "audioGroups" become group
// files the engine loads, and streamed sounds' files are copied beside the
// data file under their own names.
#include "audio/streaming/StreamingTestSupport.h"

#include "AudioSideFiles.h"

namespace streamtest {
namespace {

// Runs the builder's side file writer on small manifests and checks its output both on disk and
// through the engine. Sources are read from the assets folder passed in, and results go to the
// fixture's game folder. The first test then loads the written group file as a game would; the
// second checks that bad manifests throw with a telling message.
class AudioSideFiles : public StreamingFixture {
protected:
    // A file that cannot be opened gives an empty vector, so a missing copy fails the comparison
    // with the non-empty song.
    static std::vector<uint8_t> ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(AudioSideFiles, GroupFilesLoadAndStreamedFilesAreCopied) {
    const std::string assets = root + "/assets/";
    std::filesystem::create_directories(assets);
    WriteBytes(assets + "a.wav", FlatWav(480, 1234));
    const std::vector<uint8_t> song = Tone(2205);
    WriteBytes(assets + "src.ogg", song);
    // The "missing" entry holds index 0, which puts a.wav at index 1. The song is read from
    // "source" and written under "fileName", while the sound of kind 0 is not copied.
    const std::string manifest = R"({
        "audioGroups": [{"group": 1, "entries": [{"missing": true}, {"file": "a.wav"}]}],
        "chunks": [{"id": "SOND", "sounds": [
            {"name": "wav", "kind": 0, "fileName": "a.wav"},
            {"name": "song", "kind": 50, "fileName": "song.ogg", "source": "src.ogg"}]}]})";
    databuild::WriteAudioSideFilesText(manifest, assets, game);
    EXPECT_EQ(ReadAll(game + "/song.ogg"), song);
    EXPECT_FALSE(std::filesystem::exists(game + "/a.wav"));

    // The group file is what the engine loads for group 1.
    databuilder::DataFileBuilder file;
    databuilder::SoundFields s;
    s.name = "grouped";
    s.group = 1;
    // Matches the second entry of the group file, the one after the placeholder.
    s.audioIndex = 1;
    databuilder::AddSounds(file, {s});
    databuilder::AddAudioGroups(file, {"default", "extra"});
    // The data file holds no audio at all, so the sound's data can come only from the group file.
    databuilder::AddAudio(file, {});
    LoadSounds(file);
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    ASSERT_TRUE(StreamWaitFor([] { return !kxal::AudioGroup_LoadThreadRunning(1); }));
    Frame();
    ASSERT_TRUE(kxal::AudioGroup_IsLoaded(1));
    EXPECT_GT(Audio_GetSound(0)->mixerBuffer, 0);
    // The 480 frames last 0.01 s at 48 kHz.
    EXPECT_NEAR(Audio_SoundLength(0), 0.01f, 1e-6);
}

TEST_F(AudioSideFiles, BadEntriesAreRefusedWithTheirReason) {
    struct Case {
        const char* manifest;
        const char* reason;
    } cases[] = {
        {R"({"audioGroups": [{"group": 0, "entries": []}], "chunks": []})", "lives in the data file"},
        {R"({"audioGroups": [{"group": 2, "entries": [{"file": "none.wav"}]}], "chunks": []})", "cannot read"},
        {R"({"chunks": [{"id": "SOND", "sounds": [{"name": "x", "kind": 1, "fileName": "../x.ogg"}]}]})",
         "must be a plain file name"},
    };
    for (const Case& c : cases) {
        try {
            // Here root is the assets folder and game lies inside it, so "../x.ogg" would land in
            // root, where the last check looks for it.
            databuild::WriteAudioSideFilesText(c.manifest, root + "/", game);
            // Reached only when nothing was thrown, which means a bad manifest was accepted.
            ADD_FAILURE() << c.manifest;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/x.ogg"));
}

} // namespace
} // namespace streamtest
