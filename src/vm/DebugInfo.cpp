#include "vm/DebugInfo.h"

#include "vm/PointerCache.h"
#include "vm/VMBuffer.h"

#include "core/base/DataFileView.h"
#include "assets/debug/DebugSymbols.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {


// Length of the UTF-8 sequence a lead byte starts (a stray byte counts 1).
int SequenceLength(uint8_t lead) {
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Steps one code point, never past the end nor over a byte that does not
// continue the sequence (a line feed after a stray lead byte still counts).
size_t NextPoint(const char* text, size_t at, size_t length) {
    const size_t end = std::min(length, at + size_t(SequenceLength(uint8_t(text[at]))));
    size_t next = at + 1;
    while (next < end && (uint8_t(text[next]) & 0xC0) == 0x80)
        ++next;
    return next;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

struct CachedLines {
    std::string text; // a copy: a text at a reused address may differ
    SourceLines lines;
};

struct ShiftedHash {
    static uint32_t Of(uintptr_t key) { return uint32_t(uint64_t(key) >> 8); }
};

// Texts are kept by address; a different text at a reused address (a
// debug file loaded again) is told apart by its content. The tables are
// never freed: the texts they describe last for the run.
class LineCache {
public:
    const SourceLines& Get(const char* text) {
        const size_t length = std::strlen(text);
        CachedLines* found = m_map.Find(reinterpret_cast<uintptr_t>(text));
        if (found && found->text.size() == length && std::memcmp(found->text.data(), text, length) == 0)
            return found->lines;
        auto made = std::make_unique<CachedLines>();
        made->text.assign(text, length);
        made->lines.Build(text);
        CachedLines* kept = made.get();
        if (found) std::erase_if(m_owned, [found](const auto& owned) { return owned.get() == found; });
        m_owned.push_back(std::move(made));
        m_map.Insert(reinterpret_cast<uintptr_t>(text), kept);
        return kept->lines;
    }
    void Clear() {
        m_map = PointerCache<CachedLines*, ShiftedHash>();
        m_owned.clear();
    }
    int Count() const { return m_map.Count(); }

private:
    PointerCache<CachedLines*, ShiftedHash> m_map;
    std::vector<std::unique_ptr<CachedLines>> m_owned;
};

LineCache& Lines() {
    static LineCache cache;
    return cache;
}

// Whether [at, at + length) lies inside the chunk body [body, body + size).
bool InsideChunk(const uint8_t* at, uint64_t length, uint64_t body, uint32_t size) {
    const DebugSymbols& d = Debug_Symbols();
    if (!d.image || body == 0 || at < d.image + body) return false;
    const uint64_t offset = uint64_t(at - (d.image + body));
    return offset <= size && length <= size - offset;
}

} // namespace

VMBuffer* Code_GetDebugInfo(int codeIndex) {
    const uint8_t* words = nullptr;
    uint32_t count = 0;
    if (codeIndex < 0 || !Debug_CodeRecord(uint32_t(codeIndex), &words, &count)) return nullptr;
    // The pairs are read as a table: they stay inside DBGI, as its lists do.
    const DebugSymbols& d = Debug_Symbols();
    if (count > uint32_t(INT32_MAX / 4) || !InsideChunk(words, uint64_t(count) * 4, d.dbgi, d.dbgiSize))
        return nullptr;
    return new VMBuffer(words, int32_t(count * 4), 0, 0);
}

const char* Code_GetSourceText(int codeIndex) {
    const char* text = codeIndex < 0 ? nullptr : Debug_SourceText(uint32_t(codeIndex));
    if (!text) return nullptr;
    // Line tables are built from the text: it ends inside SCPT.
    const DebugSymbols& d = Debug_Symbols();
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    if (!InsideChunk(at, 0, d.scpt, d.scptSize)) return nullptr;
    const uint64_t left = d.image + d.scpt + d.scptSize - at;
    return std::memchr(text, '\0', size_t(left)) ? text : nullptr;
}

const uint8_t* DebugInfo_FindEntry(const VMBuffer* debugInfo, uint32_t offset) {
    if (!debugInfo || !debugInfo->code || debugInfo->size < 8) return nullptr;
    const uint8_t* pairs = debugInfo->code;
    const uint32_t n = uint32_t(debugInfo->size) / 8;
    if (Data_ReadLE32(pairs) > offset) return nullptr;
    uint32_t lo = 0, hi = n; // the answer lies in [lo, hi)
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (Data_ReadLE32(pairs + size_t(mid) * 8) <= offset)
            lo = mid;
        else
            hi = mid;
    }
    return pairs + size_t(lo) * 8;
}

void SourceLines::Build(const char* text) {
    lines.clear();
    files.clear();
    const size_t length = std::strlen(text);
    int32_t feeds = 0;
    for (size_t i = 0; i < length; ++i)
        feeds += text[i] == '\n';
    lineCount = feeds + 1;
    textLength = int32_t(length);
    lines.reserve(size_t(lineCount) + 1);
    lines.push_back({0, 1, -1});
    int32_t counter = 1;
    int32_t file = -1;
    for (size_t at = 0; at < length; at = NextPoint(text, at, length)) {
        if (text[at] != '\n') continue;
        const size_t after = at + 1;
        if (length - after >= 6 && std::memcmp(text + after, "#line ", 6) == 0) {
            size_t end = after + 6;
            while (end < length && !IsSpace(text[end]))
                ++end;
            files.emplace_back(text + after + 6, end - (after + 6));
            file = int32_t(files.size()) - 1;
            while (end < length && IsSpace(text[end]) && text[end] != '\n')
                ++end;
            counter = std::atoi(text + end) - 1;
        }
        lines.push_back({int32_t(after), counter + 1, file});
        ++counter;
    }
    lines.push_back({textLength, counter, -1});
}

int SourceLines::Find(int32_t position) const {
    if (lines.size() < 2 || position < lines.front().start) return -1;
    size_t lo = 0, hi = lines.size() - 1; // entries with a next one
    if (position >= lines[hi].start) return -1;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (lines[mid].start <= position)
            lo = mid;
        else
            hi = mid;
    }
    return int(lo);
}

int Source_GetLineNumber(const uint8_t* pair, const char* text, std::string* file) {
    if (!pair || !text) return -1;
    const SourceLines& lines = Lines().Get(text);
    const int32_t position = int32_t(Data_ReadLE32(pair + 4));
    const int at = lines.Find(position);
    if (at < 0) return -1;
    const SourceLines::Line& line = lines.lines[size_t(at)];
    if (file && line.file >= 0) *file = lines.files[size_t(line.file)];
    return line.line;
}

std::string Source_GetLineText(const uint8_t* pair, const char* text) {
    if (!pair || !text) return "<unknown source line>";
    const uint32_t position = Data_ReadLE32(pair + 4);
    // Positions are byte offsets, as the line numbers take them; a line
    // feed is never part of a longer code point, so bytes find the line.
    const size_t length = std::strlen(text);
    const size_t walk = length == 0 ? 0 : std::min<size_t>(position, length - 1);
    size_t lineStart = 0;
    for (size_t at = 0; at < walk; ++at)
        if (text[at] == '\n') lineStart = at + 1;
    std::string line;
    for (size_t p = lineStart; p < length && text[p] != '\n';) {
        const size_t next = NextPoint(text, p, length);
        if (line.size() + (next - p) > 255) break;
        line.append(text + p, next - p);
        p = next;
    }
    return line;
}

int SourceLineCache_Count() {
    return Lines().Count();
}

void SourceLineCache_Clear() {
    Lines().Clear();
}
