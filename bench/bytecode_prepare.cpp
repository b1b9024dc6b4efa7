// Preparing bytecode (the shared tables and the verifier) over a generated
// 50 MB code chunk, against a plain pass over the same words that only
// computes instruction lengths. Goal: preparing costs at most 4 times the
// plain pass (ratio reference / subject at least 0.25).

#include "RatioReporter.h"
#include "vm/VMBuffer.h"
#include "vm/VMFormat.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kCodeBytes = 50u << 20;

void PutWord(std::vector<uint8_t>* code, uint32_t w) {
    const size_t at = code->size();
    code->resize(at + 4);
    std::memcpy(code->data() + at, &w, 4);
}

// Blocks of typical game code: variable reads and stores, arithmetic,
// a comparison with a forward branch, a built-in call and a with-block.
const std::vector<uint8_t>& Code() {
    static std::vector<uint8_t> code = [] {
        std::vector<uint8_t> c;
        c.reserve(kCodeBytes + 256);
        const uint32_t var = 0xA0000000u | 100001u;
        while (c.size() < kCodeBytes) {
            PutWord(&c, 0xC005FFFFu), PutWord(&c, var); // push.v self.a
            PutWord(&c, 0x840F0002u);                   // push.i.e 2
            PutWord(&c, 0x0C520000u);                   // add.i.v
            PutWord(&c, 0x4555FFFFu), PutWord(&c, var); // pop.v.v self.a
            PutWord(&c, 0xC005FFFBu), PutWord(&c, var); // push.v global.a
            PutWord(&c, 0xC0000000u), PutWord(&c, 0), PutWord(&c, 0x3FF00000u); // push.d 1.0
            PutWord(&c, 0x15050100u);                   // set.d.v lt
            PutWord(&c, 0xB8000006u);                   // bf +6 words
            PutWord(&c, 0xC0060000u), PutWord(&c, 1);   // push.s
            PutWord(&c, 0x07560000u);                   // conv.s.v
            PutWord(&c, 0xD9020001u), PutWord(&c, 3);   // call.i 3 1
            PutWord(&c, 0x9E050000u);                   // popz.v
            PutWord(&c, 0x840F0001u);                   // push.i.e 1
            PutWord(&c, 0xBA000003u);                   // pushenv +3 words
            PutWord(&c, 0x9E0F0000u);                   // popz.e (nothing)
            PutWord(&c, 0xBB7FFFFFu);                   // popenv -1 word
        }
        PutWord(&c, 0x9D000000u); // exit
        return c;
    }();
    return code;
}

VMVerifyTables Tables() {
    VMVerifyTables t;
    t.stringCount = 4;
    t.builtinCount = 8;
    t.scriptCount = 2;
    return t;
}

void BM_PrepareAndVerify(benchmark::State& state) {
    const std::vector<uint8_t>& code = Code();
    const VMVerifyTables tables = Tables();
    for (auto _ : state) {
        VMBuffer buffer(code.data(), int32_t(code.size()), 0, 0);
        if (!buffer.Prepare(tables)) {
            state.SkipWithError(buffer.Refusal().reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(buffer.maxDepth);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(code.size()));
}

void BM_InstructionLengths(benchmark::State& state) {
    const std::vector<uint8_t>& code = Code();
    for (auto _ : state) {
        uint32_t count = 0;
        for (size_t at = 0; at < code.size(); ++count) {
            uint32_t word;
            std::memcpy(&word, code.data() + at, 4);
            at += size_t(VM_InstructionLength(word));
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(code.size()));
}

BENCHMARK(BM_PrepareAndVerify)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_InstructionLengths)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"prepare + verify vs lengths only (50 MB)", "BM_PrepareAndVerify/min_time:1.000",
                                  "BM_InstructionLengths/min_time:1.000", 0.25}});
}
