// Asset tags: interning by text, adding, removing (the last fills the gap),
// queries, the TAGS chunk through the loader and hostile chunks refused.

#include "assets/tags/TagManager.h"
#include "assets/path/Path.h"
#include "assets/support/LoaderTestSupport.h"
#include "core/base/StringHash.h"

#include <algorithm>

namespace loadertest {
namespace {

// Exercises the tag table twice: first on standalone TagManager objects, then through the loader,
// which fills the shared table returned by Tags(). An asset is addressed by index and type
// together, and its tags are pointers to interned texts, so several checks compare addresses
// instead of characters. The loader tests build a data file in memory, load it through the fixture
// and then query the table, or look for the error text when the load must fail. Because that table
// outlives a single load, the loader fixture resets it after each test.
constexpr int kSprite = 1;
constexpr int kPath = 5;

// Copies the texts so that results compare by content. An asset without an entry and one whose
// entry is empty both give an empty vector; a test that must tell them apart asks GetTags itself.
std::vector<std::string> TagsOf(const TagManager& tags, int index, int type) {
    std::vector<std::string> texts;
    if (const TagList* list = tags.GetTags(index, type))
        for (const char* tag : list->tags)
            texts.emplace_back(tag);
    return texts;
}

TEST(TagManager, AddingInternsOnceAndSkipsTagsAlreadyThere) {
    TagManager tags;
    const char* request[] = {"a", "b", "a"};
    EXPECT_TRUE(tags.AddTags(4, kSprite, request, 3));
    EXPECT_EQ(TagsOf(tags, 4, kSprite), (std::vector<std::string>{"a", "b"}));
    // The result tells whether anything was added: "a" is already on the asset, so this is false
    // and the count stays at 2.
    EXPECT_FALSE(tags.AddTags(4, kSprite, request, 1));
    EXPECT_EQ(tags.TagCount(), 2);
    // The same index of another type is another asset.
    EXPECT_EQ(tags.GetTags(4, kPath), nullptr);
    EXPECT_FALSE(tags.AddTags(-1, kSprite, request, 1));
    const char* empty[] = {""};
    EXPECT_FALSE(tags.AddTags(5, kSprite, empty, 1));
    EXPECT_NE(tags.GetTags(5, kSprite), nullptr); // the entry exists, empty
    // Two assets share one interned copy.
    tags.AddTags(6, kPath, request + 1, 1);
    // Compares addresses, not text: "b" is the second tag of asset 4 and the only one of asset 6.
    EXPECT_EQ(tags.GetTags(6, kPath)->tags[0], tags.GetTags(4, kSprite)->tags[1]);
}

TEST(TagManager, IndexesAndTypesWiderThanTheKeyNameNoAsset) {
    TagManager tags;
    const char* request[] = {"a"};
    ASSERT_TRUE(tags.AddTags(0, kSprite, request, 1));
    // 0x1000000 would share index 0's key, type 257 type 1's.
    struct Case {
        int index;
        int type;
    };
    // Each call below must reject the pair before a key is formed. Cut down to the key, 0x1000000
    // becomes index 0 and 257 becomes type 1, and the "a" on that asset would answer for them.
    for (const Case c : {Case{0x1000000, kSprite}, Case{0, 257}, Case{0, -2}, Case{-1, kSprite}}) {
        EXPECT_FALSE(tags.AddTags(c.index, c.type, request, 1)) << c.index << " " << c.type;
        EXPECT_EQ(tags.GetTags(c.index, c.type), nullptr) << c.index << " " << c.type;
        EXPECT_FALSE(tags.HasTags(c.index, c.type, request, 1, true)) << c.index << " " << c.type;
        EXPECT_FALSE(tags.RemoveTags(c.index, c.type, request, 1)) << c.index << " " << c.type;
        EXPECT_FALSE(tags.ClearTags(c.index, c.type)) << c.index << " " << c.type;
    }
    // The removing and clearing calls above would have emptied this asset had a key wrapped onto
    // it.
    EXPECT_EQ(TagsOf(tags, 0, kSprite), (std::vector<std::string>{"a"}));
    // The largest index and type that still fit: 24 bits and 8 bits.
    EXPECT_TRUE(tags.AddTags(0xFFFFFF, 0xFF, request, 1));
}

TEST(TagManager, TagsWithOneHashStayTwoTags) {
    const char* first = "tag103765";
    const char* second = "tag119113";
    // The rest of the test means something only while these two texts collide. If String_Hash
    // changes, a new colliding pair is needed here.
    ASSERT_EQ(String_Hash(first), String_Hash(second));
    TagManager tags;
    const char* request[] = {first, second};
    EXPECT_TRUE(tags.AddTags(0, kSprite, request, 2));
    EXPECT_EQ(TagsOf(tags, 0, kSprite), (std::vector<std::string>{first, second}));
    EXPECT_EQ(tags.TagCount(), 2);
    tags.AddTags(1, kSprite, request, 1);
    // Asset 1 holds only the first text, so a lookup that trusted the hash alone would wrongly
    // find the second.
    EXPECT_FALSE(tags.HasTags(1, kSprite, request + 1, 1, false));
    EXPECT_TRUE(tags.HasTags(1, kSprite, request, 1, true));
    EXPECT_TRUE(tags.RemoveTags(0, kSprite, request + 1, 1));
    EXPECT_EQ(TagsOf(tags, 0, kSprite), (std::vector<std::string>{first}));
}

TEST(TagManager, RemovingMovesTheLastTagIntoTheGap) {
    TagManager tags;
    const char* abc[] = {"a", "b", "c"};
    tags.AddTags(1, kSprite, abc, 3);
    EXPECT_TRUE(tags.RemoveTags(1, kSprite, abc, 1));
    // Removing "a" from a, b, c moves "c" into slot 0 and leaves c, b; the order of the tags is
    // not kept.
    EXPECT_EQ(TagsOf(tags, 1, kSprite), (std::vector<std::string>{"c", "b"}));
    // Nothing was removed this time, so the result is false even though the asset has an entry.
    EXPECT_FALSE(tags.RemoveTags(1, kSprite, abc, 1));
    const char* unknown[] = {"zzz"};
    EXPECT_FALSE(tags.RemoveTags(1, kSprite, unknown, 1));
    EXPECT_FALSE(tags.RemoveTags(2, kSprite, abc, 3)); // no entry
    EXPECT_FALSE(tags.RemoveTags(-1, kSprite, abc, 3));
    EXPECT_TRUE(tags.RemoveTags(1, kSprite, abc + 1, 2));
    EXPECT_TRUE(TagsOf(tags, 1, kSprite).empty());
    EXPECT_FALSE(tags.ClearTags(2, kSprite));
    tags.AddTags(1, kSprite, abc, 2);
    EXPECT_TRUE(tags.ClearTags(1, kSprite));
    EXPECT_TRUE(TagsOf(tags, 1, kSprite).empty());
}

TEST(TagManager, HasTagsAnswersForAllOrAny) {
    TagManager tags;
    const char* ab[] = {"a", "b"};
    tags.AddTags(0, kSprite, ab, 2);
    tags.AddTags(1, kSprite, ab, 1);
    struct Case {
        int index;
        std::vector<const char*> request;
        bool all, expected;
    };
    // Tags that were never interned are dropped from the request before it is judged. So {"never",
    // "a"} with all set comes down to "a" and holds, while {"never"} alone comes down to nothing:
    // true for all, false for any, just like the empty request. An asset without an entry, such as
    // 7, fails even for all.
    const Case cases[] = {
        {0, {"a", "b"}, true, true},     {1, {"a", "b"}, true, false}, {1, {"a", "b"}, false, true},
        {1, {"b"}, false, false},        {0, {"never"}, true, true},   {0, {"never"}, false, false},
        {0, {"never", "a"}, true, true}, {0, {}, true, true},          {0, {}, false, false},
        {7, {"a"}, true, false},
    };
    // For an empty request data() may be null, so HasTags has to cope with a null array when the
    // count is 0.
    for (const Case& c : cases)
        EXPECT_EQ(tags.HasTags(c.index, kSprite, c.request.data(), int(c.request.size()), c.all), c.expected)
            << c.index << " all " << c.all << " count " << c.request.size();
    // Asking never interns.
    EXPECT_EQ(tags.TagCount(), 2);
}

TEST(TagManager, InternCompactsTheRequestInPlace) {
    TagManager tags;
    const char* known[] = {"x"};
    tags.AddTags(0, kSprite, known, 1);
    // A separate buffer with the same text, so a match has to come from the characters and not
    // from the pointer.
    std::string copy = "x";
    const char* request[] = {copy.c_str(), "", "unknown", "x", nullptr};
    // Of the five entries only the first and the fourth are known; both move to the front as the
    // interned pointer. Duplicates are kept, hence 2, and the empty, unknown and null entries are
    // passed over. The caller's array is overwritten.
    EXPECT_EQ(tags.InternTags(request, 5, false), 2);
    EXPECT_EQ(request[0], tags.GetTags(0, kSprite)->tags[0]);
    EXPECT_EQ(request[1], request[0]);
    const char* adding[] = {"new", ""};
    EXPECT_EQ(tags.InternTags(adding, 2, true), 1);
    EXPECT_STREQ(adding[0], "new");
    EXPECT_EQ(tags.TagCount(), 2);
}

TEST(TagManager, IdQueriesFilterByType) {
    TagManager tags;
    const char* boss[] = {"boss"};
    const char* enemy[] = {"enemy"};
    tags.AddTags(3, kSprite, boss, 1);
    tags.AddTags(2, kPath, boss, 1);
    tags.AddTags(9, kPath, enemy, 1);
    // Type -1 asks across all types. The order of the ids is not promised, so they are sorted
    // before comparing.
    std::vector<int> all = tags.GetAssetIdsWithTags(boss, -1, 1);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int>{2, 3}));
    EXPECT_EQ(tags.GetAssetIdsWithTags(boss, kPath, 1), std::vector<int>{2});
    const char* both[] = {"boss", "enemy"};
    // An asset matches when it has at least one of the tags: path 2 has only "boss" and path 9
    // only "enemy".
    std::vector<int> paths = tags.GetAssetIdsWithTags(both, kPath, 2);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<int>{2, 9}));
    const char* unknown[] = {"nobody"};
    EXPECT_TRUE(tags.GetAssetIdsWithTags(unknown, -1, 1).empty());
    EXPECT_TRUE(tags.GetAssetsWithTags(unknown, 1).empty());
}

