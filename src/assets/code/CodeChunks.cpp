/*
 * Checks the code entries of a loaded data file and rewrites, inside the image, the words that
 * refer to functions and variables. Code_Load has to run first: it validates the entry list and
 * fills the shared s_code record, which supplies the bounds for later patching and the positions
 * for entry lookups. FUNC_Load and VARI_Load then turn each name record into an id and hand its
 * chain to PatchChain, which replaces distances with that id. A chain can be walked only once,
 * because patching destroys the links. Malformed offsets and counts go to DataFile_Refuse, while
 * unresolved names are reported as runtime errors.
 */
#include "assets/code/CodeChunks.h"

#include "assets/code/FunctionLookup.h"
#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "core/base/Console.h"
#include "core/base/DataFileView.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"

#include <cstdint>
#include <string_view>

namespace {

// Default values mean that no code chunk is loaded: entry lookups then fail and PatchChain refuses
// a chain that has occurrences.
CodeChunkInfo s_code;

constexpr uint32_t kCode = ChunkId("CODE");
constexpr uint32_t kFunc = ChunkId("FUNC");
constexpr uint32_t kVari = ChunkId("VARI");
// The index under which "arguments" is registered when script objects are on. VARI_Load uses it
// both for the entry it adds itself and for a matching record, so the two agree.
constexpr int kArgumentsIndex = 10000000;

// The position at is relative to the view v; base is added only to report a file offset. Callers
// that pass the whole file as the view therefore give a base of 0.
uint32_t Word(const DataView& v, uint64_t base, uint32_t id, uint64_t at, const char* what) {
    uint32_t w = 0;
    if (!v.U32(at, &w)) DataFile_Refuse(id, base + at, "%s is cut short", what);
    return w;
}

const char* Name(const DataView& file, uint32_t id, uint64_t at, uint32_t offset) {
    const char* text = nullptr;
    if (!file.Text(offset, &text)) DataFile_Refuse(id, at, "name offset %u lies outside the file", offset);
    return text;
}

// One chain: count occurrences, each patched word holding the distance to
// the next occurrence in its low bits. write(old word) gives the new word.
struct Chain {
    uint32_t chunkId;
    uint64_t recordAt;
    uint32_t count;
    uint32_t first;
    uint64_t wordDelta;    // the patched word lies this far after the occurrence
    uint32_t distanceBits; // 32, 29 or 28; sign-extended
};

// Follows the links from first and overwrites each word with its new value. With first 1000 and
// wordDelta 4, the word at 1004 is patched; if it held the distance 24, the next occurrence is
// 1024 and its word lies at 1028.
template <class Write> void PatchChain(uint8_t* image, uint64_t length, const Chain& c, Write write) {
    if (c.count == 0) return;
    if (!s_code.present)
        DataFile_Refuse(c.chunkId, c.recordAt, "a reference chain of %u occurrences without a code chunk",
                        c.count);
    // A sound chain patches distinct words of the code chunk.
    if (c.count > s_code.size / 4)
        DataFile_Refuse(c.chunkId, c.recordAt, "%u occurrences are more than the code chunk holds", c.count);
    const int64_t lo = int64_t(s_code.bodyOffset);
    const int64_t hi = lo + int64_t(s_code.size) - 4; // last word start
    const DataView view{image, length};
    // Held in 64 signed bits, so a negative or large distance gives a value the range test can
    // reject instead of wrapping around.
    int64_t occurrence = c.first;
    for (uint32_t k = 0; k < c.count; ++k) {
        const int64_t at = occurrence + int64_t(c.wordDelta);
        if (occurrence <= 0 || at < lo || at > hi)
            DataFile_Refuse(c.chunkId, c.recordAt,
                            "reference chain leaves the code chunk: occurrence %u at file offset %lld", k,
                            static_cast<long long>(occurrence));
        // The old word must be read before the write below, since it holds the only link to the
        // next occurrence.
        const uint32_t old = Data_ReadLE32(view.At(uint64_t(at), 4));
        int64_t distance;
        if (c.distanceBits == 32) {
            distance = int32_t(old);
        } else {
            // Shifting left drops the flag bits and brings the distance's top bit to the sign
            // position; shifting back spreads it. With 28 bits, 0x0FFFFFF8 becomes 0xFFFFFF80 and
            // then -8.
            const uint32_t shift = 32 - c.distanceBits;
            distance = int32_t(old << shift) >> shift;
        }
        Data_WriteLE32(image + at, write(old));
        // The distance in the last word is added too but never followed, because the count ends
        // the chain, not a marker in the word.
        occurrence += distance;
    }
}

} // namespace

