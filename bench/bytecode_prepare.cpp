// Preparing bytecode (the shared tables and the verifier) over a generated
// 50 MB code chunk of 4 KB entries, each prepared as a code object's buffer
// is and released again, against a plain pass over the same words that only
// computes instruction lengths. Goal: preparing costs at most 4 times the
// plain pass (ratio reference / subject at least 0.25).

#include "RatioReporter.h"
#include "vm/VMBuffer.h"
#include "vm/VMFormat.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr size_t kCodeBytes = 50u << 20;
constexpr size_t kEntryBytes = 4096;

// A smoke run prepares 1 MB: every kind of entry, and no figure is judged.
size_t CodeBytes() {
    return bench::BenchUnit_Smoke() ? 1u << 20 : kCodeBytes;
}

void PutWord(std::vector<uint8_t>* code, uint32_t w) {
    const size_t at = code->size();
    code->resize(at + 4);
    std::memcpy(code->data() + at, &w, 4);
}

struct Chunk {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> entries; // {start, size}
};

// Entries of typical game code, each ending in exit: variable reads and
// stores, arithmetic, a comparison with a forward branch, a built-in call
// and a with-block.
const Chunk& Code() {
    static Chunk chunk = [] {
        Chunk k;
        std::vector<uint8_t>& c = k.bytes;
        const size_t wanted = CodeBytes();
        c.reserve(wanted + kEntryBytes);
        const uint32_t var = 0xA0000000u | 100001u;
        size_t start = 0;
        while (c.size() < wanted) {
            if (c.size() - start >= kEntryBytes - 96) {
                PutWord(&c, 0x9D000000u); // exit
                k.entries.emplace_back(uint32_t(start), uint32_t(c.size() - start));
                start = c.size();
            }
            PutWord(&c, 0xC005FFFFu), PutWord(&c, var); // push.v self.a
            PutWord(&c, 0x840F0002u);                   // push.i.e 2
            PutWord(&c, 0x0C520000u);                   // add.i.v
            PutWord(&c, 0x4555FFFFu), PutWord(&c, var); // pop.v.v self.a
            PutWord(&c, 0xC005FFFBu), PutWord(&c, var); // push.v global.a
            PutWord(&c, 0xC0000000u), PutWord(&c, 0), PutWord(&c, 0x3FF00000u); // push.d 1.0
            PutWord(&c, 0x15500100u);                   // set.d.v lt
            PutWord(&c, 0xB8000007u);                   // bf +7 words, past the popz
            PutWord(&c, 0xC0060000u), PutWord(&c, 1);   // push.s
            PutWord(&c, 0x07560000u);                   // conv.s.v
            PutWord(&c, 0xD9020001u), PutWord(&c, 3);   // call.i 3 1
            PutWord(&c, 0x9E050000u);                   // popz.v
            PutWord(&c, 0x840F0001u);                   // push.i.e 1
            PutWord(&c, 0xBA000003u);                   // pushenv +3 words
            PutWord(&c, 0x9E0F0000u);                   // popz.e (nothing)
            PutWord(&c, 0xBB7FFFFFu);                   // popenv -1 word
        }
        PutWord(&c, 0x9D000000u);
        k.entries.emplace_back(uint32_t(start), uint32_t(c.size() - start));
        return k;
    }();
    return chunk;
}

VMVerifyTables Tables() {
    VMVerifyTables t;
    t.stringCount = 4;
    t.builtinCount = 8;
    t.scriptCount = 2;
    return t;
}

void BM_PrepareAndVerify(benchmark::State& state) {
    const Chunk& code = Code();
    const VMVerifyTables tables = Tables();
    for (auto _ : state) {
        for (const auto& [start, size] : code.entries) {
            VMBuffer buffer(code.bytes.data() + start, int32_t(size), 0, 0);
            if (!buffer.Prepare(tables)) {
                state.SkipWithError(buffer.Refusal().reason.c_str());
                return;
            }
            benchmark::DoNotOptimize(buffer.maxDepth);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(code.bytes.size()));
}

void BM_InstructionLengths(benchmark::State& state) {
    const Chunk& code = Code();
    for (auto _ : state) {
        uint32_t count = 0;
        for (const auto& [start, size] : code.entries) {
            const uint8_t* entry = code.bytes.data() + start;
            for (size_t at = 0; at < size; ++count) {
                uint32_t word;
                std::memcpy(&word, entry + at, 4);
                at += size_t(VM_InstructionLength(word));
            }
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(code.bytes.size()));
}

BENCHMARK(BM_PrepareAndVerify)->Unit(benchmark::kMillisecond)->Apply(bench::OwnMinTime<1000>);
BENCHMARK(BM_InstructionLengths)->Unit(benchmark::kMillisecond)->Apply(bench::OwnMinTime<1000>);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"prepare + verify vs lengths only (50 MB)", "BM_PrepareAndVerify/min_time:1.000",
                                  "BM_InstructionLengths/min_time:1.000", 0.25}});
}
