// The mixing core: block resampling with 14-bit fixed-point positions and
// linear interpolation, spatial gains per output channel, per-block gain
// ramps and the conversion to the device format.
#include "audio/mixer/ALu.h"

#include "core/base/Console.h"
#include "core/base/Timing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kxal {

namespace {

// Positions are a whole frame plus a fraction in 1/16384 frame units, so a step of 16384 reads one
// source frame per output frame and 8192 reads each frame twice as slowly. The shifts and masks
// below depend on this count, and so do the literal 16384 factors here and in ALu_Step.
constexpr int kALuFractionBits = 14;
constexpr uint32_t kALuFractionMask = (1u << kALuFractionBits) - 1;
// A power of two, so the product with a fraction of 0 to 16383 is exact and the interpolation
// weight stays in [0, 1).
constexpr float kALuFractionScale = 1.0f / 16384.0f;
// Beyond this a step would overflow the fraction arithmetic; no real pitch
// comes near it (it skips 65536 frames per output frame).
constexpr int kALuMaxStep = 1 << 30;
constexpr float kALuPi = 3.14159265358979323846f;
// A gain changing by no more than this per frame holds still (2^-23).
constexpr float kALuRampEpsilon = 1.1920929e-07f;
// The click guards' fade: long enough that its first and last steps are a
// fraction of an LSB, short enough not to be heard as a fade.
constexpr int kALuFadeMilliseconds = 5;

// Library-wide float areas, grown to the largest block and never shrunk;
// used only under the library lock.
struct ALu_Scratch {
    // One block of interleaved output channels, cleared at the start of ALu_Mix and summed into by
    // the tails and then the sources.
    std::vector<float> mix;
    // Resampled frames of one source at a time, still in its own channel layout. Old contents
    // remain past what the resampler reports, so readers must stop at the produced count.
    std::vector<float> source;
    // Stamp taken at the end of the last ALu_Mix. It stays 0 until a block has been mixed, and 0
    // turns off the delayed start inside a block.
    int64_t previousMixTime = 0;
};
ALu_Scratch& ALu_GetScratch() {
    // Never destroyed: it is first made on the mixing thread, after the
    // exit handler that stops that thread was registered, so a destructor
    // would run while the thread may still mix into it.
    static ALu_Scratch* const scratch = new ALu_Scratch;
    return *scratch;
}

// Existing contents survive and new elements are zero, but after the first growth the area holds
// stale data; a user that needs silence must clear it.
void ALu_EnsureSize(std::vector<float>& v, size_t n) {
    if (v.size() < n) v.resize(n);
}

// ---- vectors ----------------------------------------------------------------

struct ALu_Vec {
    float x, y, z;
};
ALu_Vec ALu_Load(const float* v) {
    return {v[0], v[1], v[2]};
}
float ALu_Dot(ALu_Vec a, ALu_Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
ALu_Vec ALu_Cross(ALu_Vec a, ALu_Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float ALu_Length(ALu_Vec a) {
    return std::sqrt(ALu_Dot(a, a));
}
// A vector of length 0 is left as it is.
ALu_Vec ALu_Normalize(ALu_Vec a) {
    const float len = ALu_Length(a);
    if (len > 0.0f) return {a.x / len, a.y / len, a.z / len};
    return a;
}
// Projects v on the listener's right, up and at axes. The third part is negated, so whatever lies
// ahead of the listener has a negative z, which the panning code relies on to tell front from
// back.
ALu_Vec ALu_ToListener(ALu_Vec v, ALu_Vec r, ALu_Vec u, ALu_Vec a) {
    return {ALu_Dot(r, v), ALu_Dot(u, v), -ALu_Dot(a, v)};
}

// ---- samples ------------------------------------------------------------------

struct ALu_Sample8 {
    using Type = uint8_t;
    // Unsigned 8-bit data has its silence at 128: 0 becomes -1.0, 128 becomes 0.0 and 255 becomes
    // about 0.992.
    static float Get(const uint8_t* d, uint64_t i) { return (static_cast<float>(d[i]) - 128.0f) / 128.0f; }
};
struct ALu_Sample16 {
    using Type = int16_t;
    // Sound data read in place from a data file may lie at any byte.
    static float Get(const int16_t* d, uint64_t i) {
        // The copy avoids dereferencing a misaligned pointer. Dividing by 32768 maps -32768 to
        // -1.0 and 32767 to just under 1.0.
        int16_t v;
        std::memcpy(&v, d + i, sizeof v);
        return static_cast<float>(v) / 32768.0f;
    }
};
struct ALu_SampleFloat {
    using Type = float;
    static float Get(const float* d, uint64_t i) {
        float v;
        std::memcpy(&v, d + i, sizeof v);
        return v;
    }
};

// Moves a start position lying past the buffer's end onto data (offsets
// may be set beyond the end): wraps a looping buffer, walks a queue. False
// when no data follows.
// The queued buffer after b, when the resampler chosen for format may read
// it: a buffer of another layout would be read with the wrong frame size,
// past its end, so the block ends there (the advance still moves on to it).
const MixerBuffer* ALu_Successor(const MixerSource* s, const MixerBuffer* b, ALenum format) {
    // A source without a queue has no successor, whatever its buffer's link holds. An empty buffer
    // passes the next test in any format, since none of its frames can be read and the callers
    // step over it.
    const MixerBuffer* next = s->queueHead ? b->queueNext : nullptr;
    if (next && next->frameCount > 0 && next->format != format) return nullptr;
    return next;
}

// On success p is below b's frame count, so that frame can be read. With queued buffers of 100 and
// 50 frames, p = 130 becomes frame 30 of the second. The starting format is kept for the whole
// walk, because the caller's sample type is already fixed.
bool ALu_PlaceStart(const MixerSource* s, const MixerBuffer*& b, uint64_t& p) {
    const ALenum format = b->format;
    while (p >= b->frameCount) {
        if (s->looping) {
            // An empty looping buffer has no frame to wrap to, and the modulo below would divide
            // by zero.
            if (b->frameCount == 0) return false;
            p %= b->frameCount;
            return true;
        }
        p -= b->frameCount;
        b = ALu_Successor(s, b, format);
        if (!b) return false;
    }
    return true;
}

// The resampling loop shared by the resamplers and the mix's direct path:
// emit(i, values) receives output frame i, one value per source channel.
template <int Channels, typename S, typename Emit>
int ALu_ResampleCore(int frames, const MixerBuffer* buffer, const MixerSource* s,
                     const ALCdevice_struct* device, Emit& emit) {
    // One step serves the whole block, even when it crosses into a queued buffer of another
    // frequency. ALu_Advance also works out a single step from the block's first buffer, so the
    // two agree on where the next block begins.
    const uint32_t step = static_cast<uint32_t>(ALu_Step(s, buffer, device));
    // Position and fraction are local copies and the source is const: resampling never moves it.
    // ALu_Mix and ALu_KeepTail can therefore read the same stretch, and ALu_Advance alone commits
    // the movement.
    uint64_t p = s->playFrames;
    uint32_t f = s->playFraction;
    const MixerBuffer* b = buffer;
    if (!ALu_PlaceStart(s, b, p)) return 0;
    const bool looping = s->looping;
    int i = 0;
    while (i < frames) {
        const auto* d = static_cast<const typename S::Type*>(b->data);
        const uint64_t count = b->frameCount;
        // Interpolation reads frames p and p + 1. This branch handles the positions where both lie
        // in the current buffer; the other one handles the last frame.
        if (p + 1 < count) {
            // The frames whose next frame is p + 1 inside the buffer, counted
            // ahead so the loop needs no bounds test.
            const uint64_t room = ((count - 1 - p) << kALuFractionBits) - f;
            // Rounds room / step up, which counts the frames starting before the last source
            // frame. With count 10, p 7, f 0 and step 24576, room is 32768 and run is 2: positions
            // 7.0 and 8.5, the latter reading frames 8 and 9. A step of 0 never leaves its
            // position, so the rest of the block is one run.
            uint64_t run = step ? (room + step - 1) / step : static_cast<uint64_t>(frames - i);
            if (run > static_cast<uint64_t>(frames - i)) run = static_cast<uint64_t>(frames - i);
            const int end = i + static_cast<int>(run);
            // An emitter offering Bulk for this sample type first takes what it can in groups and
            // moves i, p, f and its own gains on. The scalar loop then finishes the run from that
            // state, so both must leave it exactly alike.
            if constexpr (requires(const typename S::Type* data, int& at, uint64_t& pos, uint32_t& frac) {
                              emit.Bulk(data, at, end, pos, frac, step);
                          })
                emit.Bulk(d, i, end, p, f, step);
            for (; i < end; ++i) {
                // t is the distance from frame p towards p + 1: a fraction of 4096 gives t = 0.25,
                // and the output is three quarters of this frame plus one quarter of the next.
                const float t = static_cast<float>(f) * kALuFractionScale;
                const float u = 1.0f - t;
                float v[Channels];
                for (int c = 0; c < Channels; ++c)
                    v[c] = u * S::Get(d, p * Channels + c) + t * S::Get(d, (p + 1) * Channels + c);
                emit(i, v);
                // The fraction is below 2^14 and the step at most 2^30, so the sum fits in 32
                // bits. Its whole part moves p and the rest carries on to the next frame.
                f += step;
                p += f >> kALuFractionBits;
                f &= kALuFractionMask;
            }
        } else {
            // The last frame leads into the loop start, or into the first
            // frame of the next queued buffer of the same layout, so neither
            // a loop seam nor a queue boundary ticks; it is held only at the
            // end of the sound.
            const typename S::Type* nd = d;
            // By default the neighbour is the frame itself. The two weights then add to 1 and the
            // last frame is simply held.
            uint64_t next = p;
            if (looping) {
                next = 0;
            } else if (const MixerBuffer* after = ALu_Successor(s, b, buffer->format);
                       after && after->frameCount > 0) {
                nd = static_cast<const typename S::Type*>(after->data);
                next = 0;
            }
            const float t = static_cast<float>(f) * kALuFractionScale;
            const float u = 1.0f - t;
            float v[Channels];
            for (int c = 0; c < Channels; ++c)
                v[c] = u * S::Get(d, p * Channels + c) + t * S::Get(nd, next * Channels + c);
            emit(i, v);
            f += step;
            p += f >> kALuFractionBits;
            f &= kALuFractionMask;
            ++i;
        }
        if (p >= count) {
            if (looping) {
                // Example: with count 100, p = 250 becomes 50. The fraction is kept, so the loop
                // does not drift.
                p %= count; // a step may span the buffer many times
            } else {
                // A large step may pass several short buffers, and empty ones fall through as
                // well. The overshoot is carried along: p = 105 in a buffer of 100 frames
                // continues at frame 5 of the next.
                do {
                    p -= b->frameCount;
                    b = ALu_Successor(s, b, buffer->format);
                    if (!b) return i; // the frames written, the last one included
                } while (p >= b->frameCount);
            }
        }
    }
    return frames;
}

// Writes the values interleaved and overwrites what was there, unlike the adding emitters, so the
// target needs no clearing.
template <int Channels> struct ALu_StoreEmit {
    float* out;
    void operator()(int i, const float* v) const {
        for (int c = 0; c < Channels; ++c)
            out[i * Channels + c] = v[c];
    }
};

template <int Channels, typename S>
int ALu_Resample(float* out, int frames, const MixerBuffer* buffer, const MixerSource* s,
                 const ALCdevice_struct* device) {
    ALu_StoreEmit<Channels> emit{out};
    return ALu_ResampleCore<Channels, S>(frames, buffer, s, device, emit);
}

// A block without gain ramps adds each resampled frame straight into the
// mix with constant gains: the same products and sums, in the same order,
// as resampling into the source buffer and mixing that.
template <int Channels> struct ALu_AddEmit {
    float* mix;
    int outputChannels;
    // Per source channel, the number of outputs worth adding to. The channel and gain lists are
    // packed to that length, so near-silent outputs cost nothing in the frame loop.
    int active[Channels];
    int channel[Channels][kMixerVirtualChannels];
    float gain[Channels][kMixerVirtualChannels];
    void operator()(int i, const float* v) const {
        float* o = mix + static_cast<size_t>(i) * outputChannels;
        for (int c = 0; c < Channels; ++c)
            for (int a = 0; a < active[c]; ++a)
                o[channel[c][a]] += gain[c][a] * v[c];
    }
};

// Mono into two outputs, the common case, unrolled.
struct ALu_AddMonoToStereoEmit {
    float* mix;
    float g0, g1;
    void operator()(int i, const float* v) const {
        mix[2 * i] += g0 * v[0];
        mix[2 * i + 1] += g1 * v[0];
    }
};

#if defined(__SSE2__)
// Four output frames of 16-bit samples at a time: the positions of the four
// are worked out from the step, each frame and its neighbour come in one
// load, and every lane does the scalar path's exact products and sums.
struct ALu_Bulk16 {
    // Positions and fractions of frames at, at+1, at+2, at+3; moves p and f on by four.
    static void Positions(uint64_t& p, uint32_t& f, uint32_t step, uint64_t pos[4], __m128& t) {
        // The sums are left unwrapped. With the step capped at 2^30, f + 3 * step stays below
        // 2^32; a higher cap would overflow here before it does in the scalar loop.
        const uint32_t t0 = f, t1 = f + step, t2 = f + 2 * step, t3 = f + 3 * step;
        // Shifting the unwrapped sum gives the whole frames passed since p. With f = 8192 and step
        // = 12288 the sums are 8192, 20480, 32768 and 45056, so the positions are p, p+1, p+2 and
        // p+2.
        pos[0] = p + (t0 >> kALuFractionBits);
        pos[1] = p + (t1 >> kALuFractionBits);
        pos[2] = p + (t2 >> kALuFractionBits);
        pos[3] = p + (t3 >> kALuFractionBits);
        const __m128i frac =
            _mm_set_epi32(static_cast<int>(t3 & kALuFractionMask), static_cast<int>(t2 & kALuFractionMask),
                          static_cast<int>(t1 & kALuFractionMask), static_cast<int>(t0 & kALuFractionMask));
        t = _mm_mul_ps(_mm_cvtepi32_ps(frac), _mm_set1_ps(kALuFractionScale));
        // Four steps can reach 2^32, so this sum needs 64 bits although the three above do not.
        const uint64_t next = static_cast<uint64_t>(f) + 4ull * step;
        p += next >> kALuFractionBits;
        f = static_cast<uint32_t>(next & kALuFractionMask);
    }
    // A byte copy, because the position may be odd and the data itself may lie at any address. For
    // mono it fetches a sample in the low half and its neighbour in the high half.
    static uint32_t Load32(const int16_t* d) {
        uint32_t v;
        std::memcpy(&v, d, 4);
        return v;
    }
    // Fetches two stereo frames at once: left and right of one, then left and right of the next.
    static uint64_t Load64(const int16_t* d) {
        uint64_t v;
        std::memcpy(&v, d, 8);
        return v;
    }
    // The low and high signed 16-bit halves of each lane, as samples in -1..1.
    static __m128 Low(__m128i x) {
        // Shifting up and arithmetically back down extends the sign of the low half: 0x0000FFFF
        // becomes -1, not 65535.
        return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16)),
                          _mm_set1_ps(1.0f / 32768.0f));
    }
    static __m128 High(__m128i x) {
        // The arithmetic shift both drops the low half and extends the sign of the high one.
        return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(x, 16)), _mm_set1_ps(1.0f / 32768.0f));
    }
    static __m128 Lerp(__m128 t, __m128 a, __m128 b) {
        // The weights are formed as in the scalar loop, 1 - t and t, rather than as a + t * (b -
        // a), which would round differently and make the result depend on how a run was split into
        // fours.
        const __m128 u = _mm_sub_ps(_mm_set1_ps(1.0f), t);
        return _mm_add_ps(_mm_mul_ps(u, a), _mm_mul_ps(t, b));
    }
    // out[2k] += ga x a[k], out[2k+1] += gb x b[k] for the four frames.
    static void AddPairs(float* o, __m128 ga, __m128 a, __m128 gb, __m128 b) {
        // Unpacking interleaves the two products: the low half holds x0, y0, x1, y1 for the first
        // two stereo frames, the high half the last two. The eight floats at o must belong to the
        // mix.
        const __m128 x = _mm_mul_ps(ga, a), y = _mm_mul_ps(gb, b);
        _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_unpacklo_ps(x, y)));
        _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_unpackhi_ps(x, y)));
    }
};
#endif

