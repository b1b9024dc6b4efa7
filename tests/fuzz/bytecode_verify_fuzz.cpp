// Code entries as the runner prepares them before their first run: any bytes
// (after a 2-byte entry offset) go through the shared tables and the
// verifier; the table pass's structure verdict is the structure check's;
// code it accepts disassembles without fault, and its tables cover every
// instruction; the types kept where paths join match those
// kept at every point.

#include "vm/Disassembler.h"
#include "vm/VMBuffer.h"
#include "vm/VMFormat.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Any number, exactly one or two, or a range from one up.
BuiltinArgumentRange BytecodeFuzz_Arguments(int index) {
    switch (index % 4) {
    case 0: return {0, kAnyArgumentCount};
    case 3: return {1, 3};
    default: return {index % 4, index % 4};
    }
}
bool BytecodeFuzz_Variable(uint32_t id) {
    return id < 10000 || id >= 100000;
}

// Handlers told apart by their pointers, so the handler each instruction
// gets is checked, not only that it has one.
template <int N> uint8_t* VerifyFuzz_Mark(uint32_t, uint8_t* stack, const uint8_t*, VMContext*) {
    return stack + N;
}
template <int... N> VMHandlerTable VerifyFuzz_MarkedTable(std::integer_sequence<int, N...>) {
    VMHandlerTable t{};
    ((t.dispatch[N] = VerifyFuzz_Mark<N>), ...);
    VMHandler* fast[] = {&t.popLocalFast,     &t.convIntToVarFast,    &t.callBuiltinFast,  &t.callScriptFast,
                         &t.call,             &t.pushSlotFast,        &t.addVarFast,       &t.subVarFast,
                         &t.mulVarFast,       &t.compareVarFast,      &t.slotConstFast,    &t.slotConstPopFast,
                         &t.slotConstBranchFast, &t.convVarToIntFast, &t.pushElementFast, &t.popElementFast,
                         &t.pushSlotElementFast, &t.popSlotElementFast, &t.pushSlotElementSumFast,
                         &t.storeSlotElementFast, &t.sumSlotElementFast};
    static_assert(sizeof fast / sizeof fast[0] <= 21);
    const VMHandler rest[] = {VerifyFuzz_Mark<32>, VerifyFuzz_Mark<33>, VerifyFuzz_Mark<34>, VerifyFuzz_Mark<35>,
                              VerifyFuzz_Mark<36>, VerifyFuzz_Mark<37>, VerifyFuzz_Mark<38>, VerifyFuzz_Mark<39>,
                              VerifyFuzz_Mark<40>, VerifyFuzz_Mark<41>, VerifyFuzz_Mark<42>, VerifyFuzz_Mark<43>,
                              VerifyFuzz_Mark<44>, VerifyFuzz_Mark<45>, VerifyFuzz_Mark<46>, VerifyFuzz_Mark<47>,
                              VerifyFuzz_Mark<48>, VerifyFuzz_Mark<49>, VerifyFuzz_Mark<50>,
                              VerifyFuzz_Mark<51>, VerifyFuzz_Mark<52>};
    for (size_t i = 0; i < sizeof fast / sizeof fast[0]; ++i)
        *fast[i] = rest[i];
    return t;
}

// Installs the marked table for one input and puts the one before back.
struct VerifyFuzz_Handlers {
    VerifyFuzz_Handlers() : before(VM_Handlers()) {
        static const VMHandlerTable marked = VerifyFuzz_MarkedTable(std::make_integer_sequence<int, 32>());
        VM_SetHandlerTable(&marked);
    }
    ~VerifyFuzz_Handlers() { VM_SetHandlerTable(&before); }
    const VMHandlerTable before;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const uint32_t entry = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    // A copy of the exact size, so a read past the end is caught.
    std::vector<uint8_t> code(data + 2, data + size);
    VMVerifyTables tables;
    tables.stringCount = 4;
    tables.debugStringCount = 1;
    tables.builtinCount = 16;
    tables.builtinArguments = BytecodeFuzz_Arguments;
    tables.scriptCount = 3;
    tables.extensionCount = 2;
    tables.variableExists = BytecodeFuzz_Variable;
    tables.tryHookIndex = 5;
    const VerifyFuzz_Handlers handlers;
    VMBuffer buffer(code.data(), int32_t(code.size()), 0, 0, entry);
    const bool accepted = buffer.Prepare(tables);
    // Types kept only where paths join give the verdict and the types that
    // keeping them at every point gives.
    std::vector<int32_t> wordMap;
    uint32_t count = 0;
    VMVerifyResult structure;
    if (VM_BuildWordMap(code.data(), uint32_t(code.size()), &wordMap, &count, &structure)) {
        const VMVerifyResult& r = buffer.Refusal();
        const VMVerifyResult every = VM_Verify(code.data(), uint32_t(code.size()), entry, wordMap.data(), tables,
                                               VMTypeRecord::kEveryPoint);
        if (every.ok != r.ok || every.offset != r.offset || every.reason != r.reason ||
            every.maxDepth != r.maxDepth || every.knownScopes != r.knownScopes)
            __builtin_trap();
        // The table pass's structure verdict is the structure check's.
        const uint32_t size = uint32_t(code.size());
        std::vector<int32_t> passMap(size / 4 + 1);
        std::vector<VMHandler> passHandlers(size / 4 + 1);
        VMScannedStructure scanned;
        bool formed = false;
        VMVerifyResult fault;
        if (VM_BuildTables(code.data(), size, tables, {VM_Handlers().dispatch, 0, nullptr}, passMap.data(),
                           passHandlers.data(), &formed, &scanned) != int32_t(count) ||
            passMap != wordMap || formed != VM_CheckStructure(code.data(), size, wordMap.data(), tables, &fault))
            __builtin_trap();
        for (size_t w = 0; r.ok && w <= code.size() / 4; ++w) {
            const VMStackTypes a = r.types->At(w), b = every.types->At(w);
            if (a.size != b.size || (a.size && std::memcmp(a.data, b.data, a.size) != 0)) __builtin_trap();
        }
    } else if (accepted || buffer.Refusal().reason != structure.reason ||
               buffer.Refusal().offset != structure.offset) {
        // Preparing finds a size or length fault in its own pass.
        __builtin_trap();
    }
    if (!accepted) {
        if (buffer.handlers || buffer.Refusal().reason.empty()) __builtin_trap();
        return 0;
    }
    if (buffer.maxDepth < 0) __builtin_trap();
    // Every instruction start maps to its number and has the handler chosen
    // for it alone.
    uint32_t n = 0;
    for (uint32_t at = 0; at < code.size(); ++n) {
        uint32_t word;
        std::memcpy(&word, code.data() + at, 4);
        if (buffer.wordMap[at / 4] != int32_t(n) || !buffer.handlers[n] ||
            buffer.handlers[n] != VM_ChooseHandler(word, code.data() + at + 4, code.data() + code.size()))
            __builtin_trap();
        at += uint32_t(VM_InstructionLength(word));
    }
    if (n != buffer.count) __builtin_trap();
    VMNames names;
    names.builtin = [](int i) { return i == 5 ? "@@try_hook@@" : "f"; };
    names.variable = [](int, int) { return "v"; };
    names.string = [](uint32_t) { return "s"; };
    const std::string listing = VM_Disassemble(code.data(), uint32_t(code.size()), names);
    if (!code.empty() && listing.empty()) __builtin_trap();
    return 0;
}
