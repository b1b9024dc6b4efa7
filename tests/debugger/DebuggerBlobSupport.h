#pragma once
// Code blobs as the development environment sends them with a watch or a
// breakpoint's condition: assembly text assembled, its variables (scope 2
// for locals, 1 for any other), functions and strings left for the runner to
// link.

#include "Assembler.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace debugblob {

inline void PutWord(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A string as the protocol carries it: u32 size with the NUL, the bytes.
inline void PutText(std::vector<uint8_t>& b, const std::string& text) {
    PutWord(b, uint32_t(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

inline std::vector<uint8_t> Blob(const std::string& text) {
    const vmasm::Assembled a = vmasm::Assemble(text, "watch");
    std::vector<uint8_t> b;
    PutText(b, text);
    PutWord(b, uint32_t(a.words.size() * 4));
    for (uint32_t w : a.words) PutWord(b, w);
    PutWord(b, uint32_t(a.variables.size()));
    for (const vmasm::VariableRef& v : a.variables) {
        PutText(b, v.name);
        PutWord(b, 1);
        PutWord(b, v.scope == -7 ? 2 : 1);
        PutWord(b, v.offset);
    }
    PutWord(b, uint32_t(a.functions.size()));
    for (const vmasm::FunctionRef& f : a.functions) {
        PutText(b, f.name);
        PutWord(b, 1);
        PutWord(b, f.offset);
    }
    PutWord(b, uint32_t(a.strings.size()));
    for (const auto& s : a.strings) PutText(b, s.second);
    // Each push's operand names its string by place in the blob's table;
    // the assembler left a placeholder there, which the offset list fixes.
    PutWord(b, uint32_t(a.strings.size()));
    for (const auto& s : a.strings) PutWord(b, s.first);
    const size_t wordsAt = 4 + text.size() + 1 + 4;
    for (size_t i = 0; i < a.strings.size(); ++i) {
        const uint32_t index = uint32_t(i);
        std::memcpy(b.data() + wordsAt + a.strings[i].first, &index, 4);
    }
    return b;
}

} // namespace debugblob
