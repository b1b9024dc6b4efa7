// Debug-symbol files as the loader reads them beside a game: any input is
// kept or passed over, and every look-up the code objects and the debugger
// make afterwards stays inside the file: the records' words are read whole
// and every text found must end inside the file. The line tables are built
// from what is found: pairs looked up at any offset, their positions turned
// into lines and line texts (and the input itself read as a source text).

#include "assets/debug/DebugSymbols.h"
#include "vm/DebugInfo.h"
#include "vm/VMBuffer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Past the end of the lists as well as inside them.
constexpr uint32_t kDebugFuzzIndexes[] = {0, 1, 2, 3, 7, 63, 255, 0x7FFFFFFFu, 0xFFFFFFFFu};

void DebugFuzz_CheckText(const char* text, const std::vector<uint8_t>& image) {
    if (!text) return;
    const auto* start = reinterpret_cast<const char*>(image.data());
    if (text < start || text >= start + image.size()) __builtin_trap();
    if (!std::memchr(text, '\0', size_t(start + image.size() - text))) __builtin_trap();
}

constexpr uint32_t kDebugFuzzOffsets[] = {0, 4, 8, 100, 0xFFFFFFFFu};

// Pairs and lines of one code index; the pair found lies inside its buffer.
void DebugFuzz_CheckLines(uint32_t index) {
    std::unique_ptr<VMBuffer> info(Code_GetDebugInfo(index > 0x7FFFFFFFu ? -1 : int(index)));
    const char* source = Code_GetSourceText(int(index));
    for (uint32_t offset : kDebugFuzzOffsets) {
        const uint8_t* pair = DebugInfo_FindEntry(info.get(), offset);
        if (pair && (pair < info->code || pair + 8 > info->code + info->size)) __builtin_trap();
        std::string file;
        const int line = Source_GetLineNumber(pair, source, &file);
        if (line != -1 && !source) __builtin_trap();
        if (Source_GetLineText(pair, source).size() > 255) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of the exact size, so a read past the end is caught.
    std::vector<uint8_t> image(data, data + size);
    // The input as a source text: every position finds its line or none.
    const std::string text(reinterpret_cast<const char*>(data), size);
    SourceLines lines;
    lines.Build(text.c_str());
    if (lines.lines.size() != size_t(lines.lineCount) + 1) __builtin_trap();
    for (int32_t position : {0, 1, int32_t(size / 2), int32_t(size)})
        if (lines.Find(position) >= lines.lineCount) __builtin_trap();
    if (!Debug_LoadSymbols(image.data(), image.size())) {
        if (Debug_Symbols().image) __builtin_trap(); // refused files keep nothing
        SourceLineCache_Clear();
        return 0;
    }
    const uint32_t rooms = Debug_RoomCount();
    for (uint32_t room = 0; room < rooms && room < 256; ++room)
        DebugFuzz_CheckText(Debug_RoomText(room), image);
    uint32_t sum = 0;
    for (uint32_t i : kDebugFuzzIndexes) {
        DebugFuzz_CheckText(Debug_RoomText(i), image);
        DebugFuzz_CheckText(Debug_SourceText(i), image);
        const uint8_t* words = nullptr;
        uint32_t count = 0;
        if (Debug_CodeRecord(i, &words, &count))
            for (uint64_t b = 0; b < uint64_t(count) * 4; ++b)
                sum += words[b];
    }
    for (uint32_t i : kDebugFuzzIndexes)
        DebugFuzz_CheckLines(i);
    // Keeps the reads of the records from being optimised away.
    if (sum == 0xFFFFFFFFu) std::memset(image.data(), 0, image.size());
    Debug_ForgetSymbols();
    SourceLineCache_Clear(); // the texts go with the image
    return 0;
}
