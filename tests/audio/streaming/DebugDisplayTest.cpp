// The two audio displays draw through the overlay's canvas: the source list
// with its queue boxes, and one sync group with its channels.
#include "audio/streaming/StreamingTestSupport.h"

#include "audio/front/AudioDebugCanvas.h"

namespace streamtest {
namespace {

// Records what the displays draw, so that a test can compare text, colour and position without a
// screen. The fixture installs this canvas for the length of a test; the tests then start sounds,
// run StreamFrame to fill the queues, call a draw function and search the recorded texts and
// rectangles. Records pile up from one draw to the next until a test clears them.
class DebugDisplayCanvas final : public AudioDebugCanvas {
public:
    struct Text {
        float x, y;
        uint32_t colour;
        std::string text;
    };
    void PrintOutlined(float x, float y, uint32_t, uint32_t colour, const char* text) override {
        texts.push_back({x, y, colour, text});
    }
    void DrawRect(float x, float y, float width, float, uint32_t) override { rects.push_back({x, y, width}); }
    // A fixed 7 units per character, cut at maxLength, makes layouts predictable: "MMM" is 21
    // wide, the w3 of the source list test.
    int TextWidth(const char* text, int maxLength) override { return 7 * int(std::min(std::strlen(text), size_t(maxLength))); }
    int LineHeight() override { return 12; }
    bool Has(const std::string& text) const {
        for (const Text& t : texts)
            if (t.text == text) return true;
        return false;
    }
    std::vector<Text> texts;
    struct Rect {
        float x, y, width;
    };
    std::vector<Rect> rects;
};

class DebugDisplays : public StreamingFixture {
protected:
    void SetUp() override {
        StreamingFixture::SetUp();
        AudioDebug_SetCanvas(&canvas);
    }
    void TearDown() override {
        // The canvas is a member of the fixture, so the engine's pointer to it is dropped before
        // the fixture goes away.
        AudioDebug_SetCanvas(nullptr);
        StreamingFixture::TearDown();
    }
    DebugDisplayCanvas canvas;
};

TEST_F(DebugDisplays, SourceListShowsEachPlayingSourceWithItsQueue) {
    databuilder::DataFileBuilder file;
    databuilder::SoundFields wav, ogg;
    wav.name = "beep";
    wav.fileName = "beep.wav";
    ogg.name = "song";
    ogg.fileName = "song.ogg";
    ogg.kind = 102;
    ogg.audioIndex = 1;
    databuilder::AddSounds(file, {wav, ogg});
    databuilder::AddAudio(file, {{FlatWav(48000), false}, {Tone(22050), false}});
    LoadSounds(file);
    Audio_PlaySimpleSound(0, 1, 1);
    const int streamed = Audio_PlaySimpleSound(1, 1, 1);
    // The play alone queues nothing for the streamed sound; the round in StreamFrame decodes the
    // buffers that the boxes stand for.
    StreamFrame();
    Audio_DrawDebug();
    EXPECT_TRUE(canvas.Has("Audio Debug!"));
    ASSERT_TRUE(canvas.Has("Active Sources"));
    // Texts are kept in drawing order, so indices 0 and 1 are the first two lines, one line height
    // apart.
    EXPECT_EQ(canvas.texts[0].y, 100.0f);
    EXPECT_EQ(canvas.texts[1].y, 112.0f);
    EXPECT_TRUE(canvas.Has("beep.wav  "));
    EXPECT_TRUE(canvas.Has("song.ogg  "));
    // The streamed source has two queued buffers: two 100-wide boxes 105 apart.
    std::vector<float> boxes;
    for (const DebugDisplayCanvas::Rect& r : canvas.rects)
        if (r.width == 100.0f) boxes.push_back(r.x);
    ASSERT_GE(boxes.size(), 2u);
    bool adjacent = false;
    // Compares neighbours in drawing order. One pair 105 apart is enough, so other boxes of the
    // same width do no harm.
    for (size_t i = 1; i < boxes.size(); ++i)
        adjacent = adjacent || boxes[i] - boxes[i - 1] == 105.0f;
    EXPECT_TRUE(adjacent);
    // Columns start at 10 and step by the width of "MMM".
    const float w3 = 21.0f;
    int columns = 0;
    for (const DebugDisplayCanvas::Text& t : canvas.texts)
        if (t.y == 124.0f && (t.x == 10.0f || t.x == w3 + 10 || t.x == 2 * w3 + 10 || t.x == 3 * w3 + 10)) ++columns;
    // The row at 124 is the third line, and the columns fall at 10, 31, 52 and 73, with one text
    // in each.
    EXPECT_EQ(columns, 4);
    (void)streamed;
}

TEST_F(DebugDisplays, SyncDisplayNamesTheGroupOrOnlyTheCount) {
    databuilder::DataFileBuilder file;
    databuilder::SoundFields ogg;
    ogg.name = "layer";
    ogg.fileName = "layer.ogg";
    ogg.kind = 102;
    databuilder::AddSounds(file, {ogg});
    databuilder::AddAudio(file, {{Tone(20000), false}});
    LoadSounds(file);
    // With -1 no group is selected, and the display draws nothing, not even the count.
    Audio_SyncGroupDebug(-1);
    Audio_DrawSyncDebug();
    EXPECT_TRUE(canvas.texts.empty());
    const int group = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(group, 0);
    Audio_StartSyncGroup(group);
    StreamFrame();
    Audio_SyncGroupDebug(group);
    Audio_DrawSyncDebug();
    EXPECT_TRUE(canvas.Has("Audio Sync Count 1 Debug 0, 1 channels, 0 fails"));
    EXPECT_TRUE(canvas.Has("2 buffers queued"));
    // The byte count comes from the loaded sound because the size of the encoded Ogg is not fixed
    // by the test, while 20000 is the frame count given to Tone.
    EXPECT_TRUE(canvas.Has("Channel 0 : layer.ogg : " + std::to_string(Audio_GetSound(0)->compressedLength) +
                           " bytes 1 channels 22050 hz synclen 20000 (16384)"));
    canvas.texts.clear();
    // Group 4 was never created, so just the count line remains. The clear above keeps the earlier
    // lines out of the size check.
    Audio_SyncGroupDebug(4);
    Audio_DrawSyncDebug();
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].text, "Audio Sync Count 1");
}

} // namespace
} // namespace streamtest