// 16-bit samples into two outputs, output 0 from the first source channel
// and output 1 from the last (mono feeds both; stereo on a 2-channel device
// routes left to 0 and right to 1 only). Each output has its gain and a
// per-frame gain step, 0 when it holds still: the ramping mix's exact
// sequence of products, sums and steps, frame by frame.
template <int Channels, bool Ramp> struct ALu_Add16ToStereoEmit {
    float* mix;
    // The gains for the next frame. With Ramp set they change as frames are emitted, so an emitter
    // serves one block and starts from the gains it was built with.
    float g[2];
    float step[2];
    void operator()(int i, const float* v) {
        // The gain is used before it is stepped, so the first frame of a block has exactly the
        // starting gain, as in ALu_MixChannels.
        mix[2 * i] += g[0] * v[0];
        mix[2 * i + 1] += g[1] * v[Channels - 1];
        if constexpr (Ramp) {
            g[0] += step[0];
            g[1] += step[1];
        }
    }
#if defined(__SSE2__)
    // The gains of four frames, stepped one after another as the scalar path does.
    static __m128 Gains(float& g, float step) {
        if constexpr (!Ramp) return _mm_set1_ps(g);
        // Repeated addition, not a0 + 2 * step: the rounding has to match the scalar path, which
        // continues from the g stored below.
        const float a0 = g, a1 = a0 + step, a2 = a1 + step, a3 = a2 + step;
        g = a3 + step;
        return _mm_set_ps(a3, a2, a1, a0);
    }
    void Bulk(const int16_t* d, int& i, int end, uint64_t& p, uint32_t& f, uint32_t st) {
        // Up to three frames of the run are left for the scalar loop. The run's bound already
        // ensures that each position's next frame lies in the buffer.
        for (; i + 4 <= end; i += 4) {
            uint64_t pos[4];
            __m128 t;
            ALu_Bulk16::Positions(p, f, st, pos, t);
            const __m128 g0 = Gains(g[0], step[0]);
            const __m128 g1 = Gains(g[1], step[1]);
            if constexpr (Channels == 1) {
                // _mm_set_epi32 takes the highest lane first, hence the reversed order; lane 0
                // ends up holding the first of the four frames.
                const __m128i pairs = _mm_set_epi32(static_cast<int>(ALu_Bulk16::Load32(d + pos[3])),
                                                    static_cast<int>(ALu_Bulk16::Load32(d + pos[2])),
                                                    static_cast<int>(ALu_Bulk16::Load32(d + pos[1])),
                                                    static_cast<int>(ALu_Bulk16::Load32(d + pos[0])));
                const __m128 v = ALu_Bulk16::Lerp(t, ALu_Bulk16::Low(pairs), ALu_Bulk16::High(pairs));
                ALu_Bulk16::AddPairs(mix + 2 * i, g0, v, g1, v);
            } else {
                // Each 64-bit load: left and right of a frame, then of the next.
                const __m128i a = _mm_set_epi64x(static_cast<long long>(ALu_Bulk16::Load64(d + 2 * pos[1])),
                                                 static_cast<long long>(ALu_Bulk16::Load64(d + 2 * pos[0])));
                const __m128i b = _mm_set_epi64x(static_cast<long long>(ALu_Bulk16::Load64(d + 2 * pos[3])),
                                                 static_cast<long long>(ALu_Bulk16::Load64(d + 2 * pos[2])));
                // Picks lanes 0 and 2 of both registers, which are the current frames of the four
                // positions, each still a left and right pair.
                const __m128i cur = _mm_castps_si128(
                    _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
                // Lanes 1 and 3 are the frames following those, the second input of the
                // interpolation.
                const __m128i nxt = _mm_castps_si128(
                    _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
                const __m128 left = ALu_Bulk16::Lerp(t, ALu_Bulk16::Low(cur), ALu_Bulk16::Low(nxt));
                const __m128 right = ALu_Bulk16::Lerp(t, ALu_Bulk16::High(cur), ALu_Bulk16::High(nxt));
                ALu_Bulk16::AddPairs(mix + 2 * i, g0, left, g1, right);
            }
        }
    }
#endif
};

template <int Channels>
int ALu_ResampleAdd16ToStereo(float* mix, const float gains[2], const float steps[2], int frames,
                              const MixerBuffer* buffer, const MixerSource* s,
                              const ALCdevice_struct* device) {
    // When neither gain moves, the variant without stepping is used and its gains load as
    // constants. If just one moves, the ramping variant serves both, with a step of 0 for the held
    // one.
    if (steps[0] == 0.0f && steps[1] == 0.0f) {
        ALu_Add16ToStereoEmit<Channels, false> held{mix, {gains[0], gains[1]}, {0.0f, 0.0f}};
        return ALu_ResampleCore<Channels, ALu_Sample16>(frames, buffer, s, device, held);
    }
    ALu_Add16ToStereoEmit<Channels, true> emit{mix, {gains[0], gains[1]}, {steps[0], steps[1]}};
    return ALu_ResampleCore<Channels, ALu_Sample16>(frames, buffer, s, device, emit);
}

template <int Channels, typename S>
int ALu_ResampleAdd(float* mix, int outputChannels, const float* gains, int frames, const MixerBuffer* buffer,
                    const MixerSource* s, const ALCdevice_struct* device) {
    // Zero-initialised, then filled from the gain matrix, whose rows are kMixerVirtualChannels
    // apart whatever the output count.
    ALu_AddEmit<Channels> emit{};
    emit.mix = mix;
    emit.outputChannels = outputChannels;
    for (int c = 0; c < Channels; ++c) {
        emit.active[c] = 0;
        for (int j = 0; j < outputChannels; ++j) {
            const float g = gains[c * kMixerVirtualChannels + j];
            // The same threshold as the held part of ALu_MixChannels, so the direct path and the
            // buffered path leave out the same outputs.
            if (std::fabs(g) > 0.001f) {
                emit.channel[c][emit.active[c]] = j;
                emit.gain[c][emit.active[c]] = g;
                ++emit.active[c];
            }
        }
    }
    if constexpr (Channels == 1) {
        // Both outputs being active means the lists hold outputs 0 and 1 in that order, which is
        // what the unrolled emitter assumes.
        if (outputChannels == 2 && emit.active[0] == 2) {
            ALu_AddMonoToStereoEmit stereo{mix, emit.gain[0][0], emit.gain[0][1]};
            return ALu_ResampleCore<1, S>(frames, buffer, s, device, stereo);
        }
    }
    return ALu_ResampleCore<Channels, S>(frames, buffer, s, device, emit);
}

using ALu_ResampleAddFn = int (*)(float*, int, const float*, int, const MixerBuffer*, const MixerSource*,
                                  const ALCdevice_struct*);
// Indexed by channels * 5 + bytes per sample: 16-bit mono is 7 and float stereo is 14. It must
// have entries in the same slots as ALu_ResamplerTable, because ALu_Mix checks that table and then
// calls through this one.
const ALu_ResampleAddFn kALuResampleAddTable[15] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    ALu_ResampleAdd<1, ALu_Sample8>,
    ALu_ResampleAdd<1, ALu_Sample16>,
    nullptr,
    ALu_ResampleAdd<1, ALu_SampleFloat>,
    nullptr,
    ALu_ResampleAdd<2, ALu_Sample8>,
    ALu_ResampleAdd<2, ALu_Sample16>,
    nullptr,
    ALu_ResampleAdd<2, ALu_SampleFloat>,
};

} // namespace

