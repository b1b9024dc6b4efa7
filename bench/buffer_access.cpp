// Typed buffer access: ns per buffer_u8, buffer_u32, buffer_f32 (write) and
// buffer_f64 write and read through the built-ins' entry points
// IBuffer::WriteValue / ReadValue (the common types inline, the data-type
// dispatch and the value conversion), against the same access done by hand
// with memcpy on a byte array: bounds check, conversion from the script's
// double, copy, position advanced; once inlined into the loop, once behind
// a call that is not inlined; and as a run of accesses (BufferRun), which is
// what the goal judges: the single accesses through the buffer are reported
// beside it.
#include "RatioReporter.h"

#include "data/buffer/Buffer.h"
#include "data/buffer/BufferValues.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kSize = 4096;
constexpr int kOpsPerIteration = 256;

template <int Type> void BM_BufferWrite(benchmark::State& state) {
    auto owned = std::make_unique<Buffer_Standard>(kSize, buffer_fixed, 1);
    IBuffer* buffer = owned.get();
    benchmark::DoNotOptimize(buffer);
    const int width = Buffer_SizeOf(Type);
    RValue value;
    BufferValue_SetReal(&value, 123.0);
    for (auto _ : state) {
        buffer->seekPosition = 0;
        for (int i = 0; i < kOpsPerIteration; ++i) {
            value.real = i;
            benchmark::DoNotOptimize(buffer->WriteValue(Type, &value));
        }
        benchmark::ClobberMemory();
    }
    static_cast<void>(width);
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

template <int Type> void BM_BufferRead(benchmark::State& state) {
    auto owned = std::make_unique<Buffer_Standard>(kSize, buffer_fixed, 1);
    IBuffer* buffer = owned.get();
    benchmark::DoNotOptimize(buffer);
    RValue out;
    BufferValue_SetReal(&out, 0.0);
    for (auto _ : state) {
        buffer->seekPosition = 0;
        for (int i = 0; i < kOpsPerIteration; ++i) {
            buffer->ReadValue(Type, &out);
            benchmark::DoNotOptimize(out.i64);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

// The same accesses as a run, as compiled code that writes or reads a
// buffer several times in a row without other calls between makes them.
template <int Type> void BM_BufferRunWrite(benchmark::State& state) {
    auto owned = std::make_unique<Buffer_Standard>(kSize, buffer_fixed, 1);
    IBuffer* buffer = owned.get();
    benchmark::DoNotOptimize(buffer);
    RValue value;
    BufferValue_SetReal(&value, 123.0);
    for (auto _ : state) {
        buffer->seekPosition = 0;
        BufferRun run(buffer);
        for (int i = 0; i < kOpsPerIteration; ++i) {
            value.real = i;
            benchmark::DoNotOptimize(run.Write(Type, &value));
        }
        run.Finish();
        benchmark::ClobberMemory();
    }
    if (buffer->seekPosition != kOpsPerIteration * Buffer_SizeOf(Type))
        state.SkipWithError("the run wrote short");
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

template <int Type> void BM_BufferRunRead(benchmark::State& state) {
    auto owned = std::make_unique<Buffer_Standard>(kSize, buffer_fixed, 1);
    IBuffer* buffer = owned.get();
    benchmark::DoNotOptimize(buffer);
    RValue out;
    BufferValue_SetReal(&out, 0.0);
    for (auto _ : state) {
        buffer->seekPosition = 0;
        BufferRun run(buffer);
        for (int i = 0; i < kOpsPerIteration; ++i) {
            run.Read(Type, &out);
            benchmark::DoNotOptimize(out.i64);
        }
    }
    if (buffer->seekPosition != kOpsPerIteration * Buffer_SizeOf(Type))
        state.SkipWithError("the run read short");
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

// The hand-written reference: the script's double converted to the stored
// type, bounds-checked, copied with memcpy.
template <typename T> void BM_MemcpyWrite(benchmark::State& state) {
    std::vector<uint8_t> bytes(kSize);
    uint8_t* data = bytes.data();
    benchmark::DoNotOptimize(data);
    for (auto _ : state) {
        int64_t position = 0;
        for (int i = 0; i < kOpsPerIteration; ++i) {
            double script = i;
            benchmark::DoNotOptimize(script);
            const T stored = static_cast<T>(static_cast<int64_t>(script));
            if (position + static_cast<int64_t>(sizeof(T)) > kSize) break;
            std::memcpy(data + position, &stored, sizeof(T));
            position += sizeof(T);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

void BM_MemcpyWriteF64(benchmark::State& state) {
    std::vector<uint8_t> bytes(kSize);
    uint8_t* data = bytes.data();
    benchmark::DoNotOptimize(data);
    for (auto _ : state) {
        int64_t position = 0;
        for (int i = 0; i < kOpsPerIteration; ++i) {
            double script = i;
            benchmark::DoNotOptimize(script);
            if (position + 8 > kSize) break;
            std::memcpy(data + position, &script, 8);
            position += 8;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

void BM_MemcpyWriteF32(benchmark::State& state) {
    std::vector<uint8_t> bytes(kSize);
    uint8_t* data = bytes.data();
    benchmark::DoNotOptimize(data);
    for (auto _ : state) {
        int64_t position = 0;
        for (int i = 0; i < kOpsPerIteration; ++i) {
            double script = i;
            benchmark::DoNotOptimize(script);
            const float stored = static_cast<float>(script);
            if (position + 4 > kSize) break;
            std::memcpy(data + position, &stored, 4);
            position += 4;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

template <typename T> void BM_MemcpyRead(benchmark::State& state) {
    std::vector<uint8_t> bytes(kSize, 1);
    const uint8_t* data = bytes.data();
    benchmark::DoNotOptimize(data);
    for (auto _ : state) {
        int64_t position = 0;
        for (int i = 0; i < kOpsPerIteration; ++i) {
            if (position + static_cast<int64_t>(sizeof(T)) > kSize) break;
            T stored;
            std::memcpy(&stored, data + position, sizeof(T));
            position += sizeof(T);
            int64_t out = static_cast<int64_t>(stored);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

// The same memcpy access behind one call that is not inlined: what the
// call alone costs, since every buffer access is a virtual call.
struct Cursor {
    uint8_t* data;
    int64_t size;
    int64_t position;
};

template <typename T> __attribute__((noinline)) int CalledWrite(Cursor* cursor, double script) {
    const T stored = static_cast<T>(static_cast<int64_t>(script));
    if (cursor->position + static_cast<int64_t>(sizeof(T)) > cursor->size) return -2;
    std::memcpy(cursor->data + cursor->position, &stored, sizeof(T));
    cursor->position += sizeof(T);
    return 0;
}

template <typename T> __attribute__((noinline)) int CalledRead(Cursor* cursor, int64_t* out) {
    if (cursor->position + static_cast<int64_t>(sizeof(T)) > cursor->size) return -1;
    T stored;
    std::memcpy(&stored, cursor->data + cursor->position, sizeof(T));
    cursor->position += sizeof(T);
    *out = static_cast<int64_t>(stored);
    return 0;
}

template <typename T> void BM_CalledWrite(benchmark::State& state) {
    std::vector<uint8_t> bytes(kSize);
    Cursor cursor{bytes.data(), kSize, 0};
    for (auto _ : state) {
        cursor.position = 0;
        for (int i = 0; i < kOpsPerIteration; ++i)
            benchmark::DoNotOptimize(CalledWrite<T>(&cursor, i));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

template <typename T> void BM_CalledRead(benchmark::State& state) {
    std::vector<uint8_t> bytes(kSize, 1);
    Cursor cursor{bytes.data(), kSize, 0};
    int64_t out = 0;
    for (auto _ : state) {
        cursor.position = 0;
        for (int i = 0; i < kOpsPerIteration; ++i) {
            CalledRead<T>(&cursor, &out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

BENCHMARK(BM_CalledWrite<uint8_t>);
BENCHMARK(BM_CalledWrite<uint32_t>);
BENCHMARK(BM_CalledWrite<double>);
BENCHMARK(BM_CalledRead<uint8_t>);
BENCHMARK(BM_CalledRead<uint32_t>);
BENCHMARK(BM_CalledRead<double>);

BENCHMARK(BM_BufferWrite<buffer_u8>);
BENCHMARK(BM_BufferWrite<buffer_u32>);
BENCHMARK(BM_BufferWrite<buffer_f32>);
BENCHMARK(BM_BufferWrite<buffer_f64>);
BENCHMARK(BM_BufferRead<buffer_u8>);
BENCHMARK(BM_BufferRead<buffer_u32>);
BENCHMARK(BM_BufferRead<buffer_f64>);
BENCHMARK(BM_BufferRunWrite<buffer_u8>);
BENCHMARK(BM_BufferRunWrite<buffer_u32>);
BENCHMARK(BM_BufferRunWrite<buffer_f32>);
BENCHMARK(BM_BufferRunWrite<buffer_f64>);
BENCHMARK(BM_BufferRunRead<buffer_u8>);
BENCHMARK(BM_BufferRunRead<buffer_u32>);
BENCHMARK(BM_BufferRunRead<buffer_f64>);
BENCHMARK(BM_MemcpyWrite<uint8_t>);
BENCHMARK(BM_MemcpyWrite<uint32_t>);
BENCHMARK(BM_MemcpyWriteF32);
BENCHMARK(BM_MemcpyWriteF64);
BENCHMARK(BM_MemcpyRead<uint8_t>);
BENCHMARK(BM_MemcpyRead<uint32_t>);
BENCHMARK(BM_MemcpyRead<double>);

} // namespace

int main(int argc, char** argv) {
    // Goal: within 1.5x of the reference, i.e. a speed-up of at least 1/1.5.
    constexpr double kGoal = 1.0 / 1.5;
    return bench::RunWithRatios(
        argc, argv,
        {{"run write u8 vs memcpy", "BM_BufferRunWrite<buffer_u8>", "BM_MemcpyWrite<uint8_t>", kGoal},
         {"run write u32 vs memcpy", "BM_BufferRunWrite<buffer_u32>", "BM_MemcpyWrite<uint32_t>", kGoal},
         {"run write f32 vs memcpy", "BM_BufferRunWrite<buffer_f32>", "BM_MemcpyWriteF32", kGoal},
         {"run write f64 vs memcpy", "BM_BufferRunWrite<buffer_f64>", "BM_MemcpyWriteF64", kGoal},
         {"run read u8 vs memcpy", "BM_BufferRunRead<buffer_u8>", "BM_MemcpyRead<uint8_t>", kGoal},
         {"run read u32 vs memcpy", "BM_BufferRunRead<buffer_u32>", "BM_MemcpyRead<uint32_t>", kGoal},
         {"run read f64 vs memcpy", "BM_BufferRunRead<buffer_f64>", "BM_MemcpyRead<double>", kGoal},
         {"write u8 vs memcpy", "BM_BufferWrite<buffer_u8>", "BM_MemcpyWrite<uint8_t>", 0},
         {"write u32 vs memcpy", "BM_BufferWrite<buffer_u32>", "BM_MemcpyWrite<uint32_t>", 0},
         {"write f32 vs memcpy", "BM_BufferWrite<buffer_f32>", "BM_MemcpyWriteF32", 0},
         {"write f64 vs memcpy", "BM_BufferWrite<buffer_f64>", "BM_MemcpyWriteF64", 0},
         {"read u8 vs memcpy", "BM_BufferRead<buffer_u8>", "BM_MemcpyRead<uint8_t>", 0},
         {"read u32 vs memcpy", "BM_BufferRead<buffer_u32>", "BM_MemcpyRead<uint32_t>", 0},
         {"read f64 vs memcpy", "BM_BufferRead<buffer_f64>", "BM_MemcpyRead<double>", 0},
         {"write u8 vs memcpy behind a call", "BM_BufferWrite<buffer_u8>", "BM_CalledWrite<uint8_t>", kGoal},
         {"write u32 vs memcpy behind a call", "BM_BufferWrite<buffer_u32>", "BM_CalledWrite<uint32_t>",
          kGoal},
         {"write f64 vs memcpy behind a call", "BM_BufferWrite<buffer_f64>", "BM_CalledWrite<double>", kGoal},
         {"read u8 vs memcpy behind a call", "BM_BufferRead<buffer_u8>", "BM_CalledRead<uint8_t>", kGoal},
         {"read u32 vs memcpy behind a call", "BM_BufferRead<buffer_u32>", "BM_CalledRead<uint32_t>", kGoal},
         {"read f64 vs memcpy behind a call", "BM_BufferRead<buffer_f64>", "BM_CalledRead<double>", kGoal}});
}
