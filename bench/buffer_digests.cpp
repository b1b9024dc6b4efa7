// Whole-buffer digests and compression in MB/s on 1 MiB of mixed data:
// IBuffer::MD5, SHA1 and CRC32 against OpenSSL's MD5 and SHA-1 and zlib's own
// crc32; IBuffer::Compress and Decompress against zlib's compress and
// uncompress of the same bytes.
#include "RatioReporter.h"

#include "core/memory/MemoryManager.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferValues.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times each IBuffer operation and its library counterpart over the same 1 MiB of generated bytes,
// then compares the two times as a ratio. Sample builds those bytes once; SampleBuffer copies them
// into a Buffer_Standard, while the library benchmarks read them directly. Each benchmark does its
// setup first and passes only the measured work to Run, which loops and reports throughput. The
// inflate pair starts from one more shared input, the stream made by Packed. main pairs the
// results by benchmark name.
constexpr int kBytes = 1 << 20;

// Text-like bytes that compress somewhat, as saved data does.
const std::vector<uint8_t>& Sample() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kBytes);
        uint32_t x = 12345;
        for (int i = 0; i < kBytes; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and the same
            // on every run.
            x = x * 1103515245u + 12345u;
            // Bits 16 to 19 pick one of 16 letters, 'a' to 'p'. The first x is 3554416254; shifted
            // it is 54236, and 54236 % 16 = 12 gives 'm'.
            b[i] = static_cast<uint8_t>('a' + (x >> 16) % 16);
        }
        return b;
    }();
    return bytes;
}

std::unique_ptr<Buffer_Standard> SampleBuffer() {
    auto buffer = std::make_unique<Buffer_Standard>(kBytes, buffer_fixed, 1);
    std::memcpy(buffer->data, Sample().data(), kBytes);
    // memcpy fills the storage directly, so the number of valid bytes has to be set by hand.
    buffer->usedSize = kBytes;
    return buffer;
}