std::string g_messages;
// Keeps the debug console's text, whereas the fixture's own sink keeps only the log console's.
void CaptureMessages(const tagIConsole* console, const char* text, void*) {
    if (console == g_DebugConsole) g_messages += text;
}

class TagLoad : public LoaderFixture {
protected:
    // Loaded tags can point into the data image, so the table is emptied before the base class
    // calls FreeGameData.
    void TearDown() override {
        Tags_Reset();
        LoaderFixture::TearDown();
    }
};

TEST_F(TagLoad, TheChunkTagsAssetsWhoseNamesQueriesFind) {
    DataFileBuilder file;
    AddHeader(file, Header());
    PathFields p;
    p.name = "path_a";
    PathFields q;
    q.name = "path_b";
    AddPaths(file, {p, q});
    TagsFields fields;
    fields.tags = {"enemy", "boss", "unused"};
    // Paths are numbered in the order added, so index 1 is path_b with "enemy" and index 0 is
    // path_a with "boss".
    fields.assets = {
        {3, kSprite, {"enemy", "boss"}, {}}, {1, kPath, {"enemy"}, {}}, {0, kPath, {"boss"}, {}}};
    AddTags(file, fields);
    file.StringChunk();
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    TagManager& tags = Tags();
    // "unused" is on no asset but is interned and counted all the same.
    EXPECT_EQ(tags.TagCount(), 3);
    EXPECT_EQ(TagsOf(tags, 3, kSprite), (std::vector<std::string>{"enemy", "boss"}));
    EXPECT_TRUE(InImage(tags.GetTags(3, kSprite)->tags[0])); // interned in place
    const char* enemy[] = {"enemy"};
    std::vector<const char*> names = tags.GetAssetsWithTags(enemy, 1);
    // The sprite has no name yet and is skipped.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_STREQ(names[0], "path_b");
    const char* any[] = {"boss", "enemy"};
    std::vector<std::string> found;
    for (const char* name : tags.GetAssetsWithTags(any, 2))
        found.emplace_back(name);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"path_a", "path_b"}));
    // A run-time tag joins the interned ones.
    const char* fresh[] = {"fresh"};
    EXPECT_TRUE(tags.AddTags(1, kPath, fresh, 1));
    EXPECT_EQ(tags.GetAssetIdsWithTags(fresh, kPath, 1), std::vector<int>{1});
}