CodeChunkInfo& Code_ChunkInfo() {
    return s_code;
}

void Code_Reset() {
    s_code = CodeChunkInfo();
}

void Code_Load(const uint8_t* image, uint64_t length, const DataChunk& chunk, bool newLayout) {
    const DataView file{image, length};
    const DataView body = file.Sub(chunk.bodyOffset, chunk.size);
    // Cleared before the checks, and present is set only after the loop, so the record does not
    // describe a chunk whose entries have not all been checked.
    s_code = CodeChunkInfo();
    uint32_t count = 0;
    if (!body.ListCount(0, &count))
        DataFile_Refuse(kCode, chunk.bodyOffset, "the code entry count is larger than the chunk");
    for (uint32_t i = 0; i < count; ++i) {
        // The offsets follow a 4-byte count, so entry 3 is listed at bodyOffset + 16.
        const uint64_t at = chunk.bodyOffset + 4 + uint64_t(i) * 4;
        const uint32_t entry = Word(file, 0, kCode, at, "the code entry list");
        // A zero offset is an empty slot. It keeps its place in the numbering, and the lookups
        // below fail for it.
        if (entry == 0) continue;
        // Entries are used in place: each must lie inside the code chunk.
        const uint64_t head = newLayout ? 20 : 8;
        // The comparison comes before the subtraction, which is unsigned and would wrap for an
        // entry that lies ahead of the chunk.
        if (entry < chunk.bodyOffset || !body.Contains(entry - chunk.bodyOffset, head))
            DataFile_Refuse(kCode, at, "code entry %u at file offset %u lies outside the code chunk", i,
                            entry);
        // Called only for its check that the name lies inside the file; the text is fetched again
        // by Code_EntryName.
        Name(file, kCode, entry, Word(file, 0, kCode, entry, "a code entry"));
        const uint32_t bytes = Word(file, 0, kCode, entry + 4, "a code entry");
        // The new layout points at its bytecode from the field at +12, which
        // may share another entry's bytes from a start offset inside them.
        uint64_t start = uint64_t(entry) + 8;
        if (newLayout) {
            const int32_t relative = int32_t(Word(file, 0, kCode, entry + 12, "a code entry"));
            // The distance is signed and counts from its own field, not from the entry. For an
            // entry at 5000 and a distance of -812, the bytecode starts at 5012 - 812 = 4200.
            const int64_t at = int64_t(entry) + 12 + relative;
            if (at < int64_t(chunk.bodyOffset))
                DataFile_Refuse(kCode, entry, "the bytecode of code entry %u starts before the code chunk",
                                i);
            start = uint64_t(at);
            const uint32_t shared = Word(file, 0, kCode, entry + 16, "a code entry");
            // A start offset equal to the byte count is accepted and leaves no bytes to run.
            if (shared > bytes)
                DataFile_Refuse(kCode, entry, "code entry %u starts at byte %u of its %u bytes of bytecode",
                                i, shared, bytes);
        }
        // Relies on start being at or after the chunk's beginning, which the tests above have
        // established for both layouts.
        if (!body.Contains(start - chunk.bodyOffset, bytes))
            DataFile_Refuse(kCode, entry, "the bytecode of code entry %u runs past the code chunk", i);
    }
    s_code.present = true;
    // Gives the code objects their way to entry bytes, so that they reach the image through
    // Code_EntryBytes.
    CCode_SetEntryReader(Code_EntryBytes);
    s_code.bodyOffset = chunk.bodyOffset;
    s_code.size = chunk.size;
    s_code.count = count;
    s_code.listOffset = chunk.bodyOffset + 4;
    s_code.newLayout = newLayout;
}

// The stored offsets are applied to the current DataFile_ImageView, so that view must show the
// same image that Code_Load checked.
const char* Code_EntryName(uint32_t i) {
    if (!s_code.present || i >= s_code.count) return nullptr;
    // Checked by Code_Load; read through the view all the same.
    const DataView file = DataFile_ImageView();
    uint32_t entry = 0, nameOffset = 0;
    if (!file.U32(s_code.listOffset + uint64_t(i) * 4, &entry) || entry == 0) return nullptr;
    if (!file.U32(entry, &nameOffset)) return nullptr;
    const char* name = nullptr;
    return file.Text(nameOffset, &name) ? name : nullptr;
}