template <typename Body> void Run(benchmark::State& state, int64_t bytes, Body body) {
    for (auto _ : state)
        body();
    // bytes is the amount handled by one call of body, so the total is known only after the loop,
    // when the iteration count is final.
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_BufferMD5(benchmark::State& state) {
    auto buffer = SampleBuffer();
    RValue out;
    BufferValue_SetReal(&out, 0);
    Run(state, kBytes, [&] { buffer->MD5(&out, 0, -1); });
    out.Free();
}

void BM_BufferSHA1(benchmark::State& state) {
    auto buffer = SampleBuffer();
    RValue out;
    BufferValue_SetReal(&out, 0);
    Run(state, kBytes, [&] { buffer->SHA1(&out, 0, -1); });
    out.Free();
}

void BM_BufferCRC32(benchmark::State& state) {
    auto buffer = SampleBuffer();
    RValue out;
    BufferValue_SetReal(&out, 0);
    Run(state, kBytes, [&] { buffer->CRC32(&out, 0, -1); });
}

// EVP_Digest does setup, hashing and finalising in one call, so the reference also pays its full
// cost per iteration.
void OpenSslDigest(benchmark::State& state, const EVP_MD* md) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Run(state, kBytes, [&] {
        EVP_Digest(Sample().data(), kBytes, digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    });
}
void BM_OpenSslMD5(benchmark::State& state) {
    OpenSslDigest(state, EVP_md5());
}
void BM_OpenSslSHA1(benchmark::State& state) {
    OpenSslDigest(state, EVP_sha1());
}

void BM_ZlibCRC32(benchmark::State& state) {
    // 0 is the starting value of a zlib CRC, so each iteration computes a fresh checksum instead
    // of continuing the last.
    Run(state, kBytes, [&] { benchmark::DoNotOptimize(crc32_z(0, Sample().data(), kBytes)); });
}

void BM_BufferCompress(benchmark::State& state) {
    auto buffer = SampleBuffer();
    Run(state, kBytes, [&] {
        int length = 0;
        uint8_t* block = buffer->Compress(0, -1, &length);
        benchmark::DoNotOptimize(block);
        // Each call hands back a new block, which must go back to MemoryManager inside the loop or
        // memory would grow with the iteration count.
        MemoryManager::Free(block);
    });
}

void BM_ZlibCompress(benchmark::State& state) {
    // compressBound is the worst case for this input size, so compress cannot run out of room.
    std::vector<uint8_t> out(compressBound(kBytes));
    Run(state, kBytes, [&] {
        // length goes in as the capacity and comes out as the compressed size, so it must be reset
        // on each pass.
        uLongf length = out.size();
        compress(out.data(), &length, Sample().data(), kBytes);
        benchmark::DoNotOptimize(out.data());
    });
}

// The compressed sample, inflated (throughput counted on the inflated bytes).
std::vector<uint8_t> Packed() {
    std::vector<uint8_t> packed(compressBound(kBytes));
    uLongf length = packed.size();
    compress(packed.data(), &length, Sample().data(), kBytes);
    // Drops the unused tail of the worst-case allocation, so that size() is the exact stream
    // length both inflate benchmarks rely on.
    packed.resize(length);
    return packed;
}

void BM_BufferDecompress(benchmark::State& state) {
    const std::vector<uint8_t> packed = Packed();
    Buffer_Standard buffer(static_cast<int>(packed.size()), buffer_fixed, 1);
    std::memcpy(buffer.data, packed.data(), packed.size());
    buffer.usedSize = buffer.size;
    Run(state, kBytes, [&] {
        int length = 0;
        uint8_t* block = buffer.Decompress(&length);
        benchmark::DoNotOptimize(block);
        MemoryManager::Free(block);
    });
}

void BM_ZlibUncompress(benchmark::State& state) {
    const std::vector<uint8_t> packed = Packed();
    Run(state, kBytes, [&] {
        // Like the buffer, zlib starts without knowing the inflated size.
        std::vector<uint8_t> out(2 * packed.size());
        uLongf length = out.size();
        // A full output makes uncompress start over with twice the room. A 400000-byte stream
        // would first get 800000 bytes, too few for 1048576, and then succeed with 1600000.
        while (uncompress(out.data(), &length, packed.data(), packed.size()) == Z_BUF_ERROR) {
            out.resize(out.size() * 2);
            length = out.size();
        }
        benchmark::DoNotOptimize(out.data());
    });
}

BENCHMARK(BM_BufferMD5);
BENCHMARK(BM_OpenSslMD5);
BENCHMARK(BM_BufferSHA1);
BENCHMARK(BM_OpenSslSHA1);
BENCHMARK(BM_BufferCRC32);
BENCHMARK(BM_ZlibCRC32);
BENCHMARK(BM_BufferCompress);
BENCHMARK(BM_ZlibCompress);
BENCHMARK(BM_BufferDecompress);
BENCHMARK(BM_ZlibUncompress);

} // namespace

int main(int argc, char** argv) {
    // The ratio is reference time over buffer time, so 300 us against 200 us gives 0.667 and just
    // meets the goal.
    constexpr double kGoal = 1.0 / 1.5;
    return bench::RunWithRatios(
        argc, argv,
        {{"md5 vs OpenSSL", "BM_BufferMD5", "BM_OpenSslMD5", kGoal},
         {"sha1 vs OpenSSL", "BM_BufferSHA1", "BM_OpenSslSHA1", kGoal},
         {"crc32 vs zlib crc32", "BM_BufferCRC32", "BM_ZlibCRC32", kGoal},
         {"deflate vs zlib compress", "BM_BufferCompress", "BM_ZlibCompress", kGoal},
         {"inflate vs zlib uncompress", "BM_BufferDecompress", "BM_ZlibUncompress", kGoal}});
}
