// Typed buffer access against the same access done by hand with memcpy on a
// byte array (bounds check, conversion from the script's double, copy,
// position advanced). What the goal judges is a run (BufferRun) of N values
// of one type written from, or read into, N script values, against the
// inlined memcpy of the same N values: values per second, same N, same
// values. Reported beside it: a run made one access at a time, the
// built-ins' single entry points IBuffer::WriteValue / ReadValue, and the
// memcpy behind a call that is not inlined.
#include "RatioReporter.h"

#include "data/buffer/Buffer.h"
#include "data/buffer/BufferValues.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// Measures buffer accesses at three levels: whole runs through BufferRun, the same runs made one
// access at a time, and the single virtual calls WriteValue and ReadValue. Each has a memcpy
// counterpart over a plain byte array, and the single calls have a second one behind a function
// that isn't inlined. Every iteration goes back to position 0 and makes 256 accesses, so times
// compare directly between benchmarks of one type. Those that use BufferRun also check their
// outcome after the timed loop. main pairs the benchmarks by name and sets the goals. The size
// must hold 256 of the widest type: 256 * 8 = 2,048 bytes.
constexpr int kSize = 4096;
// Above 512, eight-byte accesses would no longer fit in kSize and the memcpy loops would break out
// early.
constexpr int kOpsPerIteration = 256;

