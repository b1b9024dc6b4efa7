// 100,000 vertices (position, colour, texture coordinates: 20 bytes) written
// through the vertex writer built-ins, checked and release-mode, against
// the same element writes as bare memcpys into a growing block, a memcpy of
// the finished bytes in one piece, and the same number of calls to a
// built-in that does nothing but read its arguments (the floor of one call
// per element). Goal: the release writers within 2x the element memcpys.

#include "RatioReporter.h"

#include "core/code/BuiltinRegistry.h"
#include "core/value/RValue.h"
#include "data/buffer/VertexRecords.h"
#include "render/vertex/VertexBuffers.h"
#include "render/vertex/VertexFormats.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kVertexFillCount = 100000;

struct VertexFillBuiltins {
    BuiltinRoutine begin, end, position, colour, texcoord, formatBegin, formatEnd, addPosition, addColour,
        addTexcoord, create;
};

BuiltinRoutine VertexFill_Find(const char* name) {
    int number = -1;
    if (!Code_Function_Find(name, &number)) return nullptr;
    return Builtin_Get(number)->function;
}

bool VertexFill_Start(VertexFillBuiltins* b) {
    if (Builtin_Count() == 0) {
        VertexFormat_RegisterFunctions();
        VertexBuffer_RegisterFunctions();
    }
    b->begin = VertexFill_Find("vertex_begin");
    b->end = VertexFill_Find("vertex_end");
    b->position = VertexFill_Find("vertex_position");
    b->colour = VertexFill_Find("vertex_colour");
    b->texcoord = VertexFill_Find("vertex_texcoord");
    b->formatBegin = VertexFill_Find("vertex_format_begin");
    b->formatEnd = VertexFill_Find("vertex_format_end");
    b->addPosition = VertexFill_Find("vertex_format_add_position");
    b->addColour = VertexFill_Find("vertex_format_add_colour");
    b->addTexcoord = VertexFill_Find("vertex_format_add_texcoord");
    b->create = VertexFill_Find("vertex_create_buffer");
    return b->begin && b->end && b->position && b->colour && b->texcoord && b->formatBegin && b->formatEnd &&
           b->addPosition && b->addColour && b->addTexcoord && b->create;
}

// Makes the position-colour-texcoord format and a buffer and times
// writes(buffer) between vertex_begin and vertex_end; afterwards the
// checked writers are selected again and every record freed.
template <typename Writes> void VertexFill_Time(benchmark::State& state, const VertexFillBuiltins& b, Writes writes) {
    RValue result, none[1];
    RValue_MakeUndefined(&result);
    b.formatBegin(&result, nullptr, nullptr, 0, none);
    b.addPosition(&result, nullptr, nullptr, 0, none);
    b.addColour(&result, nullptr, nullptr, 0, none);
    b.addTexcoord(&result, nullptr, nullptr, 0, none);
    b.formatEnd(&result, nullptr, nullptr, 0, none);
    const double format = result.real;
    b.create(&result, nullptr, nullptr, 0, none);
    const double buffer = result.real;
    RValue args[2];
    for (auto _ : state) {
        RValue_MakeReal(&args[0], buffer);
        RValue_MakeReal(&args[1], format);
        b.begin(&result, nullptr, nullptr, 2, args);
        writes(buffer);
        b.end(&result, nullptr, nullptr, 1, args);
    }
    VertexBuffer* vb = VertexBuffer_Get(int(buffer));
    if (!vb || vb->vertexCount != kVertexFillCount) state.SkipWithError("the buffer did not fill");
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertexFillCount * 20);
    VertexBuffer_SelectWriters(true);
    VertexRecords_Reset();
    VertexFormat_FreeAll();
}

void VertexFill_Writers(benchmark::State& state, bool checked) {
    VertexFillBuiltins b{};
    if (!VertexFill_Start(&b)) {
        state.SkipWithError("vertex built-ins not registered");
        return;
    }
    VertexBuffer_SelectWriters(checked);
    // Written through the table, as compiled code calls them.
    b.position = VertexFill_Find("vertex_position");
    b.colour = VertexFill_Find("vertex_colour");
    b.texcoord = VertexFill_Find("vertex_texcoord");
    VertexFill_Time(state, b, [&b](double buffer) {
        RValue result, args[3];
        RValue_MakeUndefined(&result);
        RValue_MakeReal(&args[0], buffer);
        for (int i = 0; i < kVertexFillCount; ++i) {
            RValue_MakeReal(&args[1], double(i & 1023));
            RValue_MakeReal(&args[2], 16.0);
            b.position(&result, nullptr, nullptr, 3, args);
            RValue_MakeReal(&args[1], double(0xFF8040));
            RValue_MakeReal(&args[2], 1.0);
            b.colour(&result, nullptr, nullptr, 3, args);
            RValue_MakeReal(&args[1], 0.5);
            RValue_MakeReal(&args[2], 0.25);
            b.texcoord(&result, nullptr, nullptr, 3, args);
        }
    });
}