// Source frames per output frame in 1/16384 units: a 22050 Hz buffer on a 44100 Hz device at pitch
// 1 gives 8192. It reads blockPitchFactor, so that must be set before resampling and left alone
// until ALu_Advance has used it.
int ALu_Step(const MixerSource* s, const MixerBuffer* b, const ALCdevice_struct* device) {
    const float v = s->blockPitchFactor * s->pitch * static_cast<float>(b->frequency) /
                    static_cast<float>(device->frequency) * 16384.0f;
    // Written as a negated comparison so that NaN also ends up here. A step of 0 repeats the
    // current position and the source does not progress.
    if (!(v > 0.0f)) return 0;
    // Tested before the cast, since converting a float too large for int is undefined; infinity is
    // caught here as well.
    if (v >= static_cast<float>(kALuMaxStep)) return kALuMaxStep;
    return static_cast<int>(v);
}

// This and the five functions after it give the template instances one common signature for the
// table. They return how many frames were written, which is below n when the sound or its run of
// same-format buffers ends first.
int ALu_ResampleMono8(float* o, int n, const MixerBuffer* b, const MixerSource* s,
                      const ALCdevice_struct* d) {
    return ALu_Resample<1, ALu_Sample8>(o, n, b, s, d);
}
int ALu_ResampleMono16(float* o, int n, const MixerBuffer* b, const MixerSource* s,
                       const ALCdevice_struct* d) {
    return ALu_Resample<1, ALu_Sample16>(o, n, b, s, d);
}
int ALu_ResampleMonoFloat(float* o, int n, const MixerBuffer* b, const MixerSource* s,
                          const ALCdevice_struct* d) {
    return ALu_Resample<1, ALu_SampleFloat>(o, n, b, s, d);
}
int ALu_ResampleStereo8(float* o, int n, const MixerBuffer* b, const MixerSource* s,
                        const ALCdevice_struct* d) {
    return ALu_Resample<2, ALu_Sample8>(o, n, b, s, d);
}
int ALu_ResampleStereo16(float* o, int n, const MixerBuffer* b, const MixerSource* s,
                         const ALCdevice_struct* d) {
    return ALu_Resample<2, ALu_Sample16>(o, n, b, s, d);
}
int ALu_ResampleStereoFloat(float* o, int n, const MixerBuffer* b, const MixerSource* s,
                            const ALCdevice_struct* d) {
    return ALu_Resample<2, ALu_SampleFloat>(o, n, b, s, d);
}