bool Code_EntryBytes(int index, CodeEntryBytes* out) {
    if (!s_code.present || index < 0 || uint32_t(index) >= s_code.count) return false;
    // Checked by Code_Load; read through the view all the same.
    const DataView file = DataFile_ImageView();
    uint32_t entry = 0, bytes = 0;
    if (!file.U32(s_code.listOffset + uint64_t(index) * 4, &entry) || entry == 0) return false;
    if (!file.U32(uint64_t(entry) + 4, &bytes)) return false;
    // Filled locally and copied to out at the very end, so a failed call leaves the caller's
    // record untouched.
    CodeEntryBytes e;
    uint64_t start = uint64_t(entry) + 8;
    if (s_code.newLayout) {
        uint32_t words = 0, relative = 0, shared = 0;
        if (!file.U32(uint64_t(entry) + 8, &words) || !file.U32(uint64_t(entry) + 12, &relative) ||
            !file.U32(uint64_t(entry) + 16, &shared))
            return false;
        const int64_t at = int64_t(entry) + 12 + int32_t(relative);
        // A negative position would turn into a huge unsigned offset in the conversion below.
        if (at < 0) return false;
        start = uint64_t(at);
        // One word carries both values: 0x00020005 gives a localsWord of 5 and an argumentWord of
        // 2.
        e.localsWord = uint16_t(words & 0xFFFF);
        e.argumentWord = uint16_t(words >> 16);
        e.entryOffset = shared;
    }
    if (!file.Contains(start, bytes)) return false;
    // Points into the file image, so the bytes stay valid only as long as the image does.
    e.bytes = file.At(start, bytes);
    e.size = bytes;
    e.name = Code_EntryName(uint32_t(index));
    *out = e;
    return true;
}

void FUNC_Load(uint8_t* image, uint64_t length, const DataChunk& chunk, bool newLayout,
               const FunctionLookup& functions) {
    const DataView file{image, length};
    const DataView body = file.Sub(chunk.bodyOffset, chunk.size);
    uint64_t at = 0;
    uint64_t records;
    if (newLayout) {
        uint32_t count = 0;
        // The product is formed in 64 bits, so a huge count cannot wrap to a small size and pass
        // the check.
        if (!body.U32(0, &count) || !body.Contains(4, uint64_t(count) * 12))
            DataFile_Refuse(kFunc, chunk.bodyOffset, "the function count is larger than the chunk");
        records = count;
        at = 4;
    } else {
        // The old layout stores no count; the chunk size gives it, and a remainder shorter than
        // one 12-byte record is ignored.
        records = chunk.size / 12;
    }
    for (uint64_t r = 0; r < records; ++r, at += 12) {
        const uint64_t recordAt = chunk.bodyOffset + at;
        const char* name =
            Name(file, kFunc, recordAt, Word(body, chunk.bodyOffset, kFunc, at, "a function record"));
        const uint32_t count = Word(body, chunk.bodyOffset, kFunc, at + 4, "a function record");
        const uint32_t first = Word(body, chunk.bodyOffset, kFunc, at + 8, "a function record");
        int id = -1;
        if (!functions.Find(name, &id)) {
            Error_Report("Error on load\nUnable to find function %s\n", name ? name : "");
            // Loading stops at the first unknown name, with the chains of the earlier records
            // already patched.
            Error_Exit(1);
            return;
        }
        // New-layout occurrences point at the word to patch, old ones 4 bytes before it. The
        // distance fills all 32 bits, so the id replaces the whole word.
        PatchChain(image, length, Chain{kFunc, recordAt, count, first, newLayout ? 0u : 4u, 32},
                   [id](uint32_t) { return uint32_t(id); });
    }
    // Whatever follows the last record is the local-variable data. After 10 records, at is 4 + 120
    // = 124, and the rest of the chunk is passed on.
    if (newLayout && at < chunk.size)
        Code_Variable_LoadLocals(image + chunk.bodyOffset + at, size_t(chunk.size - at), image,
                                 size_t(length));
}