void BM_VertexFillChecked(benchmark::State& state) {
    VertexFill_Writers(state, true);
}
BENCHMARK(BM_VertexFillChecked)->Unit(benchmark::kMicrosecond);

void BM_VertexFillRelease(benchmark::State& state) {
    VertexFill_Writers(state, false);
}
BENCHMARK(BM_VertexFillRelease)->Unit(benchmark::kMicrosecond);

// The floor of one built-in call per element: the same calls with the same
// arguments through a routine pointer the compiler cannot see through, to a
// built-in that only checks its arguments are reals and stores their floats.
float g_VertexFillFloorSink[4];

void VertexFill_FloorBuiltin(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t kinds = 0;
    for (int i = 0; i < argc && i < 4; ++i) kinds |= args[i].kind;
    if (kinds != 0 || argc < 3) return;
    g_VertexFillFloorSink[0] = float(args[1].real);
    g_VertexFillFloorSink[1] = float(args[2].real);
}

void BM_VertexFillCallFloor(benchmark::State& state) {
    BuiltinRoutine floor = VertexFill_FloorBuiltin;
    benchmark::DoNotOptimize(floor);
    RValue result, args[3];
    RValue_MakeUndefined(&result);
    for (auto _ : state) {
        RValue_MakeReal(&args[0], 0.0);
        for (int i = 0; i < kVertexFillCount; ++i) {
            RValue_MakeReal(&args[1], double(i & 1023));
            RValue_MakeReal(&args[2], 16.0);
            floor(&result, nullptr, nullptr, 3, args);
            RValue_MakeReal(&args[1], double(0xFF8040));
            RValue_MakeReal(&args[2], 1.0);
            floor(&result, nullptr, nullptr, 3, args);
            RValue_MakeReal(&args[1], 0.5);
            RValue_MakeReal(&args[2], 0.25);
            floor(&result, nullptr, nullptr, 3, args);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertexFillCount * 20);
}
BENCHMARK(BM_VertexFillCallFloor)->Unit(benchmark::kMicrosecond);

// The same element writes as memcpys into a block grown as the writers
// grow theirs.
void BM_VertexFillElementMemcpy(benchmark::State& state) {
    std::vector<uint8_t> block(32768);
    for (auto _ : state) {
        size_t at = 0;
        for (int i = 0; i < kVertexFillCount; ++i) {
            if (block.size() < at + 20) block.resize(block.size() + block.size() / 2 + 20);
            const float position[2] = {float(i & 1023), 16.0f};
            const uint32_t colour = 0xFFFF8040u;
            const float uv[2] = {0.5f, 0.25f};
            std::memcpy(block.data() + at, position, 8);
            std::memcpy(block.data() + at + 8, &colour, 4);
            std::memcpy(block.data() + at + 12, uv, 8);
            at += 20;
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertexFillCount * 20);
}
BENCHMARK(BM_VertexFillElementMemcpy)->Unit(benchmark::kMicrosecond);

void BM_VertexFillBulkMemcpy(benchmark::State& state) {
    std::vector<uint8_t> source(size_t(kVertexFillCount) * 20, 7), target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertexFillCount * 20);
}
BENCHMARK(BM_VertexFillBulkMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"release writers vs element memcpys", "BM_VertexFillRelease", "BM_VertexFillElementMemcpy", 0.5},
         {"checked writers vs element memcpys", "BM_VertexFillChecked", "BM_VertexFillElementMemcpy", 0},
         {"release writers vs one bulk memcpy", "BM_VertexFillRelease", "BM_VertexFillBulkMemcpy", 0},
         {"release vs checked writers", "BM_VertexFillRelease", "BM_VertexFillChecked", 0},
         {"release writers vs bare built-in calls", "BM_VertexFillRelease", "BM_VertexFillCallFloor", 0},
         {"bare built-in calls vs element memcpys", "BM_VertexFillCallFloor", "BM_VertexFillElementMemcpy", 0}});
}