// Slot = channels * 5 + bytes per sample, so 8-bit mono is 6 and 16-bit stereo is 12. An empty
// slot marks a layout that cannot be mixed, and ALu_Mix skips such sources.
const ALu_Resampler ALu_ResamplerTable[15] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    ALu_ResampleMono8,
    ALu_ResampleMono16,
    nullptr,
    ALu_ResampleMonoFloat,
    nullptr,
    ALu_ResampleStereo8,
    ALu_ResampleStereo16,
    nullptr,
    ALu_ResampleStereoFloat,
};

// Output numbers follow the device's interleaving set up in ALu_InitPanning, where 2 and 3 are
// front centre and LFE with six or eight outputs. Changing an order there means changing these
// cases too.
float ALu_StereoRouting(int outputChannels, int sourceChannel, int outputChannel) {
    const int j = outputChannel;
    const bool left = sourceChannel == 0;
    switch (outputChannels) {
    case 1:
        // A single output takes half of each side, so equal left and right samples do not double.
        return j == 0 ? 0.5f : 0.0f;
    case 2:
        return j == (left ? 0 : 1) ? 1.0f : 0.0f;
    case 4:
        return (left ? (j == 0 || j == 2) : (j == 1 || j == 3)) ? 1.0f : 0.0f;
    case 6:
        if (j == 2 || j == 3) return 0.5f;
        return (left ? (j == 0 || j == 4) : (j == 1 || j == 5)) ? 1.0f : 0.0f;
    case 8:
        if (j == 2 || j == 3) return 0.5f;
        return (left ? (j == 0 || j == 4 || j == 6) : (j == 1 || j == 5 || j == 7)) ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

namespace {
float ALu_ChannelWeight(int sourceChannels, int outputChannels, int i, int j) {
    // A mono sample goes to every output in full; its placement is already contained in the
    // per-output gains.
    if (sourceChannels == 1) return 1.0f;
    if (sourceChannels == 2) return ALu_StereoRouting(outputChannels, i, j);
    return 0.0f;
}
} // namespace

void ALu_MixChannels(int sourceChannels, const float* input, int outputChannels, float* output,
                     float* currentGains, const float* targetGains, int rampLength, int count) {
    for (int i = 0; i < sourceChannels; ++i) {
        for (int j = 0; j < outputChannels; ++j) {
            const float w = ALu_ChannelWeight(sourceChannels, outputChannels, i, j);
            float g = currentGains[j] * w;
            // The change per frame that reaches the weighted target after rampLength frames: from
            // 0.25 to 0.75 over 500 frames is 0.001. A length below 1 holds the current gain.
            const float step =
                rampLength < 1 ? 0.0f : (targetGains[j] * w - g) / static_cast<float>(rampLength);
            int k = 0;
            // A change too small to ramp leaves currentGains untouched. Over 480 frames that is a
            // difference of at most about 0.00006, which ALu_Mix absorbs by taking over the target
            // after the block.
            if (std::fabs(step) > kALuRampEpsilon) {
                // The ramp may be longer than the available frames, as when the resampler ran out
                // of data; it is then cut off part-way without altering its slope.
                const int end = rampLength < count ? rampLength : count;
                for (; k < end; ++k) {
                    output[k * outputChannels + j] += g * input[k * sourceChannels + i];
                    g += step;
                }
                if (rampLength <= count) g = targetGains[j];
                currentGains[j] = g;
            }
            // Continues from the k the ramp stopped at, or from 0 when nothing ramped. Gains up to
            // 0.001 are treated as silence.
            if (std::fabs(g) > 0.001f) {
                for (; k < count; ++k)
                    output[k * outputChannels + j] += g * input[k * sourceChannels + i];
            }
        }
    }
}

int ALu_FadeFrames(const ALCdevice_struct* device) {
    // The 64-bit product cannot overflow for an int frequency. 48000 Hz gives 240 frames and 44100
    // Hz gives 220; the minimum of 1 keeps the fade usable at very low rates.
    const int64_t frames = int64_t(device->frequency) * kALuFadeMilliseconds / 1000;
    return frames > 0 ? static_cast<int>(frames) : 1;
}

float ALu_FadeGain(int k, int length) {
    // sin^2 rises from and settles to its ends with zero slope: neither
    // end of the fade steps.
    const float x = std::sin(0.5f * kALuPi * static_cast<float>(k + 1) / static_cast<float>(length + 1));
    return x * x;
}

namespace {

ALu_Resampler ALu_ResamplerFor(const MixerBuffer* b) {
    // The channels * 5 + bytes index shared by both function tables. The range test catches
    // formats whose channel or byte counts fall outside them.
    const int index = AL_FormatChannels(b->format) * 5 + AL_FormatBytes(b->format);
    return (index >= 0 && index < 15) ? ALu_ResamplerTable[index] : nullptr;
}

// Frames [0, count) of source samples (channels each) times the fade,
// whose frame `first` is the first of these; falling reads the fade backwards.
void ALu_ApplyFade(float* samples, int channels, int count, int first, int length, bool falling) {
    for (int k = 0; k < count; ++k) {
        // The fade position counts from the fade's own start, not the block's, so a fade can span
        // blocks. Falling mirrors it: with length 240, position 0 reads gain 239, close to 1.
        const int at = first + k;
        const float g = ALu_FadeGain(falling ? length - 1 - at : at, length);
        for (int c = 0; c < channels; ++c)
            samples[k * channels + c] *= g;
    }
}

// Uses the mixing threshold, so it answers whether these gains would contribute to the mix at all.
bool ALu_Audible(const float* gains, int channels) {
    for (int j = 0; j < channels; ++j)
        if (std::fabs(gains[j]) > 0.001f) return true;
    return false;
}

// Adds what is left of each source's tail to the block: a stopped source
// is no longer selected, so this is where its last frames are heard.
void ALu_MixTails(const ALCcontext* context, float* mix, int frames, int outputChannels) {
    // All sources are visited, whatever their state. A tail already has its gains and output
    // layout applied, so it is added as it stands.
    for (MixerSource* s = context->sourceHead; s; s = s->next) {
        if (s->tailRead >= s->tailFrames) continue;
        if (s->tailChannels != outputChannels) {
            s->tailRead = s->tailFrames; // made for another layout
            continue;
        }
        // A tail may outlast a block: 240 frames with blocks of 128 give 128 now and 112 in the
        // next one.
        const int n = std::min(frames, s->tailFrames - s->tailRead);
        const float* from = s->tail.data() + static_cast<size_t>(s->tailRead) * outputChannels;
        for (int k = 0; k < n * outputChannels; ++k)
            mix[k] += from[k];
        s->tailRead += n;
    }
}

} // namespace

// Renders the next few milliseconds from the present position under a falling fade and stores them
// for ALu_MixTails. It must run before the source's state, buffer or position changes. It takes no
// lock itself, and ALu_Mix uses the same tail under ALC_Lock, so the caller has to hold that lock.
void ALu_KeepTail(MixerSource* s, const ALCcontext* context) {
    const ALCdevice_struct* device = context ? context->device : nullptr;
    if (!device || device->outputChannels < 1 || device->frequency < 1) return;
    // A source still marked justStarted has not been mixed yet, so there is no sound to fade out.
    if (s->state != AL_PLAYING || !s->currentBuffer || s->justStarted) return;
    if ((s->listenerMask & device->listenerMask) == 0) return;
    const MixerBuffer* b = s->currentBuffer;
    const ALu_Resampler resample = ALu_ResamplerFor(b);
    if (!resample) return;
    const int outCh = device->outputChannels;
    const MixParams target = ALu_CalcSourceParams(s, context, device, s->gain);
    // Both ends of the ramp are tested: a source turned down to silence just now is still audible
    // through its current gains.
    if (!ALu_Audible(s->current.gains, outCh) && !ALu_Audible(target.gains, outCh)) return;

    const int length = ALu_FadeFrames(device);
    const int channels = AL_FormatChannels(b->format);
    std::vector<float> samples(static_cast<size_t>(length) * channels);
    // The resampler gets its step through this field, so it has to be set before the call.
    s->blockPitchFactor = target.pitchFactor;
    const int produced = resample(samples.data(), length, b, s, device);
    // The fade spans the full length even if fewer frames were produced, so a sound that ends by
    // itself within it is not squeezed.
    ALu_ApplyFade(samples.data(), channels, produced, 0, length, true);

    // What is left of an earlier tail keeps playing under the new one.
    const int left = s->tailChannels == outCh ? s->tailFrames - s->tailRead : 0;
    // Large enough for both. With 220 new frames and 60 left over, the first 60 hold the sum and
    // the rest the new tail alone.
    const int frames = std::max(length, left);
    std::vector<float> tail(static_cast<size_t>(frames) * outCh, 0.0f);
    if (left > 0)
        std::copy_n(s->tail.begin() + static_cast<std::ptrdiff_t>(s->tailRead) * outCh,
                    static_cast<size_t>(left) * outCh, tail.begin());
    // A copy, because ALu_MixChannels writes back the gains it reached and the source's own
    // current gains must not change here.
    MixParams gains = s->current;
    ALu_MixChannels(channels, samples.data(), outCh, tail.data(), gains.gains, target.gains, length,
                    produced);
    // The old storage leaves with the local vector. The read position is reset below, since the
    // unread part has already been copied to the front.
    s->tail.swap(tail);
    s->tailChannels = outCh;
    s->tailFrames = frames;
    s->tailRead = 0;
}

// Turns the source and listener state into one gain per output and a pitch factor, without
// modifying either. The steps run from listener space through distance, cone and gain limits to
// Doppler and panning; each uses the values of those before it.
MixParams ALu_CalcSourceParams(const MixerSource* s, const ALCcontext* context,
                               const ALCdevice_struct* device, float gain) {
    const MixerListener& l = context->listener;
    ALu_Vec p = ALu_Load(s->position), v = ALu_Load(s->velocity), d = ALu_Load(s->direction);
    ALu_Vec lv = ALu_Load(l.velocity);
    if (!s->relative) {
        // The listener's axes. With at = (0, 0, -1) and up = (0, 1, 0) the cross product gives
        // right = (1, 0, 0).
        const ALu_Vec a = ALu_Normalize(ALu_Load(l.at));
        const ALu_Vec u = ALu_Normalize(ALu_Load(l.up));
        const ALu_Vec r = ALu_Normalize(ALu_Cross(a, u));
        const ALu_Vec lp = ALu_Load(l.position);
        // Positions are shifted to the listener before turning; direction and velocities are only
        // turned, since they have no origin.
        p = ALu_ToListener({p.x - lp.x, p.y - lp.y, p.z - lp.z}, r, u, a);
        d = ALu_ToListener(d, r, u, a);
        v = ALu_ToListener(v, r, u, a);
        lv = ALu_ToListener(lv, r, u, a);
    } else {
        // A relative source is already given in listener space, so the listener's own motion plays
        // no part in its Doppler shift.
        lv = {0, 0, 0};
    }
    const float dist = ALu_Length(p);
    // Unit vector from the source to the listener. It stays zero when both are at one point, and
    // the velocity projections below are then 0.
    const ALu_Vec toListener = ALu_Normalize({-p.x, -p.y, -p.z});

    const float ref = s->referenceDistance, maxd = s->maxDistance, roll = s->rolloffFactor;
    float a = 1.0f;
    float dd = dist;
    ALenum model = s->distanceModel;
    bool done = false;
    if (model == AL_INVERSE_DISTANCE_CLAMPED || model == AL_LINEAR_DISTANCE_CLAMPED ||
        model == AL_EXPONENT_DISTANCE_CLAMPED) {
        // With no valid range to clamp to, distance attenuation is skipped and a stays 1.
        if (ref > maxd) {
            done = true;
        } else {
            dd = std::fmin(std::fmax(dist, ref), maxd);
            model -= 1; // the unclamped model of the same family
        }
    }
    if (!done) {
        if (model == AL_INVERSE_DISTANCE) {
            const float denom = ref + roll * (dd - ref);
            // Reference 1, rolloff 1 and distance 4 give 1 / (1 + 3) = 0.25. The tests keep a zero
            // or negative denominator from being used, leaving a at 1.
            if (ref > 0.0f && denom > 0.0f) a = ref / denom;
        } else if (model == AL_LINEAR_DISTANCE) {
            // Reference 1, maximum 11, rolloff 1 and distance 6 give 0.5. The distance is capped
            // at the maximum in the unclamped model too, and equal limits would divide by zero.
            if (maxd != ref) a = 1.0f - roll * (std::fmin(dd, maxd) - ref) / (maxd - ref);
        } else if (model == AL_EXPONENT_DISTANCE) {
            // Twice the reference distance with rolloff 1 gives 0.5. A distance or reference of 0
            // skips the power and keeps full gain.
            if (dd > 0.0f && ref > 0.0f) a = std::pow(dd / ref, -roll);
        }
    }

    const float theta = std::acos(ALu_Dot(toListener, ALu_Normalize(d))) * 180.0f / 3.1415927f;
    const float inner = s->coneInnerAngle, outer = s->coneOuterAngle, og = s->coneOuterGain;
    float cone = 1.0f;
    // Between the two angles the cone gain is interpolated. Equal angles leave no span to divide
    // by, so that case is excluded.
    if (theta > outer)
        cone = og;
    else if (theta >= inner && outer != inner)
        cone = 1.0f + (og - 1.0f) * (theta - inner) / (outer - inner);

    // The source's limits apply before the listener gain, so the final value may lie outside them.
    // When the limits conflict the minimum wins, because it is applied last.
    const float g = std::fmax(std::fmin((a * gain) * cone, s->maxGain), s->minGain) * l.gain;

    MixParams out;
    // Bounds the loops below to the size of the gains array.
    const int channels =
        device->outputChannels < kMixerVirtualChannels ? device->outputChannels : kMixerVirtualChannels;
    // A direct source bypasses panning and Doppler, but keeps the distance, cone and limit results
    // contained in g.
    if (s->direct) {
        for (int i = 0; i < channels; ++i)
            out.gains[i] = g;
        out.pitchFactor = 1.0f;
        return out;
    }

    const float df = s->dopplerFactor * context->dopplerFactor;
    if (df == 0.0f) {
        out.pitchFactor = 1.0f;
    } else {
        const float sos = context->speedOfSound * context->dopplerVelocity;
        // The speed at which sos - df * v reaches zero. Holding both speeds one unit inside it
        // keeps the quotient below finite for a positive factor.
        const float vmax = sos / df;
        float vss = ALu_Dot(toListener, v);
        float vls = ALu_Dot(toListener, lv);
        if (vss >= vmax)
            vss = vmax - 1.0f;
        else if (vss <= -vmax)
            vss = 1.0f - vmax;
        if (vls >= vmax)
            vls = vmax - 1.0f;
        else if (vls <= -vmax)
            vls = 1.0f - vmax;
        // Speeds along toListener are positive when the source approaches and when the listener
        // retreats. With sos 340, factor 1, a still listener and a source approaching at 34, the
        // result is 340 / 306, about 1.11.
        out.pitchFactor = (sos - df * vls) / (sos - df * vss);
    }

    // Inside the reference distance the offset is divided by ref, so x and z shrink towards 0 and
    // the sound spreads over all outputs instead of jumping sides as it passes the listener.
    const float scale = std::fmax(dist, ref);
    float x = p.x, z = p.z;
    if (scale > 0.0f) {
        x = p.x / scale;
        z = p.z / scale;
    }
    int pos = 0;
    const float ax = std::fabs(x), az = std::fabs(z);
    if (ax + az > 0.0f) {
        // Maps the first quarter turn to 0..128 by the share of x in |x| + |z|, rounded to the
        // nearest position; no arctangent is needed per source. Equal x and z give 64.
        const float fp = 128.0f * ax / (ax + az) + 0.5f;
        pos = (fp >= 0.0f && fp <= 512.0f) ? static_cast<int>(fp) : 0; // NaN from infinite positions
    }
    // Unfolds the quarter to a full turn: ahead is 0, right 128, behind 256 and left 384. For x =
    // 1, z = 1 the 64 becomes 192, right and behind. ALu_LUTPosToAngle has to invert exactly this
    // mapping.
    if (z > 0.0f) pos = 256 - pos;
    if (x < 0.0f) pos = 512 - pos;
    // Folding can give the full turn itself, as 512 - 0 does for a tiny negative x; the modulo
    // keeps pos a valid row.
    pos = ((pos % kPanningPositions) + kPanningPositions) % kPanningPositions;
    // The horizontal share of the offset. What is missing from 1, through height or nearness, goes
    // evenly to the outputs, each at 1 / sqrt(n) so that their squares add up to 1.
    const float dirGain = std::sqrt(x * x + z * z);
    const float ambient = (1.0f / std::sqrt(static_cast<float>(device->outputChannels))) * (1.0f - dirGain);
    for (int i = 0; i < channels; ++i) {
        // Gains are stored in device output order, while the table columns are virtual channels.
        // LFE has no direction and takes the plain gain.
        const int vc = device->outputOrder[i];
        if (vc == LFE)
            out.gains[i] = g;
        else
            out.gains[i] = (device->panningTable[pos][vc] * dirGain + ambient) * g;
    }
    return out;
}

// Mixes one block without moving the play positions. ALu_Advance has to follow with the same frame
// count, and it uses the blockPitchFactor and firstBlockFrames left here. Without a current
// context it returns with output unwritten.
void ALu_Mix(ALCdevice_struct* device, void* output, int frames) {
    if (!device || !output || frames <= 0) return;
    ALC_LockGuard lock(ALC_Lock());
    ALCcontext* context = ALC_Current();
    if (!context) return;
    ALu_Scratch& scratch = ALu_GetScratch();
    const int outCh = device->outputChannels;

    // Used by both the sizing loop and the mixing loop under one lock, so the source area is wide
    // enough for whatever gets mixed.
    auto selected = [&](const MixerSource* s) {
        return s->state == AL_PLAYING && s->currentBuffer && (s->listenerMask & device->listenerMask) != 0;
    };
    int widest = 1;
    for (MixerSource* s = context->sourceHead; s; s = s->next) {
        if (!selected(s)) continue;
        const int ch = AL_FormatChannels(s->currentBuffer->format);
        if (ch > widest) widest = ch;
    }
    ALu_EnsureSize(scratch.mix, static_cast<size_t>(frames) * outCh);
    ALu_EnsureSize(scratch.source, static_cast<size_t>(frames) * widest);
    float* mix = scratch.mix.data();
    std::memset(mix, 0, sizeof(float) * static_cast<size_t>(frames) * outCh);
    // Comes after the clearing, since it adds to the block like the sources do.
    ALu_MixTails(context, mix, frames, outCh);
    const int fadeLength = ALu_FadeFrames(device);

    for (MixerSource* s = context->sourceHead; s; s = s->next) {
        if (!selected(s)) continue;
        const MixerBuffer* b = s->currentBuffer;
        int offset = 0;
        // A sound that has not moved yet and was started after the previous block begins part-way
        // into this one, so starts keep their spacing instead of snapping to block edges. A start
        // outside the block leaves the offset at 0.
        if (s->playFrames == 0 && s->playFraction == 0 && scratch.previousMixTime > 0) {
            // Clamped so a far-off stamp cannot overflow the product.
            int64_t delta = s->playTime - scratch.previousMixTime;
            if (delta > INT64_C(1) << 40) delta = INT64_C(1) << 40;
            if (delta < -(INT64_C(1) << 40)) delta = -(INT64_C(1) << 40);
            const int64_t start = delta * b->frequency / 1000000;
            if (start > 0 && start < frames) offset = static_cast<int>(start);
        }
        const int m = frames - offset;
        // Tells ALu_Advance that just m frames were consumed: a block of 1024 with offset 240
        // leaves 784. Zero stands for a whole block.
        s->firstBlockFrames = offset > 0 ? m : 0;

        const bool fresh = s->justStarted;
        // The first block starts directly at its computed gains. Ramping from whatever an earlier
        // play left in current would be heard as a slide.
        if (fresh) {
            s->appliedGain = s->gain;
            s->current = ALu_CalcSourceParams(s, context, device, s->gain);
            s->justStarted = false;
            // Part-way through the sound (an offset, a resume) the first
            // frame is mid-waveform; a sound from its start is left alone.
            const bool partWay = s->playFrames != 0 || s->playFraction != 0 || s->fadeInRequested;
            s->fadeInLeft = partWay ? fadeLength : 0;
            s->fadeInRequested = false;
        }
        const MixParams target = ALu_CalcSourceParams(s, context, device, s->gain);

        const int channels = AL_FormatChannels(b->format);
        const int bytes = AL_FormatBytes(b->format);
        const int index = channels * 5 + bytes;
        const ALu_Resampler resample = ALu_ResamplerFor(b);
        if (!resample) {
            ALC_DebugConsole()->Output("no mixing function for %d source channels %d source bytes\n",
                                       channels, bytes);
            continue;
        }
        // Has to precede the resampler calls below, which all reach it through ALu_Step.
        s->blockPitchFactor = target.pitchFactor;
        float* at = mix + static_cast<size_t>(offset) * outCh;
        // Gain changes are spread over the block's m frames, so the target is reached as the block
        // ends.
        const int ramp = fresh ? 0 : m;
        if (s->fadeInLeft > 0) {
            // Fading in: the samples take the fade, then mix as usual.
            const int produced = resample(scratch.source.data(), m, b, s, device);
            const int count = produced < m ? produced : m;
            const int fading = std::min(count, s->fadeInLeft);
            // The elapsed part is where the fade resumes. With 240 frames and blocks of 128, the
            // second block starts at fade frame 128 and covers the remaining 112.
            ALu_ApplyFade(scratch.source.data(), channels, fading, fadeLength - s->fadeInLeft, fadeLength,
                          false);
            s->fadeInLeft -= std::min(m, s->fadeInLeft);
            ALu_MixChannels(channels, scratch.source.data(), outCh, at, s->current.gains, target.gains, ramp,
                            count);
        } else if (bytes == 2 && outCh == 2 && channels <= 2) {
            // The common layout: mixed straight from the samples, ramps included.
            float gains[2], steps[2];
            // Works out what ALu_MixChannels would use for two outputs. A stereo source needs no
            // extra weights here: each side reaches its own output with 1 and the other with 0.
            for (int j = 0; j < 2; ++j) {
                const float g = s->current.gains[j];
                const float step = ramp < 1 ? 0.0f : (target.gains[j] - g) / static_cast<float>(ramp);
                const bool ramping = std::fabs(step) > kALuRampEpsilon;
                steps[j] = ramping ? step : 0.0f;
                // A held gain this small adds nothing; 0 adds nothing either.
                gains[j] = (ramping || std::fabs(g) > 0.001f) ? g : 0.0f;
            }
            if (channels == 1)
                ALu_ResampleAdd16ToStereo<1>(at, gains, steps, m, b, s, device);
            else
                ALu_ResampleAdd16ToStereo<2>(at, gains, steps, m, b, s, device);
        } else {
            // Gains per source and output channel when no channel ramps in
            // this block; otherwise the source buffer and the ramping mix.
            float constant[2 * kMixerVirtualChannels];
            // Other channel counts have no direct mixing function and go through the source
            // buffer.
            bool ramps = channels > 2;
            for (int i = 0; i < channels && !ramps; ++i) {
                for (int j = 0; j < outCh; ++j) {
                    const float w = ALu_ChannelWeight(channels, outCh, i, j);
                    const float g = s->current.gains[j] * w;
                    const float step = ramp < 1 ? 0.0f : (target.gains[j] * w - g) / static_cast<float>(ramp);
                    // A single ramping pair sends the whole source through the buffered path. The
                    // partly filled matrix is then not read.
                    if (std::fabs(step) > kALuRampEpsilon) {
                        ramps = true;
                        break;
                    }
                    constant[i * kMixerVirtualChannels + j] = g;
                }
            }
            if (!ramps) {
                // The index needs no test of its own: a non-null resampler has shown that it is in
                // range and that this table has an entry there.
                kALuResampleAddTable[index](at, outCh, constant, m, b, s, device);
            } else {
                const int produced = resample(scratch.source.data(), m, b, s, device);
                ALu_MixChannels(channels, scratch.source.data(), outCh, at, s->current.gains, target.gains,
                                ramp, produced < m ? produced : m);
            }
        }
        // Taken over in full, even where a change was too small to ramp, so such differences do
        // not pile up over blocks.
        s->current = target;
        s->appliedGain = s->gain;
    }

    const size_t total = static_cast<size_t>(frames) * outCh;
    const int bytes = AL_FormatBytes(device->format);
    if (bytes == 2) {
        auto* out = static_cast<int16_t*>(output);
        for (size_t k = 0; k < total; ++k)
            out[k] = ALu_ToSample16(mix[k]);
    } else if (bytes == 4) {
        std::memcpy(output, mix, total * sizeof(float));
    }
    // Taken after mixing and still under the lock; playTime is compared with it in the next block.
    scratch.previousMixTime = Timing_Time();
}

// Commits the movement for the block just mixed. Playing sources move whether or not their
// listenerMask matches this device, so an unheard one keeps its place in time.
void ALu_Advance(ALCdevice_struct* device, int frames) {
    if (!device || frames <= 0) return;
    ALC_LockGuard lock(ALC_Lock());
    ALCcontext* context = ALC_Current();
    if (!context) return;
    for (MixerSource* s = context->sourceHead; s; s = s->next) {
        if (s->state != AL_PLAYING || !s->currentBuffer) continue;
        // A source that began part-way through the block consumed fewer frames than the block has.
        const int n = s->firstBlockFrames > 0 ? s->firstBlockFrames : frames;
        MixerBuffer* b = s->currentBuffer;
        // 64 bits: a large step times a whole block overflows 32.
        const uint64_t fraction =
            s->playFraction + static_cast<uint64_t>(ALu_Step(s, b, device)) * static_cast<uint64_t>(n);
        // One multiplication equals n single steps. With fraction 8192, step 24576 and n = 1000
        // the sum is 24584192: 1500 whole frames and a fraction of 8192.
        uint64_t position = s->playFrames + (fraction >> kALuFractionBits);
        s->playFraction = static_cast<uint32_t>(fraction & kALuFractionMask);
        // Repeats because a step over the block may pass several queued buffers, and empty ones
        // are passed as well.
        while (position >= b->frameCount) {
            if (s->looping) {
                position = b->frameCount ? position % b->frameCount : 0;
                break;
            }
            if (s->queueHead) {
                position -= b->frameCount;
                // Follows the link directly, without the format test in ALu_Successor: the mix
                // stops at a buffer of another layout, but the source still moves on to it.
                b = b->queueNext;
                ++s->buffersProcessed;
                // Called for the null end of the queue too, so the source is left without a
                // current buffer when it stops.
                ALC_SetCurrentBuffer(s, b);
                if (!b) {
                    position = 0;
                    s->state = AL_STOPPED;
                    break;
                }
            } else {
                position = 0;
                s->state = AL_STOPPED;
                break;
            }
        }
        s->playFrames = static_cast<uint32_t>(position);
    }
}

// Inverse of the folding in ALu_CalcSourceParams, in radians with 0 ahead and right positive: 64
// is 45 degrees, 192 is 135 and 448 is -45. From p = 128 * x / (x + z) follows x / z = p / (128 -
// p). Each quarter excludes its upper end, so no divisor becomes 0. The angle jumps to -pi at 256.
float ALu_LUTPosToAngle(int p) {
    const float fp = static_cast<float>(p);
    if (p < 128) return std::atan(fp / (128.0f - fp));
    if (p < 256) return kALuPi / 2.0f + std::atan((fp - 128.0f) / (256.0f - fp));
    if (p < 384) return std::atan((fp - 256.0f) / (384.0f - fp)) - kALuPi;
    return std::atan((fp - 384.0f) / (512.0f - fp)) - kALuPi / 2.0f;
}

namespace {

struct ALu_SpeakerName {
    const char* shortName;
    const char* longName;
    int channel;
};
// LFE is absent because it has no place on the ring; naming it in a layout is reported as unknown.
constexpr ALu_SpeakerName kALuSpeakerNames[] = {
    {"fl", "front-left", FRONT_LEFT},     {"fr", "front-right", FRONT_RIGHT},
    {"fc", "front-center", FRONT_CENTER}, {"bl", "back-left", BACK_LEFT},
    {"br", "back-right", BACK_RIGHT},     {"bc", "back-center", BACK_CENTER},
    {"sl", "side-left", SIDE_LEFT},       {"sr", "side-right", SIDE_RIGHT},
};

// Strips spaces but not tabs; text of nothing but spaces becomes empty.
std::string ALu_Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

} // namespace

// Reads entries such as "fl=-45, fr=45" with angles in degrees. Bad entries are reported or
// skipped one by one and the rest still apply. The sort at the end runs even for an empty layout.
void ALu_SetSpeakerLayout(const char* key, const char* layout, ALu_SpeakerRing& ring) {
    const std::string text = layout ? layout : "";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        // Moves past the comma before the entry is checked, so each continue below goes on to the
        // next entry. Without a comma it ends up past the text and stops the loop.
        start = end + 1;
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = ALu_Trim(entry.substr(0, eq));
        const std::string value = ALu_Trim(entry.substr(eq + 1));
        int channel = -1;
        for (const ALu_SpeakerName& n : kALuSpeakerNames)
            if (name == n.shortName || name == n.longName) channel = n.channel;
        if (channel < 0) {
            ALC_DebugConsole()->Output("Unknown speaker for %s: \"%s\"\n", key, name.c_str());
            continue;
        }
        char* rest = nullptr;
        const long angle = std::strtol(value.c_str(), &rest, 10);
        // The whole value must be a number, so "45deg" is refused. A number too large for long is
        // clamped by strtol and then fails the range test.
        if (value.empty() || (rest && *rest != '\0') || angle < -180 || angle > 180) {
            ALC_DebugConsole()->Output("Invalid angle for speaker \"%s\": %ld\n", name.c_str(), angle);
            continue;
        }
        // A known speaker that this ring lacks changes nothing. When a speaker is named twice the
        // later entry wins.
        for (int i = 0; i < ring.count; ++i)
            if (ring.channel[i] == channel) ring.angle[i] = static_cast<float>(angle) * kALuPi / 180.0f;
    }
    // Sorts by angle, moving the channel along with it. ALu_InitPanning searches neighbouring
    // pairs and needs them in ascending order.
    for (int i = 0; i < ring.count; ++i) {
        int min = i;
        for (int j = i + 1; j < ring.count; ++j)
            if (ring.angle[j] < ring.angle[min]) min = j;
        std::swap(ring.angle[i], ring.angle[min]);
        std::swap(ring.channel[i], ring.channel[min]);
    }
}

// Fills the panning table and output order from the device format. The ring lists speakers by
// angle, the order lists outputs as interleaved; LFE appears in the order alone.
void ALu_InitPanning(ALCdevice_struct* device) {
    constexpr float kDeg = kALuPi / 180.0f;
    ALu_SpeakerRing ring;
    int order[kMixerVirtualChannels] = {};
    int channels = 0;
    // Speakers have to be listed by ascending angle, because the ring is sorted only when a layout
    // is configured.
    auto setRing = [&](std::initializer_list<std::pair<int, float>> speakers) {
        ring.count = 0;
        for (const auto& sp : speakers) {
            ring.channel[ring.count] = sp.first;
            ring.angle[ring.count] = sp.second * kDeg;
            ++ring.count;
        }
    };
    auto setOrder = [&](std::initializer_list<int> o) {
        channels = 0;
        for (int c : o)
            order[channels++] = c;
    };
    switch (device->format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
        setRing({{FRONT_CENTER, 0.0f}});
        setOrder({FRONT_CENTER});
        break;
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
        setRing({{BACK_LEFT, -135.0f}, {FRONT_LEFT, -45.0f}, {FRONT_RIGHT, 45.0f}, {BACK_RIGHT, 135.0f}});
        setOrder({FRONT_LEFT, FRONT_RIGHT, BACK_LEFT, BACK_RIGHT});
        break;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
        setRing({{BACK_LEFT, -110.0f},
                 {FRONT_LEFT, -30.0f},
                 {FRONT_CENTER, 0.0f},
                 {FRONT_RIGHT, 30.0f},
                 {BACK_RIGHT, 110.0f}});
        setOrder({FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER, LFE, BACK_LEFT, BACK_RIGHT});
        break;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
        setRing({{SIDE_LEFT, -90.0f},
                 {FRONT_LEFT, -30.0f},
                 {FRONT_CENTER, 0.0f},
                 {FRONT_RIGHT, 30.0f},
                 {SIDE_RIGHT, 90.0f},
                 {BACK_CENTER, 180.0f}});
        setOrder({FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER, LFE, SIDE_LEFT, SIDE_RIGHT, BACK_CENTER});
        break;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
        setRing({{BACK_LEFT, -150.0f},
                 {SIDE_LEFT, -90.0f},
                 {FRONT_LEFT, -30.0f},
                 {FRONT_CENTER, 0.0f},
                 {FRONT_RIGHT, 30.0f},
                 {SIDE_RIGHT, 90.0f},
                 {BACK_RIGHT, 150.0f}});
        setOrder({FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER, LFE, SIDE_LEFT, SIDE_RIGHT, BACK_LEFT, BACK_RIGHT});
        break;
    default: // stereo formats, and anything unknown mixes as stereo
        setRing({{FRONT_LEFT, -90.0f}, {FRONT_RIGHT, 90.0f}});
        setOrder({FRONT_LEFT, FRONT_RIGHT});
        break;
    }
    const char* layout = AL_GetConfigValue(nullptr, "layout", "");
    if (layout && *layout) ALu_SetSpeakerLayout("layout", layout, ring);

    const int n = ring.count;
    for (int p = 0; p < kPanningPositions; ++p) {
        float* gains = device->panningTable[p];
        for (int c = 0; c < kMixerVirtualChannels; ++c)
            gains[c] = 0.0f;
        // With one speaker there is no pair to pan between, and it takes the full gain at every
        // position.
        if (n == 1) {
            gains[ring.channel[0]] = 1.0f;
            continue;
        }
        float theta = ALu_LUTPosToAngle(p);
        bool placed = false;
        for (int s = 0; s < n - 1; ++s) {
            if (ring.angle[s] <= theta && theta < ring.angle[s + 1]) {
                // Maps the arc between two speakers to a quarter turn, so the squares of cosine
                // and sine add to 1 and loudness holds. Stereo at -90 and 90 with theta 0 gives
                // 0.707 each. Two speakers at one angle never pass the test above, so the divisor
                // is not 0.
                const float alpha =
                    (theta - ring.angle[s]) * 1.5707964f / (ring.angle[s + 1] - ring.angle[s]);
                gains[ring.channel[s]] = std::cos(alpha);
                gains[ring.channel[s + 1]] = std::sin(alpha);
                placed = true;
                break;
            }
        }
        // The remaining arc runs from the last speaker round the back to the first. For speakers
        // ending at 110 and -110 degrees it spans 140; position 256, at -180, becomes 180 and lies
        // in the middle, giving 0.707 each.
        if (!placed) {
            if (theta < ring.angle[0]) theta += 6.2831855f;
            const float alpha =
                (theta - ring.angle[n - 1]) * 1.5707964f / (ring.angle[0] + 6.2831855f - ring.angle[n - 1]);
            gains[ring.channel[n - 1]] = std::cos(alpha);
            gains[ring.channel[0]] = std::sin(alpha);
        }
    }
    // Set once the table is complete. The mixer takes its frame width from this count and its
    // channel meaning from outputOrder; the slots past the count are filled with 0.
    device->outputChannels = channels;
    for (int i = 0; i < kMixerVirtualChannels; ++i)
        device->outputOrder[i] = i < channels ? order[i] : 0;
}

} // namespace kxal
