/*
 * Builds lookup tables from the LANG chunk and answers index queries from them. Language_Load
 * checks the counts, resolves each stored offset to a text pointer in a local Tables, and only
 * then moves that into the one shared instance that the query functions read. The pointers lead
 * into the loaded image, so they are good only while it stays in memory, and Language_Reset should
 * drop them before it goes.
 */
#include "assets/lang/Language.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "core/base/DataFileView.h"

#include <vector>

namespace {

constexpr uint32_t kLANG = ChunkId("LANG");

struct LanguageRecord {
    const char* name = nullptr;
    const char* region = nullptr;
    // Same length as Tables::keys; Language_Text relies on this when it checks an entry against
    // the keys alone.
    std::vector<const char*> texts;
};

struct Tables {
    std::vector<const char*> keys;
    std::vector<LanguageRecord> languages;
    int current = -1;
};

Tables& TheTables() {
    static Tables tables;
    return tables;
}

// The position at counts from the chunk start, but the offset stored there counts from the file
// start, hence the two views. The result of U32 is not tested because Language_Load has already
// checked that the whole table fits.
const char* TextOrRefuse(const DataView& file, const DataView& chunk, uint64_t at, uint64_t chunkStart,
                         const char* what) {
    uint32_t offset = 0;
    chunk.U32(at, &offset);
    const char* text = nullptr;
    if (!file.Text(offset, &text))
        DataFile_Refuse(kLANG, chunkStart + at, "a %s lies outside the file", what);
    return text;
}

} // namespace

bool Language_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    const DataView chunk{body, size};
    const DataView file = DataFile_ImageView();
    const uint64_t at = uint64_t(body - DataFile_Image());
    uint32_t languages = 0, entries = 0;
    if (!chunk.U32(4, &languages) || !chunk.U32(8, &entries))
        DataFile_Refuse(kLANG, at, "the language header is larger than the chunk");
    // Both counts are below 2^32, so these products fit in 64 bits.
    const uint64_t blockSize = 4 * (uint64_t(entries) + 2);
    // With 2 languages of 3 entries, the keys take bytes 12 to 23 and the 20-byte blocks start at
    // 24 and 44, ending at 64. The key table is tested first: once it fits, entries * 4 is under
    // the 32-bit chunk size, which keeps the second product within 64 bits.
    if (!chunk.Contains(12, uint64_t(entries) * 4) ||
        !chunk.Contains(12 + uint64_t(entries) * 4, uint64_t(languages) * blockSize))
        DataFile_Refuse(kLANG, at, "%u languages of %u entries are larger than the chunk", languages,
                        entries);
    Tables tables;
    // If either count is 0 the tables stay empty, so 3 languages without entries report a count of
    // 0.
    if (languages > 0 && entries > 0) {
        tables.keys.resize(entries);
        for (uint32_t i = 0; i < entries; ++i)
            tables.keys[i] = TextOrRefuse(file, chunk, 12 + uint64_t(i) * 4, at, "key");
        tables.languages.resize(languages);
        for (uint32_t l = 0; l < languages; ++l) {
            const uint64_t block = 12 + uint64_t(entries) * 4 + uint64_t(l) * blockSize;
            LanguageRecord& record = tables.languages[l];
            record.name = TextOrRefuse(file, chunk, block, at, "language name");
            record.region = TextOrRefuse(file, chunk, block + 4, at, "language region");
            record.texts.resize(entries);
            for (uint32_t i = 0; i < entries; ++i)
                record.texts[i] =
                    TextOrRefuse(file, chunk, block + 8 + uint64_t(i) * 4, at, "localised text");
        }
        tables.current = 0;
    }
    TheTables() = std::move(tables);
    return true;
}

void Language_Reset() {
    TheTables() = Tables{};
}

int Language_Count() {
    return int(TheTables().languages.size());
}

int Language_EntryCount() {
    return int(TheTables().keys.size());
}

int Language_Current() {
    return TheTables().current;
}

const char* Language_Key(int entry) {
    const Tables& t = TheTables();
    return entry >= 0 && size_t(entry) < t.keys.size() ? t.keys[size_t(entry)] : nullptr;
}

const char* Language_Name(int language) {
    const Tables& t = TheTables();
    return language >= 0 && size_t(language) < t.languages.size() ? t.languages[size_t(language)].name
                                                                  : nullptr;
}

const char* Language_Region(int language) {
    const Tables& t = TheTables();
    return language >= 0 && size_t(language) < t.languages.size() ? t.languages[size_t(language)].region
                                                                  : nullptr;
}

const char* Language_Text(int language, int entry) {
    const Tables& t = TheTables();
    if (language < 0 || size_t(language) >= t.languages.size() || entry < 0 || size_t(entry) >= t.keys.size())
        return nullptr;
    return t.languages[size_t(language)].texts[size_t(entry)];
}