template <int Type> void BM_BufferWrite(benchmark::State& state) {
    auto owned = std::make_unique<Buffer_Standard>(kSize, buffer_fixed, 1);
    IBuffer* buffer = owned.get();
    // Hides from the compiler which object the pointer refers to, so it can't replace the virtual
    // calls with direct or inlined ones.
    benchmark::DoNotOptimize(buffer);
    const int width = Buffer_SizeOf(Type);
    RValue value;
    BufferValue_SetReal(&value, 123.0);
    for (auto _ : state) {
        // Without this the fixed buffer would be full after 16 iterations of one-byte writes, or
        // after two of doubles.
        buffer->seekPosition = 0;
        for (int i = 0; i < kOpsPerIteration; ++i) {
            // Only the number changes; the value stays the real that BufferValue_SetReal made it.
            // It runs from 0 to 255, which fits even a u8.
            value.real = i;
            benchmark::DoNotOptimize(buffer->WriteValue(Type, &value));
        }
        // Makes the compiler treat the buffer's memory as read here, so the stores can't be
        // dropped.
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
            // The i64 member shows the result's raw bits, whether the read gave an integer or a
            // double, so one line serves every type.
            benchmark::DoNotOptimize(out.i64);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

// The same accesses in a run, one at a time, as compiled code that writes or
// reads a buffer several times in a row without other calls between makes
// them.
template <int Type> void BM_BufferStepWrite(benchmark::State& state) {
    auto owned = std::make_unique<Buffer_Standard>(kSize, buffer_fixed, 1);
    IBuffer* buffer = owned.get();
    benchmark::DoNotOptimize(buffer);
    RValue value;
    BufferValue_SetReal(&value, 123.0);
    for (auto _ : state) {
        buffer->seekPosition = 0;
        // The run is made after the position is reset and anew in each iteration, so its set-up
        // and Finish are part of the measured time.
        BufferRun run(buffer);
        for (int i = 0; i < kOpsPerIteration; ++i) {
            value.real = i;
            benchmark::DoNotOptimize(run.Write(Type, &value));
        }
        run.Finish();
        benchmark::ClobberMemory();
    }
    // Checked after the last Finish. The values lie side by side without padding, so 256 u32
    // writes must leave the position at 1,024.
    if (buffer->seekPosition != kOpsPerIteration * Buffer_SizeOf(Type))
        state.SkipWithError("the run wrote short");
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

template <int Type> void BM_BufferStepRead(benchmark::State& state) {
    auto owned = std::make_unique<Buffer_Standard>(kSize, buffer_fixed, 1);
    IBuffer* buffer = owned.get();
    benchmark::DoNotOptimize(buffer);
    RValue out;
    BufferValue_SetReal(&out, 0.0);
    for (auto _ : state) {
        buffer->seekPosition = 0;
        // This loop has no explicit Finish: the run goes out of scope at the end of each
        // iteration, before the position is checked below.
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

// A run of N values of one type: written from N script values, read into N.
constexpr int kRunValues = kOpsPerIteration;

// The script values a run writes, the same for ours and the reference: small
// integers of both signs, in every type's range.
double RunScript(int i) {
    // Counts from -100 up to 99 and starts over: i = 0 gives -100, 199 gives 99, 200 gives -100
    // again, and the last value, 255, gives -45.
    return static_cast<double>(i % 200 - 100);
}

// What the reference keeps of a byte-array access: the stored C type, and
// the script's double converted to it and back.
template <int Type> struct Stored;
// One specialisation for each type the run benchmarks use. The general template has no body, so
// using another type fails to compile.
template <> struct Stored<buffer_u8> { using T = uint8_t; };
template <> struct Stored<buffer_s8> { using T = int8_t; };
template <> struct Stored<buffer_u16> { using T = uint16_t; };
template <> struct Stored<buffer_s16> { using T = int16_t; };
template <> struct Stored<buffer_u32> { using T = uint32_t; };
template <> struct Stored<buffer_s32> { using T = int32_t; };
template <> struct Stored<buffer_f32> { using T = float; };
template <> struct Stored<buffer_f64> { using T = double; };

template <typename T> T ToStored(double script) {
    // Integers go through int64_t because converting a negative double straight to an unsigned
    // type is undefined. From int64_t the value wraps instead: -100 becomes 156 as a uint8_t and
    // 4,294,967,196 as a uint32_t.
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(script);
    else
        return static_cast<T>(static_cast<int64_t>(script));
}
// A read's result as the script gets it: the integer, or the double's bits.
template <typename T> int64_t FromStored(T stored) {
    // A float is widened to double before its bits are taken. Integers widen by their own sign, so
    // the byte 0xFF gives 255 as a u8 and -1 as an s8.
    if constexpr (std::is_floating_point_v<T>)
        return std::bit_cast<int64_t>(static_cast<double>(stored));
    else
        return static_cast<int64_t>(stored);
}

template <int Type> void BM_BufferRunWrite(benchmark::State& state) {
    auto owned = std::make_unique<Buffer_Standard>(kSize, buffer_fixed, 1);
    IBuffer* buffer = owned.get();
    // The values are built before the timed loop, so only the run itself is measured.
    std::vector<RValue> values(kRunValues);
    for (int i = 0; i < kRunValues; ++i)
        BufferValue_SetReal(&values[i], RunScript(i));
    const RValue* source = values.data();
    // Hiding both pointers keeps the compiler from working out the stored bytes in advance.
    benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(source);
    for (auto _ : state) {
        buffer->seekPosition = 0;
        BufferRun run(buffer);
        // All 256 values go through one call, unlike BM_BufferStepWrite, which makes one call for
        // each.
        benchmark::DoNotOptimize(run.Write(Type, source, kRunValues));
        run.Finish();
        benchmark::ClobberMemory();
    }
    // The run must have stored what the single accesses store.
    Buffer_Standard twin(kSize, buffer_fixed, 1);
    for (const RValue& value : values)
        twin.Write(Type, &value);
    // The whole 4,096 bytes are compared, not only the part the run covers, so a write past its
    // end fails as well. The position has to agree too.
    if (buffer->seekPosition != twin.seekPosition ||
        std::memcmp(buffer->data, twin.data, static_cast<size_t>(kSize)) != 0)
        state.SkipWithError("the run did not write what the single accesses write");
    state.SetItemsProcessed(state.iterations() * kRunValues);
}

template <int Type> void BM_MemcpyRunWrite(benchmark::State& state) {
    using T = typename Stored<Type>::T;
    std::vector<uint8_t> bytes(kSize);
    std::vector<double> scripts(kRunValues);
    for (int i = 0; i < kRunValues; ++i)
        scripts[i] = RunScript(i);
    uint8_t* data = bytes.data();
    const double* source = scripts.data();
    int64_t size = kSize; // unknown to the compiler, so the bounds check stays in the loop
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(source);
    benchmark::DoNotOptimize(size);
    // Declared outside the loop so that the last iteration's end position can be checked after the
    // timing.
    int64_t position = 0;
    for (auto _ : state) {
        position = 0;
        for (int i = 0; i < kRunValues; ++i) {
            // The check comes before the copy, so a value that doesn't fit whole is never written
            // in part.
            if (position + static_cast<int64_t>(sizeof(T)) > size) break;
            const T stored = ToStored<T>(source[i]);
            // memcpy lets a value be stored at any byte position, without the alignment that a
            // cast pointer would need.
            std::memcpy(data + position, &stored, sizeof(T));
            position += sizeof(T);
        }
        benchmark::DoNotOptimize(position);
        benchmark::ClobberMemory();
    }
    if (position != kRunValues * static_cast<int64_t>(sizeof(T))) state.SkipWithError("the copy wrote short");
    state.SetItemsProcessed(state.iterations() * kRunValues);
}

// Bytes every value of every type reads back as something different.
void FillPattern(uint8_t* data, int count) {
    // The cast keeps the low eight bits: the bytes start 11, 48, 85, and index 7 gives 270, stored
    // as 14. Because 37 is odd, 256 bytes in a row all differ before the pattern repeats.
    for (int i = 0; i < count; ++i)
        data[i] = static_cast<uint8_t>(i * 37 + 11);
}

template <int Type> void BM_BufferRunRead(benchmark::State& state) {
    auto owned = std::make_unique<Buffer_Standard>(kSize, buffer_fixed, 1);
    IBuffer* buffer = owned.get();
    FillPattern(buffer->data, kSize);
    // One output for each value, so the check after the loop can look at every result of the last
    // iteration.
    std::vector<RValue> outs(kRunValues);
    for (RValue& out : outs)
        BufferValue_SetReal(&out, 0.0);
    RValue* target = outs.data();
    benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(target);
    for (auto _ : state) {
        buffer->seekPosition = 0;
        BufferRun run(buffer);
        // Reads all 256 values into the array in one call; the results are compared only after the
        // timing.
        benchmark::DoNotOptimize(run.Read(Type, target, kRunValues));
        run.Finish();
        benchmark::ClobberMemory();
    }
    // The run must have read what the single accesses read.
    Buffer_Standard twin(kSize, buffer_fixed, 1);
    // The twin needs the same bytes as the buffer under test, or its single reads would prove
    // nothing about the run.
    FillPattern(twin.data, kSize);
    bool same = true;
    for (const RValue& out : outs) {
        RValue single;
        BufferValue_SetReal(&single, 0.0);
        twin.Read(Type, &single);
        // The kind and flags must agree as well as the payload. Comparing i64 compares bits, so a
        // pattern that happens to be a NaN still equals itself, which it wouldn't as a double.
        same = same && single.kind == out.kind && single.flags == out.flags && single.i64 == out.i64;
    }
    if (buffer->seekPosition != twin.seekPosition || !same)
        state.SkipWithError("the run did not read what the single accesses read");
    state.SetItemsProcessed(state.iterations() * kRunValues);
}

template <int Type> void BM_MemcpyRunRead(benchmark::State& state) {
    using T = typename Stored<Type>::T;
    std::vector<uint8_t> bytes(kSize);
    FillPattern(bytes.data(), kSize);
    // The results go into an array as the run's do, so both sides pay for 256 stores.
    std::vector<int64_t> results(kRunValues);
    const uint8_t* data = bytes.data();
    int64_t* target = results.data();
    int64_t size = kSize;
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(target);
    // Keeps the limit unknown to the compiler, as in BM_MemcpyRunWrite, so the bounds check is
    // really made.
    benchmark::DoNotOptimize(size);
    int64_t position = 0;
    for (auto _ : state) {
        position = 0;
        for (int i = 0; i < kRunValues; ++i) {
            if (position + static_cast<int64_t>(sizeof(T)) > size) break;
            T stored;
            std::memcpy(&stored, data + position, sizeof(T));
            position += sizeof(T);
            target[i] = FromStored(stored);
        }
        benchmark::DoNotOptimize(position);
        benchmark::ClobberMemory();
    }
    if (position != kRunValues * static_cast<int64_t>(sizeof(T))) state.SkipWithError("the copy read short");
    state.SetItemsProcessed(state.iterations() * kRunValues);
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
            // Forces each number to be produced on its own, so the compiler can't merge the 256
            // writes into a wide copy. This is what makes it a reference for single accesses and
            // not for runs.
            benchmark::DoNotOptimize(script);
            const T stored = static_cast<T>(static_cast<int64_t>(script));
            // Here the limit is a constant, so the compiler is free to drop the check if it can
            // prove that it never fails.
            if (position + static_cast<int64_t>(sizeof(T)) > kSize) break;
            std::memcpy(data + position, &stored, sizeof(T));
            position += sizeof(T);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

// Written apart from the template because a double is stored as it is, with no detour through an
// integer: the eight bytes are copied directly.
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
            // Narrows straight from double to float, where the BM_MemcpyWrite template would first
            // cut the number to an integer.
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
    // Every byte is 1, so a u8 reads 1 and a u32 reads 0x01010101, or 16,843,009.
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
            // For a double this converts the number and doesn't copy its bits. Eight bytes of 1
            // make a tiny fraction, which becomes 0 and stays within int64_t's range.
            int64_t out = static_cast<int64_t>(stored);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

// The same memcpy access behind one call that is not inlined: what the
// call alone costs, since every buffer access is a virtual call.
struct Cursor {
    // Points into an array owned by the benchmark, which must outlive the cursor.
    uint8_t* data;
    int64_t size;
    // Offset of the next access in bytes, not in values: each successful call moves it on by
    // sizeof(T).
    int64_t position;
};

// The noinline attribute keeps a real call in the loop. Returns 0 when the value was stored, or -2
// when it doesn't fit, in which case neither the bytes nor the position change.
template <typename T> __attribute__((noinline)) int CalledWrite(Cursor* cursor, double script) {
    const T stored = static_cast<T>(static_cast<int64_t>(script));
    if (cursor->position + static_cast<int64_t>(sizeof(T)) > cursor->size) return -2;
    std::memcpy(cursor->data + cursor->position, &stored, sizeof(T));
    cursor->position += sizeof(T);
    return 0;
}

// The reading twin of CalledWrite. It returns -1 when too few bytes are left, and then leaves both
// the output and the position as they were.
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
    // The limit travels in the cursor, so the called function has to load and test it on every
    // access.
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
    // Kept across iterations and passed by address, so each call has to write its result to
    // memory.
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

// The text between the brackets becomes part of the benchmark's name. main looks the pairs up by
// that text, so renaming a type argument here means changing it there too.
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
// Each run is registered next to its memcpy reference, so the two are measured close together in
// time.
BENCHMARK(BM_BufferRunWrite<buffer_u8>);
BENCHMARK(BM_MemcpyRunWrite<buffer_u8>);
BENCHMARK(BM_BufferRunWrite<buffer_s8>);
BENCHMARK(BM_MemcpyRunWrite<buffer_s8>);
BENCHMARK(BM_BufferRunWrite<buffer_u16>);
BENCHMARK(BM_MemcpyRunWrite<buffer_u16>);
BENCHMARK(BM_BufferRunWrite<buffer_s16>);
BENCHMARK(BM_MemcpyRunWrite<buffer_s16>);
BENCHMARK(BM_BufferRunWrite<buffer_u32>);
BENCHMARK(BM_MemcpyRunWrite<buffer_u32>);
BENCHMARK(BM_BufferRunWrite<buffer_s32>);
BENCHMARK(BM_MemcpyRunWrite<buffer_s32>);
BENCHMARK(BM_BufferRunWrite<buffer_f32>);
BENCHMARK(BM_MemcpyRunWrite<buffer_f32>);
BENCHMARK(BM_BufferRunWrite<buffer_f64>);
BENCHMARK(BM_MemcpyRunWrite<buffer_f64>);
BENCHMARK(BM_BufferRunRead<buffer_u8>);
BENCHMARK(BM_MemcpyRunRead<buffer_u8>);
BENCHMARK(BM_BufferRunRead<buffer_s8>);
BENCHMARK(BM_MemcpyRunRead<buffer_s8>);
BENCHMARK(BM_BufferRunRead<buffer_u16>);
BENCHMARK(BM_MemcpyRunRead<buffer_u16>);
BENCHMARK(BM_BufferRunRead<buffer_s16>);
BENCHMARK(BM_MemcpyRunRead<buffer_s16>);
BENCHMARK(BM_BufferRunRead<buffer_u32>);
BENCHMARK(BM_MemcpyRunRead<buffer_u32>);
BENCHMARK(BM_BufferRunRead<buffer_s32>);
BENCHMARK(BM_MemcpyRunRead<buffer_s32>);
BENCHMARK(BM_BufferRunRead<buffer_f32>);
BENCHMARK(BM_MemcpyRunRead<buffer_f32>);
BENCHMARK(BM_BufferRunRead<buffer_f64>);
BENCHMARK(BM_MemcpyRunRead<buffer_f64>);
BENCHMARK(BM_BufferStepWrite<buffer_u8>);
BENCHMARK(BM_BufferStepWrite<buffer_u32>);
BENCHMARK(BM_BufferStepWrite<buffer_f32>);
BENCHMARK(BM_BufferStepWrite<buffer_f64>);
BENCHMARK(BM_BufferStepRead<buffer_u8>);
BENCHMARK(BM_BufferStepRead<buffer_u32>);
BENCHMARK(BM_BufferStepRead<buffer_f64>);
BENCHMARK(BM_MemcpyWrite<uint8_t>);
BENCHMARK(BM_MemcpyWrite<uint32_t>);
BENCHMARK(BM_MemcpyWriteF32);
BENCHMARK(BM_MemcpyWriteF64);
BENCHMARK(BM_MemcpyRead<uint8_t>);
BENCHMARK(BM_MemcpyRead<uint32_t>);
BENCHMARK(BM_MemcpyRead<double>);

} // namespace

// Ratios are speed-ups, reference time over ours. With kGoal at about 0.667, a reference of 100 ns
// allows ours 150 ns.
int main(int argc, char** argv) {
    // Goal: within 1.5x of the reference, i.e. a speed-up of at least 1/1.5.
    constexpr double kGoal = 1.0 / 1.5;
    // The whole runs are held to kGoal against the inlined memcpy. Single accesses, and runs made
    // one at a time, have a goal of 0 against it, so those ratios are only reported. WriteValue
    // and ReadValue do have to meet kGoal against the memcpy behind a call, where both sides pay
    // for the call.
    return bench::RunWithRatios(
        argc, argv,
        {{"run write u8 vs memcpy", "BM_BufferRunWrite<buffer_u8>", "BM_MemcpyRunWrite<buffer_u8>", kGoal},
         {"run write s8 vs memcpy", "BM_BufferRunWrite<buffer_s8>", "BM_MemcpyRunWrite<buffer_s8>", kGoal},
         {"run write u16 vs memcpy", "BM_BufferRunWrite<buffer_u16>", "BM_MemcpyRunWrite<buffer_u16>", kGoal},
         {"run write s16 vs memcpy", "BM_BufferRunWrite<buffer_s16>", "BM_MemcpyRunWrite<buffer_s16>", kGoal},
         {"run write u32 vs memcpy", "BM_BufferRunWrite<buffer_u32>", "BM_MemcpyRunWrite<buffer_u32>", kGoal},
         {"run write s32 vs memcpy", "BM_BufferRunWrite<buffer_s32>", "BM_MemcpyRunWrite<buffer_s32>", kGoal},
         {"run write f32 vs memcpy", "BM_BufferRunWrite<buffer_f32>", "BM_MemcpyRunWrite<buffer_f32>", kGoal},
         {"run write f64 vs memcpy", "BM_BufferRunWrite<buffer_f64>", "BM_MemcpyRunWrite<buffer_f64>", kGoal},
         {"run read u8 vs memcpy", "BM_BufferRunRead<buffer_u8>", "BM_MemcpyRunRead<buffer_u8>", kGoal},
         {"run read s8 vs memcpy", "BM_BufferRunRead<buffer_s8>", "BM_MemcpyRunRead<buffer_s8>", kGoal},
         {"run read u16 vs memcpy", "BM_BufferRunRead<buffer_u16>", "BM_MemcpyRunRead<buffer_u16>", kGoal},
         {"run read s16 vs memcpy", "BM_BufferRunRead<buffer_s16>", "BM_MemcpyRunRead<buffer_s16>", kGoal},
         {"run read u32 vs memcpy", "BM_BufferRunRead<buffer_u32>", "BM_MemcpyRunRead<buffer_u32>", kGoal},
         {"run read s32 vs memcpy", "BM_BufferRunRead<buffer_s32>", "BM_MemcpyRunRead<buffer_s32>", kGoal},
         {"run read f32 vs memcpy", "BM_BufferRunRead<buffer_f32>", "BM_MemcpyRunRead<buffer_f32>", kGoal},
         {"run read f64 vs memcpy", "BM_BufferRunRead<buffer_f64>", "BM_MemcpyRunRead<buffer_f64>", kGoal},
         {"one at a time: run write u8 vs memcpy", "BM_BufferStepWrite<buffer_u8>", "BM_MemcpyWrite<uint8_t>",
          0},
         {"one at a time: run write u32 vs memcpy", "BM_BufferStepWrite<buffer_u32>",
          "BM_MemcpyWrite<uint32_t>", 0},
         {"one at a time: run write f32 vs memcpy", "BM_BufferStepWrite<buffer_f32>", "BM_MemcpyWriteF32", 0},
         {"one at a time: run write f64 vs memcpy", "BM_BufferStepWrite<buffer_f64>", "BM_MemcpyWriteF64", 0},
         {"one at a time: run read u8 vs memcpy", "BM_BufferStepRead<buffer_u8>", "BM_MemcpyRead<uint8_t>",
          0},
         {"one at a time: run read u32 vs memcpy", "BM_BufferStepRead<buffer_u32>", "BM_MemcpyRead<uint32_t>",
          0},
         {"one at a time: run read f64 vs memcpy", "BM_BufferStepRead<buffer_f64>", "BM_MemcpyRead<double>",
          0},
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