void VARI_Load(uint8_t* image, uint64_t length, const DataChunk& chunk, bool newLayout, bool scriptObjects) {
    const DataView file{image, length};
    const DataView body = file.Sub(chunk.bodyOffset, chunk.size);
    // 32 bytes are three counts and one 20-byte record of the new layout. A smaller chunk of
    // either layout registers no variables and sets the counts to zero.
    if (chunk.size < 32) {
        Code_Variable_Init(0, 0, 0);
        CoreBootstrap_SetVariableCounts(0, 0);
        return;
    }
    auto patch = [&](uint64_t recordAt, uint32_t count, uint32_t first, int id) {
        // The top 5 bits of the word stay and the id takes the lower 27: 0xA0000010 with id 5
        // becomes 0xA0000005, after its distance of 16 has been read.
        PatchChain(image, length, Chain{kVari, recordAt, count, first, 4, newLayout ? 28u : 29u},
                   [id](uint32_t old) { return (old & 0xF8000000u) | (uint32_t(id) & 0x07FFFFFFu); });
    };
    if (!newLayout) {
        for (uint64_t at = 0; at + 12 <= chunk.size; at += 12) {
            const uint64_t recordAt = chunk.bodyOffset + at;
            const char* name =
                Name(file, kVari, recordAt, Word(body, chunk.bodyOffset, kVari, at, "a variable record"));
            if (!name) DataFile_Refuse(kVari, recordAt, "a variable record has no name");
            const int id = Code_Variable_FindAllocLegacy(name);
            if (id < 0) {
                Error_Report("Error on load\nUnable to find variable %s\n", name);
                Error_Exit(1);
                return;
            }
            patch(recordAt, Word(body, chunk.bodyOffset, kVari, at + 4, "a variable record"),
                  Word(body, chunk.bodyOffset, kVari, at + 8, "a variable record"), id);
        }
        return;
    }
    const uint32_t globals = Word(body, chunk.bodyOffset, kVari, 0, "the variable counts");
    uint32_t instances = Word(body, chunk.bodyOffset, kVari, 4, "the variable counts");
    const uint32_t locals = Word(body, chunk.bodyOffset, kVari, 8, "the variable counts");
    // A stored instance count of 0 is raised to 2 before the tables are sized, and the log line
    // below shows the raised value.
    if (instances == 0) instances = 2;
    // The tables take signed counts, so anything above INT32_MAX is capped there instead of
    // turning negative.
    auto clamp = [](uint32_t n) { return int(n > INT32_MAX ? INT32_MAX : n); };
    Code_Variable_Init(clamp(globals), clamp(instances), clamp(locals));
    // The counts the second pass sizes the tables with when the module
    // gives none.
    CoreBootstrap_SetVariableCounts(clamp(globals), clamp(instances));
    g_StartupConsole->Output("got %d global variables\n", int(globals));
    g_StartupConsole->Output("got %d instance variables\n", int(instances));
    g_StartupConsole->Output("got %d local variables\n", int(locals));
    // Registered ahead of the records, so the entry exists even when the chunk does not mention
    // "arguments".
    if (scriptObjects) Code_Variable_AddEntry("arguments", kVariableScopeInstance, kArgumentsIndex);
    for (uint64_t at = 12; at + 20 <= chunk.size; at += 20) {
        const uint64_t recordAt = chunk.bodyOffset + at;
        const uint32_t nameOffset = Word(body, chunk.bodyOffset, kVari, at, "a variable record");
        // A zero name offset ends the list, and records after it are not read.
        if (nameOffset == 0) break;
        const char* name = Name(file, kVari, recordAt, nameOffset);
        int scope = int32_t(Word(body, chunk.bodyOffset, kVari, at + 4, "a variable record"));
        int index = int32_t(Word(body, chunk.bodyOffset, kVari, at + 8, "a variable record"));
        // This index overrides the scope stored in the record. With script objects on, "arguments"
        // is the exception: it becomes an instance variable with the same index as the entry added
        // above.
        if (index == kVariableScopeBuiltinOrUnknown) {
            scope = kVariableScopeBuiltinOrUnknown;
            if (scriptObjects && std::string_view(name) == "arguments") {
                scope = kVariableScopeInstance;
                index = kArgumentsIndex;
            }
        }
        const int id = Code_Variable_AddEntry(name, scope, index);
        if (id < 0) {
            Error_Report("Error on load\nUnable to find variable %s\n", name);
            Error_Exit(1);
            return;
        }
        patch(recordAt, Word(body, chunk.bodyOffset, kVari, at + 12, "a variable record"),
              Word(body, chunk.bodyOffset, kVari, at + 16, "a variable record"), id);
    }
}
