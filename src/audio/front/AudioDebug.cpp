// The two developer displays of the audio state: every mixer source with
// its queue, and one sync group with its channels.
#include "audio/front/AudioDebugCanvas.h"
#include "audio/mixer/ALInternal.h"
#include "audio/ogg/OggStreaming.h"

#include "data/misc/MiscServices.h"

#include <cstdarg>
#include <cstdio>

using namespace kxal;

namespace {

// Both displays turn live audio state into text rows and rectangles on whichever canvas
// AudioDebug_Canvas() returns. The two switches, Audio_Debug and Audio_SyncGroupDebug, draw
// nothing themselves: they set the overlay's flag word, and the second also stores the group id
// that Audio_DrawSyncDebug later reads. Audio_DrawDebug walks the mixer's own source list under
// the ALC lock, while Audio_DrawSyncDebug queries its source through OpenAL calls and takes the
// group's lock just long enough to copy a sound pointer.
constexpr uint32_t kDebugWhite = 0xFFFFFF;
constexpr uint32_t kDebugBlack = 0x000000;
constexpr uint32_t kDebugPaused = 0x00FFFF;
constexpr uint32_t kDebugStopped = 0x4040FF;
constexpr uint32_t kDebugGreen = 0x00FF00;
constexpr uint32_t kDebugQuiet = 0x808080;
constexpr uint32_t kDebugInitial = 0xFF8080;

void Debug_Print(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Text that does not fit in the 512 bytes is cut short, since vsnprintf stays within the size
// given and still terminates the string.
void Debug_Print(float x, float y, uint32_t colour, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    AudioDebug_Canvas().PrintOutlined(x, y, kDebugBlack, colour, text);
}

// The voice slot whose source this is, when that voice is active.
bool Debug_SourceVoiceActive(ALuint sourceId) {
    const AudioEngineState& s = Audio_State();
    // Sources and voices are parallel tables sharing one index. A source past the end of the voice
    // table, or not in the source table at all, counts as inactive.
    for (size_t i = 0; i < s.sources.size(); ++i)
        if (s.sources[i] == sourceId) return i < s.voices.size() && s.voices[i] && s.voices[i]->active;
    return false;
}

} // namespace

void Audio_Debug(bool on) {
    // This assigns the whole flag word, so either value also clears bit 32 and with it the sync
    // group display.
    Shell_DebugOverlayFlags() = on ? 16 : 0;
}

void Audio_SyncGroupDebug(int group) {
    // Any id but -1 turns the display on, even one with no group behind it; the drawing side then
    // prints just the count.
    Shell_DebugOverlayFlags() = group == -1 ? 0 : 32;
    OggAudio().SetDebugSyncGroup(group);
}

void Audio_DrawDebug() {
    AudioDebugCanvas& canvas = AudioDebug_Canvas();
    // Columns are multiples of measured M runs. At 8 pixels a character w3 is 24, so the first
    // five columns start at 10, 34, 58, 82 and 106; the label follows at 146, the play position at
    // 274 and the queue boxes at 338.
    const int w3 = canvas.TextWidth("MMM", 3);
    const int w5 = canvas.TextWidth("MMMMM", 5);
    const int w8 = canvas.TextWidth("MMMMMMMM", 8);
    const int line = canvas.LineHeight();
    if (!alcGetCurrentContext()) return;
    // Held until return, so the source list and every queue are walked under one lock. The context
    // is fetched again below because the test above ran before the lock was taken.
    ALC_LockGuard hold(ALC_Lock());
    ALCcontext* context = ALC_Current();
    if (!context) return;
    float y = 100.0f;
    Debug_Print(10, y, kDebugWhite, "Audio Debug!");
    y += float(line);
    Debug_Print(10, y, kDebugWhite, "Active Sources");
    for (MixerSource* source = context->sourceHead; source; source = source->next) {
        uint32_t colour = 0;
        if (source->state == AL_PLAYING)
            colour = kDebugWhite;
        else if (source->state == AL_PAUSED)
            colour = kDebugPaused;
        else if (source->state == AL_STOPPED)
            colour = kDebugStopped;
        else
            continue;
        // The row advances after the state filter, so sources in other states leave no gaps.
        y += float(line);
        const MixerBuffer* current = source->currentBuffer;
        // The id is shown only for an active voice. A source that belongs to no voice prints -1
        // here even while its label and queue are drawn.
        const int bufferId = Debug_SourceVoiceActive(source->id) && current ? int(current->id) : -1;
        float x = 10.0f;
        Debug_Print(x, y, colour, "%d", int(source->id));
        Debug_Print(float(w3 + 10), y, colour, "%d", bufferId);
        Debug_Print(float(2 * w3 + 10), y, colour, "%d", source->buffersProcessed);
        Debug_Print(float(3 * w3 + 10), y, colour, "%d", source->buffersQueued);
        x = float(4 * w3 + 10);
        // Gain is printed as a 16.16 fixed-point integer: 1.0 shows as 65536 and 0.5 as 32768.
        Debug_Print(x, y, colour, "%d", int(source->appliedGain * 65536.0f));
        x += float(w5);
        Debug_Print(x, y, colour, "%-10s", current ? current->label.c_str() : "none");
        x += float(2 * w8);
        Debug_Print(x, y, colour, "%08x", source->playFrames);
        x += float(w8);
        for (const MixerBuffer* b = source->queueHead; b; b = b->queueNext) {
            canvas.DrawRect(x, y, 100, float(line), colour);
            Debug_Print(x + 40, y, kDebugBlack, "%d", int(b->id));
            // The marker scales the play position to the 100 pixel box: frame 1024 of 4096 lands
            // 25 pixels in. The frame count test prevents a division by zero.
            if (b == current && b->frameCount > 0)
                canvas.DrawRect(x + float(source->playFrames) * 100.0f / float(b->frameCount), y, 1, float(line),
                                kDebugBlack);
            x += 105.0f;
        }
    }
}

void Audio_DrawSyncDebug() {
    COggAudio& front = OggAudio();
    const int d = front.debugSyncGroup;
    if (d == -1) return;
    AudioDebugCanvas& canvas = AudioDebug_Canvas();
    const int line = canvas.LineHeight();
    OggSyncGroup* group = front.SyncGroup(d);
    if (!group) {
        Debug_Print(10, 100, kDebugWhite, "Audio Sync Count %d", front.syncUsed);
        return;
    }
    float y = 100.0f;
    Debug_Print(10, y, kDebugWhite, "Audio Sync Count %d Debug %d, %d channels, %d fails", front.syncUsed, d,
                group->ChannelsInUse(), group->FailCount());
    y += float(2 * line);
    // These defaults stand if a query fails, because OpenAL leaves the output untouched on error.
    ALint queued = 0, offset = 0, state = AL_INITIAL;
    alGetSourcei(group->Source(), AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(group->Source(), AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(group->Source(), AL_SOURCE_STATE, &state);
    // Clears any error the three queries raised, so that a later check does not report it as its
    // own.
    alGetError();
    CSound* first = nullptr;
    {
        std::lock_guard<AudioRankedMutex> hold(group->lock);
        if (group->Capacity() > 0) first = group->Channel(0)->pendingSound;
    }
    // One channel is assumed when no sound is set or its channel count is not known yet, which
    // keeps the marker's scale above zero.
    const int firstChannels = first && first->channels > 0 ? first->channels : 1;
    float x = 10.0f;
    for (ALint i = 0; i < queued; ++i) {
        canvas.DrawRect(x, y, 100, float(line), kDebugWhite);
        // Only the first box gets a marker. The offset is turned into bytes of 16-bit samples:
        // 2048 frames of stereo are 8192 bytes, which gives 50 pixels.
        if (i == 0)
            canvas.DrawRect(x + float(offset) * 100.0f * 2.0f * float(firstChannels) / 16384.0f, y, 1, float(line),
                            kDebugBlack);
        x += 105.0f;
    }
    y += float(line);
    Debug_Print(10, y, kDebugWhite, "%d buffers queued", int(queued));
    y += float(2 * line);
    // Read once before the loop, so that all rows show their remainder of the same position.
    const int64_t position = group->GroupPosition();
    for (int c = 0; c < group->ChannelsInUse() && c < group->Capacity(); ++c) {
        SOggChannel* channel = group->Channel(c);
        CSound* sound = nullptr;
        {
            // The lock covers only the pointer copy and is released before ReadStreamInfo, which
            // opens the stream.
            std::lock_guard<AudioRankedMutex> hold(group->lock);
            sound = channel->pendingSound;
        }
        if (sound && sound->sampleRate < 1) COggAudio::ReadStreamInfo(sound);
        const int64_t syncLength = channel->syncLength.load();
        // Gain picks the colour only while the source plays; any other state overrides it below.
        uint32_t colour = sound && sound->gain > 0.01f ? kDebugGreen : kDebugQuiet;
        if (state == AL_PAUSED)
            colour = kDebugPaused;
        else if (state == AL_STOPPED)
            colour = kDebugStopped;
        else if (state != AL_PLAYING)
            colour = kDebugInitial;
        // The value in brackets is the group position wrapped to this channel's sync length:
        // position 150000 with length 44100 gives 17700. A length of zero prints 0 and avoids the
        // modulo.
        Debug_Print(10, y, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", c,
                    sound ? sound->fileName.c_str() : "NULL",
                    (long long)(sound ? (sound->compressedBytes ? sound->compressedLength : 0) : 0),
                    sound && sound->channels > 0 ? sound->channels : 1,
                    sound && sound->sampleRate >= 1 ? sound->sampleRate : 44100, (long long)syncLength,
                    (long long)(syncLength > 0 ? position % syncLength : 0));
        y += float(line);
    }
}
