/*
 * Stores sound records, audio group names and audio files in chunks of a data file, and makes WAV
 * and Ogg Vorbis images in memory. The chunk writers pass PointerListChunk one callback that fills
 * a record and, where slots may be absent, a second that marks them. The makers append to a byte
 * vector through small little-endian helpers and return it; such bytes can then be stored as an
 * AudioEntry.
 */
#include "AudioChunks.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <algorithm>

namespace databuilder {

Blob& AddSounds(DataFileBuilder& file, const std::vector<SoundFields>& sounds) {
    return file.PointerListChunk(
        "SOND", sounds.size(),
        [&](size_t i, Blob& b) {
            const SoundFields& s = sounds[i];
            b.String(s.name);
            b.U32(s.kind);
            // This zero word and the one after the file name hold places in the record: they keep
            // volume at byte 20, group at 28 and audioIndex at 32.
            b.U32(0);
            b.String(s.fileName);
            b.U32(0);
            b.F32(s.volume);
            b.F32(s.pitch);
            b.U32(s.group);
            b.U32(s.audioIndex);
        },
        [&](size_t i) { return sounds[i].empty; });
}

Blob& AddAudioGroups(DataFileBuilder& file, const std::vector<std::string>& names) {
    return file.PointerListChunk("AGRP", names.size(), [&](size_t i, Blob& b) { b.String(names[i]); });
}

Blob& AddAudio(DataFileBuilder& file, const std::vector<AudioEntry>& entries) {
    return file.PointerListChunk(
        "AUDO", entries.size(),
        [&](size_t i, Blob& b) {
            // The length leaves out the padding below: 5 bytes of audio are stored as the number
            // 5, the 5 bytes and 3 zeros.
            b.U32(uint32_t(entries[i].bytes.size()));
            b.Raw(entries[i].bytes.data(), entries[i].bytes.size());
            // Entries start on word boundaries.
            while (b.Size() % 4 != 0)
                b.U8(0);
        },
        [&](size_t i) { return entries[i].missing; });
}

namespace {

// Least significant byte first, whatever the host's own order: 0x11223344 becomes 44 33 22 11.
void AudioChunks_Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void AudioChunks_Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Reads exactly four characters and writes no terminator, so tag must hold at least four.
void AudioChunks_PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

// Appends bytes through a resize: GCC's range-insert checks misfire at -O3.
void AudioChunks_PutBytes(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count) {
    // An empty vector may give a null data pointer, which memcpy must not receive even for a count
    // of 0.
    if (count == 0) return;
    const size_t at = out.size();
    out.resize(at + count);
    std::memcpy(out.data() + at, bytes, count);
}

} // namespace

std::vector<uint8_t> MakeWav(int channels, int bitsPerSample, int rate, const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> out;
    // Bytes per frame: 2 channels of 16 bits give 4, and at a rate of 44100 the byte rate below
    // becomes 176400.
    const uint32_t blockAlign = uint32_t(channels * bitsPerSample / 8);
    AudioChunks_PutTag(out, "RIFF");
    // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the fmt chunk and 8 of the data
    // chunk's header make 36, then the samples.
    AudioChunks_Put32(out, uint32_t(36 + samples.size()));
    AudioChunks_PutTag(out, "WAVE");
    AudioChunks_PutTag(out, "fmt ");
    AudioChunks_Put32(out, 16);
    // Format tag 1 is uncompressed PCM.
    AudioChunks_Put16(out, 1);
    AudioChunks_Put16(out, uint16_t(channels));
    AudioChunks_Put32(out, uint32_t(rate));
    AudioChunks_Put32(out, uint32_t(rate) * blockAlign);
    AudioChunks_Put16(out, uint16_t(blockAlign));
    AudioChunks_Put16(out, uint16_t(bitsPerSample));
    AudioChunks_PutTag(out, "data");
    AudioChunks_Put32(out, uint32_t(samples.size()));
    AudioChunks_PutBytes(out, samples.data(), samples.size());
    return out;
}

std::vector<uint8_t> MakeWav16(int channels, int rate, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    // Each sample becomes two bytes, low one first: -2 is 0xFFFE and is stored as FE FF.
    for (int16_t s : samples)
        AudioChunks_Put16(bytes, uint16_t(s));
    return MakeWav(channels, 16, rate, bytes);
}

std::vector<uint8_t> MakeOgg(int channels, int rate, const std::vector<float>& samples, float quality) {
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    // Nothing but info exists yet, so it is all that needs clearing before the empty result goes
    // back.
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    // The analysis state is built on info and the block on the analysis state, so this order is
    // fixed, and the clearing at the end runs the other way.
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial keeps the bytes the same from run to run.
    ogg_stream_init(&stream, 0x5eed);
    ogg_packet header, headerComment, headerCode;
    // A Vorbis stream begins with these three packets in this order: identification, comment,
    // codebooks.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    auto writePage = [&](const ogg_page& p) {
        AudioChunks_PutBytes(out, p.header, size_t(p.header_len));
        AudioChunks_PutBytes(out, p.body, size_t(p.body_len));
    };
    // Flushing forces the headers out now, because Vorbis audio has to begin on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);
    // Only whole frames count: 7 samples in stereo give 3 frames and the last sample is left out.
    const size_t frames = samples.size() / size_t(channels);
    size_t done = 0;
    bool ended = false;
    while (!ended) {
        // 2500 frames go in as 1024, 1024 and 452; the next round gets 0, which starts the ending.
        const size_t chunk = std::min<size_t>(1024, frames - done);
        if (chunk == 0) {
            // Submitting 0 frames tells the encoder that the input is over, so it can finish its
            // last blocks and mark the end of the stream.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            // The encoder wants one array per channel, so the interleaved input is split: in
            // stereo, frame 3 of channel 1 is sample 7.
            float** buffer = vorbis_analysis_buffer(&dsp, int(chunk));
            for (size_t f = 0; f < chunk; ++f)
                for (int c = 0; c < channels; ++c)
                    buffer[c][f] = samples[(done + f) * size_t(channels) + size_t(c)];
            vorbis_analysis_wrote(&dsp, int(chunk));
            done += chunk;
        }
        // One chunk may complete no block or several, so the loop drains whatever is ready before
        // more input goes in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here, since the bitrate manager hands packets out in the loop
            // below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    writePage(page);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        // Guarantees that the loop ends after the closing call even if no page carried the end
        // mark; the flush below collects what is left.
        if (chunk == 0) ended = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<float> SineSamples(int channels, int rate, int frames, double frequency, double amplitude) {
    std::vector<float> out(size_t(frames) * size_t(channels));
    const double pi = 3.14159265358979323846;
    for (int f = 0; f < frames; ++f) {
        // The phase is worked out in double, so nothing is lost to integer division: 100 Hz at a
        // rate of 400 gives about 0, amplitude, 0 and -amplitude over four frames.
        const float v = float(amplitude * std::sin(2.0 * pi * frequency * f / rate));
        for (int c = 0; c < channels; ++c)
            out[size_t(f) * size_t(channels) + size_t(c)] = v;
    }
    return out;
}

} // namespace databuilder
