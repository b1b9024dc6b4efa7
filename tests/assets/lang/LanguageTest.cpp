// LANG chunks: keys and per-language texts read in place, empty tables, and
// counts or offsets outside the chunk refused.

#include "assets/lang/Language.h"
#include "Manifest.h"
#include "assets/support/LoaderTestSupport.h"

namespace loadertest {
namespace {

using Languages = LoaderFixture;

// Two languages of three keys, from a manifest as a game's build would write it.
const char* kFixture = R"({"chunks": [
    {"id": "GEN8"},
    {"id": "LANG", "keys": ["menu.start", "menu.quit", "greeting"],
     "languages": [{"name": "English", "region": "GB", "texts": ["Start", "Quit", "Hello"]},
                   {"name": "Deutsch", "region": "DE", "texts": ["Starten", "Beenden", "Hallo"]}]},
    {"id": "STRG"}]})";

// Language_Text takes the language first and the entry second, so (1, 2) is the third German text.
TEST_F(Languages, TheFixtureLoadsEveryKeyAndText) {
    DataFileBuilder file;
    databuild::AddManifestText(file, kFixture, "");
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    EXPECT_EQ(Language_Count(), 2);
    EXPECT_EQ(Language_EntryCount(), 3);
    EXPECT_EQ(Language_Current(), 0);
    EXPECT_STREQ(Language_Key(2), "greeting");
    EXPECT_STREQ(Language_Name(1), "Deutsch");
    EXPECT_STREQ(Language_Region(0), "GB");
    EXPECT_STREQ(Language_Text(0, 1), "Quit");
    EXPECT_STREQ(Language_Text(1, 2), "Hallo");
    EXPECT_TRUE(InImage(Language_Text(1, 0))); // used in place
    // One past the last language, one past the last entry and a negative index give null instead
    // of a neighbouring table word.
    EXPECT_EQ(Language_Text(2, 0), nullptr);
    EXPECT_EQ(Language_Text(0, 3), nullptr);
    EXPECT_EQ(Language_Key(-1), nullptr);
}

// Either missing dimension empties the whole table: two keys without a language and two languages
// without a key both report 0 and 0, and the current language is -1 instead of 0.
TEST_F(Languages, NoLanguagesOrNoEntriesLeaveBothCountsZero) {
    LanguagesFields noLanguages;
    noLanguages.keys = {"a", "b"};
    LanguagesFields noEntries;
    noEntries.languages = {{"English", "GB", {}}, {"Deutsch", "DE", {}}};
    for (const LanguagesFields& fields : {noLanguages, noEntries}) {
        DataFileBuilder file;
        AddHeader(file, Header());
        AddLanguages(file, fields);
        file.StringChunk();
        ASSERT_TRUE(Load(file)) << DataFile_LastError();
        EXPECT_EQ(Language_Count(), 0);
        EXPECT_EQ(Language_EntryCount(), 0);
        EXPECT_EQ(Language_Current(), -1);
        EXPECT_EQ(Language_Key(0), nullptr);
    }
}

// The overrides change just the counts written into the chunk, while the data stays that of one
// language with two keys. The counts therefore promise more than the chunk holds.
TEST_F(Languages, CountsAndOffsetsOutsideTheChunkAreRefused) {
    LanguagesFields base;
    base.keys = {"k1", "k2"};
    base.languages = {{"English", "GB", {"one", "two"}}};
    // An unset optional keeps the true count, so a case can falsify one count alone.
    struct Case {
        const char* name;
        std::optional<uint32_t> languages, entries;
        const char* message;
    };
    // The last case aims at 32-bit overflow. A language takes a name, a region and one text word
    // per entry, so 0x3FFFFFFE entries make 0x40000000 words; times 0x40000000 languages that is
    // 2^60, which wraps to 0 in 32 bits and would seem to fit.
    const Case cases[] = {
        {"one language too many", 2u, {}, "languages of 2 entries are larger than the chunk"},
        {"entries past the chunk", {}, 9u, "are larger than the chunk"},
        {"huge language count", 0xFFFFFFFFu, {}, "are larger than the chunk"},
        {"huge entry count", {}, 0xFFFFFFFFu, "are larger than the chunk"},
        {"both huge", 0x40000000u, 0x3FFFFFFEu, "are larger than the chunk"},
    };
    for (const Case& c : cases) {
        LanguagesFields fields = base;
        fields.languageCountOverride = c.languages;
        fields.entryCountOverride = c.entries;
        DataFileBuilder file;
        AddHeader(file, Header());
        AddLanguages(file, fields);
        file.StringChunk();
        EXPECT_FALSE(Load(file)) << c.name;
        // The message is searched as a part of the error, so any text around it may change without
        // breaking the test.
        EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos)
            << c.name << ": " << DataFile_LastError();
        FreeGameData();
    }
    // A text offset outside the file, and a header cut by the chunk end.
    DataFileBuilder file;
    AddHeader(file, Header());
    // One language of one key whose key offset lies past the file; the
    // other offsets are 0 (none).
    file.RawChunk("LANG", {0,    0,    0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0xFF,
                           0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The fourth word, little-endian, is the key offset 0xFFFFFF00. The counts of 1 and 1 match
    // the 28 bytes given, so the size check passes and the offset itself is what gets refused.
    EXPECT_FALSE(Load(file));
    EXPECT_NE(DataFile_LastError().find("a key lies outside the file"), std::string::npos)
        << DataFile_LastError();
    FreeGameData();
    DataFileBuilder cut;
    AddHeader(cut, Header());
    // Eight bytes hold two of the three header words; the entry count is cut off.
    cut.RawChunk("LANG", {0, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_FALSE(Load(cut));
    EXPECT_NE(DataFile_LastError().find("language header"), std::string::npos) << DataFile_LastError();
}

} // namespace
} // namespace loadertest