TEST_F(TagLoad, AnUnknownVersionLeavesNoTagsAndNoLoadError) {
    DataFileBuilder file;
    AddHeader(file, Header());
    TagsFields fields;
    fields.version = 2;
    fields.tags = {"enemy"};
    fields.assets = {{3, kSprite, {"enemy"}, {}}};
    AddTags(file, fields);
    file.StringChunk();
    g_messages.clear();
    // Replaces the sink set in SetUp and must come before Load, which writes the message; TearDown
    // removes it again.
    Console_SetSink(CaptureMessages, nullptr);
    EXPECT_TRUE(Load(file)) << DataFile_LastError();
    EXPECT_NE(g_messages.find("unknown TAGS_VERSION:2 expected:1\n"), std::string::npos) << g_messages;
    EXPECT_EQ(Tags().TagCount(), 0);
    EXPECT_EQ(Tags().GetTags(3, kSprite), nullptr);
}

TEST_F(TagLoad, CountsAndOffsetsOutsideTheChunkAreRefused) {
    TagsFields base;
    base.tags = {"a", "b"};
    base.assets = {{1, kSprite, {"a", "b"}, {}}};
    struct Case {
        const char* name;
        std::function<void(TagsFields&)> fault;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"tag count past the chunk", [](TagsFields& f) { f.tagCountOverride = 200; }, "tag count is larger"},
        {"huge tag count", [](TagsFields& f) { f.tagCountOverride = 0xFFFFFFFF; }, "tag count is larger"},
        {"asset count past the chunk", [](TagsFields& f) { f.assetCountOverride = 50; },
         "tagged asset count is larger"},
        {"asset tag count past the chunk", [](TagsFields& f) { f.assets[0].countOverride = 3; },
         "tagged asset 0 lies outside its chunk"},
        {"huge asset tag count", [](TagsFields& f) { f.assets[0].countOverride = 0x40000001; },
         "tagged asset 0 lies outside its chunk"},
    };
    for (const Case& c : cases) {
        // Each case spoils its own copy, so the base stays sound and only one thing is wrong per
        // load.
        TagsFields fields = base;
        c.fault(fields);
        DataFileBuilder file;
        AddHeader(file, Header());
        AddTags(file, fields);
        file.StringChunk();
        EXPECT_FALSE(Load(file)) << c.name;
        // Matching the message shows that the load was refused for the intended reason and not for
        // some other fault.
        EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos)
            << c.name << ": " << DataFile_LastError();
        // The fixture cleans up once per test, but this loop loads once per case, so each case
        // frees its own data.
        FreeGameData();
    }
    struct Raw {
        const char* name;
        std::vector<uint8_t> body;
        const char* message;
    };
    // These bodies skip AddTags and reach the loader byte for byte. They cover a body too short to
    // hold a version, and offsets on both sides of the allowed range.
    const Raw raws[] = {
        {"no version", {1, 0}, "no version"},
        {"asset entry outside the chunk",
         {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF},
         "tagged asset 0 lies outside its chunk"},
        {"asset entry before the chunk",
         {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0},
         "tagged asset 0 lies outside its chunk"},
        {"tag text outside the file",
         {1, 0, 0, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0},
         "tag 0's text lies outside the file"},
        {"tag text of offset 0", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "tag 0's text"},
    };
    for (const Raw& c : raws) {
        DataFileBuilder file;
        AddHeader(file, Header());
        file.RawChunk("TAGS", c.body);
        EXPECT_FALSE(Load(file)) << c.name;
        EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos)
            << c.name << ": " << DataFile_LastError();
        // A refused chunk must not leave tags behind, even when the fault shows up partway through
        // reading.
        EXPECT_EQ(Tags().TagCount(), 0) << c.name;
        FreeGameData();
    }
}

} // namespace
} // namespace loadertest
